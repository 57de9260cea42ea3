import QtQuick
import QtQuick.Templates as T

// A one-line field's placeholder: the field's placeholder text in its text area, shown while the
// field holds nothing (not even text being composed).
Text {
    required property T.TextField field

    objectName: "placeholder"
    x: field.leftPadding
    y: field.topPadding
    width: field.width - field.leftPadding - field.rightPadding
    height: field.height - field.topPadding - field.bottomPadding
    visible: field.length === 0 && field.preeditText === ""
    text: field.placeholderText
    textFormat: Text.PlainText
    font: field.font
    color: field.placeholderTextColor
    horizontalAlignment: field.effectiveHorizontalAlignment
    verticalAlignment: field.verticalAlignment
    elide: Text.ElideRight
    renderType: field.renderType
}
