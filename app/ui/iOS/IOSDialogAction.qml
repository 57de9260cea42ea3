import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// One action of a phone alert: blue text across its share of the action row.
T.AbstractButton {
    id: action

    property bool bold: false

    height: parent ? parent.height : 44
    font.pixelSize: 17

    contentItem: Text {
        text: action.text
        textFormat: Text.PlainText
        font.pixelSize: action.font.pixelSize
        font.weight: action.bold ? Font.DemiBold : Font.Normal
        color: Theme.accentText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: action.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent"
    }
}
