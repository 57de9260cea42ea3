/*
 * Builds, once, the ordered table of named routes, each pointing at a QML page under appQmlBase()
 * and carrying the same title map.
 */
#include "route.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

QString appQmlBase()
{
    return u"qrc:/Velmora/App/"_s;
}

const QList<state::Route>& getRoutes()
{
    // A function-local static initialised by an immediately called lambda, so the table is built
    // on the first call only, and the language makes that first build thread-safe; later calls
    // return the same list.
    static const QList<state::Route> table = [] {
        const QVariantMap titled{{u"title"_s, u"Velmora"_s}};
        return QList<state::Route>{
            {QString::fromLatin1(routes::iosHome), QUrl(appQmlBase() + u"ui/iOS/IOSHomagePage.qml"_s), titled},
            {QString::fromLatin1(routes::iosConversation), QUrl(appQmlBase() + u"ui/iOS/IOSConversationPage.qml"_s),
             titled},
            {QString::fromLatin1(routes::iosSettings), QUrl(appQmlBase() + u"ui/iOS/IOSSettingsPage.qml"_s), titled},
            {QString::fromLatin1(routes::macosHome), QUrl(appQmlBase() + u"ui/macos/MacOSHomePage.qml"_s), titled},
        };
    }();
    return table;
}

}  // namespace velmora::app
