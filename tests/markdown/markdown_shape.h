/*
 * Renders a parsed Markdown tree or a laid-out block list as one line of text, so a test can
 * compare a whole structure against a single expected string. The node overload recurses. Text
 * becomes a quoted string with its newlines escaped, and an element becomes its tag, then its
 * attributes in brackets, then its children in parentheses. The block overloads use a fixed word
 * for each kind. The template joins a sequence of blocks with spaces, and it is declared ahead so
 * the container kinds can recurse into their children.
 */
#pragma once

#include "markdown_block_layout.h"
#include "markdown_node.h"

#include <QStringList>

#include <string>

// Compact one-line pictures of trees and block lists, so a failing case shows the whole shape:
// p("Hello " em("world")), ul[tight=true](li(p("a"))).
namespace velmora::markdown::testing {

inline QString shape(const MarkdownNode& node)
{
    if (node.isText()) {
        // Copied so that replace leaves the node untouched; escaping keeps the picture on one
        // line, so "one" newline "two" prints as "one\ntwo".
        QString text = node.text;
        return QLatin1Char('"') + text.replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('"');
    }
    QString out = node.tag;
    if (!node.attributes.isEmpty()) {
        QStringList pairs;
        // Pairs come out in the attribute container's iteration order, and the expected strings in
        // the tests depend on that order, e.g. "start=3,tight=false".
        for (auto it = node.attributes.cbegin(); it != node.attributes.cend(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        out += QLatin1Char('[') + pairs.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (!node.children.isEmpty()) {
        QStringList parts;
        for (const MarkdownNode& child : node.children)
            parts << shape(child);
        out += QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// Leaves out the node's own tag, so a parsed root is pictured as its block sequence; a node
// without children gives an empty string.
inline QString shapeOfChildren(const MarkdownNode& node)
{
    QStringList parts;
    for (const MarkdownNode& child : node.children)
        parts << shape(child);
    return parts.join(QLatin1Char(' '));
}

// Declared before the block overload because the container cases below call it on block.children.
template <typename Blocks>
QString shape(const Blocks& blocks);

inline QString shape(const MarkdownBlock& block)
{
    switch (block.kind) {
    case MarkdownBlock::Kind::Text: return QStringLiteral("text");
    case MarkdownBlock::Kind::Custom:
        // A custom block shows its tag and its text content in angle brackets, e.g. code<make
        // test>.
        return block.element()->tag + QLatin1Char('<') + block.element()->textContent() + QLatin1Char('>');
    case MarkdownBlock::Kind::List: return QStringLiteral("list(") + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::ListItem:
        // A list item is named by its marker, such as "3." or a checkbox glyph, rather than by a
        // fixed word.
        return block.marker() + QLatin1Char('(') + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::Quote: return QStringLiteral("quote(") + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::CodeFrame: return QStringLiteral("frame(") + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::Table: return QStringLiteral("table(") + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::TableRow: return QStringLiteral("row(") + shape(block.children) + QLatin1Char(')');
    case MarkdownBlock::Kind::TableCell: return QStringLiteral("cell(") + shape(block.children) + QLatin1Char(')');
    }
    // Reached only for a kind value outside the enumerators handled above.
    return QString();
}

// Of children or of rows.
template <typename Blocks>
QString shape(const Blocks& blocks)
{
    QStringList parts;
    for (const MarkdownBlock& block : blocks)
        parts << shape(block);
    return parts.join(QLatin1Char(' '));
}

}  // namespace velmora::markdown::testing
