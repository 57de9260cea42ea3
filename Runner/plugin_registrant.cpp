/*
 * Connects each native plug-in to the engine's registry: each plug-in's registerWith receives the
 * registrar the registry gives for that plug-in's class name. The main window calls it before App
 * runs, so every channel has its handler by App's first call.
 */
#include "plugin_registrant.h"

#include "context_menu_plugin.h"
#include "corvane_plugin.h"
#include "path_provider_plugin.h"
#include "screen_retriever_plugin.h"
#include "secure_storage_plugin.h"
#include "shared_preferences_plugin.h"
#include "sqlite_plugin.h"
#include "url_launcher_plugin.h"
#include "window_manager_plugin.h"

#include "plugin_registry.h"

namespace velmora::runner {

// The names are in alphabetical order except SecureStoragePlugin, which comes last. The order is
// fixed, so moving a line changes the order in which registrars are asked for.
void registerPlugins(engine::PluginRegistry* registry)
{
    using namespace velmora::plugins;
    ContextMenuPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("ContextMenuPlugin")));
    CorvanePlugin::registerWith(registry->registrarForPlugin(QStringLiteral("CorvanePlugin")));
    PathProviderPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("PathProviderPlugin")));
    ScreenRetrieverPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("ScreenRetrieverPlugin")));
    SharedPreferencesPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("SharedPreferencesPlugin")));
    SqlitePlugin::registerWith(registry->registrarForPlugin(QStringLiteral("SqlitePlugin")));
    UrlLauncherPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("UrlLauncherPlugin")));
    WindowManagerPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("WindowManagerPlugin")));
    SecureStoragePlugin::registerWith(registry->registrarForPlugin(QStringLiteral("SecureStoragePlugin")));
}

}  // namespace velmora::runner
