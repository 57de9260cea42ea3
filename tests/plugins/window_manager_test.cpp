/*
 * Tests the window_manager plugin against the harness window, which is sized 640 by 480 before the
 * plugin is registered. One test drives the app's channel wrappers in start order (initialize,
 * wait until ready to show, make fixed, set size, show) and checks that the window ends up visible
 * with both limits pinned to its size. The others call the channel directly to fix and free the
 * size limits, set a size, and send a table of bad arguments that must each fail with bad-args and
 * leave the window as it was built.
 */
#include "plugin_harness.h"
#include "platform_channels.h"
#include "window_manager_plugin.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::WindowManagerPlugin;

namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    WindowManagerTest()
    {
        // 640 by 480 is the baseline the later checks compare against: the pinned limits in the
        // resizable test and the unchanged size after bad arguments.
        harness.window.resize(640, 480);
        harness.registerPlugin<WindowManagerPlugin>();
    }

    MethodResponse call(const char* method, const Value& arguments = {})
    {
        return harness.call(QStringLiteral("window_manager"), QString::fromLatin1(method), arguments);
    }

    PluginHarness harness;
    // Valid only because harness is declared first and so is built first.
    QQuickWindow& window = harness.window;
};

TEST_F(WindowManagerTest, theStartSequenceLeavesAFixedVisibleWindowOfTheAskedSize)
{
    namespace wm = app::channels::window_manager;
    // Each wrapper returns a task, and waitFor runs the event loop until that task ends, so the
    // steps happen strictly one after another.
    QCoro::waitFor(wm::ensureInitialized());
    QCoro::waitFor(wm::waitUntilReadyToShow());
    // Waiting until ready must not show the window by itself; only the explicit show does.
    EXPECT_FALSE(window.isVisible());

    QCoro::waitFor(wm::setResizable(false));
    QCoro::waitFor(wm::setSize(1280.0, 800.0));
    QCoro::waitFor(wm::show());

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(1280, 800));
    // setResizable(false) ran before setSize, yet both limits follow the new size, so a fixed
    // window's limits track a later resize.
    EXPECT_EQ(window.minimumSize(), QSize(1280, 800));
    EXPECT_EQ(window.maximumSize(), QSize(1280, 800));
}

TEST_F(WindowManagerTest, becomingResizableAgainGivesBackTheEarlierLimits)
{
    // A minimum of its own plus the window's default maximum are the limits that must come back
    // after the window has been fixed.
    window.setMinimumSize(QSize(200, 100));
    const QSize freeMaximum = window.maximumSize();

    ASSERT_TRUE(call("setResizable", ValueMap{{QStringLiteral("isResizable"), false}}).isSuccess());
    // Fixing the window pins both limits to its current 640 by 480 size.
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    EXPECT_EQ(window.maximumSize(), QSize(640, 480));

    ASSERT_TRUE(call("setResizable", ValueMap{{QStringLiteral("isResizable"), true}}).isSuccess());
    EXPECT_EQ(window.minimumSize(), QSize(200, 100));
    EXPECT_EQ(window.maximumSize(), freeMaximum);

    // A resizable window keeps its limits when its size is set.
    ASSERT_TRUE(call("setSize", ValueMap{{QStringLiteral("width"), 300}, {QStringLiteral("height"), 250.4}}).isSuccess());
    // The fractional 250.4 height comes back as 250.
    EXPECT_EQ(window.size(), QSize(300, 250));
    EXPECT_EQ(window.minimumSize(), QSize(200, 100));
}

TEST_F(WindowManagerTest, malformedArgumentsAreRefusedAndChangeNothing)
{
    // Covers a missing map, wrong types, a missing height, a negative width, a NaN width, a huge
    // width, and a text argument to waitUntilReadyToShow.
    const struct {
        const char* method;
        Value arguments;
    } cases[] = {
        {"setResizable", Value()},
        {"setResizable", ValueMap{{QStringLiteral("isResizable"), "no"}}},
        {"setSize", ValueMap{{QStringLiteral("width"), 1280.0}}},
        {"setSize", ValueMap{{QStringLiteral("width"), "1280"}, {QStringLiteral("height"), 800.0}}},
        {"setSize", ValueMap{{QStringLiteral("width"), -5.0}, {QStringLiteral("height"), 800.0}}},
        {"setSize", ValueMap{{QStringLiteral("width"), std::nan("")}, {QStringLiteral("height"), 800.0}}},
        {"setSize", ValueMap{{QStringLiteral("width"), 1e12}, {QStringLiteral("height"), 800.0}}},
        {"waitUntilReadyToShow", Value("options")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arguments.toDebugString().toStdString());
        const MethodResponse response = call(c.method, c.arguments);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(response.errorCode, QStringLiteral("bad-args"));
    }
    EXPECT_EQ(window.size(), QSize(640, 480));
    // A zero minimum shows that no case got as far as fixing the window, which would have pinned
    // it to 640 by 480.
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
    // A method the plugin does not have answers NotImplemented, not bad-args.
    EXPECT_EQ(call("maximize").kind, MethodResponse::Kind::NotImplemented);
}

}  // namespace
