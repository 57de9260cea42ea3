#include "qml_window.h"
#include "velmora_config.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadingAnimation, AssetLoadsAndLoopsUnderTheLottiePlayer)
{
    const QUrl asset = QUrl::fromLocalFile(QString::fromUtf8(velmora::config::sourceDir)
                                           + QStringLiteral("/app/assets/lottie/loading_2.json"));
    QmlWindow scene(R"(
import QtQuick
import Qt.labs.lottieqt
Window {
    width: 120; height: 48
    color: "white"
    LottieAnimation {
        objectName: "animation"
        source: ")" + asset.toString().toUtf8() + R"("
        loops: LottieAnimation.Infinite
        autoPlay: true
    }
}
)");
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    auto* animation = scene.item(QStringLiteral("animation"));
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(EVENTUALLY(animation->property("status").toInt() == 2 /* Ready */));
    EXPECT_EQ(animation->property("startFrame").toInt(), 0);
    EXPECT_GT(animation->property("endFrame").toInt(), 0);
    EXPECT_EQ(animation->width(), 120);
    EXPECT_EQ(animation->height(), 48);

    // Frames advance: the picture changes over time and is never blank.
    const auto inked = [](const QImage& frame) {
        int dark = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                dark += frame.pixelColor(x, y).lightness() < 250;
        return dark;
    };
    QImage first;
    ASSERT_TRUE(EVENTUALLY(inked(first = scene.window()->grabWindow()) > 0));
    EXPECT_TRUE(EVENTUALLY_WITHIN(scene.window()->grabWindow() != first, 2000));
    EXPECT_GT(inked(scene.window()->grabWindow()), 0);
}

} // namespace
