import QtQuick
import Velmora.App

// Draws an element of tag "code", in a block or inline, as a white box whose text is taken with
// its own Copy button rather than by selection.
Item {
    id: builder
    objectName: "codeBuilder"

    required property var element
    required property var textStyle

    readonly property string code: builder.element.textContent

    implicitWidth: codeText.implicitWidth + 2 * 10 + 44
    implicitHeight: box.height + 2 * 15

    Rectangle {
        id: box
        objectName: "codeBox"
        y: 15
        width: builder.width
        height: Math.max(codeText.height, copyButton.height) + 2 * 10
        color: "white"

        Text {
            id: codeText
            objectName: "codeText"
            x: 10
            y: 10
            width: box.width - 2 * 10 - 44
            text: CodeBlock.displayText(builder.code)
            textFormat: Text.PlainText
            font: builder.textStyle.font
            color: builder.textStyle.color
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        }

        CopyTextButton {
            id: copyButton
            objectName: "codeCopyButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            onClicked: CodeBlock.copy(builder.code)
        }
    }
}
