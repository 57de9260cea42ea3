/*
 * Reads one saved entry as text through a fresh QSettings on the plug-in's own preferences file.
 */
#include "preferences_file.h"

#include <QSettings>

namespace velmora::plugins {

QString savedPreference(const char* key)
{
    const QSettings settings(QString::fromLatin1(kPreferencesOrganisation), QString::fromLatin1(kPreferencesApplication));
    return settings.value(QLatin1String(key)).toString();
}

}  // namespace velmora::plugins
