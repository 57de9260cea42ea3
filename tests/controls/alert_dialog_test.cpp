#include "qml_window.h"

#include <posted_events.h>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class AlertDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
        dialog = window.object(QStringLiteral("dialog"));
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(EVENTUALLY(dialog->property("opened").toBool()));
    }

    bool isOpen() const { return dialog->property("visible").toBool(); }

    QmlWindow window{R"(
import QtQuick
import Velmora.Controls
Window {
    width: 800; height: 600
    AlertDialog {
        objectName: "dialog"
        title: "Velmora for ChatGPT"
        message: "First step you should generate your api key"
        leftButtonText: "Generate"
        rightButtonText: "Confirm"
        onRightClicked: close()
        BorderedTextField { objectName: "keyField"; width: parent.width; obscured: true }
    }
}
)"};
    QObject* dialog = nullptr;
};

TEST_F(AlertDialogTest, ClickOutsideCloses)
{
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(EVENTUALLY(!isOpen()));
}

TEST_F(AlertDialogTest, ClicksInsideKeepItOpenAndButtonsOnlyReport)
{
    auto* left = window.item(QStringLiteral("alertDialogLeftButton"));
    auto* right = window.item(QStringLiteral("alertDialogRightButton"));
    auto* message = window.item(QStringLiteral("alertDialogMessage"));
    auto* field = window.item(QStringLiteral("keyField"));
    ASSERT_TRUE(left && right && message && field);

    // Side by side, equal, with the field below them.
    EXPECT_EQ(left->mapToScene({}).y(), right->mapToScene({}).y());
    EXPECT_LT(left->mapToScene({}).x() + left->width(), right->mapToScene({}).x());
    EXPECT_EQ(left->width(), right->width());
    EXPECT_GT(field->mapToScene({}).y(), left->mapToScene({0, left->height()}).y());

    QSignalSpy leftClicked(dialog, SIGNAL(leftClicked()));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlWindow::centreOf(message));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlWindow::centreOf(left));
    ASSERT_TRUE(EVENTUALLY(!leftClicked.isEmpty()));
    // Whatever the click queued has run.
    ASSERT_TRUE(velmora::testing::handlePostedEvents());
    EXPECT_EQ(leftClicked.size(), 1);
    EXPECT_TRUE(isOpen());

    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlWindow::centreOf(right));
    EXPECT_TRUE(EVENTUALLY(!isOpen()));
}

} // namespace
