/*
 * Hosts one item made from a QML component for a custom-built Markdown element, and makes it again
 * whenever the component, element, text style or part changes. Nothing is made until this item's
 * own component is complete. The made item is parented to this one, held in C++ ownership and kept
 * as wide as this item. Its implicit width and its height become this item's implicit size.
 */
#include "markdown_builder_host.h"

#include <diagnostics.h>

#include <QQmlContext>
#include <QQmlEngine>

namespace velmora::markdown {

MarkdownBuilderHost::MarkdownBuilderHost(QQuickItem* parent) : QQuickItem(parent) {}

MarkdownBuilderHost::~MarkdownBuilderHost()
{
    clear();
}

void MarkdownBuilderHost::setComponent(QQmlComponent* component)
{
    if (component == component_)
        return;
    component_ = component;
    emit componentChanged();
    rebuild();
}

void MarkdownBuilderHost::setElement(const MarkdownElement& element)
{
    if (element == element_)
        return;
    element_ = element;
    emit elementChanged();
    rebuild();
}

void MarkdownBuilderHost::setTextStyle(const MarkdownTextStyle& style)
{
    if (style == textStyle_)
        return;
    textStyle_ = style;
    emit textStyleChanged();
    rebuild();
}

void MarkdownBuilderHost::setPart(const QVariant& part)
{
    if (part == part_)
        return;
    part_ = part;
    emit partChanged();
    rebuild();
}

void MarkdownBuilderHost::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void MarkdownBuilderHost::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width is pushed down; the height is the item's own and comes back as implicit
    // height.
    if (item_ && newGeometry.width() != oldGeometry.width())
        item_->setWidth(newGeometry.width());
}

void MarkdownBuilderHost::clear()
{
    if (item_) {
        // The item leaves the visual tree before it is deleted. The connections made in
        // followItemSize end with it.
        item_->setParentItem(nullptr);
        delete item_.data();
    }
    item_ = nullptr;
}

void MarkdownBuilderHost::rebuild()
{
    // Until componentComplete, the setters only store their values, so the initial properties lead
    // to a single build.
    if (!isComponentComplete())
        return;
    clear();
    if (component_ && component_->isReady()) {
        // The component's own creation context is preferred; this item's context is the fallback.
        QQmlContext* context = component_->creationContext();
        if (!context)
            context = qmlContext(this);
        // beginCreate, setInitialProperties and completeCreate let required properties be set
        // before the object completes. Only properties the object declares are passed, so a
        // builder may declare any subset of the three.
        QObject* object = component_->beginCreate(context);
        if (object) {
            QVariantMap properties;
            if (object->metaObject()->indexOfProperty("element") >= 0)
                properties.insert(QStringLiteral("element"), QVariant::fromValue(element_));
            if (object->metaObject()->indexOfProperty("textStyle") >= 0)
                properties.insert(QStringLiteral("textStyle"), QVariant::fromValue(textStyle_));
            if (object->metaObject()->indexOfProperty("part") >= 0)
                properties.insert(QStringLiteral("part"), part_);
            component_->setInitialProperties(object, properties);
            item_ = qobject_cast<QQuickItem*>(object);
            if (item_) {
                // With C++ ownership the engine's garbage collector leaves the item alone; clear
                // is what deletes it.
                QQmlEngine::setObjectOwnership(item_, QQmlEngine::CppOwnership);
                item_->setParentItem(this);
                item_->setWidth(width());
            }
            component_->completeCreate();
            // An object that is not an Item is still completed, then deleted.
            if (!item_) {
                velmora::debugPrint(QStringLiteral("A Markdown builder's component must make an Item"));
                delete object;
            }
        } else {
            velmora::debugPrint(QStringLiteral("A Markdown builder failed: ") + component_->errorString());
        }
    }
    // This also runs when nothing was made, which sets the implicit size back to zero.
    followItemSize();
    emit itemChanged();
}

void MarkdownBuilderHost::followItemSize()
{
    if (!item_) {
        setImplicitSize(0, 0);
        return;
    }
    const auto update = [this] {
        if (item_)
            setImplicitSize(item_->implicitWidth(), item_->height());
    };
    connect(item_, &QQuickItem::implicitWidthChanged, this, update);
    connect(item_, &QQuickItem::heightChanged, this, update);
    update();
}

}  // namespace velmora::markdown
