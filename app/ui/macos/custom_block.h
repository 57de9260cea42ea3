#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// The code box's two jobs that are not layout: the text it shows and its Copy button.
class CodeBlockActions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CodeBlock)
    QML_SINGLETON
public:
    using QObject::QObject;

    // The code as drawn: a block's closing line break would only draw an empty last line.
    Q_INVOKABLE static QString displayText(const QString& code);
    // Copies the element's whole text content and shows the toast.
    Q_INVOKABLE static void copy(const QString& code);
};

}  // namespace velmora::app
