/*
 * Builds tree nodes and flattens a node to plain text depth first: a text run gives its text, a
 * "br" a newline, an "img" its alt attribute without visiting its children, and any other element
 * gives the text of its children in order.
 */
#include "markdown_node.h"

namespace velmora::markdown {

MarkdownNode MarkdownNode::element(QString tag, QList<MarkdownNode> children)
{
    MarkdownNode node;
    node.tag = std::move(tag);
    node.children = std::move(children);
    return node;
}

MarkdownNode MarkdownNode::textNode(QString text)
{
    MarkdownNode node;
    node.text = std::move(text);
    return node;
}

static void appendTextContent(const MarkdownNode& node, QString& out)
{
    if (node.isText()) {
        out += node.text;
        return;
    }
    if (node.tag == QLatin1String("br")) {
        out += QLatin1Char('\n');
        return;
    }
    // Images keep their description in alt and have no children, so the attribute stands in for
    // them.
    if (node.tag == QLatin1String("img")) {
        out += node.attribute(QStringLiteral("alt"));
        return;
    }
    for (const MarkdownNode& child : node.children)
        appendTextContent(child, out);
}

QString MarkdownNode::textContent() const
{
    QString out;
    appendTextContent(*this, out);
    return out;
}

}  // namespace velmora::markdown
