import QtQuick
import QtQuick.Controls.Basic

// Copy, cut, paste and select-all for a text input or text edit.
Menu {
    id: menu

    required property Item editor
    // Secrets can be replaced but never read back out of the field.
    property bool allowCopy: true

    MenuItem {
        objectName: "cutItem"
        text: qsTr("Cut")
        enabled: menu.allowCopy && !menu.editor.readOnly && menu.editor.selectedText.length > 0
        onTriggered: menu.editor.cut()
    }
    MenuItem {
        objectName: "copyItem"
        text: qsTr("Copy")
        enabled: menu.allowCopy && menu.editor.selectedText.length > 0
        onTriggered: menu.editor.copy()
    }
    MenuItem {
        objectName: "pasteItem"
        text: qsTr("Paste")
        enabled: menu.editor.canPaste
        onTriggered: menu.editor.paste()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "selectAllItem"
        text: qsTr("Select All")
        enabled: menu.editor.length > 0
        onTriggered: menu.editor.selectAll()
    }
}
