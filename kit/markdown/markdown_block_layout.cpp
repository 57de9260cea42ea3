/*
 * Turns a parsed Markdown tree into the rows a view draws: elements whose tags are in the builder
 * set become Custom blocks, and the rest is written as rich text, merged into as few text blocks
 * as possible. A container holding a built element becomes a container block laid out likewise,
 * and a paragraph is cut around its built inline elements. Top-level blocks over about 3K
 * characters of text are cut into parts, all but the last marked continued, and each row gets a
 * size estimate. appendDetachedMarkdownRows reuses rows equal to the previous ones at the same
 * index and deep-copies the others.
 */
#include "markdown_block_layout.h"

#include "markdown_html_writer.h"

#include <QHash>

namespace velmora::markdown {

namespace {

// The details of a row that has some, as set fills them in.
template <typename Set>
std::shared_ptr<const MarkdownBlock::Details> detailsWith(Set set)
{
    // Filled in completely before it is wrapped as shared and const, so no holder of the pointer
    // ever sees it change.
    MarkdownBlock::Details details;
    set(details);
    return std::make_shared<const MarkdownBlock::Details>(std::move(details));
}

// An image counts only by its alt text having something besides white space; any other node by its
// text content. Runs without visible text are dropped by InlineRuns.
bool hasVisibleText(const MarkdownNode& node)
{
    if (node.tag == QLatin1String("img"))
        return !node.attribute(QStringLiteral("alt")).trimmed().isEmpty();
    return !node.textContent().trimmed().isEmpty();
}

// Holds the builder tags by reference, so a layout must not outlive the set it was made with;
// every use here keeps it local to one call.
class BlockLayout {
public:
    BlockLayout(const QSet<QString>& builderTags, const MarkdownStyleSheet& styleSheet)
        : builderTags_(builderTags), writer_(styleSheet)
    {
    }

