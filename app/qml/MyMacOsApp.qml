import QtQuick
import Velmora.App
import Velmora.Controls

// The desktop application: its home page, built directly rather than through the route table,
// in the light or dark theme as the AppTheme's mode says (the system's appearance).
Item {
    id: app
    objectName: "myMacOsApp"

    AppTheme {
        id: appTheme
    }

    Binding {
        target: Theme
        property: "mode"
        value: appTheme.mode
    }

    Loader {
        id: home
        objectName: "homePageLoader"
        anchors.fill: parent
        Component.onCompleted: home.setSource(AppShell.pageUrl("/macos_home"), { title: "Velmora" })
    }
}
