import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// Tells the user that the stored conversations could not be opened: why, which file, and what
// to do. While this holds, nothing new can be kept, so nothing new is taken.
Popup {
    id: dialog
    objectName: "historyUnavailableDialog"

    property string reason

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 40 : 420)
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    background: Rectangle {
        radius: 12
        color: Theme.dialogBackground
        border.color: Theme.separator
        border.width: 1
    }

    contentItem: Column {
        spacing: 12

        Text {
            objectName: "historyUnavailableTitle"
            width: dialog.availableWidth
            text: ScreenTexts.historyUnavailableTitle
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "historyUnavailableMessage"
            width: dialog.availableWidth
            text: ScreenTexts.historyUnavailableMessage(dialog.reason)
            font.pixelSize: 13
            color: Theme.text
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        PushButton {
            objectName: "historyUnavailableConfirm"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 32
            text: ScreenTexts.confirm.length > 0 ? ScreenTexts.confirm : "OK"
            labelSize: 13
            onClicked: dialog.close()
        }
    }
}
