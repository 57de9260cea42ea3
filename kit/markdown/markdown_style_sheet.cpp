/*
 * Derives each text style from the body font, text colour and link colour given at construction,
 * plus the system fixed-width family picked there. textStyle starts from the body font and colour,
 * sizes the font through pixelSize, then changes weight, family, decoration or colour by tag; a
 * tag it does not know keeps plain body text. Muted and rule colours blend the text colour toward
 * the far end of the theme, so they work in light and dark themes.
 */
#include "markdown_style_sheet.h"

#include <QFontDatabase>

namespace velmora::markdown {

namespace {

QColor blend(QColor a, QColor b, double bWeight)
{
    // Mixes channel by channel, so a bWeight of 0.35 takes 35% of b. Alpha is not carried over, so
    // the result is opaque.
    const double aWeight = 1.0 - bWeight;
    return QColor::fromRgbF(float(a.redF() * aWeight + b.redF() * bWeight),
                            float(a.greenF() * aWeight + b.greenF() * bWeight),
                            float(a.blueF() * aWeight + b.blueF() * bWeight));
}

bool isHeading(const QString& tag)
{
    // Exactly two characters, h and then a digit 1 to 6, so pixelSize can index its six scales
    // with digitValue() - 1.
    return tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1] >= QLatin1Char('1') && tag[1] <= QLatin1Char('6');
}

}  // namespace

MarkdownStyleSheet::MarkdownStyleSheet(QFont bodyFont, QColor textColor, QColor linkColor)
    : bodyFont_(std::move(bodyFont)),
      textColor_(textColor),
      linkColor_(linkColor),
      codeFontFamily_(QFontDatabase::systemFont(QFontDatabase::FixedFont).family())
{
}

int MarkdownStyleSheet::bodyPixelSize() const
{
    // A pixel size set on the font wins. Otherwise 12 pt gives 16 px, and a font with neither size
    // gives 14.
    if (bodyFont_.pixelSize() > 0)
        return bodyFont_.pixelSize();
    // Point sizes at 96 dpi, the logical resolution Qt Quick lays out in.
    return bodyFont_.pointSizeF() > 0 ? qRound(bodyFont_.pointSizeF() * 4.0 / 3.0) : 14;
}

int MarkdownStyleSheet::codePixelSize() const
{
    // Never below 1 px; for example, a body of 16 gives qRound(14.4) = 14.
    return qMax(1, qRound(bodyPixelSize() * 0.9));
}

int MarkdownStyleSheet::pixelSize(const QString& tag) const
{
    static constexpr double headingScale[] = {1.75, 1.5, 1.25, 1.1, 1.0, 0.9};
    if (isHeading(tag))
        return qRound(bodyPixelSize() * headingScale[tag[1].digitValue() - 1]);
    if (tag == QLatin1String("code"))
        return codePixelSize();
    return bodyPixelSize();
}

QColor MarkdownStyleSheet::mutedTextColor() const
{
    // Light text means a dark background, so the blend goes toward black; white text at 0.35 gives
    // 0.65 grey.
    const bool dark = textColor_.lightnessF() > 0.5;
    return blend(textColor_, dark ? QColor(Qt::black) : QColor(Qt::white), 0.35);
}

QColor MarkdownStyleSheet::ruleColor() const
{
    const bool dark = textColor_.lightnessF() > 0.5;
    return blend(textColor_, dark ? QColor(Qt::black) : QColor(Qt::white), 0.75);
}

MarkdownTextStyle MarkdownStyleSheet::textStyle(const QString& tag) const
{
    MarkdownTextStyle style{bodyFont_, textColor_};
    style.font.setPixelSize(pixelSize(tag));
    if (isHeading(tag)) {
        style.font.setWeight(QFont::DemiBold);
        if (tag == QLatin1String("h6"))
            style.color = mutedTextColor();
    } else if (tag == QLatin1String("code") || tag == QLatin1String("pre")) {
        style.font.setFamilies({codeFontFamily()});
        style.font.setStyleHint(QFont::Monospace);
        style.color = codeTextColor();
    } else if (tag == QLatin1String("em")) {
        style.font.setItalic(true);
    } else if (tag == QLatin1String("strong") || tag == QLatin1String("th")) {
        style.font.setWeight(QFont::DemiBold);
    } else if (tag == QLatin1String("del")) {
        style.font.setStrikeOut(true);
    } else if (tag == QLatin1String("a")) {
        style.font.setUnderline(true);
        style.color = linkColor_;
    } else if (tag == QLatin1String("blockquote")) {
        style.color = mutedTextColor();
    }
    return style;
}

}  // namespace velmora::markdown
