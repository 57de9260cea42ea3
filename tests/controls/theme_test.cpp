/*
 * Tests the helpers that turn an override text, a palette or a portal colour-scheme number into
 * light or dark, and the Theme singleton built on them. The Theme cases share Theme::instance(),
 * so each one sets the mode it needs first. The palette case restores the application palette
 * after changing it so later cases see the original.
 */
#include "appearance.h"
#include "qml_window.h"
#include "controls_theme.h"

#include <QPalette>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velmora::controls;

namespace {

TEST(Appearance, OverrideNamesLightOrDarkOnly)
{
    // Case and surrounding whitespace are ignored; an empty, unknown or merely similar word gives
    // no override.
    const std::pair<const char16_t*, std::optional<Appearance>> cases[] = {
        {u"dark", Appearance::Dark}, {u"DARK", Appearance::Dark}, {u" light\n", Appearance::Light},
        {u"", std::nullopt},         {u"system", std::nullopt},   {u"darker", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(appearanceFromOverride(QStringView(value)), expected) << QString::fromUtf16(value).toStdString();
}

TEST(Appearance, PaletteDecidesByTheWindowColoursLightness)
{
    // Only clearly light and clearly dark window colours are checked, so the exact lightness
    // cut-off is left open.
    const std::pair<QRgb, Appearance> cases[] = {
        {0xFFEFEFEF, Appearance::Light}, {0xFFFFFFFF, Appearance::Light},
        {0xFF2D2D2D, Appearance::Dark},  {0xFF000000, Appearance::Dark},
    };
    for (const auto& [window, expected] : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor::fromRgba(window));
        EXPECT_EQ(appearanceFromPalette(palette), expected) << std::hex << window;
    }
}

TEST(Appearance, PortalColourSchemePrefersDarkOrLightOrNothing)
{
    // Only 1 and 2 name an appearance; 0 and an out-of-range value such as 7 give none.
    EXPECT_EQ(appearanceFromPortalColorScheme(0), std::nullopt);
    EXPECT_EQ(appearanceFromPortalColorScheme(1), Appearance::Dark);
    EXPECT_EQ(appearanceFromPortalColorScheme(2), Appearance::Light);
    EXPECT_EQ(appearanceFromPortalColorScheme(7), std::nullopt);
}

TEST(Theme, ModeSwitchesTheColoursAndTheViewsThatReadThem)
{
    QmlWindow scene(R"(
import QtQuick
import Velmora.Controls
Window {
    width: 100; height: 100
    Rectangle { objectName: "panel"; anchors.fill: parent; color: Theme.inputPanel }
}
)");
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    auto* theme = Theme::instance();
    auto* panel = scene.item(QStringLiteral("panel"));
    ASSERT_NE(panel, nullptr);

    theme->setMode(Theme::Mode::Dark);
    EXPECT_TRUE(theme->dark());
    // The panel binds to Theme.inputPanel, so its colour shows that QML bindings re-evaluate on a
    // mode change, not just the C++ getter.
    EXPECT_EQ(panel->property("color").value<QColor>().rgba(), 0xFF2C2C2E);
    EXPECT_EQ(theme->text(), QColor(Qt::white));

    theme->setMode(Theme::Mode::Light);
    EXPECT_FALSE(theme->dark());
    EXPECT_EQ(panel->property("color").value<QColor>().rgba(), 0xFFF2F2F7);
    EXPECT_EQ(theme->text(), QColor(Qt::black));

    theme->setMode(Theme::Mode::System);
    // In System mode the result depends on the machine, so only agreement with systemAppearance is
    // checked.
    EXPECT_EQ(theme->dark(), theme->systemAppearance() == Appearance::Dark);
    EXPECT_EQ(Theme::systemGreen().rgba(), 0xFF34C759);
}

TEST(Theme, SystemModeFollowsAPaletteChange)
{
    // With VELMORA_APPEARANCE set the appearance is forced, and a palette change could not move
    // it.
    if (qEnvironmentVariableIsSet("VELMORA_APPEARANCE"))
        GTEST_SKIP() << "the appearance is forced";
    auto* theme = Theme::instance();
    theme->setMode(Theme::Mode::System);
    const QPalette original = QGuiApplication::palette();
    // If the system appearance differs from what the palette alone gives, another source decides,
    // and changing the palette would prove nothing.
    const bool portalSpeaks = theme->systemAppearance() != appearanceFromPalette(original);
    if (portalSpeaks)
        GTEST_SKIP() << "the desktop portal decides here";

    // Qt tells about palette changes only while the application's event loop runs.
    QSignalSpy darkChanged(theme, &Theme::darkChanged);
    bool darkAfterDarkPalette = false;
    bool darkAfterLightPalette = true;
    // The palette changes run in a zero-delay timer so they happen inside the loop started by
    // exec; the timer then exits that loop so the checks below can run.
    QTimer::singleShot(0, [&] {
        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        darkAfterDarkPalette = theme->dark();
        QPalette light = original;
        light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
        QGuiApplication::setPalette(light);
        darkAfterLightPalette = theme->dark();
        QCoreApplication::exit();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(darkAfterDarkPalette);
    EXPECT_FALSE(darkAfterLightPalette);
    // One change to dark and one back to light give exactly two emissions.
    EXPECT_EQ(darkChanged.size(), 2);
    QGuiApplication::setPalette(original);
}

} // namespace
