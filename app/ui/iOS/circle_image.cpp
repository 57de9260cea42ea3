/*
 * Loads a local or resource image whenever the source changes and paints it clipped to a circle.
 * The circle is centred in the item and as wide as the item's shorter side. The image is first
 * scaled to fill the whole bounding rectangle, then clipped.
 */
#include "circle_image.h"

#include "debug_print.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlFile>

namespace velmora::app {

CircleImage::CircleImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CircleImage::setSource(const QUrl& source)
{
    if (source_ == source)
        return;
    source_ = source;
    // The old image is cleared before the load, so an empty URL or a failed load leaves nothing to
    // paint instead of the previous picture.
    image_ = QImage();
    if (!source.isEmpty()) {
        const QString path = QQmlFile::urlToLocalFileOrQrc(source);
        if (path.isEmpty() || !image_.load(path))
            debugPrint(QStringLiteral("The image %1 could not be read.").arg(source.toString()));
    }
    update();
    emit sourceChanged();
}

void CircleImage::paint(QPainter* painter)
{
    if (image_.isNull())
        return;
    const QRectF area = boundingRect();
    // For a 120×80 item the circle is 80 across and centred at (60, 40), so 20 pixels on each side
    // are clipped away.
    const qreal diameter = std::min(area.width(), area.height());
    QPainterPath circle;
    circle.addEllipse(area.center(), diameter / 2, diameter / 2);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(area, image_);
}

}  // namespace velmora::app
