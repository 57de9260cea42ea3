#pragma once

#include "markdown_node.h"

namespace velmora::markdown {

// GitHub-flavoured Markdown (tables, strikethrough, autolinks, task lists) to a tree whose root
// has the tag "body". Never fails: any text gives a tree. Raw HTML in the text stays text.
MarkdownNode parseMarkdown(const QString& markdown);

}  // namespace velmora::markdown
