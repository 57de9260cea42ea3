import QtQuick
import Velmora.Markdown

MarkdownBuilderHost {
    required property var block
    required property Item renderer

    objectName: "markdownCustom"
    component: renderer.builders[block.tag] ?? null
    element: block.element
    textStyle: block.textStyle
    part: block.part ?? null
}
