#pragma once

#include <navigator.h>

#include <QList>
#include <QString>

namespace velmora::app {

namespace routes {
inline constexpr const char* iosHome = "/ios_home";
inline constexpr const char* iosConversation = "/ios_conversation";
inline constexpr const char* iosSettings = "/ios_settings";
inline constexpr const char* macosHome = "/macos_home";
}  // namespace routes

// The named routes, in order; each page is built with the title "Velmora". Only the phone root
// navigates by them.
const QList<state::Route>& getRoutes();

// Where the App module's QML files live.
QString appQmlBase();

}  // namespace velmora::app
