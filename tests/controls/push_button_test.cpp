#include "qml_window.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct ButtonCase {
    const char* name;
    QByteArray colour; // a Theme colour's name
    QRgb expected;
    int width;
    int height;
};

class PushButtonTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(PushButtonTest, DrawsTheGivenSizeColourRadiusAndLabel)
{
    const auto& param = GetParam();
    QmlWindow scene(R"(
import QtQuick
import Velmora.Controls
Window {
    width: 400; height: 200
    color: "#808080"
    PushButton {
        objectName: "button"
        x: 20; y: 30
        width: )" + QByteArray::number(param.width) + "; height: " + QByteArray::number(param.height) + R"(
        color: Theme.)" + param.colour + R"(
        radius: 8
        labelColor: "white"
        labelSize: 15
        text: "Go"
    }
}
)");
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    auto* button = scene.item(QStringLiteral("button"));
    auto* background = scene.item(QStringLiteral("pushButtonBackground"));
    auto* label = scene.item(QStringLiteral("pushButtonLabel"));
    ASSERT_TRUE(button && background && label);

    EXPECT_EQ(button->width(), param.width);
    EXPECT_EQ(button->height(), param.height);
    EXPECT_EQ(background->width(), param.width);
    EXPECT_EQ(background->height(), param.height);
    EXPECT_EQ(background->property("radius").toReal(), 8);
    EXPECT_EQ(background->property("color").value<QColor>().rgba(), param.expected);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 15);

    const QImage frame = scene.window()->grabWindow();
    // Filled in the given colour away from the label, and the corner cut by the radius.
    EXPECT_EQ(frame.pixelColor(20 + 10, 30 + param.height / 2).rgba(), param.expected);
    EXPECT_EQ(frame.pixelColor(20, 30).rgba(), QColor("#808080").rgba());

    QSignalSpy clicked(button, SIGNAL(clicked()));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QmlWindow::centreOf(button));
    EXPECT_EQ(clicked.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(SidebarAndSendButtons, PushButtonTest,
    ::testing::Values(ButtonCase{"RedDelete", "red", 0xFFD70015, 240, 44},
                      ButtonCase{"GreenCreate", "systemGreen", 0xFF34C759, 240, 44},
                      ButtonCase{"BlueSend", "blue", 0xFF0066CC, 150, 44}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
