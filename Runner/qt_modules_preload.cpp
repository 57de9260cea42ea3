/*
 * Creates the asynchronous preload component and reports its failure on the debug output, whether
 * it fails at once or later.
 */
#include "qt_modules_preload.h"

#include "diagnostics.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace velmora::runner {

QQmlComponent* preloadQtModules(QQmlEngine* engine)
{
    auto* component = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/velmora/runner/QtModulesPreload.qml")),
                                        QQmlComponent::Asynchronous, engine);
    // Captures the pointer so the same check runs now and on each status change; loading and ready
    // states print nothing.
    const auto reportError = [component] {
        if (component->isError())
            debugPrint(QStringLiteral("velmora: the Qt Quick modules could not be preloaded: ") + component->errorString());
    };
    // A missing file fails at once, before the signal could be connected.
    reportError();
    QObject::connect(component, &QQmlComponent::statusChanged, component, reportError);
    return component;
}

}  // namespace velmora::runner
