#pragma once

// Channel "window_manager", acting on the main window:
//   "ensureInitialized"                                     -> null
//   "waitUntilReadyToShow"  null or a map of options        -> null once the window can be shown
//   "setResizable"          {"isResizable": bool}           -> null (not resizable: min = max size)
//   "setSize"               {"width": double, "height": double, "animate": bool}
//                                                           -> null (logical pixels)
//   "show"                                                  -> null
// Errors: "bad-args" for malformed arguments, "no-window" when the window is gone.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class QQuickWindow;

namespace velmora::plugins {

class WindowManagerPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "window_manager";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit WindowManagerPlugin(QQuickWindow* window, QObject* parent = nullptr);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

private:
    void setResizable(bool resizable);
    void setSize(QSize size);

    QPointer<QQuickWindow> window_;
    bool resizable_ = true;
    // The limits the window had before it was fixed, given back when it becomes resizable again.
    QSize freeMinimumSize_;
    QSize freeMaximumSize_;
};

}  // namespace velmora::plugins
