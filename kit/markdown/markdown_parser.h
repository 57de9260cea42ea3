#pragma once

#include "markdown_node.h"

namespace velmora::markdown {

// GitHub-flavoured Markdown (tables, strikethrough, autolinks, task lists) to a tree whose root
// has the tag "body". Never fails: any text gives a tree. Raw HTML in the text stays text.
MarkdownNode parseMarkdown(const QString& markdown);

// The same, and for each child of the root the line (counted from 1) where the block that made
// it starts in the text.
MarkdownNode parseMarkdown(const QString& markdown, QList<int>& startLines);

}  // namespace velmora::markdown
