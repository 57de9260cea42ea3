/*
 * Draws the gear icon and the round app image side by side on a grey window, grabs one frame and
 * checks single pixels. A point a shape should cover must differ from the grey; a point it should
 * leave open must equal it exactly.
 */
#include "app_harness.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// The settings gear and the phone's round app icon, drawn on a grey window: where each shape
// has its colour, where it must leave the window showing.
TEST(PaintedIcons, GearHasTeethAndAHoleAndTheIconIsRound)
{
    QQmlComponent component(AppHarness::instance().qmlEngine());
    component.setData(R"(
import QtQuick
import Velmora.App
Window {
    width: 200; height: 100
    visible: true
    color: "#808080"
    GearIcon { x: 0; y: 0; width: 100; height: 100; color: "#ff0000" }
    CircleImage { x: 100; y: 0; width: 100; height: 100; source: "qrc:/Velmora/App/assets/images/app_icon_128x128.png" }
})", QUrl(u"qrc:/painted_icons_test.qml"_s));
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickWindow));
    const QImage frame = quickWindow->grabWindow();
    const QColor grey(0x80, 0x80, 0x80);

    struct Probe {
        const char* where;
        QPoint point;
        bool painted;
    };
    // Gear points are offsets from its centre at (50,50): the ring at radius 25 and a tooth at 45.
    // The point (67,9) is about 44.4 from the centre, at tooth radius but between teeth. The point
    // (103,3) is inside the image's square but about 66 from its centre (150,50), outside its
    // radius of 50.
    const Probe probes[] = {
        {"gear ring", {50, 50 - 25}, true},
        {"gear tooth", {50, 50 - 45}, true},
        {"gear hole", {50, 50}, false},
        {"between two teeth", {50 + 17, 50 - 41}, false},
        {"icon centre", {150, 50}, true},
        {"icon corner", {103, 3}, false},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.where);
        const QColor seen = frame.pixelColor(probe.point);
        if (probe.painted)
            EXPECT_NE(seen, grey);
        else
            EXPECT_EQ(seen, grey);
    }
    // The ring must show the exact red the gear was given, not just some colour other than grey.
    EXPECT_EQ(frame.pixelColor(50, 50 - 25), QColor(0xff, 0, 0));
}

}  // namespace
}  // namespace velmora::testing