    // Consecutive children with no built element anywhere inside are written as HTML into one
    // pending string; each child that holds one flushes that string and is laid out by block().
    // Example: p, p, pre with a built code, p gives a text block with both paragraphs, the code
    // frame's blocks, then a text block with the last paragraph.
    std::vector<MarkdownBlock> children(const MarkdownNode& parent, bool inTightItem = false) const
    {
        std::vector<MarkdownBlock> blocks;
        QString pending;
        // An empty pending string makes no block, so two built children side by side have no empty
        // text block between them.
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

    // A text node is never built, whatever its tag field holds.
    bool isBuilt(const MarkdownNode& node) const { return !node.isText() && builderTags_.contains(node.tag); }

    // Searches the whole subtree; InlineRuns calls it again for every element at each level it
    // descends, so deep inline nesting is walked repeatedly.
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

    // The node is copied into a shared const element, so the block stays valid after the tree
    // goes.
    static MarkdownBlock custom(const MarkdownNode& node)
    {
        MarkdownBlock block;
        block.kind = MarkdownBlock::Kind::Custom;
        block.details = detailsWith([&](MarkdownBlock::Details& details) {
            details.element = std::make_shared<const MarkdownNode>(node);
        });
        return block;
    }

    const MarkdownHtmlWriter& writer() const { return writer_; }

    // The blocks of a node that holds a custom-built element somewhere inside it.
    std::vector<MarkdownBlock> block(const MarkdownNode& node, bool inTightItem) const
    {
        // The builder check comes first, so a built pre or blockquote becomes one Custom block
        // instead of a frame or quote.
        if (isBuilt(node))
            return {custom(node)};
        const QString& tag = node.tag;
        // The frame's children are laid out without the tight flag, whatever the caller passed.
        if (tag == QLatin1String("pre"))
            return {container(MarkdownBlock::Kind::CodeFrame, children(node))};
        if (tag == QLatin1String("blockquote"))
            return {container(MarkdownBlock::Kind::Quote, children(node))};
        if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
            return {list(node)};
        if (tag == QLatin1String("table"))
            return {table(node)};
        // These are flattened: their children's blocks take their place directly.
        if (tag == QLatin1String("body") || tag == QLatin1String("li") || tag == QLatin1String("thead")
            || tag == QLatin1String("tbody") || tag == QLatin1String("tr"))
            return children(node, inTightItem);
        // Anything else (paragraph, heading, inline element) is cut around its built inline
        // elements.
        return splitInline(node, inTightItem);
    }

private:
    // The tight attribute of the list is passed to every item's children so the writer renders
    // their paragraphs tight; the marker comes from the list, the item and its index.
    MarkdownBlock list(const MarkdownNode& node) const
    {
        const bool tight = node.attribute(QStringLiteral("tight")) == QLatin1String("true");
        MarkdownBlock list = container(MarkdownBlock::Kind::List, {});
        for (qsizetype i = 0; i < node.children.size(); ++i) {
            MarkdownBlock item = container(MarkdownBlock::Kind::ListItem, children(node.children[i], tight));
            item.details = detailsWith([&](MarkdownBlock::Details& details) {
                details.marker = MarkdownHtmlWriter::listMarker(node, node.children[i], i);
            });
            list.children.push_back(std::move(item));
        }
        return list;
    }

    // Rows of every section go into one Table block in order, each flagged header when its section
    // is thead. columns is the longest row: a head row of 3 cells and a body row of 2 give 3.
    MarkdownBlock table(const MarkdownNode& node) const
    {
        MarkdownBlock table = container(MarkdownBlock::Kind::Table, {});
        qsizetype columns = 0;
        for (const MarkdownNode& section : node.children) {
            for (const MarkdownNode& row : section.children) {
                MarkdownBlock rowBlock = container(MarkdownBlock::Kind::TableRow, {});
                rowBlock.header = section.tag == QLatin1String("thead");
                for (const MarkdownNode& cell : row.children) {
                    MarkdownBlock cellBlock = container(MarkdownBlock::Kind::TableCell, {});
                    cellBlock.details = detailsWith([&](MarkdownBlock::Details& details) {
                        details.align = cell.attribute(QStringLiteral("align"));
                    });
                    // A cell's content is inline; wrap it so it is laid out like a paragraph.
                    MarkdownNode paragraph = cell;
                    // The cell is copied and renamed so its content lays out as one inline element
                    // inside a paragraph; header cells become strong, so they show bold.
                    paragraph.tag = rowBlock.header ? QStringLiteral("strong") : QStringLiteral("span");
                    // Laid out tight, so the wrapping paragraph adds no spacing inside the cell.
                    cellBlock.children = splitInline(MarkdownNode::element(QStringLiteral("p"), {paragraph}), true);
                    rowBlock.children.push_back(std::move(cellBlock));
                }
                columns = qMax(columns, qsizetype(rowBlock.children.size()));
                table.children.push_back(std::move(rowBlock));
            }
        }
        table.details = detailsWith([&](MarkdownBlock::Details& details) { details.columns = columns; });
        return table;
    }

    // A paragraph or heading cut around its custom-built inline elements: text, element, text.
    std::vector<MarkdownBlock> splitInline(const MarkdownNode& block, bool inTightItem) const
    {
        // The order matters: visit fills the runs and built blocks, finish closes and keeps the
        // last run.
        InlineRuns runs{*this, block, inTightItem};
        runs.visit(block);
        runs.finish();
        return std::move(runs.blocks);
    }

    // Gathers one run of HTML at a time. open is a stack of pointers into the block's own tree, so
    // InlineRuns must not outlive that node; visible tracks whether the current run has any text
    // worth showing.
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
            // Every run starts inside the block's own tag.
            html = layout.writer_.openTag(block, inTightItem);
        }

        void visit(const MarkdownNode& parent)
        {
            for (const MarkdownNode& child : parent.children) {
                // A built child ends the current run and becomes its own block between the runs.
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
                    // Written whole; only such children make a run visible, never the tags opened
                    // around them.
                    html += layout.writer_.html(child);
                    visible = visible || hasVisibleText(child);
                }
            }
        }

        // Closes the open elements innermost first and then the block, keeps the run only if
        // visible, and reopens the block and the same elements outermost first. Example: a
        // paragraph holding emphasis with a, a built element, b yields a paragraph with emphasised
        // a, the custom block, and a paragraph with emphasised b.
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
            // By now visit has popped every open element, so only the block's own tag is left to
            // close.
            html += layout.writer_.closeTag(block, inTightItem);
            if (visible)
                blocks.push_back(textBlock(html));
        }
    };

    // A reference: see the class comment.
    const QSet<QString>& builderTags_;
    MarkdownHtmlWriter writer_;
};

