/*
 * Supplies AppLocalizations instances and keeps the one the app currently uses. The stateless
 * delegate reports which locales have texts and builds an instance for a locale. LocalizationScope
 * is a single process-wide object, also handed to QML. It picks the best locale from the system's
 * UI languages, loads texts for it, and watches the application for locale changes to reload.
 * Views reach its current texts through AppLocalizations::of, and textsChanged tells them when the
 * instance was replaced or cleared.
 */
#include "app_locallizations_delegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QQmlEngine>

namespace velmora::app {

const AppLocalizationsDelegate& AppLocalizationsDelegate::delegate()
{
    // A function-local static, built once on the first call and shared by every caller.
    static const AppLocalizationsDelegate instance;
    return instance;
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    // A locale is supported when its language code is one of the codes in the list, whatever its
    // territory: zh_TW is supported, fr_FR is not.
    return AppLocalizations::supportLocalizeList().contains(AppLocalizations::canonicalLanguageCode(locale));
}

QCoro::Task<std::unique_ptr<AppLocalizations>> AppLocalizationsDelegate::load(QLocale locale) const
{
    // The constructor is private, so only this friend can build one. The task completes at once
    // because nothing is read.
    co_return std::unique_ptr<AppLocalizations>(new AppLocalizations(std::move(locale)));
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const
{
    // The texts never change for a given delegate, so a reload is never requested on the
    // delegate's account.
    return false;
}

LocalizationScope& LocalizationScope::instance()
{
    static LocalizationScope scope;
    return scope;
}

LocalizationScope* LocalizationScope::create(QQmlEngine*, QJSEngine*)
{
    // The QML engine must never delete this static object, so ownership stays with C++.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

const QList<QLocale>& LocalizationScope::supportedLocales()
{
    // The order matters: resolve falls back to the first entry, English.
    static const QList<QLocale> locales{QLocale(QLocale::English, QLocale::UnitedStates),
                                        QLocale(QLocale::Chinese, QLocale::China)};
    return locales;
}

QLocale LocalizationScope::resolve(const QStringList& preferredLanguages, const QList<QLocale>& supported)
{
    for (const QString& name : preferredLanguages) {
        const QLocale preferred(name);
        for (const QLocale& candidate : supported) {
            // Only the language is compared, and the first preference that matches wins. ["zh-TW",
            // "en-US"] returns Chinese/China.
            if (candidate.language() == preferred.language())
                return candidate;
        }
    }
    // With no match, the first supported locale is used. An empty list falls back to
    // English/United States.
    return supported.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : supported.first();
}

void LocalizationScope::install()
{
    // Loads the texts on every call, but installs the event filter only once, and only when an
    // application object exists.
    load(resolve(QLocale::system().uiLanguages()));
    if (!installed_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        installed_ = true;
    }
}

void LocalizationScope::load(const QLocale& resolved)
{
    // The delegate reads nothing, so its task has finished when it returns.
    texts_ = QCoro::waitFor(AppLocalizationsDelegate::delegate().load(resolved));
    // The signal is emitted even when the new instance has the same locale as the old one.
    emit textsChanged();
}

void LocalizationScope::reset()
{
    texts_.reset();
    // After this, AppLocalizations::of returns what the now-empty scope holds, until the next
    // load.
    emit textsChanged();
}

bool LocalizationScope::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
        const QLocale resolved = resolve(QLocale::system().uiLanguages());
        // A locale change reloads only when nothing is loaded yet or the resolved locale differs,
        // so repeated change events for the same locale keep the current instance.
        if (!texts_ || texts_->locale() != resolved)
            load(resolved);
    }
    // The event is never consumed here, so the application still handles it normally.
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora::app
