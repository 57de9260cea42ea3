#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// An image (a local file or a resource) cropped to the circle inscribed in the item. Painted
// rather than drawn by a canvas, whose script context costs the first frame more than the
// drawing.
class CircleImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit CircleImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();

private:
    QUrl source_;
    QImage image_;
};

}  // namespace velmora::app
