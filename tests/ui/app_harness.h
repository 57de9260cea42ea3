#pragma once

#include <https_chat_server.h>

#include <QPoint>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace velmora::engine {
class Engine;
}

class QQmlEngine;

namespace velmora::app {
class CommonHomePageController;
class MacOSHomePageState;
class IOSHomePageState;
}

namespace velmora::testing {

// The real App module on a window of the test's own, with the real plug-ins, a history store in
// a temporary working folder, and the chat endpoint on a local HTTPS server. One per process:
// the history store opens once per process, and so is the layout decided.
class AppHarness {
public:
    enum class Layout { Desktop, Phone };

    // The first call decides the layout: the desktop on a 1280 x 800 window, the phone on 390 x 844.
    static AppHarness& instance(Layout layout = Layout::Desktop);
    // Takes the App down while the application object still exists; call before leaving main.
    static void shutdown();
    // Puts Qt's checker of the model contract on the home page's list models once it starts; a
    // breach ends the process with what was broken. Tests ask for it, benchmarks do not.
    static void checkModels();
    ~AppHarness();

    QQuickWindow* window() const { return window_.get(); }
    // Whether the API-key dialog opened by itself at start (no key stored then).
    bool keyDialogOpenedAtStart() const { return keyDialogOpenedAtStart_; }
    HttpsChatServer& server() { return *server_; }
    QQmlEngine* qmlEngine() const;
    app::CommonHomePageController& home() const;
    app::MacOSHomePageState& homeState() const;
    app::IOSHomePageState& phoneHomeState() const;

    // The object of that name anywhere below the window's content (popups included), or null.
    QObject* object(const QString& objectName) const;
    QQuickItem* item(const QString& objectName) const;
    // Visible items of that name below `root` (the window's content when null), in tree order.
    QList<QQuickItem*> visibleItems(const QString& objectName, QQuickItem* root = nullptr) const;

    // Runs the event loop until `condition` holds or `timeoutMs` pass, as the program's own loop
    // runs: QTest's waits sleep 10 ms between turns, which would hold frames back.
    static bool runUntil(const std::function<bool()>& condition, int timeoutMs);

    // Waits until the window has drawn its next frame, so layouts have placed their items.
    void nextFrame();
    // Waits until a list's content has kept its height and place over a few frames: its cells
    // have their final heights. False when it is still moving after `timeoutMs`.
    bool stillOverFrames(QQuickItem* list, int timeoutMs = 5000);
    void click(QQuickItem* item, QPointF local = {-1, -1}, Qt::MouseButton button = Qt::LeftButton);
    // A finger: a tap, and a horizontal swipe by `dx` in steps, as a touch screen sends them.
    void tap(QQuickItem* item, QPointF local = {-1, -1});
    // A finger held still on the item's middle for a second, then lifted.
    void longPress(QQuickItem* item);
    void swipe(QQuickItem* item, qreal dx);
    void typeText(const QString& text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // The switch "Show replies as they are written", as the settings page keeps it.
    void setStreamReplies(bool on);
    // The switch "Show token usage", likewise.
    void setShowTokenUsage(bool on);
    // The switch "Name new conversations automatically", likewise.
    void setNameConversations(bool on);
    // Where requests go: the local server, which takes requests without a key too, or the
    // default service, which takes none without one (nothing is ever sent there: a test that
    // chooses it sets no key).
    enum class Service { Local, NeedingAKey };
    void useService(Service service);
    // Back to a known start: no conversations, no dialog, the local server with the given key,
    // a plain reply, no request out, replies not streamed.
    void reset(const QString& apiKey = QStringLiteral("sk-test"));
    // Whether the list's last message cell, the one whose content ends with `lastText`, is
    // wholly inside the list's viewport.
    static bool lastCellWholeInView(QQuickItem* list, const QString& lastText);
    // Whether the list's first message cell whose content contains `text` is wholly in its viewport.
    static bool cellWholeInView(QQuickItem* list, const QString& text);
    // How many toasts with this text are shown now.
    static qsizetype toastCount(const QString& text);
    // The texts of the visible Text items below `root` that are drawn as markup (rich or styled
    // text) instead of as the characters they hold.
    QStringList textsDrawnAsMarkup(QQuickItem* root) const;

private:
    explicit AppHarness(Layout layout);
    void putModelTesters();
    void setSwitch(const char* name, bool on);

    QTemporaryDir directory_;
    std::unique_ptr<HttpsChatServer> server_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<engine::Engine> engine_;
    bool keyDialogOpenedAtStart_ = false;
    Layout layout_;
    QPointingDevice* touchScreen_ = nullptr;
};

// The layout of a test program built for each: the phone's where VELMORA_TEST_PHONE is defined.
#ifdef VELMORA_TEST_PHONE
constexpr AppHarness::Layout testedLayout = AppHarness::Layout::Phone;
#else
constexpr AppHarness::Layout testedLayout = AppHarness::Layout::Desktop;
#endif

}  // namespace velmora::testing

#define EVENTUALLY_WITHIN(condition, timeout) QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeout)
#define EVENTUALLY(condition) EVENTUALLY_WITHIN(condition, 5000)
