#pragma once

#include "markdown_node.h"
#include "markdown_style_sheet.h"

#include <QSet>

#include <memory>
#include <vector>

namespace velmora::markdown {

// One piece of a rendered Markdown text. Runs without custom-built elements stay one rich-text
// block (cheap, selectable across paragraphs); only containers holding a custom-built element
// are taken apart into lists, quotes, code frames and tables of their own.
struct MarkdownBlock {
    enum class Kind { Text, Custom, List, ListItem, Quote, CodeFrame, Table, TableRow, TableCell };

    Kind kind = Kind::Text;
    QString html;                                  // Text
    std::shared_ptr<const MarkdownNode> element;   // Custom
    QString marker;                                // ListItem
    QString align;                                 // TableCell
    qsizetype columns = 0;                         // Table
    bool header = false;                           // TableRow
    std::vector<MarkdownBlock> children;
};

// The blocks that draw the children of root, with every element whose tag is in builderTags
// left to a custom builder. An inline element of such a tag splits its paragraph around it.
std::vector<MarkdownBlock> layoutMarkdown(const MarkdownNode& root, const QSet<QString>& builderTags,
                                          const MarkdownStyleSheet& styleSheet);

}  // namespace velmora::markdown
