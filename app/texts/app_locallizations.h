#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora::app {

// The user texts of one locale, English or Chinese, by key. Made only by
// AppLocalizationsDelegate::load; found by views through AppLocalizations::of.
class AppLocalizations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppLocalizations are made by the localization delegate")
    // Properties of the texts that may be absent are undefined in QML then.
    Q_PROPERTY(QVariant copyBtnTitle READ copyBtnTitleValue CONSTANT)
    Q_PROPERTY(QVariant conversation READ conversationValue CONSTANT)
    Q_PROPERTY(QVariant sendmessage READ sendmessageValue CONSTANT)
    Q_PROPERTY(QVariant deleteText READ deleteValue CONSTANT)
    Q_PROPERTY(QString iosDelete READ iosDelete CONSTANT)
    Q_PROPERTY(QVariant create READ createValue CONSTANT)
    Q_PROPERTY(QString appname READ appname CONSTANT)
    Q_PROPERTY(QString fullAppName READ fullAppName CONSTANT)
    Q_PROPERTY(QString jumpRegisterInfo READ jumpRegisterInfo CONSTANT)
    Q_PROPERTY(QString enterKeyTips READ enterKeyTips CONSTANT)
    Q_PROPERTY(QString toGenerate READ toGenerate CONSTANT)
    Q_PROPERTY(QString confirm READ confirm CONSTANT)
    Q_PROPERTY(QString copySuccess READ copySuccess CONSTANT)
    Q_PROPERTY(QString networking READ networking CONSTANT)
    Q_PROPERTY(QString networkErrorTips READ networkErrorTips CONSTANT)
    Q_PROPERTY(QString sendMessage READ sendMessage CONSTANT)
    Q_PROPERTY(QString noConversationTips READ noConversationTips CONSTANT)
    Q_PROPERTY(QString useLanguage READ getUseLanguage CONSTANT)
public:
    const QLocale& locale() const { return locale_; }

    // The instance of the localization scope that `context` is in, or null when there is none.
    static AppLocalizations* of(const QObject* context = nullptr);

    // "en" or "zh", evaluated afresh on every call.
    QString getUseLanguage() const;

    std::optional<QString> copyBtnTitle() const;
    std::optional<QString> conversation() const;
    std::optional<QString> sendmessage() const;
    std::optional<QString> delete_() const;  // the key "delete"
    QString iosDelete() const;
    std::optional<QString> create() const;
    QString appname() const;
    QString fullAppName() const;
    QString jumpRegisterInfo() const;
    QString enterKeyTips() const;
    QString toGenerate() const;
    QString confirm() const;
    QString copySuccess() const;
    QString networking() const;
    QString networkErrorTips() const;
    QString sendMessage() const;
    QString noConversationTips() const;
    // The history could not be opened; the message has "%1" where the reason goes.
    QString historyUnavailableTitle() const;
    QString historyUnavailableMessage() const;

    // Any key, as QML sees it: undefined when absent. Reaches "delete", which is no identifier.
    Q_INVOKABLE QVariant text(const QString& key) const;

    // The language code of a locale with withdrawn codes replaced, as QLocale reports it.
    static QString canonicalLanguageCode(const QLocale& locale);
    static const QStringList& supportLocalizeList();

private:
    friend class AppLocalizationsDelegate;
    explicit AppLocalizations(QLocale locale, QObject* parent = nullptr);

    std::optional<QString> lookup(QStringView key) const;
    QString lookupOrEmpty(QStringView key) const { return lookup(key).value_or(QString()); }
    static QVariant toValue(const std::optional<QString>& text);

    QVariant copyBtnTitleValue() const { return toValue(copyBtnTitle()); }
    QVariant conversationValue() const { return toValue(conversation()); }
    QVariant sendmessageValue() const { return toValue(sendmessage()); }
    QVariant deleteValue() const { return toValue(delete_()); }
    QVariant createValue() const { return toValue(create()); }

    const QLocale locale_;
};

}  // namespace velmora::app
