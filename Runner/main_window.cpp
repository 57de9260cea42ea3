#include "main_window.h"

#include "plugin_registrant.h"
#include "qt_modules_preload.h"

#include <QScreen>

namespace velmora::runner {

MainWindow::MainWindow(QWindow* parent) : QQuickWindow(parent), engine_(std::make_unique<engine::Engine>(this))
{
    preloadQtModules(engine_->qmlEngine());
    setTitle(QStringLiteral("Velmora"));
    // The first frame; the App module sets the final size.
    resize(1280, 800);
    // Before App runs, so every channel has its handler before App's first call.
    registerPlugins(engine_.get());

    connect(engine_.get(), &engine::Engine::entryFinished, this, [this](const QString& error) {
        if (!error.isEmpty()) {
            emit startFailed(error);
            return;
        }
        // The phone layout has no window manager to show the window for it: a phone's window
        // fills its screen.
        if (!isVisible()) {
            if (QScreen* display = screen())
                setGeometry(display->availableGeometry());
            show();
        }
    });
}

// The engine goes first: App's items belong to its QML engine but live in this window.
MainWindow::~MainWindow()
{
    engine_.reset();
}

void MainWindow::start(const QString& modulePath)
{
    engine_->run(modulePath);
}

}  // namespace velmora::runner
