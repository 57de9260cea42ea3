import QtQuick
import QtQuick.Controls.Basic
import Velmora.Controls

// A one-line bordered field. `obscured` shows a bullet per character while `text` keeps the
// real characters.
TextField {
    id: field

    property bool obscured: false
    property real radius: 7

    padding: 6
    leftPadding: 6
    rightPadding: 6
    font.pixelSize: 13
    color: Theme.text
    placeholderTextColor: Theme.placeholderText
    selectionColor: Theme.blue
    selectedTextColor: Theme.white
    selectByMouse: true
    persistentSelection: true
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    passwordCharacter: "\u2022"
    passwordMaskDelay: 0

    background: FieldBackground {
        radius: field.radius
        focused: field.activeFocus
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: editMenu.popup()
    }

    TextEditMenuOnDemand {
        id: editMenu
        editor: field
        allowCopy: !field.obscured
    }
}
