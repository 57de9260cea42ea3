import QtQuick
import Velmora.App
import Velmora.Controls

// The phone's settings page, pushed from the home page's navigation bar.
Item {
    id: page
    objectName: "iosSettingsPage"

    property string title: "Velmora"

    Rectangle {
        anchors.fill: parent
        color: Theme.groupedBackground
    }

    IOSAppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: 44
        title: settingsPage.texts.settingsTitle
    }

    SettingsPage {
        id: settingsPage
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: settingsPage.settings.load()
}
