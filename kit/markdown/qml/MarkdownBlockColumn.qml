import QtQuick

// Blocks one under another, inside a list item, quote, code frame or table cell. implicitWidth
// is the widest block's natural width, so a bubble can hug short replies; a positioner would
// report the width it was given instead.
Item {
    id: root

    property var blocks: []
    property Item renderer

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < column.children.length; ++i)
            widest = Math.max(widest, column.children[i].implicitWidth)
        return widest
    }
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: 6

        Repeater {
            model: root.blocks

            MarkdownBlockLoader {
                required property var modelData

                width: column.width
                block: modelData
                renderer: root.renderer
            }
        }
    }
}