// Parts of a big block hold about this much text each: a row's layout stays a small fraction
// of a frame.
constexpr qsizetype partTextLimit = 3 * 1024;

// Set on every part of a cut block but the last; appendParts and appendBuilt turn it into the
// row's continued flag.
const QString continuedAttribute = QStringLiteral("continued");

bool isParagraph(const MarkdownNode& node)
{
    return node.tag == QLatin1String("p");
}

bool isList(const MarkdownNode& node)
{
    return node.tag == QLatin1String("ul") || node.tag == QLatin1String("ol");
}

// Where to cut a long text so the first piece holds at most limit characters: after the last
// white space before the limit, or at the limit when there is none nearby.
qsizetype cutPosition(const QString& text, qsizetype limit)
{
    // Looks back from the limit only to just over half of it. With limit 100 it checks the
    // characters at indexes 99 down to 50; a space at 79 gives 80, so the piece keeps the space.
    // The callers pass a limit below the text's size, so text.at stays in range.
    for (qsizetype i = limit; i > limit / 2; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    // Never between the halves of a surrogate pair.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

// A paragraph's inline children in pieces of about partTextLimit characters of text.
std::vector<MarkdownNode> splitParagraph(const MarkdownNode& paragraph)
{
    // Element children are kept whole, so an emphasis or link is never cut; one longer than the
    // limit still fills a part on its own. Text children are cut to fill the current part.
    // Example: with 3000 characters already in the part, a 500-character text is cut within its
    // first 72 characters, the part closes, and the remainder starts the next part.
    std::vector<MarkdownNode> parts;
    MarkdownNode part = MarkdownNode::element(paragraph.tag);
    qsizetype size = 0;
    const auto close = [&] {
        if (!part.children.isEmpty())
            parts.push_back(std::exchange(part, MarkdownNode::element(paragraph.tag)));
        size = 0;
    };
    for (const MarkdownNode& child : paragraph.children) {
        if (!child.isText()) {
            const qsizetype length = child.textContent().size();
            // size > 0 lets the first child in always, so a part is never left empty by a long
            // element.
            if (size > 0 && size + length > partTextLimit)
                close();
            part.children.append(child);
            size += length;
            continue;
        }
        QString text = child.text;
        while (size + text.size() > partTextLimit) {
            // At least 1, so the loop always moves on when the part is already at the limit.
            const qsizetype cut = cutPosition(text, qMax<qsizetype>(1, partTextLimit - size));
            part.children.append(MarkdownNode::textNode(text.left(cut)));
            text.remove(0, cut);
            close();
        }
        if (!text.isEmpty()) {
            part.children.append(MarkdownNode::textNode(text));
            size += text.size();
        }
    }
    close();
    return parts;
}

// A code block's text in pieces of whole lines.
QStringList splitLines(const QString& code)
{
    // Cuts at the last newline within the next limit characters, dropping the newline itself; with
    // none there, at the first one after; with none at all, the rest stays one piece. Example:
    // limit 3072, a newline at index 3000 gives a piece of 0 to 2999 and the next starts at 3001.
    QStringList pieces;
    qsizetype start = 0;
    while (code.size() - start > partTextLimit) {
        qsizetype cut = code.lastIndexOf(QLatin1Char('\n'), start + partTextLimit);
        // A result before start means no newline in this window (lastIndexOf gives -1 or one
        // already consumed).
        if (cut < start)
            cut = code.indexOf(QLatin1Char('\n'), start + partTextLimit);
        if (cut < 0)
            break;
        pieces << code.mid(start, cut - start);
        start = cut + 1;
    }
    pieces << code.mid(start);
    return pieces;
}

std::vector<MarkdownNode> splitCode(const MarkdownNode& pre)
{
    std::vector<MarkdownNode> parts;
    // value(0) gives an empty node when pre has no child. Each piece keeps the code element's tag
    // and attributes but only its own lines; the new pre carries none of the original pre's
    // attributes.
    const MarkdownNode code = pre.children.value(0);
    for (const QString& piece : splitLines(pre.textContent())) {
        MarkdownNode part = code;
        part.children = {MarkdownNode::textNode(piece)};
        parts.push_back(MarkdownNode::element(pre.tag, {part}));
    }
    return parts;
}

// Each column's share of a cut table's width, from its longest cell, so all parts line up.
QString columnWidths(const MarkdownNode& table)
{
    // Each cell counts at most 40 characters plus 3, so a long cell can't crowd out short columns.
    // Percentages use integer division, are at least 1, and may sum below 100: widest 43 and 8
    // give a total of 51 and 84,15.
    QList<qsizetype> widest;
    for (const MarkdownNode& section : table.children) {
        for (const MarkdownNode& row : section.children) {
            for (qsizetype i = 0; i < row.children.size(); ++i) {
                if (widest.size() <= i)
                    widest.append(0);
                widest[i] = qMax(widest[i], qMin<qsizetype>(row.children[i].textContent().size(), 40) + 3);
            }
        }
    }
    qsizetype total = 0;
    for (qsizetype width : widest)
        total += width;
    QStringList percents;
    for (qsizetype width : widest)
        percents << QString::number(qMax<qsizetype>(1, width * 100 / qMax<qsizetype>(1, total)));
    return percents.join(QLatin1Char(','));
}

// Children (rows, items, quoted blocks) in groups of about `limit` characters of text, each
// group wrapped in a copy of the container.
std::vector<MarkdownNode> splitChildren(const MarkdownNode& container, qsizetype limit = partTextLimit)
{
    // Each child weighs its text plus 8 per child of its own, so rows of many short cells or items
    // with many blocks still fill a part.
    std::vector<MarkdownNode> parts;
    // Made empty, never cleared: a list cleared while shared keeps the capacity of all the
    // container's children, and every part would hold that much.
    const auto emptyPart = [&] {
        MarkdownNode empty = MarkdownNode::element(container.tag);
        empty.attributes = container.attributes;
        return empty;
    };
    MarkdownNode part = emptyPart();
    qsizetype size = 0;
    qsizetype itemsBefore = 0;
    // Does nothing on an empty part, so there is never an empty part at the start or end.
    const auto close = [&] {
        if (part.children.isEmpty())
            return;
        const qsizetype count = part.children.size();
        parts.push_back(std::exchange(part, emptyPart()));
        itemsBefore += count;
        // Later parts of an ordered list keep counting: with start 3 and five items in the first
        // part, the second part gets start 8.
        if (container.tag == QLatin1String("ol")) {
            part.attributes.insert(QStringLiteral("start"),
                                   QString::number(container.attribute(QStringLiteral("start")).toLongLong()
                                                   + itemsBefore));
        }
        size = 0;
    };
    for (const MarkdownNode& child : container.children) {
        const qsizetype length = child.textContent().size() + 8 * child.children.size();
        // size > 0 admits the first child always, so one oversized child forms a part alone.
        if (size > 0 && size + length > limit)
            close();
        part.children.append(child);
        size += length;
    }
    close();
    return parts;
}

// A rich-text table lays out in time that grows faster than its rows: its parts stay small.
constexpr qsizetype tablePartTextLimit = 256;

// Every section that is not tbody is kept for the first part only; the body's rows go in groups of
// tablePartTextLimit. Every part carries the same widths attribute, so the parts' columns line up.
std::vector<MarkdownNode> splitTable(const MarkdownNode& table)
{
    const QString widths = columnWidths(table);
    std::vector<MarkdownNode> parts;
    MarkdownNode head = MarkdownNode::element(QStringLiteral("table"));
    MarkdownNode body = MarkdownNode::element(QStringLiteral("tbody"));
    for (const MarkdownNode& section : table.children) {
        // Replaced, not appended, so the last tbody is the one that is split.
        if (section.tag == QLatin1String("tbody"))
            body = section;
        else
            head.children.append(section);
    }
    std::vector<MarkdownNode> groups = splitChildren(body, tablePartTextLimit);
    // A table without body rows still yields one part, holding the head.
    if (groups.empty())
        groups.push_back(body);
    for (MarkdownNode& group : groups) {
        MarkdownNode part = parts.empty() ? head : MarkdownNode::element(QStringLiteral("table"));
        part.attributes.insert(QStringLiteral("widths"), widths);
        if (!group.children.isEmpty())
            part.children.append(std::move(group));
        parts.push_back(std::move(part));
    }
    return parts;
}

// The parts a big top-level block is drawn in; a single part when it is small or cannot be cut.
std::vector<MarkdownNode> splitBlock(const MarkdownNode& node)
{
    // Only paragraphs, code, tables, lists and quotes are cut, and only above the limit; other
    // tags stay whole.
    std::vector<MarkdownNode> parts;
    if (node.textContent().size() > partTextLimit) {
        if (isParagraph(node))
            parts = splitParagraph(node);
        else if (node.tag == QLatin1String("pre"))
            parts = splitCode(node);
        else if (node.tag == QLatin1String("table"))
            parts = splitTable(node);
        else if (isList(node) || node.tag == QLatin1String("blockquote"))
            parts = splitChildren(node);
    }
    // A cut that gives one part returns the original node, with no continued attribute.
    if (parts.size() <= 1)
        return {node};
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        parts[i].attributes.insert(continuedAttribute, QStringLiteral("true"));
    return parts;
}

// Characters of text and lines of a block's rich text, read from the markup: enough for a
// height estimate before the row is drawn.
void estimateText(MarkdownBlock& block)
{
    qsizetype length = 0;
    qsizetype lines = 0;
    bool inTag = false;
    const QString html = block.tableShape() ? block.tableCells() : block.html;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QChar(0x1e)) {
            ++lines;
        } else if (inTag) {
            inTag = c != QLatin1Char('>');
        } else if (c == QLatin1Char('<')) {
            inTag = true;
            const QStringView rest = QStringView(html).mid(i + 1, 3);
            // Checking p followed by a space or > keeps pre from counting as a paragraph.
            if (rest.startsWith(u"p ") || rest.startsWith(u"p>") || rest.startsWith(u"li") || rest.startsWith(u"tr")
                || rest.startsWith(u"br") || rest.startsWith(u"hr")
                || (rest.size() >= 2 && rest[0] == u'h' && rest[1].isDigit()))
                ++lines;
        } else {
            ++length;
            if (c == QLatin1Char('\n'))
                ++lines;
        }
    }
    block.textLength = length;
    // At least 1, so a row with no markers still has one line.
    block.lineCount = qMax<qsizetype>(1, lines);
}

