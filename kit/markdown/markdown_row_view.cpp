/*
 * Lays out one delegate item per row of a MarkdownDocument's block model, stacked top to bottom,
 * and makes items only for rows within the shown area plus cacheMargin, releasing the rest. rows_
 * runs parallel to the model's rows through the model's row signals. A row without an item takes
 * an estimated height from its text length and line count, replaced by the item's measured height
 * once the item is made. Layout runs in updatePolish with a per-frame time budget for making
 * items, and rows that do not fit are left for later frames. A drag across rows keeps a selection
 * from anchor_ to focus_, which each row's text item is told to show and which copy joins.
 */
#include "markdown_row_view.h"

#include <diagnostics.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopedValueRollback>
#include <QTextDocumentFragment>

#include <QElapsedTimer>

#include <cmath>

namespace velmora::markdown {

MarkdownRowView::MarkdownRowView(QQuickItem* parent) : QQuickItem(parent)
{
    // Draws nothing itself; all content comes from the row items.
    setFlag(ItemHasContents, false);
    // A drag from one row's text into the next selects across rows.
    setFiltersChildMouseEvents(true);
}

MarkdownRowView::~MarkdownRowView()
{
    // Row items are made by this view and held with C++ ownership, so each one is released here.
    for (Row& row : rows_)
        release(row);
}

void MarkdownRowView::setDocument(MarkdownDocument* document)
{
    if (document == document_)
        return;
    if (document_) {
        // The connections from both the document and its model go, so a former document no longer
        // drives this view.
        disconnect(document_, nullptr, this, nullptr);
        disconnect(document_->model(), nullptr, this, nullptr);
    }
    document_ = document;
    // Connecting also resets the rows, so rows_ matches the new document's model, or is empty when
    // there is no document.
    connectModel();
    emit documentChanged();
}

void MarkdownRowView::setDelegate(QQmlComponent* delegate)
{
    if (delegate == delegate_)
        return;
    delegate_ = delegate;
    // Items carry the delegate and renderer they were made with, so every row is released and made
    // again.
    reset();
    emit delegateChanged();
}

void MarkdownRowView::setRenderer(QQuickItem* renderer)
{
    if (renderer == renderer_)
        return;
    renderer_ = renderer;
    reset();
    emit rendererChanged();
}

void MarkdownRowView::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(spacing, spacing_))
        return;
    spacing_ = spacing;
    polish();
    emit spacingChanged();
}

void MarkdownRowView::setFont(const QFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    const QFontMetricsF metrics(font_);
    // At least 1, so the estimate's minimum room of eight characters never drops to zero, even at
    // width 0.
    charWidth_ = qMax<qreal>(1, metrics.averageCharWidth());
    lineHeight_ = metrics.lineSpacing();
    // Estimates depend on the font's metrics; measured rows keep their heights until they are laid
    // out again.
    for (Row& row : rows_)
        row.estimated = false;
    polish();
    emit fontChanged();
}

void MarkdownRowView::setCacheMargin(qreal margin)
{
    if (qFuzzyCompare(margin, cacheMargin_))
        return;
    cacheMargin_ = margin;
    polish();
    emit cacheMarginChanged();
}

QQuickItem* MarkdownRowView::itemAt(int row) const
{
    // Null for rows out of range, negative ones included, and for rows with no item made.
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].item : nullptr;
}

