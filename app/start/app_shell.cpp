/*
 * QML singleton that hands out the global navigator, the layout, the registered home controller
 * and page lookups from the route table, and starts the home controller.
 */
#include "app_shell.h"

#include "app_platform.h"
#include "route.h"

#include <registry.h>

#include <QFile>
#include <QJSEngine>
#include <QQmlEngine>

namespace velmora::app {

AppShell& AppShell::instance()
{
    static AppShell shell;
    return shell;
}

AppShell* AppShell::create(QQmlEngine*, QJSEngine*)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

state::Navigator* AppShell::navigator() const
{
    return &state::Navigator::global();
}

bool AppShell::isDesktop() const
{
    return isDesktopLayout();
}

CommonHomePageController* AppShell::homeController() const
{
    // Null until startHomeController has registered one.
    return state::Registry::instance().find<CommonHomePageController>().get();
}

QUrl AppShell::pageUrl(const QString& routeName) const
{
    // The first route with that name wins; an unknown name gives an empty QUrl.
    for (const state::Route& route : getRoutes()) {
        if (route.name == routeName)
            return route.page;
    }
    return {};
}

bool AppShell::pageExists(const QUrl& page) const
{
    // Only qrc URLs count: "qrc:/pages/Home.qml" is checked as the resource path
    // ":/pages/Home.qml".
    return page.scheme() == QLatin1String("qrc") && QFile::exists(QLatin1Char(':') + page.path());
}

CommonHomePageController* AppShell::startHomeController(QObject* context)
{
    auto controller = state::Registry::instance().put(std::make_shared<CommonHomePageController>(context));
    QJSEngine::setObjectOwnership(controller.get(), QJSEngine::CppOwnership);
    // Emitted before requestSettings, so QML already sees the controller while settings are asked
    // for.
    emit homeControllerChanged();
    controller->requestSettings();
    return controller.get();
}

}  // namespace velmora::app
