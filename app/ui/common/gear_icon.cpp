/*
 * Paints a gear in one colour, sized to the item's smaller side and centred, with a round hole;
 * setting the colour repaints it.
 */
#include "gear_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora::app {

GearIcon::GearIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(22, 22);
    setAntialiasing(true);
}

void GearIcon::setColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
    emit colorChanged();
}

void GearIcon::paint(QPainter* painter)
{
    // The radius is half the smaller side; an item with no size paints nothing.
    const qreal r = std::min(width(), height()) / 2;
    if (r <= 0)
        return;
    QPainterPath gear;
    // With winding fill, the teeth overlapping the body add to it instead of cutting out where
    // they cross.
    gear.setFillRule(Qt::WindingFill);
    gear.addEllipse(QPointF(0, 0), r * 0.68, r * 0.68);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath rect;
        // Each tooth runs from the rim at r in to 0.5r, so its inner part overlaps the 0.68r body.
        // Eight rotations 45° apart go all the way round.
        rect.addRect(-r * 0.16, -r, r * 0.32, r * 0.5);
        gear.addPath(QTransform().rotate(tooth * 45.0).map(rect));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), r * 0.28, r * 0.28);

    painter->setRenderHint(QPainter::Antialiasing);
    // The path is built around the origin, so it is moved to the item's centre.
    painter->translate(width() / 2, height() / 2);
    painter->fillPath(gear.subtracted(hole), color_);
}

}  // namespace velmora::app
