#pragma once

class QQmlEngine;
class QQmlComponent;

namespace velmora::runner {

// Starts importing the Qt Quick modules of the pages on the QML loader's thread, while the
// main thread goes on loading the App module: the pages then find them registered instead of
// waiting for them. A module that cannot be imported is said on the debug output. The
// component belongs to the engine.
QQmlComponent* preloadQtModules(QQmlEngine* engine);

}  // namespace velmora::runner
