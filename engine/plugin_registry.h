#pragma once

#include <QString>

class QQuickWindow;

namespace velmora::engine {

class BinaryMessenger;

// What a plug-in gets at registration: the messenger its channels live on and the main window.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual QString key() const = 0;
    virtual BinaryMessenger* messenger() const = 0;
    virtual QQuickWindow* window() const = 0;
};

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    // One registrar per key, owned by the registry.
    virtual PluginRegistrar* registrarForPlugin(const QString& key) = 0;
};

}  // namespace velmora::engine
