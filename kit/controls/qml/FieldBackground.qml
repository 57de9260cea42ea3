import QtQuick
import Velmora.Controls

// The bordered look shared by the one-line and the multi-line field.
Rectangle {
    property bool focused: false

    implicitWidth: 160
    implicitHeight: 24
    radius: 7
    color: Theme.fieldBackground
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.accentText : Theme.fieldBorder
}
