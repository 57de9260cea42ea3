import QtQuick
import Velmora.Controls

// A text editor's edit menu, made when it is first asked for: a menu is the costliest part of a
// field to make, and most fields never show theirs. It loads by file, so a field does not compile
// the menu (and the Qt Quick Controls behind it) until then.
Loader {
    id: loader

    required property Item editor
    property bool allowCopy: true

    active: false

    Binding {
        target: loader.item
        property: "allowCopy"
        value: loader.allowCopy
        when: loader.item !== null
    }

    function popup() {
        if (!active) {
            setSource("TextEditMenu.qml", { editor: loader.editor, allowCopy: loader.allowCopy })
            active = true
        }
        item.popup()
    }
}
