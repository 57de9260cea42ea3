#pragma once

#include "markdown_block_layout.h"
#include "markdown_style_sheet.h"

#include <QSet>
#include <QString>


namespace velmora::markdown {

// The rows of a text that grows at its end, made in time bounded by the size of its open end.
// The text is parsed from the start of its last top-level block that may still change; blocks
// before it whose successor already starts on a complete line, with a complete line after
// that, can no longer change and keep their rows. What reaches backwards (a link definition below its use) shows once complete()
// lays the whole text out again; the result then equals layoutMarkdownRows of the whole text.
class MarkdownIncrementalLayout {
public:
    MarkdownIncrementalLayout(QSet<QString> builderTags, MarkdownStyleSheet styleSheet);

    // The text so far. When it does not extend the previous one, it is laid out anew.
    void grow(const QString& text);
    // The whole text, laid out as one.
    void complete(const QString& text);
    // The same, with rows made elsewhere (on another thread) by layoutMarkdownRows.
    void complete(const QString& text, MarkdownRows rows);

    // How much of this text grow() would parse and lay out.
    qsizetype openSize(const QString& text) const;
    // Whether grow() would give the rows of the whole text: the text extends what was grown and
    // nothing in it reaches backwards. A text done growing then needs only its open end laid out.
    bool growsToWhole(const QString& text) const;

    const MarkdownRows& rows() const { return rows_; }
    // Rows at the front that the last call left as they were.
    qsizetype unchangedRows() const { return unchangedRows_; }

private:
    void restart();

    QSet<QString> builderTags_;
    MarkdownStyleSheet styleSheet_;
    QString text_;
    bool completed_ = false;
    // Where the open end starts in text_, and how many rows the blocks before it have.
    qsizetype openStart_ = 0;
    qsizetype closedRows_ = 0;
    MarkdownRows rows_;
    qsizetype unchangedRows_ = 0;
};

}  // namespace velmora::markdown
