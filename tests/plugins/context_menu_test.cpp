/*
 * Drives the context menu plug-in through its method channel on a real window. A showContextMenu
 * request opens a menu of labelled items. Its answer arrives later: when an item is clicked, when
 * the menu is dismissed, or when another request replaces it. Each test sends a request without
 * waiting, polls the plug-in's openMenu until a menu is open, acts with the mouse or keyboard, and
 * then polls for the answer. Malformed items are answered with bad-args, and no menu opens.
 */
#include "context_menu_plugin.h"
#include "plugin_harness.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::ContextMenuPlugin;

namespace {

// Two items with integer ids and text labels; Delete, at index 1, has id 9.
const ValueList kItems{ValueMap{{QStringLiteral("id"), 7}, {QStringLiteral("label"), "Copy"}},
                       ValueMap{{QStringLiteral("id"), 9}, {QStringLiteral("label"), "Delete"}}};

class ContextMenuTest : public ::testing::Test {
protected:
    ContextMenuTest()
    {
        harness.window.resize(400, 300);
        // Stands in for the App's root item, which the engine tears down first.
        auto* appRoot = new QQuickItem;
        appRoot->setSize(QSizeF(400, 300));
        appRoot->setParentItem(harness.window.contentItem());
        harness.window.show();
        harness.registerPlugin<ContextMenuPlugin>();
        // The plug-in is looked up among the messenger's children; each test asserts or uses that
        // it was found.
        plugin = harness.engine.messenger()->findChild<ContextMenuPlugin*>();
    }

    // Asks for a menu without waiting; the answer lands in the returned slot.
    std::shared_ptr<std::optional<MethodResponse>> showMenu(const Value& arguments)
    {
        // Shared so the callback can write the answer after showMenu has returned, while the test
        // keeps reading the same slot.
        auto answer = std::make_shared<std::optional<MethodResponse>>();
        channel.invokeMethod(QStringLiteral("showContextMenu"), arguments, [answer](MethodResponse response) { *answer = response; });
        return answer;
    }

    QObject* waitForOpenMenu(QObject* notThisOne = nullptr)
    {
        // Waits for a menu that is open and is not notThisOne, so the replace test sees the second
        // menu rather than the first.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QObject* menu = plugin->openMenu();
            return menu && menu != notThisOne && menu->property("opened").toBool();
        }));
        return plugin->openMenu();
    }

    static QQuickItem* itemAt(QObject* menu, int index)
    {
        QQuickItem* item = nullptr;
        // Called through the meta-object because the menu is only known as a QObject. The item
        // stays null if the call fails.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    }

    PluginHarness harness;
    engine::MethodChannel channel{QStringLiteral("context_menu"), harness.engine.messenger()};
    ContextMenuPlugin* plugin = nullptr;
};

TEST_F(ContextMenuTest, clickingAnItemAnswersItsId)
{
    ASSERT_NE(plugin, nullptr);
    // x is given as a real and y as an integer, and both are accepted.
    auto answer = showMenu(ValueMap{{QStringLiteral("items"), kItems}, {QStringLiteral("x"), 20.0}, {QStringLiteral("y"), 30}});
    QObject* menu = waitForOpenMenu();
    ASSERT_NE(menu, nullptr);
    QQuickItem* remove = itemAt(menu, 1);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->property("text").toString(), QStringLiteral("Delete"));

    // Clicks at the centre of the item, mapped into scene coordinates.
    QTest::mouseClick(&harness.window, Qt::LeftButton, {}, remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }));
    ASSERT_TRUE((*answer)->isSuccess());
    // The answer is the id of the clicked item, not its index.
    EXPECT_EQ((*answer)->result, Value(9));
}

TEST_F(ContextMenuTest, aDismissedOrReplacedMenuAnswersNull)
{
    auto first = showMenu(ValueMap{{QStringLiteral("items"), kItems}});
    QObject* firstMenu = waitForOpenMenu();
    // Opening a second menu replaces the first, whose answer is success with a null result.
    auto second = showMenu(ValueMap{{QStringLiteral("items"), kItems}});
    waitForOpenMenu(firstMenu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->has_value(); }));
    EXPECT_TRUE((*first)->isSuccess());
    EXPECT_TRUE((*first)->result.isNull());

    // Escape dismisses the second menu, which is then answered the same way.
    QTest::keyClick(&harness.window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->has_value(); }));
    EXPECT_TRUE((*second)->isSuccess());
    EXPECT_TRUE((*second)->result.isNull());
}

TEST_F(ContextMenuTest, malformedItemsAreRefused)
{
    // Each case fails a different check: no items key, an empty list, an id given as text, and an
    // item with no label.
    const Value cases[] = {
        ValueMap{},
        ValueMap{{QStringLiteral("items"), ValueList{}}},
        ValueMap{{QStringLiteral("items"), ValueList{ValueMap{{QStringLiteral("id"), "7"}, {QStringLiteral("label"), "Copy"}}}}},
        ValueMap{{QStringLiteral("items"), ValueList{ValueMap{{QStringLiteral("id"), 7}}}}},
    };
    for (const Value& arguments : cases) {
        SCOPED_TRACE(arguments.toDebugString().toStdString());
        auto answer = showMenu(arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }));
        EXPECT_EQ((*answer)->errorCode, QStringLiteral("bad-args"));
    }
    // None of the refused requests left a menu open.
    EXPECT_EQ(plugin->openMenu(), nullptr);
}

}  // namespace
