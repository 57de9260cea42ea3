#pragma once

#include <QStringView>
#include <optional>

class QPalette;

namespace velmora::controls {

enum class Appearance { Light, Dark };

// "light" or "dark" (any case) forces that appearance; anything else leaves it to the system.
std::optional<Appearance> appearanceFromOverride(QStringView value);

// Qt 6.4 has no colour-scheme hint, so a dark window colour is the best sign of a dark desktop.
Appearance appearanceFromPalette(const QPalette& palette);

// The desktop portal's org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers
// light, 0 (no preference) and unknown values say nothing.
std::optional<Appearance> appearanceFromPortalColorScheme(uint value);

} // namespace velmora::controls
