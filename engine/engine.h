#pragma once

#include "binary_messenger.h"
#include "plugin_registry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace velmora::engine {

// The embedding: owns the messenger and the QML engine, hands out registrars, loads the App
// module and runs its entry routine on the given window.
class Engine : public QObject, public PluginRegistry {
    Q_OBJECT
public:
    explicit Engine(QQuickWindow* window, QObject* parent = nullptr);
    ~Engine() override;

    // The engine of this process (the latest one made), for App's channels.
    static Engine* instance();

    BinaryMessenger* messenger() const;
    QQmlEngine* qmlEngine() const;
    QQuickWindow* window() const;

    PluginRegistrar* registrarForPlugin(const QString& key) override;

    // Loads the module (by absolute path; empty: the one named by VELMORA_APP_MODULE, else the
    // App module beside the program or in its library folder) and runs its entry routine, once.
    // Emits entryFinished, always from the event loop, once the asynchronous routine has ended;
    // a non-empty error means it failed (or the module could not be loaded).
    void run(const QString& modulePath = {});

    // Called by the module's entry routine when it has ended.
    void reportEntryFinished(const QString& error);

signals:
    void entryFinished(const QString& error);

private:
    class Registrar;
    QPointer<QQuickWindow> window_;
    BinaryMessenger* messenger_;
    std::unique_ptr<QQmlEngine> qmlEngine_;
    std::map<QString, std::unique_ptr<Registrar>> registrars_;
    bool started_ = false;
    bool finished_ = false;
};

// The App module's entry point: extern "C" Q_DECL_EXPORT void velmora_app_main(Engine*).
// It starts the asynchronous routine and returns; the routine calls reportEntryFinished.
using AppEntry = void (*)(Engine* engine);
inline constexpr const char* kAppEntrySymbol = "velmora_app_main";

}  // namespace velmora::engine
