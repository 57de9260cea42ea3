import QtQuick
import Velmora.Controls

// The mark of the control the keyboard is on: an outline just outside its parent, in the accent.
Rectangle {
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    color: "transparent"
    border.width: 2
    border.color: Theme.accentText
}
