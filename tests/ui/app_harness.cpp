/*
 * Builds the whole App once per process on a window of its own and gives tests ways to reach into
 * it and drive it. The constructor runs in a fixed order: it sets the working folder, starts the
 * local HTTPS server and points the environment at its CA, then creates the window and engine,
 * registers plug-ins and runs the App entry. It then pumps the event loop until the window is
 * exposed and active and the home controller is registered, optionally attaches model testers, and
 * finally switches to the local service. Lookups walk both the QObject and QQuickItem trees below
 * the content item by objectName. Mouse, touch and key helpers send synthetic events to the
 * window, most waiting for a frame first. reset() returns the shared instance to a known state
 * between tests.
 */
#include "app_harness.h"

#include <app_platform.h>
#include <common_home_page_controller.h>
#include <engine.h>
#include <ios_home_page.h>
#include <macos_home_page.h>
#include <navigator.h>
#include <posted_events.h>
#include <preference_keys.h>
#include <preferences_store.h>
#include <registry.h>
#include <toast_controller.h>

#include <plugin_registrant.h>

#include <QAbstractItemModelTester>
#include <QAbstractProxyModel>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>
#include <QQueue>
#include <QSet>
#include <QTextDocument>

#include <stdexcept>

// Entry of the App module; the constructor calls it with the engine, then waits for the engine's
// entryFinished signal.
extern "C" void velmora_app_main(velmora::engine::Engine* engine);

namespace velmora::testing {

namespace {

// Items made by views are not always QObject children of their view: walk both trees.
QList<QObject*> descendants(QObject* root)
{
    // Collected in breadth-first order, root first; the seen set keeps an item reachable both as
    // QObject child and as visual child from being listed twice, and null entries are skipped.
    QList<QObject*> found;
    QSet<QObject*> seen;
    QQueue<QObject*> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        QObject* next = queue.dequeue();
        if (!next || seen.contains(next))
            continue;
        seen.insert(next);
        found.append(next);
        for (QObject* child : next->children())
            queue.enqueue(child);
        if (auto* item = qobject_cast<QQuickItem*>(next)) {
            for (QQuickItem* child : item->childItems())
                queue.enqueue(child);
        }
    }
    return found;
}

// visibleItems applies this to the item and each of its parent items, so zero opacity anywhere
// above hides it.
bool effectivelyVisible(const QQuickItem* item)
{
    return item->isVisible() && item->opacity() > 0;
}

}  // namespace

namespace {

std::unique_ptr<AppHarness>& theApp()
{
    // Created by the first instance() call and destroyed only by shutdown().
    static std::unique_ptr<AppHarness> app;
    return app;
}

// Read only in the constructor, so checkModels() takes effect only when called before the first
// instance().
bool modelsChecked = false;

}  // namespace

AppHarness& AppHarness::instance(Layout layout)
{
    if (!theApp())
        theApp().reset(new AppHarness(layout));
    // Later calls must pass the first call's layout; any other layout throws instead of returning
    // a harness of the wrong kind.
    if (theApp()->layout_ != layout)
        throw std::logic_error("a test process runs one layout");
    return *theApp();
}

void AppHarness::shutdown()
{
    theApp().reset();
}

void AppHarness::checkModels()
{
    modelsChecked = true;
}

