/*
 * Checks the Engine that runs an App module inside a window. run() loads a module by path, calls
 * its entry routine, and later emits entryFinished with an empty string on success or with the
 * failure text. Each EngineTest builds a window and an Engine over it, and runModule calls run()
 * and then waits for that signal. Plugin registrars are looked up on the engine by key and share
 * its messenger and window, so a channel set up on a registrar's messenger before run() answers
 * the module's calls. The AppModuleLoader tests check the load errors and the two places a module
 * is looked for.
 */
#include "app_module_loader.h"
#include "engine.h"
#include "method_channel.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace velmora;
using namespace velmora::engine;

namespace {

class EngineTest : public ::testing::Test {
protected:
    // Declared before the engine, so the window is built first and destroyed last; the engine is
    // given its address.
    QQuickWindow window;
    Engine engine{&window};

    // Runs the module and waits for the entry routine's end; checks that the end is never
    // reported inside run() itself.
    std::optional<QString> runModule(const QString& path)
    {
        // The spy is attached before run(), so an end reported synchronously inside run() is
        // counted and caught by the next check.
        QSignalSpy finished(&engine, &Engine::entryFinished);
        engine.run(path);
        EXPECT_EQ(finished.count(), 0) << "the end was reported inside run()";
        // A module that never reports within five seconds gives nullopt, which compares unequal to
        // every expected string.
        if (!finished.wait(5000))
            return std::nullopt;
        // First argument of the first emission: an empty string for success, the reason otherwise.
        return finished.first().first().toString();
    }
};

TEST_F(EngineTest, theModuleReachesAPluginThroughAChannel)
{
    // Stands in for the chat-service plug-in.
    PluginRegistrar* registrar = engine.registrarForPlugin(QStringLiteral("CorvanePlugin"));
    // Counts calls to the handler, so the test can check that the module asked exactly once.
    int calls = 0;
    // The handler goes onto the registrar's messenger; calls must reach 1 after this temporary
    // channel is gone, so the test expects the handler to stay registered.
    MethodChannel(QStringLiteral("corvane"), registrar->messenger())
        .setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
            ++calls;
            EXPECT_EQ(call.method, QStringLiteral("getPlatformVersion"));
            result.success(QStringLiteral("Linux test"));
        });

    // Constructing the fixture's Engine is enough for Engine::instance() to return it.
    EXPECT_EQ(Engine::instance(), &engine);
    // An empty string, not nullopt, means the entry routine reported success within the timeout.
    EXPECT_EQ(runModule(QStringLiteral(TEST_APP_MODULE)), QString());
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineTest, aFailingEntryRoutineReportsItsReason)
{
    // The failing module reports only after a zero-length timer, so its reason reaches
    // entryFinished after run() has returned, as runModule requires.
    EXPECT_EQ(runModule(QStringLiteral(FAILING_APP_MODULE)),
              QStringLiteral("The history store is in use by another process"));
}

TEST_F(EngineTest, registrarsAreOnePerKey)
{
    // Keys are compared by value: asking for "A" again returns the same pointer, and "B" returns
    // another.
    PluginRegistrar* first = engine.registrarForPlugin(QStringLiteral("A"));
    EXPECT_EQ(engine.registrarForPlugin(QStringLiteral("A")), first);
    EXPECT_NE(engine.registrarForPlugin(QStringLiteral("B")), first);
    EXPECT_EQ(first->key(), QStringLiteral("A"));
    // A registrar hands out the engine's own messenger, so plugin channels and the module's
    // channels meet on it.
    EXPECT_EQ(first->messenger(), engine.messenger());
    EXPECT_EQ(first->window(), &window);
}

// A plain test rather than the fixture, so the Engine can be destroyed in an inner scope while the
// window lives on.
TEST(EngineTeardown, leavesTheItemsTheWindowMadeItself)
{
    QQuickWindow window;
    QQuickItem* windowOwned = nullptr;
    {
        Engine engine(&window);
        // Parented to the window's content item directly, not made through the engine's QML
        // engine.
        windowOwned = new QQuickItem(window.contentItem());
        QQmlComponent component(engine.qmlEngine());
        component.setData("import QtQuick\nItem {}", QUrl());
        // Made by the engine's QML engine and then attached to the same content item as the
        // window's own item.
        auto* appItem = qobject_cast<QQuickItem*>(component.create());
        ASSERT_NE(appItem, nullptr);
        appItem->setParentItem(window.contentItem());
    }
    // Only the item of the engine's own QML went with it.
    EXPECT_EQ(window.contentItem()->childItems(), QList<QQuickItem*>{windowOwned});
}

// One row of the failure table: a trace label, the path to load, and a fragment the error text
// must contain.
struct LoadFailure {
    const char* name;
    QString path;
    const char* reason;
};

TEST(AppModuleLoader, modulesThatCannotRunAreReportedClearly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file with the module's usual name that holds plain text, so the loader finds a file it
    // cannot load as a library.
    const QString notALibrary = dir.filePath(QStringLiteral("libVelmoraApp.so"));
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared library");
    file.close();

    const LoadFailure cases[] = {
        {"missing file", dir.filePath(QStringLiteral("absent.so")), "Cannot load the App module"},
        {"not a library", notALibrary, "Cannot load the App module"},
        {"relative path", QStringLiteral("libVelmoraApp.so"), "is not absolute"},
        {"no entry routine", QStringLiteral(LIBRARY_WITHOUT_ENTRY), "has no entry routine velmora_app_main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures come back as a null entry with error text, not as an exception.
        const LoadedAppModule module = AppModuleLoader::load(c.path);
        EXPECT_EQ(module.entry, nullptr);
        EXPECT_TRUE(module.error.contains(QLatin1String(c.reason))) << module.error.toStdString();

        QQuickWindow window;
        Engine engine(&window);
        QSignalSpy finished(&engine, &Engine::entryFinished);
        // The same path given to Engine::run must end with entryFinished carrying exactly the
        // loader's error text.
        engine.run(c.path);
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(finished.first().first().toString(), module.error);
    }
}

TEST(AppModuleLoader, looksBesideTheProgramThenInItsLibraryFolder)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = AppModuleLoader::candidatePaths();
    // The program's own folder comes first, then ../lib beside it; cleanPath folds the "..", so a
    // program in /opt/x/bin gives /opt/x/lib/libVelmoraApp.so.
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], programDir + QStringLiteral("/libVelmoraApp.so"));
    EXPECT_EQ(candidates[1], QDir::cleanPath(programDir + QStringLiteral("/../lib/libVelmoraApp.so")));
}

}  // namespace
