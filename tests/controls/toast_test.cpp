/*
 * Tests the toast overlay and the ToastController singleton against an inline scene in which the
 * overlay covers a white backdrop and a click-counting MouseArea. Each case calls show on the
 * controller, finds the drawn bubble by walking the item tree under toastStack, and checks its
 * look, placement, fade-in, lifetime or input pass-through. The fixture keeps a fatal model tester
 * on the controller's toasts model for the whole case. Its TearDown resets the style and waits
 * until every toast is gone, so no case starts with toasts left over from the one before.
 */
#include "qml_window.h"
#include "toast_controller.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using velmora::toast::ToastController;
using velmora::toast::ToastStyle;

namespace {

const QByteArray scene = R"(
import QtQuick
import Velmora.Toast
Window {
    width: 800; height: 600
    ToastOverlay {
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "white" }
        MouseArea {
            objectName: "appContent"
            property int clicks: 0
            anchors.fill: parent
            onClicked: clicks++
        }
    }
}
)";

// The standard look, leaving sooner so the cases that are not about timing stay quick.
ToastStyle shortLived()
{
    ToastStyle style;
    // 1500 ms against the default 2300, which shortens the wait in TearDown for the toast to
    // leave.
    style.duration = 1500;
    return style;
}

class ToastTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        auto* toasts = ToastController::instance();
        // A brace-initialised style restores the defaults for the following cases.
        toasts->setStyle({});
        EXPECT_TRUE(EVENTUALLY(toasts->texts().isEmpty()));
    }

    // Fatal mode makes any broken model rule stop the run at once instead of only logging it.
    QAbstractItemModelTester tester{ToastController::instance()->toasts(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};

    QQuickItem* bubbleWithText(const QmlWindow& scene, const QString& text)
    {
        auto* stack = scene.item(QStringLiteral("toastStack"));
        if (!stack)
            return nullptr;
        // A breadth-first walk from the stack, since the bubble sits at an unknown depth; a
        // missing stack or no matching bubble gives nullptr.
        QList<QQuickItem*> pending{stack};
        while (!pending.isEmpty()) {
            auto* item = pending.takeFirst();
            if (item->objectName() == QLatin1String("toastBubble") && item->property("text") == text)
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }
};

TEST_F(ToastTest, DefaultStyleIsWhiteFifteenOnBlackAt87PercentForTwoPointThreeSeconds)
{
    const ToastStyle style;
    EXPECT_EQ(style.textColor, QColor(Qt::white));
    EXPECT_EQ(style.fontSize, 15);
    EXPECT_EQ(style.fontWeight, QFont::Normal);
    EXPECT_EQ(style.textAlignment, Qt::AlignHCenter);
    EXPECT_EQ(style.textDirection, Qt::LeftToRight);
    EXPECT_EQ(style.position, Qt::AlignCenter);
    EXPECT_EQ(style.offset, 0);
    EXPECT_EQ(style.backgroundColor.rgb(), QColor(Qt::black).rgb());
    // The alpha is stored in whole steps, so 0.87 comes back only approximately, hence the
    // tolerance.
    EXPECT_NEAR(style.backgroundColor.alphaF(), 0.87, 0.005);
    EXPECT_EQ(style.radius, 10);
    EXPECT_EQ(style.horizontalPadding, 8);
    EXPECT_EQ(style.verticalPadding, 4);
    EXPECT_EQ(style.fadeInDuration, 250);
    EXPECT_EQ(style.duration, 2300);
}

TEST_F(ToastTest, ToastIsDrawnInTheWindowsMiddleWithTheDefaultLook)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();

    ToastController::instance()->show(QStringLiteral("Copied"), shortLived());
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(EVENTUALLY((bubble = bubbleWithText(window, QStringLiteral("Copied"))) != nullptr));
    // Opacity reaches 1.0 only after the fade-in, so the checks below see the settled look.
    ASSERT_TRUE(EVENTUALLY(bubble->opacity() == 1.0));

    EXPECT_EQ(bubble->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.87f));
    EXPECT_EQ(bubble->property("radius").toReal(), 10);
    auto* text = bubble->findChild<QQuickItem*>(QStringLiteral("toastText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
    const auto font = text->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_EQ(font.weight(), QFont::Normal);
    // The label sits inside the padding, 8 left and 4 top, so the bubble is 2 × 8 = 16 wider and 2
    // × 4 = 8 taller than the label.
    EXPECT_EQ(text->x(), 8);
    EXPECT_EQ(text->y(), 4);
    EXPECT_EQ(bubble->width(), text->width() + 16);
    EXPECT_EQ(bubble->height(), text->height() + 8);

    const QPointF centre = bubble->mapToScene({bubble->width() / 2, bubble->height() / 2});
    // The centre of the 800 × 600 window is (400, 300).
    EXPECT_NEAR(centre.x(), 400, 1);
    EXPECT_NEAR(centre.y(), 300, 1);

    // Above the content: the window shows the backdrop where the toast is.
    const QImage frame = window.window()->grabWindow();
    const QColor pixel = frame.pixelColor(QmlWindow::pointIn(bubble, {2, bubble->height() / 2}));
    EXPECT_LT(pixel.lightness(), 60);
}

// Where the style puts the stack of toasts in the 600-pixel-high window, and how it aligns the
// label: left and right as asked, anything else centred.
TEST_F(ToastTest, ToastSitsAndAlignsItsLabelAsTheStyleSays)
{
    struct Case {
        Qt::AlignmentFlag position;
        qreal offset;
        Qt::AlignmentFlag textAlignment;
        const char* expectedEdge; // "top", "centre" or "bottom"
        qreal expectedAt;
        int expectedLabelAlignment;
    };
    // Bottom with offset -30 puts the lower edge 30 above the 600-pixel bottom, at 570; vertical
    // centre with offset 10 moves the middle from 300 to 310; justify is not kept and comes out
    // centred.
    const Case cases[] = {
        {Qt::AlignTop, 20, Qt::AlignLeft, "top", 20, Qt::AlignLeft},
        {Qt::AlignBottom, -30, Qt::AlignRight, "bottom", 570, Qt::AlignRight},
        {Qt::AlignCenter, 0, Qt::AlignJustify, "centre", 300, Qt::AlignHCenter},
        {Qt::AlignVCenter, 10, Qt::AlignHCenter, "centre", 310, Qt::AlignHCenter},
    };
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* toasts = ToastController::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expectedEdge << " " << c.offset);
        ToastStyle style;
        // A 400 ms life lets each toast leave before the next case shows its own.
        style.duration = 400;
        style.position = c.position;
        style.offset = c.offset;
        style.textAlignment = c.textAlignment;
        toasts->setStyle(style);
        const QString text = QStringLiteral("at %1 %2").arg(QLatin1String(c.expectedEdge)).arg(c.offset);
        toasts->show(text);
        QQuickItem* bubble = nullptr;
        ASSERT_TRUE(EVENTUALLY((bubble = bubbleWithText(window, text)) != nullptr));
        ASSERT_TRUE(EVENTUALLY(bubble->opacity() == 1.0));

        const QPointF top = bubble->mapToScene({0, 0});
        // The measured point follows the edge the case names: the bubble's top, its bottom or its
        // middle.
        const qreal at = QByteArray(c.expectedEdge) == "top"      ? top.y()
                         : QByteArray(c.expectedEdge) == "bottom" ? top.y() + bubble->height()
                                                                  : top.y() + bubble->height() / 2;
        EXPECT_NEAR(at, c.expectedAt, 1);
        auto* label = bubble->findChild<QQuickItem*>(QStringLiteral("toastText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->property("horizontalAlignment").toInt(), c.expectedLabelAlignment);
        // Waiting for this toast to leave keeps the next case's bubble from stacking beside it and
        // shifting its position.
        ASSERT_TRUE(EVENTUALLY_WITHIN(!toasts->isShown(text), 4000));
    }
}

TEST_F(ToastTest, FadeInTakesTheStylesDuration)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    ToastStyle slow = shortLived();
    // A 60-second fade keeps opacity far below full after 100 ms, which shows the style's fade
    // duration is used.
    slow.fadeInDuration = 60000;
    ToastController::instance()->show(QStringLiteral("slow"), slow);

    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(EVENTUALLY((bubble = bubbleWithText(window, QStringLiteral("slow"))) != nullptr));
    QTest::qWait(100);
    EXPECT_LT(bubble->opacity(), 0.5);
}

