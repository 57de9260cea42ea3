/*
 * Turns a Markdown string into rows for a MarkdownBlockModel and keeps an incremental layout
 * between updates. Changing the text or the growing flag marks the document dirty and advances a
 * generation. Changing the tags, font or colors also drops the layout and advances a style
 * generation. Once the component is complete, each change emits updateRequested, and update does
 * the work. It lays out small texts on the calling thread and hands bigger ones, layout and all,
 * to a thread-pool worker. The result comes back on the main thread and is kept only if the style
 * has not changed meanwhile.
 */
#include "markdown_document.h"

#include "markdown_element.h"
#include "markdown_style_sheet.h"

#include "markdown_parse_heap.h"
#include "markdown_parser.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

namespace velmora::markdown {

namespace {

// These names end up under "kind" in each map toVariant makes.
QString kindName(MarkdownBlock::Kind kind)
{
    switch (kind) {
    case MarkdownBlock::Kind::Text: return QStringLiteral("text");
    case MarkdownBlock::Kind::Custom: return QStringLiteral("custom");
    case MarkdownBlock::Kind::List: return QStringLiteral("list");
    case MarkdownBlock::Kind::ListItem: return QStringLiteral("listItem");
    case MarkdownBlock::Kind::Quote: return QStringLiteral("quote");
    case MarkdownBlock::Kind::CodeFrame: return QStringLiteral("codeFrame");
    case MarkdownBlock::Kind::Table: return QStringLiteral("table");
    case MarkdownBlock::Kind::TableRow: return QStringLiteral("tableRow");
    case MarkdownBlock::Kind::TableCell: return QStringLiteral("tableCell");
    }
    return QString();
}

// The documents that have grown a text (on the main thread, as every document lives). Never
// destroyed: a document may outlive the program's statics.
QList<MarkdownDocument*>& grownDocuments()
{
    static auto* const documents = new QList<MarkdownDocument*>;
    return *documents;
}

}  // namespace

MarkdownDocument::MarkdownDocument(QObject* parent)
    : QObject(parent),
      font_(QGuiApplication::font()),
      model_(new MarkdownBlockModel([this](const MarkdownBlock& block) { return toVariant(block); }, this))
{
}

MarkdownDocument::~MarkdownDocument()
{
    // Leaving the list keeps grownLayout from reading a destroyed document.
    grownDocuments().removeOne(this);
}

void MarkdownDocument::setMarkdown(const QString& markdown)
{
    if (markdown == markdown_)
        return;
    markdown_ = markdown;
    emit markdownChanged();
    requestUpdate();
}

void MarkdownDocument::setGrowing(bool growing)
{
    if (growing == growing_)
        return;
    growing_ = growing;
    emit growingChanged();
    // Done growing: the whole text once more mends what its open ends could not know.
    requestUpdate();
}

void MarkdownDocument::setBuilderTags(const QStringList& tags)
{
    if (tags == builderTags_)
        return;
    builderTags_ = tags;
    emit builderTagsChanged();
    restyle();
}

void MarkdownDocument::setFont(const QFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    emit fontChanged();
    restyle();
}

void MarkdownDocument::setTextColor(const QColor& color)
{
    if (color == textColor_)
        return;
    textColor_ = color;
    emit textColorChanged();
    restyle();
}

void MarkdownDocument::setLinkColor(const QColor& color)
{
    if (color == linkColor_)
        return;
    linkColor_ = color;
    emit linkColorChanged();
    restyle();
}

MarkdownTextStyle MarkdownDocument::textStyle(const QString& tag) const
{
    return styleSheet().textStyle(tag);
}

QColor MarkdownDocument::mutedTextColor() const
{
    return styleSheet().mutedTextColor();
}

QColor MarkdownDocument::ruleColor() const
{
    return styleSheet().ruleColor();
}

QColor MarkdownDocument::codeFrameColor() const
{
    return styleSheet().codeFrameBackground();
}

void MarkdownDocument::componentComplete()
{
    complete_ = true;
    requestUpdate();
}

void MarkdownDocument::restyle()
{
    // The layout depends on the tags and style sheet, so a fresh one is made on the next update. A
    // worker's result from before this point is dropped because the style generation no longer
    // matches.
    layout_.reset();
    ++styleGeneration_;
    emit styleChanged();
    requestUpdate();
}

void MarkdownDocument::requestUpdate()
{
    dirty_ = true;
    // A returning full layout compares this generation to decide whether its text is still the one
    // asked for.
    ++generation_;
    // While QML sets the initial properties one by one, nothing is laid out until the end.
    if (complete_)
        emit updateRequested();
}

void MarkdownDocument::update()
{
    // While the layout is away on a worker, its return brings what came meanwhile.
    if (!dirty_ || !complete_ || away_)
        return;
    // The flag is cleared before the work, so a change that arrives while a worker runs sets it
    // again.
    dirty_ = false;
    // A text that is not growing and has no layout may start from a copy of another document's
    // layout.
    if (!layout_ && !growing_)
        layout_ = grownLayout();
    if (!layout_) {
        const QSet<QString> tags(builderTags_.cbegin(), builderTags_.cend());
        layout_ = std::make_shared<MarkdownIncrementalLayout>(tags, styleSheet());
    }
    if (growing_ && !grownDocuments().contains(this))
        grownDocuments().append(this);
    // A text done growing keeps the rows it grew, unless something in it reaches backwards.
    const bool grows = growing_ || layout_->growsToWhole(markdown_);
    // A growing layout lays out only its open part of the text; otherwise the whole text is
    // measured.
    const qsizetype size = grows ? layout_->openSize(markdown_) : markdown_.size();
    laidOutLength_ += size;
    // Texts at or above backgroundLayoutSize go to a worker; update then returns without touching
    // the model.
    if (size >= backgroundLayoutSize) {
        if (grows)
            growInBackground();
        else
            layOutInBackground();
        return;
    }
    if (grows)
        layout_->grow(markdown_);
    else
        layout_->complete(markdown_);
    // unchangedRows spares the model from comparing the leading rows the layout knows it kept.
    model_->setRows(layout_->rows(), layout_->unchangedRows());
}

std::shared_ptr<MarkdownIncrementalLayout> MarkdownDocument::grownLayout() const
{
    for (const MarkdownDocument* other : grownDocuments()) {
        // Only a document with the same tags, font and colors qualifies. Its layout is copied, so
        // the other document's layout is left unchanged.
        if (other != this && other->layout_ && other->builderTags_ == builderTags_ && other->font_ == font_
            && other->textColor_ == textColor_ && other->linkColor_ == linkColor_
            && other->layout_->growsToWhole(markdown_))
            return std::make_shared<MarkdownIncrementalLayout>(*other->layout_);
    }
    return nullptr;
}

void MarkdownDocument::layOutInBackground()
{
    const QSet<QString> tags(builderTags_.cbegin(), builderTags_.cend());
    sendAway(
        [text = markdown_, tags, style = styleSheet()](MarkdownIncrementalLayout& layout) {
            // The layout's own passing allocations die with the parse heap too; only the rows'
            // copy stays, and rows equal to those the layout has are not held twice. Copied a
            // block at a time, so the heap never holds the rows of the whole text.
            const MarkdownParseHeap parseHeap;
            MarkdownNode tree;
            MarkdownParseHeap::within([&] { tree = parseMarkdown(text); });
            MarkdownRows rows;
            // Each top-level child is laid out in the parse heap and at once copied out of it.
            // Passing layout.rows() as previous reuses rows equal to those already held.
            for (const MarkdownNode& child : tree.children) {
                MarkdownRows made;
                MarkdownParseHeap::within([&] { appendMarkdownRows(child, tags, style, made); });
                appendDetachedMarkdownRows(made, layout.rows(), rows);
            }
            layout.complete(text, std::move(rows));
        },
        false);
}

void MarkdownDocument::growInBackground()
{
    sendAway(
        [text = markdown_](MarkdownIncrementalLayout& layout) {
            // The parse heap stays alive for the whole grow call.
            const MarkdownParseHeap parseHeap;
            layout.grow(text);
        },
        true);
}

void MarkdownDocument::sendAway(std::function<void(MarkdownIncrementalLayout&)> work, bool growth)
{
    // While away_ is set, update returns early, and layout_ is null because the layout travels
    // with the work.
    away_ = true;
    const QPointer<MarkdownDocument> self(this);
    // The generation values are captured now to be compared when the work returns. The QPointer
    // shows whether the document still exists by then.
    QThreadPool::globalInstance()->start([self, generation = generation_, style = styleGeneration_, growth,
                                          layout = std::exchange(layout_, nullptr), work = std::move(work)] {
        work(*layout);
        // The result is queued to the application object, so it is handled on the thread that
        // object lives on, not on the worker.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, style, growth, layout] {
            if (!self)
                return;
            self->away_ = false;
            // Kept unless a new style has come meanwhile. A growing text shows what it has so
            // far; a whole one only when it is still the text asked for.
            if (self->styleGeneration_ == style) {
                self->layout_ = layout;
                // A growth result is always shown. A full layout is shown only if no text change
                // came after it was sent.
                if (growth || self->generation_ == generation)
                    self->model_->setRows(layout->rows(), layout->unchangedRows());
            }
            // Changes that came while away were held back by update's early return, so they are
            // requested again here.
            if (self->dirty_)
                emit self->updateRequested();
        });
    });
}