void MarkdownRowView::connectModel()
{
    // reset sizes rows_ to the new model before any of its signals can refer to rows.
    reset();
    if (!document_)
        return;
    connect(document_, &MarkdownDocument::updateRequested, this, [this] { polish(); });
    MarkdownBlockModel* model = document_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsRemoved(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { rowsChanged(from.row(), to.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, &MarkdownRowView::reset);
    polish();
}

void MarkdownRowView::reset()
{
    // The selection goes before the items, since clearing it tells their texts to deselect.
    clearSelection();
    for (Row& row : rows_)
        release(row);
    // Every row starts with no item, no measure and no estimate.
    rows_.assign(document_ ? document_->model()->rows().size() : 0, Row());
    polish();
}

void MarkdownRowView::rowsInserted(int first, int last)
{
    // Rows inserted at or before the selection's last row shift what it points at, so the
    // selection is dropped; a selection that ends before first stays.
    if (first <= qMax(anchor_.row, focus_.row))
        clearSelection();
    // first and last are inclusive: first 2 and last 4 insert three empty rows at index 2.
    rows_.insert(rows_.begin() + first, size_t(last - first + 1), Row());
    polish();
}

void MarkdownRowView::rowsRemoved(int first, int last)
{
    if (first <= qMax(anchor_.row, focus_.row))
        clearSelection();
    // Items are released before their rows are erased, so none is left behind.
    for (int i = first; i <= last; ++i)
        release(rows_[size_t(i)]);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    polish();
}

void MarkdownRowView::rowsChanged(int first, int last)
{
    if (first <= qMax(anchor_.row, focus_.row))
        clearSelection();
    const MarkdownRows& blocks = document_->model()->rows();
    for (int i = first; i <= last; ++i) {
        Row& row = rows_[size_t(i)];
        // Any estimate is stale once the content is new.
        row.estimated = false;
        // A shown row of the same kind takes its new content in place (the growing end of a
        // reply, every frame); any other is made anew when it is next near the view.
        if (row.item && row.kind == blocks[size_t(i)].kind) {
            row.item->setProperty("block", document_->model()->index(i).data(MarkdownBlockModel::BlockRole));
            continue;
        }
        // Dropped rows are estimated again until they are made, so their old height no longer
        // holds.
        row.measured = false;
        release(row);
    }
    polish();
}

void MarkdownRowView::release(Row& row)
{
    if (!row.item)
        return;
    // Hidden and unparented at once so the item leaves the view this frame; the object itself is
    // deleted later from the event loop.
    row.item->setVisible(false);
    row.item->setParentItem(nullptr);
    row.item->deleteLater();
    row.item = nullptr;
    // madeRows_ counts live items; layoutRows reports it when it changes.
    --madeRows_;
}

void MarkdownRowView::make(int index, Row& row)
{
    if (!delegate_ || !document_)
        return;
    QQmlContext* context = delegate_->creationContext();
    // Falls back to this view's own context when the delegate has none.
    if (!context)
        context = qmlContext(this);
    const QModelIndex modelIndex = document_->model()->index(index);
    // Width is given at creation, so the first height the item reports is already wrapped to this
    // view.
    const QVariantMap properties{
        {QStringLiteral("block"), modelIndex.data(MarkdownBlockModel::BlockRole)},
        {QStringLiteral("renderer"), QVariant::fromValue(renderer_.data())},
        {QStringLiteral("width"), width()},
    };
    QObject* object = delegate_->createWithInitialProperties(properties, context);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        // The failed object is deleted and the row stays without an item, so a later layout pass
        // that finds it near tries again.
        velmora::debugPrint(QStringLiteral("A Markdown row could not be made: ") + delegate_->errorString());
        delete object;
        return;
    }
    // C++ ownership keeps QML's garbage collector from deleting items that this view releases
    // itself.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(this);
    // Sizes that change while the rows are laid out are read there; asking again would lay
    // them out again in the same frame, making the next share of rows too.
    const auto resized = [this] {
        if (!layingOut_)
            polish();
    };
    connect(item, &QQuickItem::heightChanged, this, resized);
    connect(item, &QQuickItem::implicitWidthChanged, this, resized);
    row.item = item;
    // The kind lets rowsChanged decide whether this item can take new content in place.
    row.kind = document_->model()->rows()[size_t(index)].kind;
    ++madeRows_;
    if (QQuickItem* text = textOf(item)) {
        // The filter catches the copy shortcut on the text; applySelection shows any selection
        // that already spans this row.
        text->installEventFilter(this);
        applySelection(index);
    }
}

QQuickItem* MarkdownRowView::textOf(QQuickItem* rowItem)
{
    // A row item exposes its text through its item property. Only a text whose objectName is
    // markdownText takes part in selection; other rows give null.
    auto* text = rowItem ? rowItem->property("item").value<QQuickItem*>() : nullptr;
    return text && text->objectName() == QLatin1String("markdownText") ? text : nullptr;
}

MarkdownRowView::Point MarkdownRowView::pointAt(QPointF scenePosition) const
{
    const QPointF local = mapFromScene(scenePosition);
    Point point;
    // Picks the first row with an item whose bottom lies below the point; rows without items are
    // passed over, and a point below them all lands on the last row.
    for (size_t i = 0; i < rows_.size(); ++i) {
        point.row = int(i);
        QQuickItem* item = rows_[i].item;
        if (item && local.y() < item->y() + item->height())
            break;
    }
    QQuickItem* text = textOf(itemAt(point.row));
    if (text) {
        const QPointF inText = text->mapFromScene(scenePosition);
        // The position is the character index under the point; a row without text keeps the
        // default position.
        QMetaObject::invokeMethod(text, "positionAt", Q_RETURN_ARG(int, point.position), Q_ARG(qreal, inText.x()),
                                  Q_ARG(qreal, inText.y()));
    }
    return point;
}

void MarkdownRowView::applySelection(int row)
{
    QQuickItem* text = textOf(itemAt(row));
    if (!text)
        return;
    // Within one row its text selects by itself, from where it was pressed to the pointer.
    if (anchor_.row < 0 || anchor_.row == focus_.row) {
        if (row != anchor_.row)
            QMetaObject::invokeMethod(text, "deselect");
        return;
    }
    // For example, with anchor at row 4, position 3, and focus at row 2, position 5: row 2 selects
    // from 5 to its end, row 3 all, row 4 from 0 to 3, and other rows nothing.
    const Point& top = anchor_.row < focus_.row ? anchor_ : focus_;
    const Point& bottom = anchor_.row < focus_.row ? focus_ : anchor_;
    const int length = text->property("length").toInt();
    if (row < top.row || row > bottom.row)
        QMetaObject::invokeMethod(text, "deselect");
    else if (row == top.row)
        QMetaObject::invokeMethod(text, "select", Q_ARG(int, top.position), Q_ARG(int, length));
    else if (row == bottom.row)
        QMetaObject::invokeMethod(text, "select", Q_ARG(int, 0), Q_ARG(int, bottom.position));
    else
        QMetaObject::invokeMethod(text, "selectAll");
}

void MarkdownRowView::clearSelection()
{
    // The old range is read before the points are reset, so every row it covered is deselected by
    // the calls below.
    const int first = qMin(anchor_.row, focus_.row);
    const int last = qMax(anchor_.row, focus_.row);
    anchor_ = focus_ = Point();
    for (int row = qMax(0, first); row <= last; ++row)
        applySelection(row);
}

QString MarkdownRowView::selectedText() const
{
    const int first = qMin(anchor_.row, focus_.row);
    const int last = qMax(anchor_.row, focus_.row);
    QStringList parts;
    // Stops at the end of rows_ when the selection reaches rows that have since been removed.
    for (int row = qMax(0, first); row <= last && size_t(row) < rows_.size(); ++row) {
        if (QQuickItem* text = textOf(rows_[size_t(row)].item)) {
            parts << text->property("selectedText").toString();
        } else if (document_) {
            // A row scrolled away in the middle of the selection is wholly selected.
            const MarkdownBlock& block = document_->model()->rows()[size_t(row)];
            if (block.kind == MarkdownBlock::Kind::Text)
                parts << QTextDocumentFragment::fromHtml(block.richText()).toPlainText();
        }
    }
    // One line break goes between the parts of consecutive rows.
    return parts.join(QLatin1Char('\n'));
}

bool MarkdownRowView::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    // Only mouse presses and moves: hover and touch events come through here too.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove)
        return QQuickItem::childMouseEventFilter(item, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            clearSelection();
            // Both points start at the press; a drag moves only focus_.
            anchor_ = focus_ = pointAt(mouse->scenePosition());
        }
        break;
    case QEvent::MouseMove:
        if ((mouse->buttons() & Qt::LeftButton) && anchor_.row >= 0) {
            const int before = qMax(anchor_.row, focus_.row);
            const int beforeTop = qMin(anchor_.row, focus_.row);
            focus_ = pointAt(mouse->scenePosition());
            // The union of the old and new ranges is updated, so rows the selection leaves are
            // deselected. A selection from row 2 to row 6 dragged back to row 4 updates rows 2 to
            // 6, clearing 5 and 6.
            const int from = qMin(beforeTop, qMin(anchor_.row, focus_.row));
            const int to = qMax(before, qMax(anchor_.row, focus_.row));
            for (int row = from; row <= to; ++row)
                applySelection(row);
            // Across rows the selection is this view's: the pressed text would clamp it to itself.
            if (anchor_.row != focus_.row)
                return true;
        }
        break;
    default:
        break;
    }
    return QQuickItem::childMouseEventFilter(item, event);
}

