import QtQuick

// Cells share the width evenly; a row is as tall as its tallest cell.
Item {
    id: table

    required property var block
    required property Item renderer
    readonly property real cellWidth: width / Math.max(1, block.columns)

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < rows.children.length; ++i)
            widest = Math.max(widest, rows.children[i].naturalWidth ?? 0)
        return widest
    }
    implicitHeight: rows.implicitHeight

    Column {
        id: rows
        width: table.width

        Repeater {
            model: table.block.children

            Row {
                id: row

                required property var modelData
                readonly property real naturalWidth: {
                    let total = 0
                    for (let i = 0; i < children.length; ++i)
                        total += children[i].implicitWidth
                    return total
                }
                readonly property real tallest: {
                    let tallest = 0
                    for (let i = 0; i < children.length; ++i)
                        tallest = Math.max(tallest, children[i].implicitHeight)
                    return tallest
                }

                Repeater {
                    model: row.modelData.children

                    Rectangle {
                        id: cell

                        required property var modelData

                        width: table.cellWidth
                        height: row.tallest
                        implicitWidth: body.implicitWidth + 2 * body.x
                        implicitHeight: body.implicitHeight + 2 * body.y
                        color: "transparent"
                        border.color: table.renderer.document.ruleColor
                        border.width: 1

                        MarkdownBlockColumn {
                            id: body
                            x: 4
                            y: 4
                            width: parent.width - 2 * x
                            blocks: cell.modelData.children ?? []
                            renderer: table.renderer
                        }
                    }
                }
            }
        }
    }
}
