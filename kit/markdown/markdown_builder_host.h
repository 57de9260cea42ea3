#pragma once

#include "markdown_element.h"
#include "markdown_text_style.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQmlIntegration>

namespace velmora::markdown {

// Places one instance of a custom builder's component, made with its "element", "textStyle"
// and "part" as initial properties (so a builder may declare them required), as wide as this item.
class MarkdownBuilderHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
    Q_PROPERTY(velmora::markdown::MarkdownElement element READ element WRITE setElement NOTIFY elementChanged)
    Q_PROPERTY(velmora::markdown::MarkdownTextStyle textStyle READ textStyle WRITE setTextStyle NOTIFY textStyleChanged)
    // The part of a long element this builder shows (text, index, last), or null for all of it.
    Q_PROPERTY(QVariant part READ part WRITE setPart NOTIFY partChanged)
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
    QVariant part() const { return part_; }
    void setPart(const QVariant& part);
    QQuickItem* item() const { return item_; }

signals:
    void componentChanged();
    void elementChanged();
    void textStyleChanged();
    void partChanged();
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
    QVariant part_;
    QPointer<QQuickItem> item_;
};

}  // namespace velmora::markdown
