// The App module's entry routine against the real store, window manager and QML roots. The
// second-program case starts this test program again as a child in the same folder.
#include <app_platform.h>
#include <app_shell.h>
#include <engine.h>
#include <global_store_collection.h>
#include <posted_events.h>
#include <window_manager_plugin.h>

#include <QCoroTask>
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// Declared with C linkage; the routine reports its outcome through the engine's entryFinished
// signal, not through a return value.
extern "C" void velmora_app_main(velmora::engine::Engine* engine);

using namespace velmora;
using velmora::app::AppShell;

namespace {

// Each parent test sets one of these and relaunches this executable filtered to the matching child
// test; every test reads them to decide whether to run or skip.
const char* childVariable = "VELMORA_ENTRY_TEST_CHILD";
const char* phoneVariable = "VELMORA_ENTRY_TEST_PHONE";

// Depth-first over the whole item tree, returning the first item with that object name or null;
// used to tell which QML root was loaded.
QQuickItem* findItem(QQuickItem* parent, const QString& objectName)
{
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

// window is declared before engine, so it exists when the engine is built with its address and
// outlives the engine on destruction.
struct Host {
    QQuickWindow window;
    std::unique_ptr<engine::Engine> engine = std::make_unique<engine::Engine>(&window);

    Host()
    {
        // The 400 × 300 start size lets later checks tell whether anything resized the window.
        window.resize(400, 300);
        plugins::WindowManagerPlugin::registerWith(engine->registrarForPlugin(QStringLiteral("WindowManagerPlugin")));
    }

    // The error the entry routine ended with ("" for success).
    QString runEntry()
    {
        // The spy is set before the call because the routine may finish before returning, in which
        // case the wait is skipped.
        QSignalSpy finished(engine.get(), &engine::Engine::entryFinished);
        velmora_app_main(engine.get());
        if (finished.isEmpty() && !finished.wait(10000))
            return QStringLiteral("entry routine never finished");
        return finished.first().first().toString();
    }
};

}  // namespace

// Only runs as the child of SecondProgramFailsWhileTheFirstGoesOn.
TEST(EntryRoutine, ChildOpensTheSameStore)
{
    if (!qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "runs as a child process only";
    Host host;
    // The parent holds the store in this working directory, so this entry must fail; the error is
    // printed for the parent to find in the merged output.
    const QString error = host.runEntry();
    std::printf("child entry error: %s\n", qPrintable(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(app::globalStoreCollection(), nullptr);
    EXPECT_EQ(findItem(host.window.contentItem(), QStringLiteral("desktopRoot")), nullptr);
}

// Only runs as the child of PhoneStartNeverCallsTheWindowManager.
TEST(EntryRoutine, ChildStartsAsAPhone)
{
    if (!qEnvironmentVariableIsSet(phoneVariable))
        GTEST_SKIP() << "runs as a child process only";
    Host host;
    int windowCalls = 0;
    // Counts every window_manager message and answers each with an empty reply so no caller waits;
    // a phone start must send none.
    host.engine->messenger()->setMessageHandler(QStringLiteral("window_manager"),
                                                [&](const QByteArray&, auto reply) {
                                                    ++windowCalls;
                                                    reply({});
                                                });
    ASSERT_EQ(host.runEntry(), QString());
    EXPECT_NE(findItem(host.window.contentItem(), QStringLiteral("phoneRoot")), nullptr);
    EXPECT_EQ(findItem(host.window.contentItem(), QStringLiteral("desktopRoot")), nullptr);
    // Queued work from the entry routine runs first, so any window-manager call it posts is
    // counted.
    ASSERT_TRUE(velmora::testing::handlePostedEvents());
    EXPECT_EQ(windowCalls, 0);
    EXPECT_FALSE(host.window.isVisible());
    EXPECT_EQ(host.window.size(), QSize(400, 300));
    EXPECT_EQ(AppShell::instance().navigator()->currentRoute(), QStringLiteral("/ios_home"));
}

TEST(EntryRoutine, PhoneStartNeverCallsTheWindowManager)
{
    if (qEnvironmentVariableIsSet(childVariable) || qEnvironmentVariableIsSet(phoneVariable))
        GTEST_SKIP();
    QTemporaryDir directory;
    QProcess child;
    // A fresh empty directory gives the child a store of its own.
    child.setWorkingDirectory(directory.path());
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(phoneVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QUICK_CONTROLS_MOBILE"), QStringLiteral("true"));
    child.setProcessEnvironment(environment);
    // Merged channels put the child's test report and printed lines in the one stream read below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EntryRoutine.ChildStartsAsAPhone")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A skipped child also exits with 0, so the OK line for that very test is required.
    EXPECT_TRUE(output.contains("[       OK ] EntryRoutine.ChildStartsAsAPhone")) << output.constData();
}

TEST(EntryRoutine, DesktopStartAndSecondProgramFailsWhileTheFirstGoesOn)
{
    if (qEnvironmentVariableIsSet(childVariable) || qEnvironmentVariableIsSet(phoneVariable))
        GTEST_SKIP();
    QTemporaryDir directory;
    // The store the entry routine opens then lies in this directory, where the child is started
    // too.
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    app::setAppLayout(app::AppLayout::Desktop);

    Host host;
    ASSERT_EQ(host.runEntry(), QString());
    ASSERT_NE(app::globalStoreCollection(), nullptr);
    EXPECT_NE(findItem(host.window.contentItem(), QStringLiteral("desktopRoot")), nullptr);
    EXPECT_EQ(host.window.title(), QStringLiteral("Velmora"));
    // The window manager's continuation: fixed 1280 × 800, shown.
    QTRY_VERIFY_WITH_TIMEOUT(host.window.isVisible(), 5000);
    EXPECT_EQ(host.window.size(), QSize(1280, 800));
    // Equal minimum and maximum sizes mean the window was fixed at that size.
    EXPECT_EQ(host.window.minimumSize(), host.window.maximumSize());

    QProcess child;
    child.setWorkingDirectory(directory.path());
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EntryRoutine.ChildOpensTheSameStore")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray childOutput = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << childOutput.constData();
    EXPECT_TRUE(childOutput.contains("child entry error: ")) << childOutput.constData();
    EXPECT_TRUE(childOutput.contains("Another process is using this store")) << childOutput.constData();

    // The first program still uses its store.
    auto box = QCoro::waitFor(app::globalStoreCollection()->box(QStringLiteral("history_list")));
    QCoro::waitFor(box.write(QStringLiteral("still-mine"), ValueList{}));
    EXPECT_TRUE(QCoro::waitFor(box.read(QStringLiteral("still-mine"))).isList());
}
