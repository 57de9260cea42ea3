#include "markdown_incremental_layout.h"

#include "markdown_parser.h"

namespace velmora::markdown {

namespace {

// Where each complete line of text starts, and where the complete lines end. Line endings are
// the parser's: "\n", "\r\n" and a lone "\r"; a final "\r" may still become "\r\n".
struct Lines {
    QList<qsizetype> starts;
    qsizetype completeEnd = 0;
};

Lines lines(QStringView text)
{
    Lines out;
    out.starts.append(0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 == text.size())
                break;
            if (text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c != QLatin1Char('\n')) {
            continue;
        }
        out.completeEnd = i + 1;
        out.starts.append(i + 1);
    }
    // The last start belongs to the incomplete line (or to the end of the text).
    out.starts.removeLast();
    return out;
}

}  // namespace

MarkdownIncrementalLayout::MarkdownIncrementalLayout(QSet<QString> builderTags, MarkdownStyleSheet styleSheet)
    : builderTags_(std::move(builderTags)),
      styleSheet_(std::move(styleSheet))
{
}

void MarkdownIncrementalLayout::restart()
{
    openStart_ = 0;
    closedRows_ = 0;
    unchangedRows_ = 0;
}

void MarkdownIncrementalLayout::grow(const QString& text)
{
    if (!completed_ && text == text_) {
        unchangedRows_ = qsizetype(rows_.size());
        return;
    }
    if (completed_ || !text.startsWith(text_))
        restart();
    else
        unchangedRows_ = closedRows_;
    completed_ = false;
    text_ = text;

    const QString open = text_.mid(openStart_);
    QList<int> startLines;
    const MarkdownNode tree = parseMarkdown(open, startLines);
    const Lines openLines = lines(open);

    // The children before the last one whose block starts on a complete line, followed by
    // another complete line, are closed. The line after matters: a table's delimiter row makes
    // the line above it the table's header, taking it from the paragraph before. The parser
    // gives such a cut paragraph no line (0) and the table the paragraph's first line, so no
    // cut is made right after a child without a line.
    qsizetype closed = 0;
    for (qsizetype i = tree.children.size() - 1; i > 0; --i) {
        const int line = startLines[i];
        if (line < openLines.starts.size() && startLines[i - 1] >= 1 && line > startLines[i - 1]) {
            closed = i;
            break;
        }
    }
    rows_.truncate(size_t(closedRows_));
    for (qsizetype i = 0; i < tree.children.size(); ++i) {
        if (i == closed)
            closedRows_ = qsizetype(rows_.size());
        appendMarkdownRows(tree.children[i], builderTags_, styleSheet_, rows_);
    }
    if (closed > 0)
        openStart_ += openLines.starts[startLines[closed] - 1];
}

qsizetype MarkdownIncrementalLayout::openSize(const QString& text) const
{
    if (completed_ || !text.startsWith(text_))
        return text.size();
    return text.size() == text_.size() ? 0 : text.size() - openStart_;
}

bool MarkdownIncrementalLayout::growsToWhole(const QString& text) const
{
    // A link reference definition ("[label]: destination") is the one block that changes blocks
    // before it; a text without "]:" has none.
    return !completed_ && !text_.isEmpty() && text.startsWith(text_) && !text.contains(u"]:");
}

void MarkdownIncrementalLayout::complete(const QString& text)
{
    complete(text, layoutMarkdownRows(parseMarkdown(text), builderTags_, styleSheet_));
}

void MarkdownIncrementalLayout::complete(const QString& text, MarkdownRows rows)
{
    restart();
    completed_ = true;
    text_ = text;
    rows_ = std::move(rows);
}

}  // namespace velmora::markdown
