import QtQuick
import Velmora.Controls

// A text editor's edit menu, made when it is first asked for: a menu is the costliest part of a
// field to make, and most fields never show theirs.
Loader {
    id: loader

    required property Item editor
    property bool allowCopy: true

    active: false
    sourceComponent: TextEditMenu {
        editor: loader.editor
        allowCopy: loader.allowCopy
    }

    function popup() {
        active = true
        item.popup()
    }
}
