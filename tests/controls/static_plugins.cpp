#include <QtQml/QQmlExtensionPlugin>

// The modules are linked in statically, the way App takes them.
Q_IMPORT_QML_PLUGIN(Velmora_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_ToastPlugin)
