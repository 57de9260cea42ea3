/*
 * Stores a new theme mode and emits modeChanged only when it differs.
 */
#include "theme.h"

namespace velmora::app {

void AppTheme::setMode(Mode mode)
{
    // An unchanged mode returns early, so no signal reaches bindings.
    if (mode_ == mode)
        return;
    mode_ = mode;
    emit modeChanged();
}

}  // namespace velmora::app
