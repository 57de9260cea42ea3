#include "contrast.h"
#include "controls_theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace velmora::controls;

namespace {

TEST(Contrast, RatiosAsWcagComputesThem)
{
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
    // The grey that just misses 4.5 on white, and the one that just makes it.
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

constexpr double text = 4.5;
constexpr double outline = 3.0;

// A colour drawn on another: text on its background, or a control's outline beside it.
struct Pair {
    const char* name;
    std::function<QColor(const Theme&)> front;
    std::function<QColor(const Theme&)> back;
    double minimum;
};

void PrintTo(const Pair& pair, std::ostream* out)
{
    *out << pair.name;
}

class ThemeContrast : public ::testing::TestWithParam<Pair> {
protected:
    void TearDown() override { Theme::instance()->setMode(Theme::Mode::System); }
};

TEST_P(ThemeContrast, MeetsTheMinimumInBothAppearances)
{
    const Pair& pair = GetParam();
    Theme& theme = *Theme::instance();
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        theme.setMode(mode);
        const QColor front = pair.front(theme);
        const QColor back = pair.back(theme);
        EXPECT_GE(contrastRatio(front, back), pair.minimum)
            << (mode == Theme::Mode::Dark ? "dark: " : "light: ") << front.name().toStdString() << " on "
            << back.name().toStdString();
    }
}

QColor white(const Theme&) { return Theme::white(); }
QColor black(const Theme&) { return Qt::black; }

INSTANTIATE_TEST_SUITE_P(
    EveryPairTheScreensDraw, ThemeContrast,
    ::testing::Values(
        Pair{"TextOnContent", &Theme::text, &Theme::background, text},
        Pair{"TextOnSidebar", &Theme::text, &Theme::sidebar, text},
        Pair{"TextOnSelectedRow", &Theme::text, &Theme::selection, text},
        Pair{"TextOnInputPanel", &Theme::text, &Theme::inputPanel, text},
        Pair{"TextOnDialog", &Theme::text, &Theme::dialogBackground, text},
        Pair{"TextInField", &Theme::text, &Theme::fieldBackground, text},
        Pair{"TextOnGroupedPage", &Theme::text, &Theme::groupedBackground, text},
        Pair{"TextOnGroupedCell", &Theme::text, &Theme::groupedCell, text},
        Pair{"SecondaryOnContent", &Theme::secondaryText, &Theme::background, text},
        Pair{"SecondaryOnSidebar", &Theme::secondaryText, &Theme::sidebar, text},
        Pair{"SecondaryOnDialog", &Theme::secondaryText, &Theme::dialogBackground, text},
        Pair{"SecondaryOnInputPanel", &Theme::secondaryText, &Theme::inputPanel, text},
        Pair{"SecondaryOnGroupedPage", &Theme::secondaryText, &Theme::groupedBackground, text},
        Pair{"SecondaryOnGroupedCell", &Theme::secondaryText, &Theme::groupedCell, text},
        Pair{"PlaceholderInField", &Theme::placeholderText, &Theme::fieldBackground, text},
        Pair{"PlaceholderInGroupedCell", &Theme::placeholderText, &Theme::groupedCell, text},
        Pair{"AccentOnContent", &Theme::accentText, &Theme::background, text},
        Pair{"AccentOnDialog", &Theme::accentText, &Theme::dialogBackground, text},
        Pair{"AccentOnGroupedPage", &Theme::accentText, &Theme::groupedBackground, text},
        Pair{"AccentOnGroupedCell", &Theme::accentText, &Theme::groupedCell, text},
        Pair{"LabelOnBlueButton", white, [](const Theme&) { return Theme::blue(); }, text},
        Pair{"LabelOnRedButton", white, [](const Theme&) { return Theme::red(); }, text},
        Pair{"ReplyOnItsBubble", black, [](const Theme&) { return Theme::lightBackgroundGrey(); }, text},
        Pair{"FieldOutlineInField", &Theme::fieldBorder, &Theme::fieldBackground, outline},
        Pair{"FieldOutlineOnContent", &Theme::fieldBorder, &Theme::background, outline},
        Pair{"FieldOutlineOnSidebar", &Theme::fieldBorder, &Theme::sidebar, outline},
        Pair{"FieldOutlineOnInputPanel", &Theme::fieldBorder, &Theme::inputPanel, outline},
        Pair{"FieldOutlineOnDialog", &Theme::fieldBorder, &Theme::dialogBackground, outline},
        Pair{"FieldOutlineOnGroupedCell", &Theme::fieldBorder, &Theme::groupedCell, outline},
        Pair{"FocusRingAndSwitchInField", &Theme::accentText, &Theme::fieldBackground, outline}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
