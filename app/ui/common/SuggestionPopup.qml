import QtQuick
import QtQuick.Controls.Basic
import Velmora.Controls

// Texts offered beside a field while it has the focus; a click picks one. It never takes the
// focus from the field, and the field decides when it shows.
Popup {
    id: popup
    objectName: "suggestionPopup"

    property var choices: []

    signal picked(string text)

    padding: 4
    focus: false
    closePolicy: Popup.NoAutoClose
    height: Math.min(list.contentHeight, 8 * 28) + 2 * padding

    background: Rectangle {
        radius: 7
        color: Theme.dialogBackground
        border.color: Theme.fieldBorder
    }

    contentItem: ListView {
        id: list
        clip: true
        model: popup.choices
        boundsBehavior: Flickable.StopAtBounds

        delegate: Rectangle {
            id: row
            objectName: "suggestion"

            required property string modelData

            width: ListView.view.width
            height: 28
            radius: 5
            color: hover.hovered ? Theme.selection : "transparent"

            Text {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: Text.AlignVCenter
                text: row.modelData
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            HoverHandler {
                id: hover
            }
            TapHandler {
                onTapped: popup.picked(row.modelData)
            }
        }
    }
}