void estimate(MarkdownBlock& block)
{
    switch (block.kind) {
    case MarkdownBlock::Kind::Text:
        estimateText(block);
        return;
    case MarkdownBlock::Kind::Custom: {
        // A part of cut code counts only its own lines; a whole element counts all its text, with
        // lines as newlines plus one.
        const QString text = block.partIndex >= 0 ? block.partText() : block.element()->textContent();
        block.textLength = text.size();
        block.lineCount = text.count(QLatin1Char('\n')) + 1;
        return;
    }
    default:
        // Containers sum their children recursively; one without children counts zero lines.
        block.textLength = 0;
        block.lineCount = 0;
        for (MarkdownBlock& child : block.children) {
            estimate(child);
            block.textLength += child.textLength;
            block.lineCount += child.lineCount;
        }
        return;
    }
}

// Shared things are equal when they are the same one or equal in value.
template <typename T>
bool sameOrEqual(const std::shared_ptr<T>& one, const std::shared_ptr<T>& other)
{
    // Two null pointers are equal; a null and a non-null one are not.
    return one == other || (one && other && *one == *other);
}

}  // namespace

// Table shapes and elements compare by pointer first, so parts sharing one shape compare without
// walking it.
bool MarkdownBlock::Details::operator==(const Details& other) const
{
    return tableCells == other.tableCells && sameOrEqual(tableShape, other.tableShape)
           && sameOrEqual(element, other.element) && marker == other.marker && align == other.align
           && columns == other.columns && partText == other.partText;
}

