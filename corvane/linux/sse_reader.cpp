/*
 * Splits arriving bytes into lines, keeping a partial line in line_ between calls. Each data line
 * is appended to the current event, and the joined data is emitted when a blank line ends the
 * event. feed handles the line ends, the opening byte-order mark and the size cap; takeLine
 * applies the event-stream field rules.
 */
#include "sse_reader.h"

namespace corvane {

QList<QByteArray> SseReader::feed(QByteArrayView piece)
{
    QList<QByteArray> events;
    if (broken_)
        return events;
    if (!started_) {
        // A byte-order mark may open the stream, possibly cut across pieces itself.
        line_.append(piece);
        // A first piece of one or two bytes that match the start of the mark is held until more
        // bytes arrive. An empty first piece likewise leaves the reader unstarted.
        if (line_.size() < 3 && QByteArrayView("\xEF\xBB\xBF").startsWith(line_))
            return events;
        started_ = true;
        if (line_.startsWith("\xEF\xBB\xBF"))
            line_.remove(0, 3);
        const QByteArray pending = std::exchange(line_, {});
        // The recursive call runs once with started_ set and treats the held bytes as an ordinary
        // piece.
        return feed(pending);
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c != '\n' && c != '\r')
            continue;
        // Only a LF right after a CR that ended the previous line, with nothing buffered, is
        // skipped. Any other LF ends a line, even an empty one, and an empty line ends an event.
        if (c == '\n' && afterCR_ && i == start && line_.isEmpty()) {
            // The LF of a CRLF whose CR ended the previous line.
            afterCR_ = false;
            start = i + 1;
            continue;
        }
        line_.append(piece.sliced(start, i - start));
        takeLine(line_, events);
        line_.clear();
        // Remembered across calls, so a CRLF split between two pieces still counts as one line
        // end.
        afterCR_ = c == '\r';
        start = i + 1;
    }
    if (start < piece.size()) {
        // Text after the last line end cancels the CR state. A piece that ends in CR leaves it set
        // for the next piece.
        afterCR_ = false;
        line_.append(piece.sliced(start));
    }
    // The cap counts the unfinished line plus the event's joined data so far, checked once per
    // piece. Events already emitted are not counted.
    if (line_.size() + data_.size() > maxEventBytes_) {
        broken_ = true;
        line_.clear();
        data_.clear();
    }
    return events;
}

void SseReader::takeLine(QByteArrayView line, QList<QByteArray>& events)
{
    if (line.isEmpty()) {
        if (hasData_)
            events.append(std::exchange(data_, {}));
        hasData_ = false;
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    if (field != "data")
        return;
    // A line without a colon is a field with an empty value, so a bare "data" line adds an empty
    // data line.
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    // Data lines are joined with LF: "data: a" then "data: b" give "a\nb".
    if (hasData_)
        data_.append('\n');
    data_.append(value);
    hasData_ = true;
}

}  // namespace corvane
