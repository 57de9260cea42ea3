import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The settings over the desktop window; Escape or a click outside closes them.
Popup {
    id: dialog
    objectName: "settingsDialog"

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: Math.min(parent ? parent.height - 80 : 600, title.y + title.height + 4 + settingsPage.contentHeight)
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    background: Rectangle {
        radius: 12
        color: Theme.dialogBackground
    }

    DialogName {
        popup: dialog
        name: settingsPage.texts.settingsTitle
    }

    onOpened: settingsPage.settings.load()

    Item {
        anchors.fill: parent

        Text {
            id: title
            objectName: "settingsTitle"
            x: 20
            y: 18
            text: settingsPage.texts.settingsTitle
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        IconButton {
            objectName: "settingsCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: title.verticalCenter
            width: 28
            height: 28
            text: ScreenTexts.closeButton
            hoverColor: Theme.selection
            onClicked: dialog.close()

            Text {
                anchors.centerIn: parent
                text: "\u2715"
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.secondaryText
            }
        }
        SettingsPage {
            id: settingsPage
            anchors.top: title.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