bool MarkdownRowView::eventFilter(QObject* watched, QEvent* event)
{
    // Copy takes the selection of every row when it spans more than one.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && anchor_.row >= 0
        && anchor_.row != focus_.row) {
        // Accepting the ShortcutOverride makes the key arrive here as a KeyPress instead of firing
        // a shortcut, and the KeyPress does the copy. A selection within one row goes to the
        // text's own handling.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            QGuiApplication::clipboard()->setText(selectedText());
        return true;
    }
    return QQuickItem::eventFilter(watched, event);
}

void MarkdownRowView::estimate(int index, Row& row) const
{
    const MarkdownBlock& block = document_->model()->rows()[size_t(index)];
    const qreal charWidth = charWidth_;
    const qreal lineHeight = lineHeight_;
    // The row is taken as at least eight characters wide, so a view of width 0 still gives a
    // finite estimate.
    const qreal room = qMax<qreal>(charWidth * 8, width());
    const qreal wrapped = std::ceil(qreal(block.textLength) * charWidth / room);
    const bool text = block.kind == MarkdownBlock::Kind::Text;
    // Paragraph gaps in text; a code box's frame and padding otherwise.
    const qreal extra = text ? qreal(block.lineCount) * lineHeight * 0.4 : 70;
    // For example, 1000 characters at 8 px in a 400 px view wrap to 20 extra lines. With 3 lines
    // of 20 px, a text row is (3 + 20) × 20 + 3 × 20 × 0.4 = 484 px, and a code row is 460 + 70 =
    // 530 px.
    row.height = (qreal(block.lineCount) + wrapped) * lineHeight + extra;
    // Width is the unwrapped length, which counts toward the view's implicit width.
    row.width = qreal(block.textLength) * charWidth;
    row.estimated = true;
}

