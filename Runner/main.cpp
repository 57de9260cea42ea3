/*
 * Starts the program. It refuses to go on without a display, names the application and picks the
 * Basic style, and enters the data folder. It then builds the main window, starts App on it and
 * runs the event loop. It exits with 2 when there is no display, and with 1 when the data folder
 * or the start fails.
 */
#include "host_environment.h"
#include "diagnostics.h"
#include "main_window.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTimer>


namespace {

void fail(const QString& reason)
{
    velmora::debugPrint(QStringLiteral("velmora: ") + reason);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const QString reason = velmora::runner::missingDisplayReason(argc, argv); !reason.isEmpty()) {
        fail(reason);
        return 2;
    }

    // Set before the window loads any QML, as a style must be.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setApplicationName(QStringLiteral("Velmora"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));
    // The program ends when its last window closes.
    QGuiApplication::setQuitOnLastWindowClosed(true);

    if (const QString error = velmora::runner::enterAppDataDirectory(); !error.isEmpty()) {
        fail(error);
        return 1;
    }

    velmora::runner::MainWindow window;
    QObject::connect(&window, &velmora::runner::MainWindow::startFailed, &app, [](const QString& error) {
        fail(error);
        // Queued, so it also ends a loop that has not started yet.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
    });
    window.start();
    return app.exec();
}
