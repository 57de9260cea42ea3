#pragma once

#include <https_chat_server.h>

#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velmora::engine {
class Engine;
}

class QQmlEngine;

namespace velmora::app {
class CommonHomePageController;
class MacOSHomePageState;
}

namespace velmora::testing {

// The real App module on a window of the test's own, with the real plug-ins, a history store in
// a temporary working folder, and the chat endpoint on a local HTTPS server. One per process:
// the history store opens once per process.
class DesktopApp {
public:
    static DesktopApp& instance();
    // Takes the App down while the application object still exists; call before leaving main.
    static void shutdown();
    ~DesktopApp();

    QQuickWindow* window() const { return window_.get(); }
    // Whether the API-key dialog opened by itself at start (no key stored then).
    bool keyDialogOpenedAtStart() const { return keyDialogOpenedAtStart_; }
    HttpsChatServer& server() { return *server_; }
    QQmlEngine* qmlEngine() const;
    app::CommonHomePageController& home() const;
    app::MacOSHomePageState& homeState() const;

    // The object of that name anywhere below the window's content (popups included), or null.
    QObject* object(const QString& objectName) const;
    QQuickItem* item(const QString& objectName) const;
    // Visible items of that name below `root` (the window's content when null), in tree order.
    QList<QQuickItem*> visibleItems(const QString& objectName, QQuickItem* root = nullptr) const;

    void click(QQuickItem* item, QPointF local = {-1, -1});
    void typeText(const QString& text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Back to a known start: no conversations, no dialog, the given key, a plain reply.
    void reset(const QString& apiKey = QStringLiteral("sk-test"));
    // How many toasts with this text are shown now.
    static qsizetype toastCount(const QString& text);

private:
    DesktopApp();

    QTemporaryDir directory_;
    std::unique_ptr<HttpsChatServer> server_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<engine::Engine> engine_;
    bool keyDialogOpenedAtStart_ = false;
};

}  // namespace velmora::testing

#define EVENTUALLY_WITHIN(condition, timeout) QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeout)
#define EVENTUALLY(condition) EVENTUALLY_WITHIN(condition, 5000)
