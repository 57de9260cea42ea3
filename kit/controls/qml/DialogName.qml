import QtQuick

// Names a popup for screen readers, which see it as a dialog. Accessible attaches to items only,
// and a popup's item is the parent of its content.
QtObject {
    required property QtObject popup
    property string name

    function apply() {
        const item = popup.contentItem ? popup.contentItem.parent : null
        if (item)
            item.Accessible.name = name
    }

    onNameChanged: apply()
    Component.onCompleted: apply()
}
