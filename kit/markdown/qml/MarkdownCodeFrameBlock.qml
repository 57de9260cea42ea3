import QtQuick

Rectangle {
    id: frame

    required property var block
    required property Item renderer

    implicitWidth: body.implicitWidth + 2 * body.x
    implicitHeight: body.implicitHeight + 2 * body.y
    radius: 4
    color: renderer.document.codeFrameColor

    MarkdownBlockColumn {
        id: body
        x: 8
        y: 8
        width: parent.width - 2 * x
        blocks: frame.block.children ?? []
        renderer: frame.renderer
    }
}
