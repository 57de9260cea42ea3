/*
 * Turns Markdown text into a MarkdownNode tree with cmark-gfm and its table, strikethrough,
 * autolink and tasklist extensions. parseMarkdown runs parseWhole inside
 * MarkdownParseHeap::within, so cmark's nodes and the new tree are allocated in the parse heap
 * when one lives on the thread. parseWhole feeds the UTF-8 text to cmark, then takes the
 * document's top-level blocks one at a time. It walks each block with a cmark iterator, hands the
 * enter and exit events to TreeBuilder, records start lines for the root children that were added,
 * and frees the block. When cmark cannot make its parser, its document or an iterator, the text
 * comes back as one plain paragraph.
 */
#include "markdown_parser.h"

#include "markdown_parse_heap.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <vector>

namespace velmora::markdown {

namespace {

// Deeper nesting is flattened into the element at this depth: its text stays, and views never
// have to stack thousands of frames for a pathological reply.
constexpr int maxElementDepth = 32;

using ParserPtr = std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)>;
using NodePtr = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
using IterPtr = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;

// cmark gives null for absent values, such as a link without a title; that becomes a null QString,
// which the isEmpty checks below skip.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// A copy of its own size: chopping a shared text detaches it with room to grow, twice a long
// code block's size.
QString withoutFinalNewline(const QString& text)
{
    // For example "x = 1\n" becomes "x = 1"; a text without a final newline, the empty text
    // included, comes back as it is.
    return text.endsWith(QLatin1Char('\n')) ? text.first(text.size() - 1) : text;
}

// Builds the tree from cmark's enter and exit events. path_ holds the open elements from the root
// down. pushCounts_ holds, for each entered non-leaf node, how many entries it pushed onto path_,
// so its exit removes exactly those. Children are only appended to the innermost open element
// (top()), and that list holds none of the elements path_ points to above it.
class TreeBuilder {
public:
    // The root is path_[0] at depth 0 and is never popped, since exit pops only what enter pushed.
    TreeBuilder() { root_.tag = QStringLiteral("body"); path_.push_back(&root_); }

    // Moves the tree out; called once, after the last block.
    MarkdownNode take() { return std::move(root_); }
    // Read after each block to know how many root children that block added.
    qsizetype rootChildCount() const { return root_.children.size(); }

    void enter(cmark_node* node)
    {
        // Extension nodes have no fixed type enum, so tables, strikethrough and task items are
        // recognised by this string.
        const QByteArray type = cmark_node_get_type_string(node);
        if (isLeaf(node)) {
            addLeaf(node);
            return;
        }
        int pushed = 0;
        // Past maxElementDepth nothing is pushed and the count is 0, so the node's children go
        // into the element at that depth and its exit pops nothing.
        if (depth() < maxElementDepth)
            pushed = openElement(node, type);
        pushCounts_.push_back(pushed);
    }

    void exit()
    {
        // Only nodes passed to enter as non-leaves record a count; an exit without one is ignored.
        if (pushCounts_.empty())
            return;
        const int pushed = pushCounts_.back();
        pushCounts_.pop_back();
        // An image's description arrives as inline children. On exit they are flattened into its
        // alt attribute and dropped, so ![a *b*](x.png) gives an img with alt "ab" and no
        // children.
        if (pushed > 0 && top().tag == QLatin1String("img")) {
            MarkdownNode& image = top();
            QString alt;
            for (const MarkdownNode& child : std::as_const(image.children))
                alt += child.textContent();
            image.attributes.insert(QStringLiteral("alt"), alt);
            image.children.clear();
        }
        path_.resize(path_.size() - size_t(pushed));
    }

private:
    // These types are cmark's leaves: the iterator gives them an ENTER event only, so they never
    // touch pushCounts_.
    static bool isLeaf(cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_THEMATIC_BREAK:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            return true;
        default:
            return false;
        }
    }

