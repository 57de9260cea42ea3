#pragma once

// The preferences file, as QSettings names it. The preferences plug-in owns it; another native
// part reads an entry through savedPreference() rather than opening the file by name itself.

#include <QString>

namespace velmora::plugins {

inline constexpr const char* kPreferencesOrganisation = "Velmora";
inline constexpr const char* kPreferencesApplication = "Velmora";

// The entry's text as last saved, empty when there is none. Any thread may ask: QSettings in one
// process share their data, so a save through the plug-in is seen by the next read.
QString savedPreference(const char* key);

}  // namespace velmora::plugins
