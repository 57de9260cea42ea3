#pragma once

namespace velmora::app {

enum class AppLayout { Desktop, Phone };

// Desktop on Linux, macOS and Windows; phone on iOS and Android, and on Linux when
// QT_QUICK_CONTROLS_MOBILE is 1 or true (as Linux phone shells set it).
AppLayout detectAppLayout();

// The layout of this process: decided once, on first use, unless set before.
AppLayout appLayout();
// Fixes the layout; the entry routine and tests call it before any controller exists.
void setAppLayout(AppLayout layout);

inline bool isDesktopLayout()
{
    return appLayout() == AppLayout::Desktop;
}

}  // namespace velmora::app
