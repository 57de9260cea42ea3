/*
 * Answers the url_launcher channel: both methods read the "url" text and pass it through
 * launchableUrl, and only launch goes on to hand the checked URL to QDesktopServices. A refused
 * address answers false rather than an error, so bad-args only means a missing or non-text url.
 */
#include "url_launcher_plugin.h"

#include "plugin_arguments.h"

#include <QDesktopServices>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

void UrlLauncherPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    // The plugin is parented to the messenger through QObject ownership, and the handler below
    // captures it by raw pointer.
    auto* plugin = new UrlLauncherPlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

UrlLauncherPlugin::UrlLauncherPlugin(QObject* parent)
    : QObject(parent)
{
}

std::optional<QUrl> UrlLauncherPlugin::launchableUrl(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();  // QUrl gives it in lower case
    // The host check also refuses an address like "http:foo", which parses as valid http but names
    // no host.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void UrlLauncherPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    const bool launch = call.method == QLatin1String("launch");
    if (!launch && call.method != QLatin1String("canLaunch")) {
        result.notImplemented();
        return;
    }
    const auto address = textArgument(call, u"url");
    if (!address) {
        answerBadArguments(result, QStringLiteral("url must be a text"));
        return;
    }
    const auto url = launchableUrl(*address);
    if (!url) {
        result.success(false);
        return;
    }
    // The desktop's handler (xdg-open on Linux) gets the address as its one argument, no shell.
    result.success(launch ? QDesktopServices::openUrl(*url) : true);
}

}  // namespace velmora::plugins
