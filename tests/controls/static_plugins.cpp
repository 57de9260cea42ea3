/*
 * Checks that the two statically imported QML modules resolve even though no import path on disk
 * holds a qmldir for them. The imports in the inline component can therefore only be served by the
 * linked plug-ins.
 */
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>

// The modules are linked in statically, the way App takes them.
Q_IMPORT_QML_PLUGIN(Velmora_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_ToastPlugin)

namespace {

TEST(StaticModules, ImportFromTheLinkedPluginsWithNoModuleFolderOnDisk)
{
    QQmlEngine engine;
    // Paths into Qt resources are skipped; only real folders on disk must lack the modules' qmldir
    // files.
    for (const QString& path : engine.importPathList()) {
        if (path.startsWith(QLatin1String("qrc:")) || path.startsWith(QLatin1Char(':')))
            continue;
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("/Velmora/Controls/qmldir"))) << path.toStdString();
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("/Velmora/Toast/qmldir"))) << path.toStdString();
    }
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Velmora.Controls
import Velmora.Toast
Item {
    property bool dark: Theme.dark
    property var toasts: ToastController.texts
    PushButton {}
    ToastOverlay {}
}
)", QUrl(QStringLiteral("qrc:/tests/controls/Imports.qml")));
    // A null root means a type or singleton from the imports failed to resolve, and errorString
    // says which.
    std::unique_ptr<QObject> root(component.create());
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
}

} // namespace
