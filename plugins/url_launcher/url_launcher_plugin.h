#pragma once

// Channel "url_launcher":
//   "canLaunch"  {"url": text}  -> bool: true for a well-formed http or https address with a host
//   "launch"     {"url": text}  -> bool: whether the address was handed to the desktop to open
// Any other scheme (file, javascript, a command, ...) is refused with false, never opened.
// Errors: "bad-args" when "url" is missing or not a text.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora::plugins {

class UrlLauncherPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "url_launcher";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit UrlLauncherPlugin(QObject* parent = nullptr);

    // The address as an http(s) URL, or nothing when it may not be launched.
    static std::optional<QUrl> launchableUrl(const QString& address);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);
};

}  // namespace velmora::plugins
