#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velmora::app {

// The screens' texts: the localized text of each key, or the screen's own fallback when the
// window has no localized texts.
class ScreenTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString copyButton READ copyButton NOTIFY changed)
    Q_PROPERTY(QString copySuccess READ copySuccess NOTIFY changed)
    Q_PROPERTY(QString conversation READ conversation NOTIFY changed)
    Q_PROPERTY(QString deleteButton READ deleteButton NOTIFY changed)
    Q_PROPERTY(QString createButton READ createButton NOTIFY changed)
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(QString messagePlaceholder READ messagePlaceholder NOTIFY changed)
    Q_PROPERTY(QString sendButton READ sendButton NOTIFY changed)
    Q_PROPERTY(QString toGenerate READ toGenerate NOTIFY changed)
    Q_PROPERTY(QString confirm READ confirm NOTIFY changed)
    Q_PROPERTY(QString enterKeyTips READ enterKeyTips NOTIFY changed)
public:
    static ScreenTexts& instance();
    static ScreenTexts* create(QQmlEngine*, QJSEngine*);

    QString copyButton() const;
    QString copySuccess() const;
    QString conversation() const;
    QString deleteButton() const;
    QString createButton() const;
    QString appName() const;
    QString messagePlaceholder() const;
    QString sendButton() const;
    QString toGenerate() const;
    QString confirm() const;
    QString enterKeyTips() const;
    // The toasts of a refused send.
    QString emptyMessageToast() const;
    QString networkingToast() const;

signals:
    void changed();

private:
    ScreenTexts();
};

}  // namespace velmora::app
