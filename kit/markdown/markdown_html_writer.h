#pragma once

#include "markdown_node.h"
#include "markdown_style_sheet.h"

namespace velmora::markdown {

// Writes elements as the rich text a Qt Quick TextEdit shows. Every piece of text is escaped,
// so nothing in a reply is ever read as markup.
class MarkdownHtmlWriter {
public:
    explicit MarkdownHtmlWriter(const MarkdownStyleSheet& styleSheet) : style_(styleSheet) {}

    // The element with its children; inTightItem drops paragraph breaks inside a tight list item.
    QString html(const MarkdownNode& node, bool inTightItem = false) const;
    QString openTag(const MarkdownNode& node, bool inTightItem = false) const;
    QString closeTag(const MarkdownNode& node, bool inTightItem = false) const;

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
