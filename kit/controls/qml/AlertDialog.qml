import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A modal alert: icon, title, message, what the caller puts `above` the buttons (the fields a
// dialog asks for), two large buttons side by side and whatever the caller puts below them. A
// click outside closes it; the buttons only report, the caller closes.
T.Popup {
    id: dialog

    property url iconSource
    property real iconSize: 64
    property string title
    property string message
    property string leftButtonText
    property string rightButtonText
    property alias above: aboveColumn.data
    default property alias below: belowColumn.data

    signal leftClicked()
    signal rightClicked()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 300
    implicitHeight: contentHeight + topPadding + bottomPadding
    padding: 20
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape

    DialogName {
        popup: dialog
        name: dialog.title
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }

    background: Rectangle {
        radius: 12
        color: Theme.dialogBackground
        border.color: Theme.separator
        border.width: 1
    }

    contentItem: Column {
        spacing: 12

        Image {
            objectName: "alertDialogIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.iconSource.toString() !== ""
            width: dialog.iconSize
            height: dialog.iconSize
            source: dialog.iconSource
            sourceSize: Qt.size(dialog.iconSize * 2, dialog.iconSize * 2)
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }

        Text {
            objectName: "alertDialogTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "alertDialogMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: dialog.message
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Column {
            id: aboveColumn
            objectName: "alertDialogAbove"
            visible: children.length > 0
            width: parent.width
            spacing: 8
        }

        Row {
            id: buttons
            width: parent.width
            spacing: 8

            PushButton {
                objectName: "alertDialogLeftButton"
                large: true
                width: (buttons.width - buttons.spacing) / 2
                text: dialog.leftButtonText
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.08)
                labelColor: Theme.text
                labelSize: 13
                onClicked: dialog.leftClicked()
            }
            PushButton {
                objectName: "alertDialogRightButton"
                large: true
                width: (buttons.width - buttons.spacing) / 2
                text: dialog.rightButtonText
                labelSize: 13
                onClicked: dialog.rightClicked()
            }
        }

        Column {
            id: belowColumn
            objectName: "alertDialogBelow"
            width: parent.width
            spacing: 8
        }
    }
}
