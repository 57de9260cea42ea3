#pragma once

#include "markdown_node.h"
#include "markdown_style_sheet.h"

namespace velmora::markdown {

// What every part of one table shares when its parts are kept compact (MarkdownBlock).
struct MarkdownTableShape {
    QString open;           // the table's open tag, with the gap below it
    QString openContinued;  // the same for a part the next one continues
    QStringList firstRow;   // per column, the attributes of a part's first row's cells
    QStringList laterRows;  // per column, those of the rows after it

    bool operator==(const MarkdownTableShape&) const = default;
};

// Writes elements as the rich text a Qt Quick TextEdit shows. Every piece of text is escaped,
// so nothing in a reply is ever read as markup.
class MarkdownHtmlWriter {
public:
    explicit MarkdownHtmlWriter(const MarkdownStyleSheet& styleSheet) : style_(styleSheet) {}

    // The element with its children; inTightItem drops paragraph breaks inside a tight list item.
    QString html(const MarkdownNode& node, bool inTightItem = false) const;
    QString openTag(const MarkdownNode& node, bool inTightItem = false) const;
    QString closeTag(const MarkdownNode& node, bool inTightItem = false) const;

    // A table's cells, compact: each cell's rich text followed by U+001F, and a row's last cell's
    // by U+001E. Kept instead of the whole markup while the table is not drawn.
    QString tableCells(const MarkdownNode& table) const;
    MarkdownTableShape tableShape(const MarkdownNode& table) const;
    // The markup of compact cells: header when the first row is the table's header row.
    static QString tableHtml(const MarkdownTableShape& shape, const QString& cells, bool header, bool continued);

    // The marker a list item shows ("•", "3.", "☐"), for views that lay items out themselves.
    static QString listMarker(const MarkdownNode& list, const MarkdownNode& item, qsizetype index);

private:
    int bottomMargin(const MarkdownNode& node) const;
    QString children(const MarkdownNode& node, bool inTightItem = false) const;
    QString list(const MarkdownNode& node) const;
    QString codeBlock(const MarkdownNode& pre) const;
    QString table(const MarkdownNode& node) const;

    const MarkdownStyleSheet& style_;
};

}  // namespace velmora::markdown
