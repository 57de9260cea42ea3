#pragma once

namespace velmora::controls {

// Text fields whose echo mode hides what is typed (a key, a password) show an assistive
// technology only what they show on screen: the mask. Qt Quick's own accessibility hands such a
// field's real text to anything on the accessibility bus, both when asked for it and in every
// change notice. Call once, before the first window is shown; calling again does nothing.
void protectSecretTextAccessibility();

}  // namespace velmora::controls