const std::shared_ptr<const MarkdownNode>& MarkdownBlock::element() const
{
    // A static empty pointer lets the method return a reference even when there are no details.
    static const std::shared_ptr<const MarkdownNode> none;
    return details ? details->element : none;
}

QString MarkdownBlock::richText() const
{
    const MarkdownTableShape* shape = tableShape();
    // A cut table's markup is rebuilt from the shared shape and the row's cells on each call;
    // other blocks return the stored html.
    return shape ? MarkdownHtmlWriter::tableHtml(*shape, details->tableCells, header, continued) : html;
}

bool MarkdownBlock::operator==(const MarkdownBlock& other) const
{
    // textLength and lineCount are not compared.
    return kind == other.kind && html == other.html && sameOrEqual(details, other.details) && header == other.header
           && continued == other.continued && partIndex == other.partIndex && children == other.children;
}

namespace {

void appendParts(const BlockLayout& layout, const std::vector<MarkdownNode>& parts, MarkdownRows& rows)
{
    // A cut table's parts keep their cells compact, many times smaller than their markup.
    std::shared_ptr<const MarkdownTableShape> shape;
    // Only a table cut into several parts gets a shared shape, taken from its first part, which
    // holds the head; a single-part table goes through the html path.
    if (parts.size() > 1 && parts.front().tag == QLatin1String("table"))
        shape = std::make_shared<const MarkdownTableShape>(layout.writer().tableShape(parts.front()));
    for (const MarkdownNode& part : parts) {
        MarkdownBlock row;
        row.continued = part.attributes.contains(continuedAttribute);
        if (shape) {
            row.details = detailsWith([&](MarkdownBlock::Details& details) {
                details.tableCells = layout.writer().tableCells(part);
                details.tableShape = shape;
            });
            // Only the first part starts with thead, since splitTable puts the head sections there
            // alone.
            row.header = !part.children.isEmpty() && part.children.first().tag == QLatin1String("thead");
        } else {
            row.html = layout.writer().html(part);
        }
        estimate(row);
        rows.push_back(std::move(row));
    }
}

void appendBuilt(const BlockLayout& layout, const MarkdownNode& child, MarkdownRows& rows)
{
    // A pre with exactly one child, its code element; any other shape falls through to the general
    // path below.
    const MarkdownNode* code = child.tag == QLatin1String("pre") && child.children.size() == 1 ? &child.children[0]
                                                                                                : nullptr;
    // Big built code gets one CodeFrame row per line piece, each with one Custom child; all pieces
    // share one element and carry their own text and index, and every piece but the last is
    // continued on both the frame and its child.
    if (code && layout.isBuilt(*code) && code->textContent().size() > partTextLimit) {
        // The builder gets the whole element with each part, so its Copy takes all the code.
        const auto element = std::make_shared<const MarkdownNode>(*code);
        const QStringList pieces = splitLines(element->textContent());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            MarkdownBlock custom;
            custom.kind = MarkdownBlock::Kind::Custom;
            custom.details = detailsWith([&](MarkdownBlock::Details& details) {
                details.element = element;
                details.partText = pieces[i];
            });
            custom.partIndex = int(i);
            custom.continued = i + 1 < pieces.size();
            MarkdownBlock frame;
            frame.kind = MarkdownBlock::Kind::CodeFrame;
            frame.children.push_back(std::move(custom));
            frame.continued = i + 1 < pieces.size();
            estimate(frame);
            rows.push_back(std::move(frame));
        }
        return;
    }
    for (const MarkdownNode& part : splitBlock(child)) {
        std::vector<MarkdownBlock> blocks = layout.block(part, false);
        // block() can give several blocks for one part; only the last takes the continued flag,
        // since it is where the part ends.
        if (!blocks.empty() && part.attributes.contains(continuedAttribute))
            blocks.back().continued = true;
        for (MarkdownBlock& block : blocks) {
            estimate(block);
            rows.push_back(std::move(block));
        }
    }
}

}  // namespace

