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
    // A reader gets the characters shown, not the markup behind them; the marks where a table,
    // its cells and its rows begin and end become spaces.
    Accessible.role: Accessible.StaticText
    Accessible.name: textBlock.length > 0
                     ? textBlock.getText(0, textBlock.length).replace(/[\ufdd0\ufdd1\u2028\u2029]+/g, " ").trim()
                     : ""

    HoverHandler {
        cursorShape: textBlock.hoveredLink ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
