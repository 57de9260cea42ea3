/*
 * Wraps a shared, read-only parse node as a QML value type that custom builders read; every
 * accessor returns an empty value when no node is held, as a default-constructed element does.
 */
#pragma once

#include "markdown_node.h"

#include <QObject>
#include <QVariantMap>
#include <QtQmlIntegration>

#include <memory>

namespace velmora::markdown {

// Read-only view of one element, as custom builders see it: element.tag, element.textContent,
// element.attributes.href.
class MarkdownElement {
    Q_GADGET
    QML_VALUE_TYPE(markdownElement)
    Q_PROPERTY(QString tag READ tag CONSTANT)
    Q_PROPERTY(QString textContent READ textContent CONSTANT)
    Q_PROPERTY(QVariantMap attributes READ attributes CONSTANT)

public:
    MarkdownElement() = default;
    explicit MarkdownElement(std::shared_ptr<const MarkdownNode> node) : node_(std::move(node)) {}

    QString tag() const { return node_ ? node_->tag : QString(); }
    QString textContent() const { return node_ ? node_->textContent() : QString(); }
    QVariantMap attributes() const;
    Q_INVOKABLE QString attribute(const QString& name) const { return node_ ? node_->attribute(name) : QString(); }

    // Two elements are equal only when they share the same node object, not when their tags and
    // text merely match.
    bool operator==(const MarkdownElement& other) const { return node_ == other.node_; }

private:
    std::shared_ptr<const MarkdownNode> node_;
};

}  // namespace velmora::markdown