void AppHarness::putModelTesters()
{
    // Each tester dies with its model, so none outlives what it checks.
    const auto check = [](QAbstractItemModel* model) {
        // A model that already has a tester as direct child is skipped, so rerunning checkMessages
        // on each insert or reset adds no second tester to a conversation's messages.
        if (!model->findChild<QAbstractItemModelTester*>(QString(), Qt::FindDirectChildrenOnly))
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
    };
    // The desktop checks the sidebar items and the open pages; the phone checks its rows.
    QAbstractItemModel* shown = layout_ == Layout::Desktop ? homeState().sidebarItems() : phoneHomeState().rows();
    if (layout_ == Layout::Desktop)
        check(homeState().openPages());
    // The shown rows filter the labelled rows, which follow the conversation list.
    QAbstractItemModel* conversations = shown;
    check(shown);
    // Descends the proxy chain, checking each source; the first model that is no proxy is taken as
    // the conversation list, which is shown itself when shown is no proxy.
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(conversations)) {
        conversations = proxy->sourceModel();
        check(conversations);
    }
    // And each conversation's messages, from when it is listed.
    const auto checkMessages = [this, check] {
        for (int row = 0; row < home().conversationCount(); ++row)
            check(&home().conversationAt(row)->messages);
    };
    checkMessages();
    // The list is the connections' context object, so they end when the list is destroyed.
    QObject::connect(conversations, &QAbstractItemModel::rowsInserted, conversations, checkMessages);
    QObject::connect(conversations, &QAbstractItemModel::modelReset, conversations, checkMessages);
}

AppHarness::~AppHarness()
{
    window_->hide();
    // The engine goes first: App's items belong to its QML engine but live in the window.
    engine_.reset();
    window_.reset();
    // The working folder leaves the temporary folder before directory_, destroyed after this body,
    // removes it.
    QDir::setCurrent(QDir::tempPath());
}

AppHarness::AppHarness(Layout layout) : layout_(layout)
{
    // VELMORA_HARNESS_DIR names a prepared store folder (benchmarks); otherwise a fresh one.
    const QString folder = qEnvironmentVariable("VELMORA_HARNESS_DIR", directory_.path());
    if (!directory_.isValid() || !QDir::setCurrent(folder))
        throw std::runtime_error("no working folder for the history store");
    server_ = std::make_unique<HttpsChatServer>();
    if (!server_->isListening())
        throw std::runtime_error(server_->errorString().toStdString());
    // The App starts on the default service, which needs a key, so that the first start asks
    // for one; the local server, which needs none, takes its place right after.
    qunsetenv("OPENAI_BASE_URL");
    // The server's CA file, so HTTPS requests to the local server can verify its certificate.
    qputenv("SSL_CERT_FILE", server_->caFile().toUtf8());

    const bool desktop = layout == Layout::Desktop;
    app::setAppLayout(desktop ? app::AppLayout::Desktop : app::AppLayout::Phone);
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(desktop ? QSize(1280, 800) : QSize(390, 844));
    // One touch device for every tap, long press and swipe of this harness.
    touchScreen_ = QTest::createTouchDevice();
    engine_ = std::make_unique<engine::Engine>(window_.get());
    runner::registerPlugins(engine_.get());

    QString entryError;
    bool finished = false;
    QObject::connect(engine_.get(), &engine::Engine::entryFinished, [&](const QString& error) {
        // The entry reports an error text, empty when it started.
        entryError = error;
        finished = true;
    });
    velmora_app_main(engine_.get());
    // The start runs the event loop as the program's does: benchmarks time its frames.
    if (!runUntil([&] { return finished; }, 20000) || !entryError.isEmpty())
        throw std::runtime_error(("the App module did not start: " + entryError).toStdString());
    window_->show();
    if (!runUntil([this] { return window_->isExposed(); }, 5000))
        throw std::runtime_error("the window was never exposed");
    // Keyboard shortcuts act in the window that has the focus, as the user's would.
    window_->requestActivate();
    if (!runUntil([this] { return window_->isActive(); }, 5000))
        throw std::runtime_error("the window never became active");
    // home() dereferences what the Registry finds, so nothing may call it before this wait
    // succeeds.
    if (!runUntil([] { return state::Registry::instance().find<app::CommonHomePageController>() != nullptr; }, 5000))
        throw std::runtime_error("the home page never registered its controller");
    if (modelsChecked)
        putModelTesters();
    // False when no key dialog has opened within 10 s.
    keyDialogOpenedAtStart_ = runUntil(
        [this] {
            QObject* dialog = object(QStringLiteral("apiKeyDialog"));
            return dialog && dialog->property("opened").toBool();
        },
        10000);
    // Only after the key-dialog check, so the first start still sees the default service.
    useService(Service::Local);
}

