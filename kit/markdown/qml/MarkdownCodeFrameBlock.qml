import QtQuick

Rectangle {
    id: frame

    required property var block
    required property Item renderer
    // One part of a long code block: parts join without a gap.
    readonly property var part: block.children && block.children.length === 1 ? block.children[0].part ?? null : null
    readonly property real bottomPadding: part && !part.last ? 0 : 8

    implicitWidth: body.implicitWidth + 2 * body.x
    implicitHeight: body.implicitHeight + body.y + bottomPadding
    radius: part ? 0 : 4
    color: renderer.document.codeFrameColor

    MarkdownBlockColumn {
        id: body
        x: 8
        y: frame.part && frame.part.index > 0 ? 0 : 8
        width: parent.width - 2 * x
        blocks: frame.block.children ?? []
        renderer: frame.renderer
    }
}
