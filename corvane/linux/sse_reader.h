#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace corvane {

// Reads a server-sent event stream as its bytes arrive, in pieces cut anywhere: inside a line,
// inside a UTF-8 sequence, between the CR and LF of a line end. Lines end with LF, CR or CRLF;
// comment lines (":" first) and fields other than "data" are skipped. An event's data lines are
// joined with LF and handed over, as bytes, when the blank line that ends it arrives.
class SseReader {
public:
    // A line longer than this ends the stream as broken rather than fill the memory.
    explicit SseReader(qsizetype maxEventBytes = 32 * 1024 * 1024) : maxEventBytes_(maxEventBytes) {}

    // The data of every event this piece completed, in order. Once broken, nothing more.
    QList<QByteArray> feed(QByteArrayView piece);
    bool isBroken() const { return broken_; }

private:
    void takeLine(QByteArrayView line, QList<QByteArray>& events);

    qsizetype maxEventBytes_;
    QByteArray line_;
    QByteArray data_;
    bool hasData_ = false;
    bool afterCR_ = false;
    bool started_ = false;
    bool broken_ = false;
};

}  // namespace corvane
