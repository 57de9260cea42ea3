#pragma once

// Channel "screen_retriever":
//   "getPrimaryDisplay" -> {"id": text, "name": text, "size": {"width", "height"},
//                           "visibleSize": {"width", "height"}, "scaleFactor": double}
//                          sizes in logical pixels (doubles); visibleSize leaves out panels.
// Errors: "no-screen" when there is no screen.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>

class QScreen;

namespace velmora::plugins {

class ScreenRetrieverPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "screen_retriever";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit ScreenRetrieverPlugin(QObject* parent = nullptr);

    static velmora::Value describe(const QScreen& screen);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);
};

}  // namespace velmora::plugins
