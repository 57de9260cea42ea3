#pragma once

#include "markdown_html_writer.h"
#include "markdown_node.h"
#include "markdown_style_sheet.h"

#include <QSet>

#include <iterator>
#include <memory>
#include <vector>

namespace velmora::markdown {

// One piece of a rendered Markdown text. Runs without custom-built elements stay one rich-text
// block (cheap, selectable across paragraphs); only containers holding a custom-built element
// are taken apart into lists, quotes, code frames and tables of their own.
struct MarkdownBlock {
    enum class Kind : quint8 { Text, Custom, List, ListItem, Quote, CodeFrame, Table, TableRow, TableCell };

    // What only some rows have, kept apart: most rows are text, and a row is held by pointer.
    struct Details {
        // Text, a part of a table: its cells, compact (MarkdownHtmlWriter::tableCells), written
        // out only when the row is drawn.
        QString tableCells;
        std::shared_ptr<const MarkdownTableShape> tableShape;
        std::shared_ptr<const MarkdownNode> element;   // Custom
        QString marker;                                // ListItem
        QString align;                                 // TableCell
        qsizetype columns = 0;                         // Table
        // Custom: the part of the element's text this row shows (the element stays whole, so a
        // builder's Copy still takes all of it).
        QString partText;

        bool operator==(const Details& other) const;
    };

    Kind kind = Kind::Text;
    // TableRow; Text, a part of a table: its first row is the table's header row.
    bool header = false;
    // A big block is drawn as several rows, one part each: the next row continues this one.
    bool continued = false;
    // Custom: which part of the element's text this row shows, counted from 0.
    int partIndex = -1;
    // For a size estimate before the row is drawn: characters of text and lines it has at least.
    qsizetype textLength = 0;
    qsizetype lineCount = 0;
    QString html;                                  // Text, unless it is a part of a table
    std::vector<MarkdownBlock> children;
    std::shared_ptr<const Details> details;

    QString tableCells() const { return details ? details->tableCells : QString(); }
    const MarkdownTableShape* tableShape() const { return details ? details->tableShape.get() : nullptr; }
    const std::shared_ptr<const MarkdownNode>& element() const;
    QString marker() const { return details ? details->marker : QString(); }
    QString align() const { return details ? details->align : QString(); }
    qsizetype columns() const { return details ? details->columns : 0; }
    QString partText() const { return details ? details->partText : QString(); }

    // The rich text a Text row draws.
    QString richText() const;

    bool operator==(const MarkdownBlock& other) const;
};

// The rows of a text, each held once however many lists hold it: the layout and the model that
// shows it share every row they both have, and copying the list copies only pointers.
class MarkdownRows {
public:
    using Row = std::shared_ptr<const MarkdownBlock>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MarkdownBlock;
        using difference_type = std::ptrdiff_t;
        using pointer = const MarkdownBlock*;
        using reference = const MarkdownBlock&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Row>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        std::vector<Row>::const_iterator at_;
    };

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const MarkdownBlock& operator[](size_t index) const { return *rows_[index]; }
    const_iterator begin() const { return const_iterator(rows_.cbegin()); }
    const_iterator end() const { return const_iterator(rows_.cend()); }

    void push_back(MarkdownBlock row) { rows_.push_back(std::make_shared<const MarkdownBlock>(std::move(row))); }
    // Holds other's row at index at the same index here: in place of the one there, or added
    // when this list ends just before it.
    void share(const MarkdownRows& other, size_t index)
    {
        Q_ASSERT(index <= rows_.size());
        if (index < rows_.size())
            rows_[index] = other.rows_[index];
        else
            rows_.push_back(other.rows_[index]);
    }
    // The same row, not only an equal one.
    bool same(const MarkdownRows& other, size_t index) const { return rows_[index] == other.rows_[index]; }
    void truncate(size_t size) { rows_.resize(qMin(size, rows_.size())); }

private:
    std::vector<Row> rows_;
};

// The blocks that draw the children of root, with every element whose tag is in builderTags
// left to a custom builder. An inline element of such a tag splits its paragraph around it.
std::vector<MarkdownBlock> layoutMarkdown(const MarkdownNode& root, const QSet<QString>& builderTags,
                                          const MarkdownStyleSheet& styleSheet);

// Appends the rows one child of a root is drawn in: one for a block; several for a block
// holding custom-built elements, or for a paragraph, code block, table or list longer than a
// few KB, cut into parts (at word boundaries, between lines, rows or items). The rows depend on
// the child alone, so the closed blocks of a growing text keep theirs.
void appendMarkdownRows(const MarkdownNode& child, const QSet<QString>& builderTags,
                        const MarkdownStyleSheet& styleSheet, MarkdownRows& rows);

// All rows of a parsed text.
MarkdownRows layoutMarkdownRows(const MarkdownNode& root, const QSet<QString>& builderTags,
                                const MarkdownStyleSheet& styleSheet);

// Appends to rows a copy of made that shares no memory with it, made in this thread's heap of
// the moment: rows laid out in a parse heap outlive it this way, and all of that heap goes back.
// A row equal to the one at its place in previous is that one, sharing its memory instead.
void appendDetachedMarkdownRows(const MarkdownRows& made, const MarkdownRows& previous, MarkdownRows& rows);

}  // namespace velmora::markdown