TEST_F(ToastTest, SecondToastDoesNotDismissTheFirstAndEachLeavesOnItsOwnTime)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* toasts = ToastController::instance();

    QElapsedTimer sinceFirst;
    sinceFirst.start();
    toasts->show(QStringLiteral("first"));
    // Both toasts use the default 2300 ms life, so started 800 ms apart the first should leave at
    // about 2300 ms and the second at about 3100 ms.
    QTest::qWait(800);
    toasts->show(QStringLiteral("second"));

    // The texts list follows the order of the show calls.
    EXPECT_EQ(toasts->texts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QQuickItem* first = nullptr;
    QQuickItem* second = nullptr;
    ASSERT_TRUE(EVENTUALLY((first = bubbleWithText(window, QStringLiteral("first"))) != nullptr));
    ASSERT_TRUE(EVENTUALLY((second = bubbleWithText(window, QStringLiteral("second"))) != nullptr));
    ASSERT_TRUE(EVENTUALLY(first->opacity() == 1.0 && second->opacity() == 1.0));
    // Stacked, not on top of one another.
    EXPECT_GE(second->mapToScene({}).y(), first->mapToScene({0, first->height()}).y());

    ASSERT_TRUE(EVENTUALLY_WITHIN(!toasts->isShown(QStringLiteral("first")), 4000));
    EXPECT_GE(sinceFirst.elapsed(), 2300);
    EXPECT_TRUE(toasts->isShown(QStringLiteral("second")));
    ASSERT_TRUE(EVENTUALLY_WITHIN(!toasts->isShown(QStringLiteral("second")), 4000));
    // Measured from the first toast's start, the second must last its own 2300 ms after starting
    // 800 ms later.
    EXPECT_GE(sinceFirst.elapsed(), 2300 + 800);
}