    int depth() const { return int(path_.size()) - 1; }
    MarkdownNode& top() { return *path_.back(); }

    MarkdownNode& append(MarkdownNode child)
    {
        top().children.append(std::move(child));
        return top().children.last();
    }

    // Joins with a preceding text run, so "a", a soft break and "b" become one node "a\nb"; empty
    // text adds nothing.
    void appendText(const QString& text)
    {
        if (text.isEmpty())
            return;
        QList<MarkdownNode>& siblings = top().children;
        if (!siblings.isEmpty() && siblings.last().isText())
            siblings.last().text += text;
        else
            siblings.append(MarkdownNode::textNode(text));
    }

    void push(MarkdownNode& element) { path_.push_back(&element); }

    // Reuses the last child when it already has this tag (thead/tbody shared by a table's rows).
    MarkdownNode& lastOrNew(const QString& tag)
    {
        QList<MarkdownNode>& siblings = top().children;
        if (!siblings.isEmpty() && siblings.last().tag == tag)
            return siblings.last();
        return append(MarkdownNode::element(tag));
    }

    void addLeaf(cmark_node* node)
    {
        const QString literal = fromUtf8(cmark_node_get_literal(node));
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        // Inline HTML is kept as its literal text and never turned into elements.
        case CMARK_NODE_HTML_INLINE:
            appendText(literal);
            return;
        case CMARK_NODE_SOFTBREAK:
            appendText(QStringLiteral("\n"));
            return;
        case CMARK_NODE_LINEBREAK:
            append(MarkdownNode::element(QStringLiteral("br")));
            return;
        case CMARK_NODE_CODE: {
            MarkdownNode code = MarkdownNode::element(QStringLiteral("code"));
            code.children.append(MarkdownNode::textNode(literal));
            append(std::move(code));
            return;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            append(MarkdownNode::element(QStringLiteral("hr")));
            return;
        case CMARK_NODE_CODE_BLOCK: {
            MarkdownNode code = MarkdownNode::element(QStringLiteral("code"));
            // A fence info such as "python linenos" is stored whole as info, and its first word,
            // "python", as language.
            const QString info = fromUtf8(cmark_node_get_fence_info(node)).trimmed();
            if (!info.isEmpty()) {
                code.attributes.insert(QStringLiteral("info"), info);
                code.attributes.insert(QStringLiteral("language"),
                                       info.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
            }
            code.children.append(MarkdownNode::textNode(withoutFinalNewline(literal)));
            append(MarkdownNode::element(QStringLiteral("pre"), {std::move(code)}));
            return;
        }
        case CMARK_NODE_HTML_BLOCK: {
            // Shown as the text it is, line by line; never interpreted.
            MarkdownNode paragraph = MarkdownNode::element(QStringLiteral("p"));
            // An HTML block "<div>\n\n</div>\n" gives the lines "<div>", "" and "</div>", which
            // become text, br, br, text, because an empty line adds only its break.
            const QStringList lines = withoutFinalNewline(literal).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    paragraph.children.append(MarkdownNode::element(QStringLiteral("br")));
                if (!lines[i].isEmpty())
                    paragraph.children.append(MarkdownNode::textNode(lines[i]));
            }
            append(std::move(paragraph));
            return;
        }
        default:
            return;
        }
    }

