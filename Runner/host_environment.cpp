/*
 * Prepares the process before any window exists: whether Qt can find a display, and moving into
 * the application data folder. Both return an empty text on success and a message otherwise.
 */
#include "host_environment.h"

#include "velmora_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstring>

namespace velmora::runner {

QString missingDisplayReason(int argc, char** argv)
{
    // Counting starts at 1 because argv[0] is the program itself; an explicit platform option
    // leaves the choice to Qt.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return {};
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    return QStringLiteral("no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set "
                          "(set QT_QPA_PLATFORM=offscreen to run without one)");
}

QString enterAppDataDirectory()
{
    const QString directory = config::appDataDirectory();
    // The folder holds the history: only its owner may look inside. Folders it sits in are the
    // desktop's own and keep their modes.
    const QFileInfo folder(directory);
    // An existing folder keeps its mode. Only a new one is made owner-only, after any missing
    // parents are made with default modes.
    const bool created = folder.isDir()
                         || (QDir().mkpath(folder.absolutePath())
                             && QDir().mkdir(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (!created)
        return QStringLiteral("cannot create the data folder %1").arg(directory);
    if (!QDir::setCurrent(directory))
        return QStringLiteral("cannot enter the data folder %1").arg(directory);
    return {};
}

}  // namespace velmora::runner
