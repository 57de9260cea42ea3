#include "qml_window.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class SidebarWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
        layout = window.item(QStringLiteral("layout"));
        ASSERT_NE(layout, nullptr);
    }

    QList<QQuickItem*> labels() const
    {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{window.item(QStringLiteral("sidebarList"))};
        while (!pending.isEmpty()) {
            auto* item = pending.takeFirst();
            if (item->objectName() == QLatin1String("sidebarItemLabel") && item->isVisible())
                found.append(item);
            pending.append(item->childItems());
        }
        std::sort(found.begin(), found.end(), [](auto* a, auto* b) {
            return a->mapToScene({}).y() < b->mapToScene({}).y();
        });
        return found;
    }

    // Zero-width spaces after every character, the way conversation labels are built.
    static QString breakable(const QString& text)
    {
        QString result;
        for (const QChar c : text) {
            result += c;
            result += QChar(0x200B);
        }
        return result;
    }

    QmlWindow window{R"(
import QtQuick
import Velmora.Controls
Window {
    width: 1280; height: 800
    SidebarWindowLayout {
        objectName: "layout"
        anchors.fill: parent
        sidebarWidth: 240
        model: ["Chat 1 ", "Chat 2 )" + breakable(QStringLiteral("(a long first message that cannot fit)")).toUtf8() + R"(", "Chat 3 "]
        textRole: ""
        currentIndex: 1
        onItemClicked: index => currentIndex = index
        sidebarBottom: [
            PushButton { objectName: "hidden"; visible: false; width: 240; height: 44 },
            PushButton { objectName: "create"; width: 240; height: 44 }
        ]
        Rectangle { objectName: "page"; anchors.fill: parent }
    }
}
)"};
    QQuickItem* layout = nullptr;
};

TEST_F(SidebarWindowLayoutTest, SidebarKeepsItsWidthAndContentFillsTheRest)
{
    auto* sidebar = window.item(QStringLiteral("sidebar"));
    auto* page = window.item(QStringLiteral("page"));
    ASSERT_TRUE(sidebar && page);
    EXPECT_EQ(sidebar->width(), 240);
    EXPECT_EQ(sidebar->height(), 800);
    EXPECT_EQ(page->mapToScene({}).x(), 240);
    EXPECT_EQ(page->width(), 1040);
    EXPECT_EQ(page->height(), 800);

    // Dragging the sidebar's edge changes nothing.
    QTest::mousePress(window.window(), Qt::LeftButton, {}, QPoint(239, 400));
    QTest::mouseMove(window.window(), QPoint(300, 400));
    QTest::mouseMove(window.window(), QPoint(400, 400));
    QTest::mouseRelease(window.window(), Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_EQ(sidebar->width(), 240);
    EXPECT_EQ(page->mapToScene({}).x(), 240);
}

TEST_F(SidebarWindowLayoutTest, BottomRegionStacksVisibleItemsAtTheSidebarsFoot)
{
    auto* create = window.item(QStringLiteral("create"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->mapToScene({}).y() + create->height(), 800);
    EXPECT_EQ(window.item(QStringLiteral("sidebarBottom"))->height(), 44);
}

TEST_F(SidebarWindowLayoutTest, ItemsShowOneClippedLineAndClickingSelects)
{
    auto shown = labels();
    ASSERT_EQ(shown.size(), 3);
    for (auto* label : shown) {
        EXPECT_EQ(label->property("lineCount").toInt(), 1);
        EXPECT_LE(label->mapToScene({label->width(), 0}).x(), 240);
    }
    EXPECT_TRUE(shown[1]->property("truncated").toBool());
    EXPECT_TRUE(shown[1]->parentItem()->parentItem()->property("highlighted").toBool());

    QSignalSpy clicked(layout, SIGNAL(itemClicked(int)));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlWindow::centreOf(shown[2]));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 2);
    EXPECT_EQ(layout->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(shown[2]->parentItem()->parentItem()->property("highlighted").toBool());
    EXPECT_FALSE(shown[1]->parentItem()->parentItem()->property("highlighted").toBool());
}

TEST(SidebarWindowLayoutScrollBar, HiddenAtRestShownWhenHoveredAndDraggingItScrollsTheList)
{
    QmlWindow window(R"(
import QtQuick
import Velmora.Controls
Window {
    width: 800; height: 400
    SidebarWindowLayout { anchors.fill: parent; model: 200 }
}
)");
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* list = window.item(QStringLiteral("sidebarList"));
    auto* handle = window.item(QStringLiteral("scrollHandle"));
    ASSERT_TRUE(list && handle);
    EXPECT_EQ(handle->opacity(), 0);
    EXPECT_LE(handle->mapToScene({handle->width(), 0}).x(), 240);
    EXPECT_LT(handle->height(), 100);

    const QPoint grab = QmlWindow::centreOf(handle);
    QTest::mouseMove(window.window(), grab);
    EXPECT_TRUE(EVENTUALLY(handle->opacity() > 0));
    QTest::mousePress(window.window(), Qt::LeftButton, {}, grab);
    for (int dy = 20; dy <= 200; dy += 20)
        QTest::mouseMove(window.window(), grab + QPoint(0, dy));
    QTest::mouseRelease(window.window(), Qt::LeftButton, {}, grab + QPoint(0, 200));
    EXPECT_GT(list->property("contentY").toReal(), 1000);

    // Once the pointer leaves, the handle fades out again.
    QTest::mouseMove(window.window(), QPoint(600, 200));
    EXPECT_TRUE(EVENTUALLY(handle->opacity() == 0));
}

} // namespace
