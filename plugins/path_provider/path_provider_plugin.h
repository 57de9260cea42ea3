#pragma once

// Channel "path_provider":
//   "getApplicationSupportDirectory"    -> text: the application's data folder (created if missing)
//   "getApplicationDocumentsDirectory"  -> text: the user's documents folder
//   "getTemporaryDirectory"             -> text: the temporary folder
// Errors: "unavailable" when the system knows no such folder.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>

namespace velmora::plugins {

class PathProviderPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "path_provider";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit PathProviderPlugin(QObject* parent = nullptr);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);
};

}  // namespace velmora::plugins
