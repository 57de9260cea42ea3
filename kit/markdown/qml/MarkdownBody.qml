import QtQuick
import Velmora.Markdown

// Renders a Markdown text as selectable blocks. builders maps a tag ("code", ...) to a Component
// made in place of each element of that tag; it gets "element" (tag, textContent, attributes)
// and "textStyle" (font, color) as initial properties when it declares them. A long code
// element comes as several builders, one per part, each with "part" (text, index, last) and
// the whole element.
Item {
    id: root

    // Aliases, not properties of their own: a long reply's text goes to the document without a
    // copy in the QML engine's heap on every change.
    property alias text: markdownDocument.markdown
    // The text is still being written: each new value extends the last, and only its end is
    // laid out again.
    property alias growing: markdownDocument.growing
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
        builderTags: Object.keys(root.builders || {})
        font: root.font
        textColor: root.textColor
        linkColor: root.linkColor
    }

    MarkdownRowView {
        id: column
        objectName: "markdownRows"
        width: root.width
        document: markdownDocument
        delegate: MarkdownBlockLoader {}
        renderer: root
        spacing: 6
        font: root.font
    }
}
