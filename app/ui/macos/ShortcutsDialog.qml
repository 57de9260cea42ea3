import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The desktop's keyboard shortcuts, one row each: the keys and what they do.
Popup {
    id: dialog
    objectName: "shortcutsDialog"

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 420
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    DialogName {
        popup: dialog
        name: ScreenTexts.shortcutsTitle
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    background: Rectangle {
        radius: 12
        color: Theme.dialogBackground
        border.color: Theme.separator
        border.width: 1
    }

    contentItem: Column {
        spacing: 10

        Text {
            width: dialog.availableWidth
            text: ScreenTexts.shortcutsTitle
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 15
            font.bold: true
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
        }

        Repeater {
            model: KeyboardShortcuts.list

            Row {
                required property var modelData
                spacing: 16

                Text {
                    objectName: "shortcutKeys"
                    width: 170
                    text: modelData.keys
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 13
                    font.family: "monospace"
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignRight
                }
                Text {
                    objectName: "shortcutAction"
                    width: dialog.availableWidth - 170 - 16
                    text: modelData.action
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 13
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
