import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A one-line bordered field. `obscured` shows a bullet per character while `text` keeps the
// real characters.
T.TextField {
    id: field

    property bool obscured: false
    property real radius: 7

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 6
    rightPadding: 6
    font.pixelSize: 13
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.text
    placeholderTextColor: Theme.placeholderText
    selectionColor: Theme.blue
    selectedTextColor: Theme.white
    selectByMouse: true
    persistentSelection: true
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    passwordCharacter: "\u2022"
    passwordMaskDelay: 0
    // The hint names the field unless the caller gives a name.
    Accessible.name: placeholderText

    background: FieldBackground {
        radius: field.radius
        focused: field.activeFocus
    }

    FieldPlaceholder {
        id: placeholder
        field: field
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