    // Returns how many elements it pushed onto path_ for this node: 0, 1, or 2 for a table row
    // (its section and its tr).
    int openElement(cmark_node* node, const QByteArray& type)
    {
        switch (cmark_node_get_type(node)) {
        // A document node opens no element; its children would go to the current one.
        case CMARK_NODE_DOCUMENT:
            return 0;
        case CMARK_NODE_PARAGRAPH:
            return open(QStringLiteral("p"));
        case CMARK_NODE_HEADING:
            // The level is clamped, so any level outside 1 to 6 still gives one of h1 to h6.
            return open(QStringLiteral("h%1").arg(qBound(1, cmark_node_get_heading_level(node), 6)));
        case CMARK_NODE_BLOCK_QUOTE:
            return open(QStringLiteral("blockquote"));
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            MarkdownNode& list = append(MarkdownNode::element(ordered ? QStringLiteral("ol") : QStringLiteral("ul")));
            // Only ordered lists carry start; for example, a list beginning "3." gives start "3".
            // tight is "true" or "false" for both kinds.
            if (ordered)
                list.attributes.insert(QStringLiteral("start"), QString::number(cmark_node_get_list_start(node)));
            list.attributes.insert(QStringLiteral("tight"),
                                   cmark_node_get_list_tight(node) ? QStringLiteral("true") : QStringLiteral("false"));
            push(list);
            return 1;
        }
        case CMARK_NODE_ITEM: {
            MarkdownNode& item = append(MarkdownNode::element(QStringLiteral("li")));
            // Items owned by the tasklist extension report this type string and get a checked
            // attribute; plain items have none.
            if (type == "tasklist") {
                item.attributes.insert(QStringLiteral("checked"),
                                       cmark_gfm_extensions_get_tasklist_item_checked(node) ? QStringLiteral("true")
                                                                                            : QStringLiteral("false"));
            }
            push(item);
            return 1;
        }
        case CMARK_NODE_EMPH:
            return open(QStringLiteral("em"));
        case CMARK_NODE_STRONG:
            return open(QStringLiteral("strong"));
        case CMARK_NODE_LINK: {
            MarkdownNode& link = append(MarkdownNode::element(QStringLiteral("a")));
            link.attributes.insert(QStringLiteral("href"), fromUtf8(cmark_node_get_url(node)));
            const QString title = fromUtf8(cmark_node_get_title(node));
            if (!title.isEmpty())
                link.attributes.insert(QStringLiteral("title"), title);
            push(link);
            return 1;
        }
        case CMARK_NODE_IMAGE: {
            MarkdownNode& image = append(MarkdownNode::element(QStringLiteral("img")));
            image.attributes.insert(QStringLiteral("src"), fromUtf8(cmark_node_get_url(node)));
            const QString title = fromUtf8(cmark_node_get_title(node));
            if (!title.isEmpty())
                image.attributes.insert(QStringLiteral("title"), title);
            push(image);
            return 1;
        }
        default:
            break;
        }
        if (type == "strikethrough")
            return open(QStringLiteral("del"));
        if (type == "table")
            return open(QStringLiteral("table"));
        // Table parts are only accepted directly under the element they belong to. When the table
        // was not opened (past the depth limit), they fall through to the end and pass their
        // children on.
        if (type == "table_header" && top().tag == QLatin1String("table")) {
            // The header row and each body row get their own tr; lastOrNew lets every body row
            // share one tbody after the one thead.
            push(lastOrNew(QStringLiteral("thead")));
            push(append(MarkdownNode::element(QStringLiteral("tr"))));
            return 2;
        }
        if (type == "table_row" && top().tag == QLatin1String("table")) {
            push(lastOrNew(QStringLiteral("tbody")));
            push(append(MarkdownNode::element(QStringLiteral("tr"))));
            return 2;
        }
        if (type == "table_cell" && top().tag == QLatin1String("tr"))
            return openCell(node);
        // Anything else (custom blocks, unknown extensions) passes its children to its parent.
        return 0;
    }

    int open(const QString& tag)
    {
        push(append(MarkdownNode::element(tag)));
        return 1;
    }

    int openCell(cmark_node* node)
    {
        // A cell is a header cell when its tr sits inside thead, one step above it in path_.
        const bool header = path_.size() >= 2 && path_[path_.size() - 2]->tag == QLatin1String("thead");
        // The cells already in the row give this cell's column, counted from 0.
        const qsizetype column = top().children.size();
        MarkdownNode& cell = append(MarkdownNode::element(header ? QStringLiteral("th") : QStringLiteral("td")));
        // A cell's parent is its row and the row's parent is the table, which keeps the column
        // alignments; a column past the table's count gets no align.
        cmark_node* table = cmark_node_parent(cmark_node_parent(node));
        if (table && column < cmark_gfm_extensions_get_table_columns(table)) {
            const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
            // 'l', 'c' and 'r' map to align values; any other byte, or no alignment table, leaves
            // the cell without align.
            switch (alignments ? alignments[column] : 0) {
            case 'l': cell.attributes.insert(QStringLiteral("align"), QStringLiteral("left")); break;
            case 'c': cell.attributes.insert(QStringLiteral("align"), QStringLiteral("center")); break;
            case 'r': cell.attributes.insert(QStringLiteral("align"), QStringLiteral("right")); break;
            default: break;
            }
        }
        push(cell);
        return 1;
    }

    MarkdownNode root_;
    std::vector<MarkdownNode*> path_;
    std::vector<int> pushCounts_;
};

