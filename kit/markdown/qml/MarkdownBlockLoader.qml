import QtQuick

// One block, drawn by the view its kind calls for.
Loader {
    id: loader

    required property var block
    required property Item renderer

    Component.onCompleted: setSource(sourceFor(block.kind), { block: loader.block, renderer: loader.renderer })
    // New content of the same kind, drawn by the item there is.
    onBlockChanged: if (item) item.block = block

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
