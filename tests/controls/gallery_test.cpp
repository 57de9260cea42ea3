#include "qml_window.h"
#include "controls_theme.h"
#include "toast_controller.h"
#include "velmora_config.h"

#include <posted_events.h>

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Draws every control together in both appearances; with VELMORA_SCREENSHOT_DIR set the
// pictures are saved there to be looked at.
TEST(Gallery, EveryControlDrawsInBothAppearances)
{
    const QString assets = QString::fromUtf8(velmora::config::sourceDir) + QStringLiteral("/app/assets/");
    const QByteArray icon = QUrl::fromLocalFile(assets + QStringLiteral("images/app_icon_64x64.png")).toString().toUtf8();
    const QByteArray bigIcon = QUrl::fromLocalFile(assets + QStringLiteral("images/app_icon_128x128.png")).toString().toUtf8();
    const QByteArray back = QUrl::fromLocalFile(assets + QStringLiteral("images/left_tab_back.png")).toString().toUtf8();
    const QByteArray loading = QUrl::fromLocalFile(assets + QStringLiteral("lottie/loading_2.json")).toString().toUtf8();

    QmlWindow scene(R"(
import QtQuick
import Qt.labs.lottieqt
import Velmora.Controls
import Velmora.Toast
Window {
    width: 1280; height: 800
    ToastOverlay {
        anchors.fill: parent
        SidebarWindowLayout {
            anchors.fill: parent
            model: ["Chat 1 ", "Chat 2  (\u200Bh\u200Bi\u200B)\u200B", "Chat 3 "]
            currentIndex: 1
            sidebarBottom: [
                PushButton { width: 240; height: 44; color: Theme.red; text: "Delete" },
                PushButton { width: 240; height: 44; color: Theme.systemGreen; text: "Create" },
                Item {
                    width: 240; height: tile.height + 32
                    ListTile { id: tile; x: 16; y: 16; width: 208; leadingSource: ")" + icon + R"("; title: "Velmora"; subtitle: "API key" }
                }
            ]
            Column {
                x: 24; y: 24; spacing: 16
                Image { source: ")" + back + R"("; width: 24; height: 24 }
                LottieAnimation { source: ")" + loading + R"("; loops: LottieAnimation.Infinite; autoPlay: true; scale: 100 / 120; transformOrigin: Item.TopLeft }
                BorderedTextField { width: 110; height: 40; placeholderText: "gpt-3.5-turbo" }
                BorderedTextField { width: 300; obscured: true; text: "sk-secret" }
                BorderedTextArea { width: 830; height: 90; placeholderText: "Send a message" }
                PushButton { width: 150; height: 44; text: "Send" }
            }
            AlertDialog {
                objectName: "dialog"
                iconSource: ")" + bigIcon + R"("
                title: "Velmora for ChatGPT"
                message: "This App is a client for ChatGPT. Generate your api key first."
                leftButtonText: "Generate"
                rightButtonText: "Confirm"
                BorderedTextField { width: parent.width; obscured: true; placeholderText: "Enter your key" }
            }
        }
    }
}
)");
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    auto* dialog = scene.object(QStringLiteral("dialog"));
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "open");
    velmora::toast::ToastStyle style;
    style.duration = 1500;
    velmora::toast::ToastController::instance()->show(QStringLiteral("Copied"), style);
    // Drawn once the dialog and the toast have come in.
    ASSERT_TRUE(EVENTUALLY(dialog->property("opened").toBool() && scene.item(QStringLiteral("toastBubble"))
                           && scene.item(QStringLiteral("toastBubble"))->opacity() == 1.0));

    const QString saveTo = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    auto* theme = velmora::controls::Theme::instance();
    for (const auto mode : {velmora::controls::Theme::Mode::Light, velmora::controls::Theme::Mode::Dark}) {
        theme->setMode(mode);
        ASSERT_TRUE(velmora::testing::handlePostedEvents());
        const QImage frame = scene.window()->grabWindow();
        ASSERT_FALSE(frame.isNull());
        // The dark sidebar differs from the light one.
        EXPECT_EQ(frame.pixelColor(120, 300).lightness() < 128, mode == velmora::controls::Theme::Mode::Dark);
        if (!saveTo.isEmpty())
            frame.save(QDir(saveTo).filePath(mode == velmora::controls::Theme::Mode::Dark ? "gallery-dark.png" : "gallery-light.png"));
    }
    theme->setMode(velmora::controls::Theme::Mode::System);
    EXPECT_TRUE(EVENTUALLY(velmora::toast::ToastController::instance()->texts().isEmpty()));
}

} // namespace