void AppHarness::useService(Service service)
{
    // Local means the server's base URL; NeedingAKey means an empty value, that is, the variable
    // unset. When the variable already holds it, nothing reloads: two calls for Local reload once.
    const QByteArray address = service == Service::Local ? server_->baseUrl().toUtf8() : QByteArray();
    if (qgetenv("OPENAI_BASE_URL") == address)
        return;
    if (address.isEmpty())
        qunsetenv("OPENAI_BASE_URL");
    else
        qputenv("OPENAI_BASE_URL", address);
    // Blocks until the task from reloadService completes.
    QCoro::waitFor(home().reloadService());
    // Cleared so the default service would refuse any request.
    if (service == Service::NeedingAKey)
        home().apiKey.set(QString());
}

bool AppHarness::runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // A condition already true returns without running a loop.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    // Polled every 5 ms; the single shot quits the loop at the timeout, and the final check lets a
    // condition that became true at that moment still count.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}

QQmlEngine* AppHarness::qmlEngine() const
{
    return engine_->qmlEngine();
}

app::CommonHomePageController& AppHarness::home() const
{
    // Valid once the controller is registered, which the constructor waits for.
    return *state::Registry::instance().find<app::CommonHomePageController>();
}

app::MacOSHomePageState& AppHarness::homeState() const
{
    auto* page = object(QStringLiteral("macOSHomePage"));
    return *qvariant_cast<app::MacOSHomePageState*>(page->property("homeState"));
}

app::IOSHomePageState& AppHarness::phoneHomeState() const
{
    auto* page = object(QStringLiteral("iosHomePage"));
    if (!page)
        throw std::runtime_error("the phone home page is not there");
    return *qvariant_cast<app::IOSHomePageState*>(page->property("homeState"));
}

QObject* AppHarness::object(const QString& objectName) const
{
    // The first match in breadth-first order wins, so with repeated names the one nearest the
    // content item is returned; unlike item(), any QObject matches.
    for (QObject* candidate : descendants(window_->contentItem())) {
        if (candidate->objectName() == objectName)
            return candidate;
    }
    return nullptr;
}

QQuickItem* AppHarness::item(const QString& objectName) const
{
    for (QObject* candidate : descendants(window_->contentItem())) {
        auto* found = qobject_cast<QQuickItem*>(candidate);
        if (found && found->objectName() == objectName)
            return found;
    }
    return nullptr;
}

QList<QQuickItem*> AppHarness::visibleItems(const QString& objectName, QQuickItem* root) const
{
    QList<QQuickItem*> items;
    for (QObject* candidate : descendants(root ? root : window_->contentItem())) {
        auto* found = qobject_cast<QQuickItem*>(candidate);
        if (!found || found->objectName() != objectName)
            continue;
        bool shown = true;
        // The walk goes up past root to the scene's top: a visible button inside a hidden popup is
        // left out.
        for (QQuickItem* up = found; up && shown; up = up->parentItem())
            shown = effectivelyVisible(up);
        if (shown)
            items.append(found);
    }
    return items;
}

void AppHarness::nextFrame()
{
    // The spy exists before update() so the swap cannot be missed; after 2 s without a frame it
    // returns anyway.
    QSignalSpy frame(window_.get(), &QQuickWindow::frameSwapped);
    window_->update();
    frame.wait(2000);
}