QVariantMap MarkdownDocument::toVariant(const MarkdownBlock& block) const
{
    QVariantMap map{{QStringLiteral("kind"), kindName(block.kind)}};
    switch (block.kind) {
    case MarkdownBlock::Kind::Text:
        map.insert(QStringLiteral("html"), block.richText());
        break;
    case MarkdownBlock::Kind::Custom:
        map.insert(QStringLiteral("tag"), block.element()->tag);
        map.insert(QStringLiteral("element"), QVariant::fromValue(MarkdownElement(block.element())));
        map.insert(QStringLiteral("textStyle"), QVariant::fromValue(textStyle(block.element()->tag)));
        // Only a row cut from a longer element carries a part; "last" is true when no row
        // continues it.
        if (block.partIndex >= 0) {
            map.insert(QStringLiteral("part"), QVariantMap{{QStringLiteral("text"), block.partText()},
                                                           {QStringLiteral("index"), block.partIndex},
                                                           {QStringLiteral("last"), !block.continued}});
        }
        break;
    case MarkdownBlock::Kind::ListItem:
        map.insert(QStringLiteral("marker"), block.marker());
        break;
    case MarkdownBlock::Kind::Table:
        map.insert(QStringLiteral("columns"), block.columns());
        break;
    case MarkdownBlock::Kind::TableRow:
        map.insert(QStringLiteral("header"), block.header);
        break;
    case MarkdownBlock::Kind::TableCell:
        map.insert(QStringLiteral("align"), block.align());
        break;
    default:
        break;
    }
    // Children are converted by the same function, so nested lists, quotes and tables become
    // nested maps.
    if (!block.children.empty()) {
        QVariantList children;
        for (const MarkdownBlock& child : block.children)
            children.append(toVariant(child));
        map.insert(QStringLiteral("children"), children);
    }
    return map;
}

}  // namespace velmora::markdown
