/*
 * Answers the three folder queries with a cleaned path. The support folder comes from the
 * program's config and is created first. The documents and temporary folders come from
 * QStandardPaths and are passed on without being created.
 */
#include "path_provider_plugin.h"

#include "velmora_config.h"

#include <QDir>
#include <QStandardPaths>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

void PathProviderPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new PathProviderPlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

PathProviderPlugin::PathProviderPlugin(QObject* parent)
    : QObject(parent)
{
}

void PathProviderPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    QString path;
    if (call.method == QLatin1String("getApplicationSupportDirectory")) {
        // The program's own data folder, the one it runs in; callers expect to write there.
        path = config::appDataDirectory();
        // mkpath also succeeds when the folder already exists, so only a failure to create it
        // answers unavailable.
        if (!QDir().mkpath(path)) {
            result.error(QStringLiteral("unavailable"), QStringLiteral("cannot create %1").arg(path));
            return;
        }
    } else if (call.method == QLatin1String("getApplicationDocumentsDirectory")) {
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    } else if (call.method == QLatin1String("getTemporaryDirectory")) {
        path = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    } else {
        result.notImplemented();
        return;
    }
    // writableLocation gives an empty text when the platform names no such folder.
    if (path.isEmpty()) {
        result.error(QStringLiteral("unavailable"), QStringLiteral("the system names no such folder"));
        return;
    }
    // cleanPath removes doubled and trailing separators, so "/tmp//app/" goes out as "/tmp/app".
    result.success(QDir::cleanPath(path));
}

}  // namespace velmora::plugins
