#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::controls {

// What a screen reader gets of a text that is laid out for the eye: no invisible break marks
// (speech and braille read them as characters), no markup, one line.
class SpokenText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SpokenText(QObject* parent = nullptr) : QObject(parent) {}

    // The text without zero-width characters, its white space runs made one space.
    Q_INVOKABLE static QString plain(const QString& text);
    // Styled text (a search snippet, say) as the characters it shows, then as plain().
    Q_INVOKABLE static QString fromStyled(const QString& styled);
};

}  // namespace velmora::controls