void MarkdownRowView::watchViewport()
{
    // Connections to a former chain of parents go first, as the chain may have changed.
    for (const QMetaObject::Connection& connection : viewportConnections_)
        disconnect(connection);
    viewportConnections_.clear();
    viewport_ = nullptr;
    viewportDirty_ = false;
    const auto repolish = [this] { polish(); };
    // Every item between here and the Flickable moves this view when it moves.
    for (QQuickItem* item = parentItem(); item; item = item->parentItem()) {
        if (item->inherits("QQuickFlickable")) {
            viewport_ = item;
            // QQuickFlickable is found by class name, so its contentYChanged is connected by
            // signature; its scrolling and its height change which rows are in sight.
            viewportConnections_.push_back(connect(item, SIGNAL(contentYChanged()), this, SLOT(schedulePolish())));
            viewportConnections_.push_back(connect(item, &QQuickItem::heightChanged, this, repolish));
            break;
        }
        viewportConnections_.push_back(connect(item, &QQuickItem::yChanged, this, repolish));
    }
    if (window()) {
        if (!viewport_)
            viewportConnections_.push_back(connect(window(), &QQuickWindow::heightChanged, this, repolish));
        // Laying out the rows may run several times in one frame (a new height moves the items
        // around this view): the time for making rows is the frame's, not each run's.
        viewportConnections_.push_back(
            connect(window(), &QQuickWindow::afterAnimating, this, [this] { newFrame(); }));
    }
}

QRectF MarkdownRowView::shownArea() const
{
    QRectF shown;
    // The viewport's rectangle in this view's coordinates: when the view sits at the top of the
    // content and the Flickable is scrolled 500 px down, the shown area starts at y 500.
    if (viewport_)
        shown = mapRectFromItem(viewport_, QRectF(0, 0, viewport_->width(), viewport_->height()));
    else if (window())
        shown = mapRectFromScene(QRectF(0, 0, window()->width(), window()->height()));
    // cacheMargin extends the area above and below; with neither viewport nor window, only the
    // margin around y 0 counts.
    return shown.adjusted(0, -cacheMargin_, 0, cacheMargin_);
}

void MarkdownRowView::updatePolish()
{
    // The document is updated first, then the viewport is watched again if a scene or parent
    // change asked for it, and layout comes last.
    if (document_)
        document_->update();
    if (viewportDirty_)
        watchViewport();
    layoutRows();
}

