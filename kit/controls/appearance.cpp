/*
 * Maps three sources of a light or dark choice onto Appearance: an override string, the lightness
 * of the palette's active window colour, and the portal's numeric colour scheme.
 */
#include "appearance.h"

#include <QPalette>

namespace velmora::controls {

std::optional<Appearance> appearanceFromOverride(QStringView value)
{
    // Surrounding whitespace is ignored, so " Dark " still forces dark.
    const auto trimmed = value.trimmed();
    if (trimmed.compare(u"light", Qt::CaseInsensitive) == 0)
        return Appearance::Light;
    if (trimmed.compare(u"dark", Qt::CaseInsensitive) == 0)
        return Appearance::Dark;
    return std::nullopt;
}

Appearance appearanceFromPalette(const QPalette& palette)
{
    // lightnessF runs from 0 to 1; a window of 0x1E1E1E sits near 0.12, so it reads as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::Dark
                                                                                : Appearance::Light;
}

std::optional<Appearance> appearanceFromPortalColorScheme(uint value)
{
    switch (value) {
    case 1:
        return Appearance::Dark;
    case 2:
        return Appearance::Light;
    default:
        return std::nullopt;
    }
}

} // namespace velmora::controls
