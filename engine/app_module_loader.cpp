/*
 * Locates the App module and loads it. An explicit path wins, then the environment variable, then
 * the first candidate that exists. The result carries the entry routine, the path tried and an
 * error text, with entry null on every failure.
 */
#include "app_module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace velmora::engine {

QStringList AppModuleLoader::candidatePaths()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(kModuleFileName);
    // cleanPath folds the "..": a program in /opt/x/bin gives /opt/x/lib/libVelmoraApp.so.
    return {QDir(programDir).filePath(name), QDir::cleanPath(programDir + QStringLiteral("/../lib/") + name)};
}

LoadedAppModule AppModuleLoader::load(const QString& modulePath)
{
    LoadedAppModule loaded;
    QString path = modulePath;
    // A path from the environment is used as given, without the existence check the candidates
    // get; a missing file shows up as a load error.
    if (path.isEmpty())
        path = qEnvironmentVariable(kModuleVariable);
    if (path.isEmpty()) {
        const QStringList candidates = candidatePaths();
        for (const QString& candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            loaded.error = QStringLiteral("The App module was not found; looked for %1")
                               .arg(candidates.join(QStringLiteral(" and ")));
            return loaded;
        }
    }
    // The path is recorded before any further check, so every later error result still names the
    // path tried.
    loaded.path = path;
    if (QDir::isRelativePath(path)) {
        loaded.error = QStringLiteral("The App module path %1 is not absolute").arg(path);
        return loaded;
    }

    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    // With PreventUnloadHint set, the module stays loaded after this QLibrary object is destroyed,
    // which keeps the returned entry pointer valid.
    if (!library.load()) {
        loaded.error = QStringLiteral("Cannot load the App module: %1").arg(library.errorString());
        return loaded;
    }
    loaded.entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
    // A missing symbol leaves entry null; path stays set and error names both the module and the
    // symbol.
    if (!loaded.entry)
        loaded.error = QStringLiteral("The App module %1 has no entry routine %2")
                           .arg(path, QString::fromLatin1(kAppEntrySymbol));
    return loaded;
}

}  // namespace velmora::engine
