import QtQuick
import Velmora.Markdown

// Renders a Markdown text as selectable blocks. builders maps a tag ("code", ...) to a Component
// made in place of each element of that tag; it gets "element" (tag, textContent, attributes)
// and "textStyle" (font, color) as initial properties when it declares them.
Item {
    id: root

    property string text
    property var builders: ({})
    property font font: Qt.application.font
    property color textColor: palette.text
    property color linkColor: textColor.hslLightness > 0.5 ? "#58a6ff" : "#0969da"
    readonly property MarkdownDocument document: markdownDocument

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    SystemPalette {
        id: palette
    }

    MarkdownDocument {
        id: markdownDocument
        markdown: root.text
        builderTags: Object.keys(root.builders || {})
        font: root.font
        textColor: root.textColor
        linkColor: root.linkColor
    }

    MarkdownBlockColumn {
        id: column
        width: root.width
        blocks: markdownDocument.blocks
        renderer: root
    }
}