void MarkdownRowView::layoutRows()
{
    if (!document_)
        return;
    // While this is set, size changes of items do not polish again; the rollback clears it on
    // every return.
    const QScopedValueRollback<bool> layingOut(layingOut_, true);
    const MarkdownRows& blocks = document_->model()->rows();
    const QRectF shown = shownArea();
    // Text rows bring their paragraphs' own margins; parts of one block join.
    const auto gapAfter = [&](size_t i) {
        // No gap after the last row or inside a block split into continued parts, none between two
        // text rows, and spacing otherwise.
        if (i + 1 >= rows_.size() || blocks[i].continued)
            return 0.0;
        const bool bothText = blocks[i].kind == MarkdownBlock::Kind::Text
                              && blocks[i + 1].kind == MarkdownBlock::Kind::Text;
        return bothText ? 0.0 : spacing_;
    };

    // Made and released by where the rows lie with what is known of their heights now: first
    // the rows in sight, then those in the margin around it, while this frame's time for making
    // rows lasts. Whatever is left is made in the frames after.
    QElapsedTimer making;
    making.start();
    const qint64 spentBefore = makingThisFrameMs_;
    bool deferred = false;
    const QRectF inSight = shown.adjusted(0, cacheMargin_, 0, -cacheMargin_);
    // The first pass makes only rows in sight (the shown area without its margins); the second
    // also makes those in the margins. Both passes release rows that are no longer near and
    // measure made ones, so the second pass places rows with the heights of those made in the
    // first.
    for (const bool sightOnly : {true, false}) {
        qreal y = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            Row& row = rows_[i];
            // A row without an item keeps its measured height if it has one; otherwise it is
            // estimated once, until something clears the estimate.
            if (!row.item && !row.measured && !row.estimated)
                estimate(int(i), row);
            // At least 1 px, so a row of height 0 at the edge of the area still counts as near.
            const qreal bottom = y + qMax<qreal>(row.height, 1);
            const bool near = y < shown.bottom() && bottom > shown.top();
            if (!near && row.item) {
                release(row);
            } else if (near && !row.item && (!sightOnly || (y < inSight.bottom() && bottom > inSight.top()))) {
                // Rows are made while the frame's budget lasts. Past it, one row is still made if
                // none has been made this frame yet, and the rest are deferred.
                if (spentBefore + making.elapsed() < makingBudgetMs || !madeThisFrame_) {
                    make(int(i), row);
                    madeThisFrame_ = true;
                } else {
                    deferred = true;
                }
            }
            if (row.item) {
                row.height = row.item->height();
                row.width = row.item->implicitWidth();
                row.measured = true;
            }
            y += row.height + gapAfter(i);
        }
    }
    // Time spent accumulates across the passes run in the same frame.
    makingThisFrameMs_ = spentBefore + making.elapsed();
    // A single queued call follows deferred rows: it calls newFrame and lays the rows out again.
    if (deferred && !morePending_) {
        morePending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            morePending_ = false;
            newFrame();
            polish();
        }, Qt::QueuedConnection);
    }

    // Final placement, using the heights as they now stand.
    qreal y = 0;
    qreal widest = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        if (row.item) {
            row.item->setY(y);
            // Each item takes the full width; its implicit width feeds the view's own.
            row.item->setWidth(width());
            // Read again: sizes that changed while the rows were laid out asked for no new pass.
            row.height = row.item->height();
            row.width = row.item->implicitWidth();
        }
        widest = qMax(widest, row.width);
        y += row.height + gapAfter(i);
    }
    // The implicit height is the sum of row heights and gaps, estimates included for rows not
    // made.
    setImplicitSize(widest, y);
    // madeRowsChanged is emitted only when the count differs from the last one reported.
    if (madeRows_ != reportedMadeRows_) {
        reportedMadeRows_ = madeRows_;
        emit madeRowsChanged();
    }
}

void MarkdownRowView::componentComplete()
{
    QQuickItem::componentComplete();
    // The first layout comes once QML has set all properties.
    polish();
}

void MarkdownRowView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        // Estimates depend on the width; measured rows measure again when drawn.
        for (Row& row : rows_) {
            // A row that has an item keeps its measured height until the next layout reads it
            // again.
            row.estimated = false;
            if (!row.item)
                row.measured = false;
        }
    }
    // A new height is this view's own doing (its rows laid out); only a new width or place
    // changes which rows are near the view.
    if (newGeometry.width() != oldGeometry.width() || newGeometry.topLeft() != oldGeometry.topLeft())
        polish();
}

void MarkdownRowView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemParentHasChanged) {
        // The chain of items up to the Flickable may have changed; it is watched again at the next
        // polish.
        viewportDirty_ = true;
        polish();
    }
}

}  // namespace velmora::markdown
