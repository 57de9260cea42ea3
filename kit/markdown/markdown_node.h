#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace velmora::markdown {

// One node of a parsed Markdown text: an element with a tag ("p", "h1", "em", "a", "code", ...),
// attributes and children, or a run of text (empty tag).
struct MarkdownNode {
    QString tag;
    QString text;
    QMap<QString, QString> attributes;
    QList<MarkdownNode> children;

    static MarkdownNode element(QString tag, QList<MarkdownNode> children = {});
    static MarkdownNode textNode(QString text);

    bool isText() const { return tag.isEmpty(); }
    QString attribute(const QString& name) const { return attributes.value(name); }
    // The concatenated text of everything inside this node.
    QString textContent() const;

    bool operator==(const MarkdownNode&) const = default;
};

}  // namespace velmora::markdown
