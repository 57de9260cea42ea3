#pragma once

// Channel "shared_preferences", over QSettings (the preferences file of preferences_file.h):
//   "getAll"     {"prefix": text}                -> map of every entry whose key starts with the
//                                                   prefix, keys as stored (prefix included)
//   "setString"  {"key": text, "value": text}    -> bool: written to disk
//   "remove"     {"key": text}                   -> bool: written to disk
// Values are texts. Errors: "bad-args" for malformed arguments.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>
#include <QSettings>

namespace velmora::plugins {

class SharedPreferencesPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "shared_preferences";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit SharedPreferencesPlugin(QObject* parent = nullptr);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

private:
    QSettings settings_;
};

}  // namespace velmora::plugins