bool AppHarness::stillOverFrames(QQuickItem* list, int timeoutMs)
{
    // place() packs contentHeight and contentY into one point; any change resets the count.
    // Heights 100, 120, 120, 120, 120 give counts 0, 1, 2, 3, so true after the fourth frame.
    constexpr int stillFrames = 3;
    const auto place = [list] {
        return QPointF(list->property("contentHeight").toReal(), list->property("contentY").toReal());
    };
    QElapsedTimer clock;
    clock.start();
    int still = 0;
    QPointF last = place();
    while (still < stillFrames) {
        // Checked only between frames, so the result can come up to one frame wait after the
        // timeout.
        if (clock.elapsed() > timeoutMs)
            return false;
        nextFrame();
        const QPointF now = place();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return true;
}

void AppHarness::click(QQuickItem* item, QPointF local, Qt::MouseButton button)
{
    // Items placed by a layout move when it next lays out: aim after that.
    nextFrame();
    // Only x is tested: any negative x aims at the item's middle, whatever y is.
    if (local.x() < 0)
        local = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window_.get(), button, Qt::NoModifier, item->mapToScene(local).toPoint());
}

void AppHarness::tap(QQuickItem* item, QPointF local)
{
    nextFrame();
    if (local.x() < 0)
        local = QPointF(item->width() / 2, item->height() / 2);
    const QPoint at = item->mapToScene(local).toPoint();
    // Touch point 0 pressed and released at the same scene point, with no move between.
    QTest::touchEvent(window_.get(), touchScreen_).press(0, at, window_.get());
    QTest::touchEvent(window_.get(), touchScreen_).release(0, at, window_.get());
    handlePostedEvents();
}

void AppHarness::longPress(QQuickItem* item)
{
    nextFrame();
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::touchEvent(window_.get(), touchScreen_).press(0, at, window_.get());
    QTest::qWait(1000);
    QTest::touchEvent(window_.get(), touchScreen_).release(0, at, window_.get());
    handlePostedEvents();
}

void AppHarness::swipe(QQuickItem* item, qreal dx)
{
    // Starts at 80 % of the width, unlike tap with no frame wait first. Twelve moves 16 ms apart
    // each add a twelfth of dx, truncated: dx = -120 moves by -10 each step; the release lands at
    // the full dx.
    QPoint at = item->mapToScene(QPointF(item->width() * 0.8, item->height() / 2)).toPoint();
    QTest::touchEvent(window_.get(), touchScreen_).press(0, at, window_.get());
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        QTest::qWait(16);
        QTest::touchEvent(window_.get(), touchScreen_)
            .move(0, at + QPoint(int(dx * step / steps), 0), window_.get());
    }
    QTest::touchEvent(window_.get(), touchScreen_).release(0, at + QPoint(int(dx), 0), window_.get());
    handlePostedEvents();
}

void AppHarness::typeText(const QString& text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, window_.get(), Qt::Key_unknown, QString(character), Qt::NoModifier);
}

void AppHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window_.get(), key, modifiers);
}

void AppHarness::reset(const QString& apiKey)
{
    auto* dialog = object(QStringLiteral("apiKeyDialog"));
    // Closed through the dialog's own close method, then waited for until it is no longer visible.
    if (dialog && dialog->property("opened").toBool())
        QMetaObject::invokeMethod(dialog, "close");
    if (!QTest::qWaitFor([dialog] { return !dialog || !dialog->property("visible").toBool(); }))
        throw std::runtime_error("the API-key dialog did not close");
    // pop() is repeated until it returns false, leaving no page pushed.
    while (state::Navigator::global().pop()) {
    }
    // Taps during the phone's page transition land beside their targets.
    QQuickItem* pages = item(QStringLiteral("myApp"));
    if (pages && !QTest::qWaitFor([pages] { return !pages->property("busy").toBool(); }))
        throw std::runtime_error("the phone's pages never settled");
    home().currentIndex.set(0);
    // Index 0 is current, so each removal takes the current conversation until none is left.
    while (home().conversationCount() > 0)
        home().removeCurrentConversation();
    useService(Service::Local);
    home().apiKey.set(apiKey);
    home().keyTextController.set(apiKey);
    home().stopRequest();
    home().isRequesting.set(false);
    setStreamReplies(false);
    setShowTokenUsage(false);
    setNameConversations(false);
    // Each test starts with the plain reply "ok" and an empty request log.
    server_->setReply(ScriptedReply::chatCompletion(QStringLiteral("ok")));
    server_->clearRequests();
    // Something of an earlier test may have taken the focus from the window (shortcuts need it).
    window_->requestActivate();
    if (!QTest::qWaitForWindowActive(window_.get()))
        throw std::runtime_error("the window could not take the focus back");
    // Views let go of the removed rows when they next lay out, before the next frame.
    nextFrame();
}

