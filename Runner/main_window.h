#pragma once

#include "engine.h"

#include <QQuickWindow>

#include <memory>

namespace velmora::runner {

// The one main window. It holds the engine, with every plug-in registered, and starts the App
// module on itself; the module sizes and shows it.
class MainWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWindow* parent = nullptr);
    ~MainWindow() override;

    engine::Engine* engine() const { return engine_.get(); }

    // Loads App and runs its entry routine (modulePath: see Engine::run).
    void start(const QString& modulePath = {});

signals:
    // The entry routine failed, or App could not be loaded.
    void startFailed(const QString& error);

private:
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace velmora::runner
