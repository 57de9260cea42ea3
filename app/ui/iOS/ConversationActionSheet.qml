import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The phone's action sheet for a long-pressed row: the actions on one card at the bottom of the
// screen and Cancel on its own below them.
T.Popup {
    id: sheet
    objectName: "conversationActionSheet"

    // {action, label} for each action.
    property var actions: []
    property int row: -1
    signal chosen(int row, int action)

    function openFor(rowToOffer) {
        row = rowToOffer
        open()
    }

    parent: T.Overlay.overlay
    x: 8
    y: parent ? parent.height - height - 8 : 0
    width: parent ? parent.width - 16 : 0
    implicitHeight: contentHeight + topPadding + bottomPadding
    padding: 0
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic }
    }

    background: Item {}

    contentItem: Column {
        spacing: 8

        Rectangle {
            width: parent.width
            height: actionColumn.height
            radius: 14
            color: Theme.dialogBackground
            clip: true

            Column {
                id: actionColumn
                width: parent.width

                Repeater {
                    model: sheet.actions

                    IOSDialogAction {
                        required property var modelData
                        required property int index
                        objectName: "sheetAction" + modelData.action
                        width: actionColumn.width
                        height: 56
                        font.pixelSize: 20
                        text: modelData.label
                        onClicked: {
                            sheet.close()
                            sheet.chosen(sheet.row, modelData.action)
                        }

                        Rectangle {
                            visible: index > 0
                            width: parent.width
                            height: 1
                            color: Theme.separator
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 56
            radius: 14
            color: Theme.dialogBackground

            IOSDialogAction {
                objectName: "sheetCancel"
                anchors.fill: parent
                font.pixelSize: 20
                bold: true
                text: ScreenTexts.text("cancel")
                onClicked: sheet.close()
            }
        }
    }
}