TEST_F(ToastTest, ContentBelowTheOverlayAndItsToastsStillTakesClicks)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* content = window.item(QStringLiteral("appContent"));
    ASSERT_NE(content, nullptr);
    ToastController::instance()->show(QStringLiteral("in the way"), shortLived());
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(EVENTUALLY((bubble = bubbleWithText(window, QStringLiteral("in the way"))) != nullptr));

    // One click lands on bare content and one on the bubble itself; both must reach the MouseArea,
    // so neither the overlay nor a toast takes mouse input.
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlWindow::centreOf(bubble));
    EXPECT_EQ(content->property("clicks").toInt(), 2);
}

TEST_F(ToastTest, ToastShowsAboveAnOpenDialog)
{
    // A modal popup covers the whole window with white, and the toast must still be drawn over it.
    QmlWindow window(R"(
import QtQuick
import QtQuick.Controls.Basic
import Velmora.Toast
Window {
    width: 400; height: 300
    ToastOverlay {
        anchors.fill: parent
        Popup {
            objectName: "dialog"
            x: 0; y: 0; width: 400; height: 300
            modal: true; visible: true
            background: Rectangle { color: "white" }
        }
    }
}
)");
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    ToastController::instance()->show(QStringLiteral("over the dialog"), shortLived());
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(EVENTUALLY((bubble = bubbleWithText(window, QStringLiteral("over the dialog"))) != nullptr));
    ASSERT_TRUE(EVENTUALLY(bubble->opacity() == 1.0));
    const QImage frame = window.window()->grabWindow();
    // A dark pixel inside the bubble shows the toast is painted above the popup's white
    // background.
    EXPECT_LT(frame.pixelColor(QmlWindow::pointIn(bubble, {2, bubble->height() / 2})).lightness(), 60);
}

} // namespace
