import QtQuick

Item {
    id: list

    required property var block
    required property Item renderer
    readonly property real markerWidth: renderer.font.pixelSize > 0 ? renderer.font.pixelSize * 2
                                                                   : renderer.font.pointSize * 2.7

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < items.children.length; ++i)
            widest = Math.max(widest, items.children[i].implicitWidth)
        return widest
    }
    implicitHeight: items.implicitHeight

    Column {
        id: items
        width: list.width
        spacing: 4

        Repeater {
            model: list.block.children

            Item {
                id: item

                required property var modelData

                width: items.width
                implicitWidth: list.markerWidth + body.implicitWidth
                implicitHeight: Math.max(marker.implicitHeight, body.implicitHeight)

                Text {
                    id: marker
                    width: list.markerWidth - 6
                    horizontalAlignment: Text.AlignRight
                    text: item.modelData.marker
                    color: list.renderer.textColor
                    font: list.renderer.font
                }

                MarkdownBlockColumn {
                    id: body
                    x: list.markerWidth
                    width: parent.width - x
                    blocks: item.modelData.children ?? []
                    renderer: list.renderer
                }
            }
        }
    }
}
