#pragma once

#include "app_locallizations.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace velmora::app {

// The locale delegate for AppLocalizations: which locales it serves and how their texts are made.
class AppLocalizationsDelegate {
public:
    // The one instance the roots use.
    static const AppLocalizationsDelegate& delegate();

    bool isSupported(const QLocale& locale) const;
    // Reads nothing: the texts are built in.
    QCoro::Task<std::unique_ptr<AppLocalizations>> load(QLocale locale) const;
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

// The roots' localization scope: resolves the system locale against the supported locales and
// holds the texts every view finds through AppLocalizations::of (QML: Localizations.texts).
class LocalizationScope : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Localizations)
    QML_SINGLETON
    Q_PROPERTY(velmora::app::AppLocalizations* texts READ texts NOTIFY textsChanged)
public:
    static LocalizationScope& instance();
    static LocalizationScope* create(QQmlEngine*, QJSEngine*);

    // English (United States), then Chinese (China).
    static const QList<QLocale>& supportedLocales();
    // The first preferred language the supported list has (any region or script); otherwise the
    // first supported locale.
    static QLocale resolve(const QStringList& preferredLanguages, const QList<QLocale>& supported = supportedLocales());

    AppLocalizations* texts() const { return texts_.get(); }

    // Loads the texts for the system's preferred languages, and again whenever they change.
    void install();
    // Loads the texts for one locale (already resolved); tests use it directly.
    void load(const QLocale& resolved);
    // Leaves the scope without texts, as outside any root.
    void reset();

signals:
    void textsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LocalizationScope() = default;

    std::unique_ptr<AppLocalizations> texts_;
    bool installed_ = false;
};

}  // namespace velmora::app
