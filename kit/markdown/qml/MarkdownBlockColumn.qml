import QtQuick

// Blocks one under another. implicitWidth is the widest block's natural width, so a bubble can
// hug short replies; a positioner would report the width it was given instead.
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

            Loader {
                required property var modelData

                width: column.width
                Component.onCompleted: setSource(root.sourceFor(modelData.kind),
                                                 { block: modelData, renderer: root.renderer })
            }
        }
    }

    function sourceFor(kind) {
        switch (kind) {
        case "custom": return "MarkdownCustomBlock.qml"
        case "list": return "MarkdownListBlock.qml"
        case "quote": return "MarkdownQuoteBlock.qml"
        case "codeFrame": return "MarkdownCodeFrameBlock.qml"
        case "table": return "MarkdownTableBlock.qml"
        default: return "MarkdownTextBlock.qml"
        }
    }
}