void appendMarkdownRows(const MarkdownNode& child, const QSet<QString>& builderTags,
                        const MarkdownStyleSheet& styleSheet, MarkdownRows& rows)
{
    // Made per call; children with no built element take the parts path, which can share a table
    // shape across rows.
    const BlockLayout layout(builderTags, styleSheet);
    if (layout.hasBuiltElement(child))
        appendBuilt(layout, child, rows);
    else
        appendParts(layout, splitBlock(child), rows);
}

MarkdownRows layoutMarkdownRows(const MarkdownNode& root, const QSet<QString>& builderTags,
                                const MarkdownStyleSheet& styleSheet)
{
    MarkdownRows rows;
    // Each top-level child is laid out on its own, so no part ever spans two children.
    for (const MarkdownNode& child : root.children)
        appendMarkdownRows(child, builderTags, styleSheet, rows);
    return rows;
}

namespace {

QString detached(const QString& text)
{
    // Built from the characters, so the copy shares no buffer with the original; an empty text
    // becomes a null string.
    return text.isEmpty() ? QString() : QString(text.constData(), text.size());
}

// A deep copy, recursing through the whole subtree; each child list is reserved at its exact size.
MarkdownNode detached(const MarkdownNode& node)
{
    MarkdownNode copy;
    copy.tag = detached(node.tag);
    copy.text = detached(node.text);
    for (auto attribute = node.attributes.cbegin(); attribute != node.attributes.cend(); ++attribute)
        copy.attributes.insert(detached(attribute.key()), detached(attribute.value()));
    copy.children.reserve(node.children.size());
    for (const MarkdownNode& child : node.children)
        copy.children.append(detached(child));
    return copy;
}

// Parts of one block share its element and table shape; their copies do too.
class RowDetacher {
public:
    // Every string is copied afresh; shared pointers are remapped so blocks that shared one
    // original share one copy. textLength and lineCount are copied, not recomputed.
    MarkdownBlock copy(const MarkdownBlock& block)
    {
        MarkdownBlock out;
        out.kind = block.kind;
        out.html = detached(block.html);
        if (const std::shared_ptr<const MarkdownBlock::Details>& details = block.details) {
            MarkdownBlock::Details more;
            more.tableCells = detached(details->tableCells);
            more.tableShape = shared(details->tableShape, tableShapes_, [](const MarkdownTableShape& shape) {
                MarkdownTableShape copy{detached(shape.open), detached(shape.openContinued), {}, {}};
                for (const QString& cell : shape.firstRow)
                    copy.firstRow.append(detached(cell));
                for (const QString& cell : shape.laterRows)
                    copy.laterRows.append(detached(cell));
                return copy;
            });
            more.element = shared(details->element, elements_, [](const MarkdownNode& node) { return detached(node); });
            more.marker = detached(details->marker);
            more.align = detached(details->align);
            more.columns = details->columns;
            more.partText = detached(details->partText);
            out.details = std::make_shared<const MarkdownBlock::Details>(std::move(more));
        }
        out.header = block.header;
        out.children.reserve(block.children.size());
        for (const MarkdownBlock& child : block.children)
            out.children.push_back(copy(child));
        out.continued = block.continued;
        out.partIndex = block.partIndex;
        out.textLength = block.textLength;
        out.lineCount = block.lineCount;
        return out;
    }

private:
    // Keyed by the original's address; the lookup inserts an empty entry that is filled on first
    // use, so each original is copied once while the detacher lives.
    template <typename T, typename Copy>
    static std::shared_ptr<const T> shared(const std::shared_ptr<const T>& original,
                                           QHash<const T*, std::shared_ptr<const T>>& copies, Copy copy)
    {
        if (!original)
            return nullptr;
        std::shared_ptr<const T>& made = copies[original.get()];
        if (!made)
            made = std::make_shared<const T>(copy(*original));
        return made;
    }

    QHash<const MarkdownTableShape*, std::shared_ptr<const MarkdownTableShape>> tableShapes_;
    QHash<const MarkdownNode*, std::shared_ptr<const MarkdownNode>> elements_;
};

}  // namespace

// Compares each made row with the previous row at the index it will take in rows, which counts
// rows already there; an equal row is reused from previous through share, any other is
// deep-copied. One detacher per call keeps sharing among the parts copied in this call.
void appendDetachedMarkdownRows(const MarkdownRows& made, const MarkdownRows& previous, MarkdownRows& rows)
{
    RowDetacher detacher;
    for (const MarkdownBlock& row : made) {
        const size_t index = rows.size();
        if (index < previous.size() && previous[index] == row)
            rows.share(previous, index);
        else
            rows.push_back(detacher.copy(row));
    }
}

// Lays out the whole tree in one pass: no cutting into parts and no size estimates.
std::vector<MarkdownBlock> layoutMarkdown(const MarkdownNode& root, const QSet<QString>& builderTags,
                                          const MarkdownStyleSheet& styleSheet)
{
    return BlockLayout(builderTags, styleSheet).children(root);
}

}  // namespace velmora::markdown
