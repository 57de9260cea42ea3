import QtQuick

// Links show as links but open nothing: linkActivated is left unhandled on purpose.
TextEdit {
    id: textBlock

    required property var block
    required property Item renderer

    objectName: "markdownText"
    text: block.html
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    color: renderer.textColor
    font: renderer.font

    HoverHandler {
        cursorShape: textBlock.hoveredLink ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
