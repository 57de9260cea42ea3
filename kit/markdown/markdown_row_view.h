#pragma once

#include "markdown_document.h"

#include <QFont>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQmlIntegration>

#include <vector>

namespace velmora::markdown {

// The rows of a document one under another, with an item made only for the rows near what the
// enclosing Flickable (or else the window) shows. Rows not made yet count with an estimated
// height, replaced by the real one once made; a made row that leaves the area is released and
// keeps its measured size. So a reply of any length costs the items of about one screen. Rows
// are made a frame's share at a time, those in sight first, so that no frame waits for many.
class MarkdownRowView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::markdown::MarkdownDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(QQuickItem* renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // How far beyond the shown area rows are made, so a scroll finds them ready.
    Q_PROPERTY(qreal cacheMargin READ cacheMargin WRITE setCacheMargin NOTIFY cacheMarginChanged)
    Q_PROPERTY(int madeRows READ madeRows NOTIFY madeRowsChanged)

public:
    explicit MarkdownRowView(QQuickItem* parent = nullptr);
    ~MarkdownRowView() override;

    MarkdownDocument* document() const { return document_; }
    void setDocument(MarkdownDocument* document);
    QQmlComponent* delegate() const { return delegate_; }
    void setDelegate(QQmlComponent* delegate);
    QQuickItem* renderer() const { return renderer_; }
    void setRenderer(QQuickItem* renderer);
    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    qreal cacheMargin() const { return cacheMargin_; }
    void setCacheMargin(qreal margin);
    int madeRows() const { return madeRows_; }

    // The made item of a row, or null.
    Q_INVOKABLE QQuickItem* itemAt(int row) const;
    // The text selected across rows by a drag that went over more than one of them.
    Q_INVOKABLE QString selectedText() const;

signals:
    void documentChanged();
    void delegateChanged();
    void rendererChanged();
    void spacingChanged();
    void fontChanged();
    void cacheMarginChanged();
    void madeRowsChanged();

private slots:
    void schedulePolish() { polish(); }

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updatePolish() override;
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    struct Row {
        QQuickItem* item = nullptr;
        MarkdownBlock::Kind kind = MarkdownBlock::Kind::Text;
        // The size is the item's last one, or else an estimate, or neither yet.
        bool measured = false;
        bool estimated = false;
        qreal height = 0;
        qreal width = 0;
    };

    void connectModel();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void reset();
    void release(Row& row);
    void make(int index, Row& row);
    void estimate(int index, Row& row) const;
    void watchViewport();
    QRectF shownArea() const;
    void layoutRows();
    void newFrame()
    {
        makingThisFrameMs_ = 0;
        madeThisFrame_ = false;
    }

    // A drag selection that spans rows: from where it was pressed to where the pointer is.
    struct Point {
        int row = -1;
        int position = 0;
    };
    Point pointAt(QPointF scenePosition) const;
    void applySelection(int row);
    void clearSelection();
    static QQuickItem* textOf(QQuickItem* rowItem);

    // A frame's time for making rows: one row of a big table takes a good part of it.
    static constexpr qint64 makingBudgetMs = 6;

    QPointer<MarkdownDocument> document_;
    QPointer<QQmlComponent> delegate_;
    QPointer<QQuickItem> renderer_;
    qreal spacing_ = 0;
    QFont font_;
    qreal charWidth_ = 7;
    qreal lineHeight_ = 17;
    qreal cacheMargin_ = 600;
    std::vector<Row> rows_;
    int madeRows_ = 0;
    int reportedMadeRows_ = 0;
    QPointer<QQuickItem> viewport_;
    std::vector<QMetaObject::Connection> viewportConnections_;
    bool viewportDirty_ = true;
    // Rows near the view wait to be made in a later frame.
    bool morePending_ = false;
    qint64 makingThisFrameMs_ = 0;
    bool madeThisFrame_ = false;
    bool layingOut_ = false;
    Point anchor_;
    Point focus_;
};

}  // namespace velmora::markdown
