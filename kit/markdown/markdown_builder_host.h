#pragma once

#include "markdown_element.h"
#include "markdown_text_style.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQmlIntegration>

namespace velmora::markdown {

// Places one instance of a custom builder's component, made with its "element" and "textStyle"
// as initial properties (so a builder may declare them required), as wide as this item.
class MarkdownBuilderHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
    Q_PROPERTY(velmora::markdown::MarkdownElement element READ element WRITE setElement NOTIFY elementChanged)
    Q_PROPERTY(velmora::markdown::MarkdownTextStyle textStyle READ textStyle WRITE setTextStyle NOTIFY textStyleChanged)
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)

public:
    explicit MarkdownBuilderHost(QQuickItem* parent = nullptr);
    ~MarkdownBuilderHost() override;

    QQmlComponent* component() const { return component_; }
    void setComponent(QQmlComponent* component);
    MarkdownElement element() const { return element_; }
    void setElement(const MarkdownElement& element);
    MarkdownTextStyle textStyle() const { return textStyle_; }
    void setTextStyle(const MarkdownTextStyle& style);
    QQuickItem* item() const { return item_; }

signals:
    void componentChanged();
    void elementChanged();
    void textStyleChanged();
    void itemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void rebuild();
    void clear();
    void followItemSize();

    QPointer<QQmlComponent> component_;
    MarkdownElement element_;
    MarkdownTextStyle textStyle_;
    QPointer<QQuickItem> item_;
};

}  // namespace velmora::markdown