void AppHarness::setStreamReplies(bool on)
{
    setSwitch(app::preferences::streamRepliesKey, on);
}

void AppHarness::setShowTokenUsage(bool on)
{
    setSwitch(app::preferences::showTokenUsageKey, on);
}

void AppHarness::setNameConversations(bool on)
{
    setSwitch(app::preferences::nameConversationsKey, on);
}

void AppHarness::setSwitch(const char* name, bool on)
{
    const QString key = app::PreferencesStore::keyOf(name);
    app::PreferencesStore& store = app::PreferencesStore::instance();
    // The store is loaded before it is written; on stores the string "true", off removes the key.
    QCoro::waitFor(store.ensureLoaded());
    QCoro::waitFor(on ? store.setString(key, QStringLiteral("true")) : store.remove(key));
}

bool AppHarness::lastCellWholeInView(QQuickItem* list, const QString& lastText)
{
    auto* content = list->property("contentItem").value<QQuickItem*>();
    QQuickItem* last = nullptr;
    // Only direct children of the content item count; the visible cell with the largest y is taken
    // as the last one.
    for (QQuickItem* cell : content->childItems()) {
        if (cell->objectName() == QStringLiteral("conversationTextCell") && cell->isVisible() &&
            (!last || cell->y() > last->y()))
            last = cell;
    }
    if (!last || !last->property("content").toString().endsWith(lastText))
        return false;
    const QRectF cell = last->mapRectToItem(list, QRectF(0, 0, last->width(), last->height()));
    // Half a pixel is allowed at each edge: a top at -0.4 still counts as inside.
    return cell.top() >= -0.5 && cell.bottom() <= list->height() + 0.5;
}

bool AppHarness::cellWholeInView(QQuickItem* list, const QString& text)
{
    auto* content = list->property("contentItem").value<QQuickItem*>();
    // The first cell in child order that matches decides; later matching cells are not looked at.
    for (QQuickItem* cell : content->childItems()) {
        if (cell->objectName() != QStringLiteral("conversationTextCell") || !cell->isVisible() ||
            !cell->property("content").toString().contains(text))
            continue;
        const QRectF shown = cell->mapRectToItem(list, QRectF(0, 0, cell->width(), cell->height()));
        return shown.top() >= -0.5 && shown.bottom() <= list->height() + 0.5;
    }
    return false;
}

QStringList AppHarness::textsDrawnAsMarkup(QQuickItem* root) const
{
    // Values as Text.textFormat reports them.
    enum Format { PlainText = 0, RichText = 1, AutoText = 2, MarkdownText = 3, StyledText = 4 };
    QStringList drawn;
    for (QObject* candidate : descendants(root)) {
        auto* item = qobject_cast<QQuickItem*>(candidate);
        // The item counts as shown when visibleItems, asked for its name below root, returns it.
        if (!item || !item->inherits("QQuickText") || visibleItems(item->objectName(), root).indexOf(item) < 0)
            continue;
        const QString text = item->property("text").toString();
        const int format = item->property("textFormat").toInt();
        // AutoText counts only when Qt::mightBeRichText judges the text to be rich.
        if (format == RichText || format == MarkdownText || format == StyledText
            || (format == AutoText && Qt::mightBeRichText(text)))
            drawn.append(text);
    }
    return drawn;
}

qsizetype AppHarness::toastCount(const QString& text)
{
    // Counts exact matches among the texts the toast controller holds.
    return toast::ToastController::instance()->texts().count(text);
}

}  // namespace velmora::testing
