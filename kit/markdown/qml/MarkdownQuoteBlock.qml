import QtQuick

Item {
    id: quote

    required property var block
    required property Item renderer

    implicitWidth: body.implicitWidth + body.x
    implicitHeight: body.implicitHeight

    Rectangle {
        width: 3
        height: parent.height
        color: quote.renderer.document.ruleColor
    }

    MarkdownBlockColumn {
        id: body
        x: 12
        width: parent.width - x
        blocks: quote.block.children ?? []
        renderer: quote.renderer
    }
}
