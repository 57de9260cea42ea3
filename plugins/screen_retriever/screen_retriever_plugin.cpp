/*
 * Answers "getPrimaryDisplay" with a map describing the primary screen: its name as both id and
 * name, its full and available sizes, and its device pixel ratio.
 */
#include "screen_retriever_plugin.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

// Widths and heights go out as doubles, the number kind the channel gives for sizes.
Value sizeValue(QSize size)
{
    return ValueMap{{QStringLiteral("width"), double(size.width())}, {QStringLiteral("height"), double(size.height())}};
}

}  // namespace

void ScreenRetrieverPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new ScreenRetrieverPlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

ScreenRetrieverPlugin::ScreenRetrieverPlugin(QObject* parent)
    : QObject(parent)
{
}

// geometry covers the whole screen, while availableGeometry leaves out panels and docks, both in
// logical pixels. A 3840-pixel-wide panel at ratio 2 therefore reports a width of 1920 and a
// scaleFactor of 2.
Value ScreenRetrieverPlugin::describe(const QScreen& screen)
{
    // Qt has no numeric screen id; the output's name is what identifies it on this system.
    return ValueMap{
        {QStringLiteral("id"), screen.name()},
        {QStringLiteral("name"), screen.name()},
        {QStringLiteral("size"), sizeValue(screen.geometry().size())},
        {QStringLiteral("visibleSize"), sizeValue(screen.availableGeometry().size())},
        {QStringLiteral("scaleFactor"), screen.devicePixelRatio()},
    };
}

void ScreenRetrieverPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    if (call.method != QLatin1String("getPrimaryDisplay")) {
        result.notImplemented();
        return;
    }
    // primaryScreen is null when the application has no screen at all.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        result.error(QStringLiteral("no-screen"), QStringLiteral("there is no screen"));
        return;
    }
    result.success(describe(*screen));
}

}  // namespace velmora::plugins
