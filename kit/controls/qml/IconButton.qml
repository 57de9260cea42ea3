import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A button drawn by its children (an icon, a glyph). It shows no label: `text` is what a screen
// reader says it does.
T.AbstractButton {
    id: control

    // Behind the children while the pointer is over the button or the keyboard is on it.
    property color hoverColor: "transparent"

    hoverEnabled: true
    padding: 0

    background: Rectangle {
        radius: 6
        color: control.hovered || control.visualFocus ? control.hoverColor : "transparent"

        FocusRing {
            visible: control.visualFocus
            radius: 9
        }
    }
}
