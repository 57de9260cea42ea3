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
    // The phone screens: their fallbacks differ from the desktop's where the keys are shared.
    Q_PROPERTY(QString phoneConversation READ phoneConversation NOTIFY changed)
    Q_PROPERTY(QString phoneMessagePlaceholder READ emptyMessageToast NOTIFY changed)
    Q_PROPERTY(QString noConversationTips READ noConversationTips NOTIFY changed)
    Q_PROPERTY(QString iosDelete READ iosDelete NOTIFY changed)
    Q_PROPERTY(QString fullAppName READ fullAppName NOTIFY changed)
    Q_PROPERTY(QString jumpRegisterInfo READ jumpRegisterInfo NOTIFY changed)
    Q_PROPERTY(QString historyUnavailableTitle READ historyUnavailableTitle NOTIFY changed)
    Q_PROPERTY(QString stopButton READ stopButton NOTIFY changed)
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
    QString phoneConversation() const;
    QString noConversationTips() const;
    QString iosDelete() const;
    QString fullAppName() const;
    QString jumpRegisterInfo() const;
    QString historyUnavailableTitle() const;
    // The desktop's keyboard shortcuts: their title.
    Q_PROPERTY(QString shortcutsTitle READ shortcutsTitle NOTIFY changed)
    QString shortcutsTitle() const { return text(QStringLiteral("shortcutsTitle")); }
    // The text under that key in the running language (the shortcuts' and the settings' texts),
    // empty without localized texts.
    Q_INVOKABLE QString text(const QString& key) const;
    // The search field of both layouts and what shows when nothing matches.
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY changed)
    Q_PROPERTY(QString searchNoResults READ searchNoResults NOTIFY changed)
    QString searchPlaceholder() const { return text(QStringLiteral("searchPlaceholder")); }
    QString searchNoResults() const { return text(QStringLiteral("searchNoResults")); }
    // What a screen reader says of the controls that show an icon or a glyph, or a label that
    // does not say what they do.
    Q_PROPERTY(QString settingsTitle READ settingsTitle NOTIFY changed)
    Q_PROPERTY(QString closeButton READ closeButton NOTIFY changed)
    Q_PROPERTY(QString backButton READ backButton NOTIFY changed)
    Q_PROPERTY(QString clearSearch READ clearSearch NOTIFY changed)
    Q_PROPERTY(QString copyMessage READ copyMessage NOTIFY changed)
    Q_PROPERTY(QString copyCode READ copyCode NOTIFY changed)
    Q_PROPERTY(QString modelField READ modelField NOTIFY changed)
    Q_PROPERTY(QString replyOnItsWay READ replyOnItsWay NOTIFY changed)
    Q_PROPERTY(QString conversationList READ conversationList NOTIFY changed)
    QString settingsTitle() const { return text(QStringLiteral("settingsTitle")); }
    QString closeButton() const { return text(QStringLiteral("close")); }
    QString backButton() const { return text(QStringLiteral("back")); }
    QString clearSearch() const { return text(QStringLiteral("shortcutClearSearch")); }
    QString copyMessage() const { return text(QStringLiteral("copyMessage")); }
    QString copyCode() const { return text(QStringLiteral("copyCode")); }
    QString modelField() const { return text(QStringLiteral("modelField")); }
    QString replyOnItsWay() const { return text(QStringLiteral("replyOnItsWay")); }
    QString conversationList() const { return text(QStringLiteral("conversationList")); }
    // What the user reads when the history cannot be opened: the reason and what to do.
    Q_INVOKABLE QString historyUnavailableMessage(const QString& reason) const;
    // What the user reads while the history cannot be written: the store's reason, and that the
    // conversations are kept and saved later.
    Q_INVOKABLE QString saveProblemNotice(const QString& reason) const;
    // The toasts of a refused send.
    QString emptyMessageToast() const;
    QString networkingToast() const;
    QString stopButton() const;
    QString replyCutOffToast() const;
    // What a screen reader is told when a reply has come, or has failed with `error`.
    QString replyArrived() const { return text(QStringLiteral("replyArrived")); }
    QString replyFailed(const QString& error) const { return text(QStringLiteral("replyFailed")).arg(error); }
    // Before editing a message drops the `later` ones after it.
    QString editConfirmation(int later) const;

signals:
    void changed();

private:
    ScreenTexts();
};

}  // namespace velmora::app
