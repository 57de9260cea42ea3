#pragma once

#include "engine.h"

#include <QString>
#include <QStringList>

namespace velmora::engine {

struct LoadedAppModule {
    AppEntry entry = nullptr;  // null when loading failed
    QString path;
    QString error;
};

// Finds and loads the App module. It is loaded by absolute path (the dynamic loader would ignore
// the program's RUNPATH for a bare name) and is never unloaded: its types and resources stay
// registered for the life of the process.
class AppModuleLoader {
public:
    static constexpr const char* kModuleFileName = "libVelmoraApp.so";
    // Names another module by absolute path; for tests.
    static constexpr const char* kModuleVariable = "VELMORA_APP_MODULE";

    // Beside the program, then its library folder after install.
    static QStringList candidatePaths();

    // An empty path means VELMORA_APP_MODULE when set, else the first candidate that exists.
    static LoadedAppModule load(const QString& modulePath = {});
};

}  // namespace velmora::engine
