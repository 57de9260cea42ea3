#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQmlIntegration>

namespace velmora::markdown {

// The font and colour the renderer draws an element's text in; handed to custom builders.
struct MarkdownTextStyle {
    Q_GADGET
    QML_VALUE_TYPE(markdownTextStyle)
    Q_PROPERTY(QFont font MEMBER font)
    Q_PROPERTY(QColor color MEMBER color)

public:
    QFont font;
    QColor color;

    bool operator==(const MarkdownTextStyle&) const = default;
};

}  // namespace velmora::markdown
