#pragma once

// Channel "context_menu":
//   "showContextMenu" {"items": [{"id": int, "label": text}, ...], "x": double?, "y": double?}
//       -> the chosen item's id, or null when the menu was dismissed.
//   The menu opens in the main window at (x, y) in logical pixels, or at the mouse pointer.
//   A menu still open when another is asked for is dismissed (answering null).
// Errors: "bad-args" for malformed items, "no-window" when the window is gone.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmora::plugins {

class ContextMenuPlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "context_menu";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit ContextMenuPlugin(QQuickWindow* window, QObject* parent = nullptr);
    ~ContextMenuPlugin() override;

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

    // The menu on screen, if any (objectName "contextMenu"; its items "contextMenuItem<id>").
    QObject* openMenu() const;

private:
    QQmlEngine* qmlEngine();
    QQuickItem* menuParent() const;

    QPointer<QQuickWindow> window_;
    std::unique_ptr<QQmlEngine> ownEngine_;
    QPointer<QObject> menu_;
};

}  // namespace velmora::plugins