void attachExtensions(cmark_parser* parser)
{
    // Registering the core extensions is process-wide and happens once, even when parsing runs on
    // several threads.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // Extensions that cannot be found are skipped, leaving their syntax as plain Markdown.
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
}

// Used only when the parser itself cannot run: the text still shows, as one paragraph.
MarkdownNode plainText(const QString& markdown)
{
    // The whole text becomes one text run under body and p, with no Markdown interpreted.
    return MarkdownNode::element(QStringLiteral("body"),
                                 {MarkdownNode::element(QStringLiteral("p"), {MarkdownNode::textNode(markdown)})});
}

MarkdownNode parseWhole(const QString& markdown, QList<int>& startLines);

}  // namespace

MarkdownNode parseMarkdown(const QString& markdown)
{
    // The line numbers are gathered and then discarded.
    QList<int> startLines;
    return parseMarkdown(markdown, startLines);
}

MarkdownNode parseMarkdown(const QString& markdown, QList<int>& startLines)
{
    MarkdownNode tree;
    // The tree is assigned inside the lambda so that it is built while the parse heap, if there is
    // one, is the default.
    MarkdownParseHeap::within([&] { tree = parseWhole(markdown, startLines); });
    return tree;
}

namespace {

MarkdownNode parseWhole(const QString& markdown, QList<int>& startLines)
{
    // Cleared first so the list matches this call's root children only.
    startLines.clear();
    // cmark reads bytes, so the text goes to it as UTF-8; the lines it reports are counted from 1.
    const QByteArray utf8 = markdown.toUtf8();
    ParserPtr parser(cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
    if (!parser) {
        // Each fallback gives one root child, so a single start line of 1 matches it.
        startLines.append(1);
        return plainText(markdown);
    }
    attachExtensions(parser.get());
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    NodePtr document(cmark_parser_finish(parser.get()), &cmark_node_free);
    if (!document) {
        startLines.append(1);
        return plainText(markdown);
    }

    // A block at a time, each given back as soon as it is ours: cmark's tree and ours are each
    // many times the text's size, and a long text never holds both whole.
    TreeBuilder builder;
    // Freeing a block unlinks it from the document, so each pass takes the next block, and the
    // loop ends when none is left.
    while (cmark_node* block = cmark_node_first_child(document.get())) {
        IterPtr iter(cmark_iter_new(block), &cmark_iter_free);
        if (!iter) {
            // Lines already recorded are replaced, because the tree built so far is dropped.
            startLines = {1};
            return plainText(markdown);
        }
        for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
             event = cmark_iter_next(iter.get())) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER)
                builder.enter(node);
            else if (event == CMARK_EVENT_EXIT)
                builder.exit();
        }
        while (startLines.size() < builder.rootChildCount())
            startLines.append(cmark_node_get_start_line(block));
        // The iterator is freed before the block it walks.
        iter.reset();
        cmark_node_free(block);
    }
    return builder.take();
}

}  // namespace

}  // namespace velmora::markdown
