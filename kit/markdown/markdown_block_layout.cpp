#include "markdown_block_layout.h"

#include "markdown_html_writer.h"

namespace velmora::markdown {

namespace {

bool hasVisibleText(const MarkdownNode& node)
{
    if (node.tag == QLatin1String("img"))
        return !node.attribute(QStringLiteral("alt")).trimmed().isEmpty();
    return !node.textContent().trimmed().isEmpty();
}

class BlockLayout {
public:
    BlockLayout(const QSet<QString>& builderTags, const MarkdownStyleSheet& styleSheet)
        : builderTags_(builderTags), writer_(styleSheet)
    {
    }

    std::vector<MarkdownBlock> children(const MarkdownNode& parent, bool inTightItem = false) const
    {
        std::vector<MarkdownBlock> blocks;
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty())
                blocks.push_back(textBlock(std::exchange(pending, QString())));
        };
        for (const MarkdownNode& child : parent.children) {
            if (!hasBuiltElement(child)) {
                pending += writer_.html(child, inTightItem);
                continue;
            }
            flush();
            std::vector<MarkdownBlock> own = block(child, inTightItem);
            std::move(own.begin(), own.end(), std::back_inserter(blocks));
        }
        flush();
        return blocks;
    }

private:
    bool isBuilt(const MarkdownNode& node) const { return !node.isText() && builderTags_.contains(node.tag); }

    bool hasBuiltElement(const MarkdownNode& node) const
    {
        if (isBuilt(node))
            return true;
        for (const MarkdownNode& child : node.children) {
            if (hasBuiltElement(child))
                return true;
        }
        return false;
    }

    static MarkdownBlock textBlock(QString html)
    {
        MarkdownBlock block;
        block.html = std::move(html);
        return block;
    }

    static MarkdownBlock container(MarkdownBlock::Kind kind, std::vector<MarkdownBlock> children)
    {
        MarkdownBlock block;
        block.kind = kind;
        block.children = std::move(children);
        return block;
    }

    static MarkdownBlock custom(const MarkdownNode& node)
    {
        MarkdownBlock block;
        block.kind = MarkdownBlock::Kind::Custom;
        block.element = std::make_shared<const MarkdownNode>(node);
        return block;
    }

    // The blocks of a node that holds a custom-built element somewhere inside it.
    std::vector<MarkdownBlock> block(const MarkdownNode& node, bool inTightItem) const
    {
        if (isBuilt(node))
            return {custom(node)};
        const QString& tag = node.tag;
        if (tag == QLatin1String("pre"))
            return {container(MarkdownBlock::Kind::CodeFrame, children(node))};
        if (tag == QLatin1String("blockquote"))
            return {container(MarkdownBlock::Kind::Quote, children(node))};
        if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
            return {list(node)};
        if (tag == QLatin1String("table"))
            return {table(node)};
        if (tag == QLatin1String("body") || tag == QLatin1String("li") || tag == QLatin1String("thead")
            || tag == QLatin1String("tbody") || tag == QLatin1String("tr"))
            return children(node, inTightItem);
        return splitInline(node, inTightItem);
    }

    MarkdownBlock list(const MarkdownNode& node) const
    {
        const bool tight = node.attribute(QStringLiteral("tight")) == QLatin1String("true");
        MarkdownBlock list = container(MarkdownBlock::Kind::List, {});
        for (qsizetype i = 0; i < node.children.size(); ++i) {
            MarkdownBlock item = container(MarkdownBlock::Kind::ListItem, children(node.children[i], tight));
            item.marker = MarkdownHtmlWriter::listMarker(node, node.children[i], i);
            list.children.push_back(std::move(item));
        }
        return list;
    }

    MarkdownBlock table(const MarkdownNode& node) const
    {
        MarkdownBlock table = container(MarkdownBlock::Kind::Table, {});
        for (const MarkdownNode& section : node.children) {
            for (const MarkdownNode& row : section.children) {
                MarkdownBlock rowBlock = container(MarkdownBlock::Kind::TableRow, {});
                rowBlock.header = section.tag == QLatin1String("thead");
                for (const MarkdownNode& cell : row.children) {
                    MarkdownBlock cellBlock = container(MarkdownBlock::Kind::TableCell, {});
                    cellBlock.align = cell.attribute(QStringLiteral("align"));
                    // A cell's content is inline; wrap it so it is laid out like a paragraph.
                    MarkdownNode paragraph = cell;
                    paragraph.tag = rowBlock.header ? QStringLiteral("strong") : QStringLiteral("span");
                    cellBlock.children = splitInline(MarkdownNode::element(QStringLiteral("p"), {paragraph}), true);
                    rowBlock.children.push_back(std::move(cellBlock));
                }
                table.columns = qMax(table.columns, qsizetype(rowBlock.children.size()));
                table.children.push_back(std::move(rowBlock));
            }
        }
        return table;
    }

    // A paragraph or heading cut around its custom-built inline elements: text, element, text.
    std::vector<MarkdownBlock> splitInline(const MarkdownNode& block, bool inTightItem) const
    {
        InlineRuns runs{*this, block, inTightItem};
        runs.visit(block);
        runs.finish();
        return std::move(runs.blocks);
    }

    struct InlineRuns {
        const BlockLayout& layout;
        const MarkdownNode& block;
        bool inTightItem;
        std::vector<const MarkdownNode*> open;  // inline elements around the current point
        QString html;
        bool visible = false;
        std::vector<MarkdownBlock> blocks;

        InlineRuns(const BlockLayout& l, const MarkdownNode& b, bool tight) : layout(l), block(b), inTightItem(tight)
        {
            html = layout.writer_.openTag(block, inTightItem);
        }

        void visit(const MarkdownNode& parent)
        {
            for (const MarkdownNode& child : parent.children) {
                if (layout.isBuilt(child)) {
                    cut();
                    blocks.push_back(custom(child));
                } else if (layout.hasBuiltElement(child)) {
                    html += layout.writer_.openTag(child);
                    open.push_back(&child);
                    visit(child);
                    open.pop_back();
                    html += layout.writer_.closeTag(child);
                } else {
                    html += layout.writer_.html(child);
                    visible = visible || hasVisibleText(child);
                }
            }
        }

        void cut()
        {
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                html += layout.writer_.closeTag(**it);
            html += layout.writer_.closeTag(block, inTightItem);
            if (visible)
                blocks.push_back(textBlock(html));
            html = layout.writer_.openTag(block, inTightItem);
            for (const MarkdownNode* element : open)
                html += layout.writer_.openTag(*element);
            visible = false;
        }

        void finish()
        {
            html += layout.writer_.closeTag(block, inTightItem);
            if (visible)
                blocks.push_back(textBlock(html));
        }
    };

    const QSet<QString>& builderTags_;
    MarkdownHtmlWriter writer_;
};

}  // namespace

std::vector<MarkdownBlock> layoutMarkdown(const MarkdownNode& root, const QSet<QString>& builderTags,
                                          const MarkdownStyleSheet& styleSheet)
{
    return BlockLayout(builderTags, styleSheet).children(root);
}

}  // namespace velmora::markdown
