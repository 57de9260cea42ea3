import QtQuick
import Velmora.App

// Draws an element of tag "code", in a block or inline, as a white box whose text is taken with
// its own Copy button rather than by selection. A long block comes in parts, one box piece
// each: the first has the top margin and the Copy button, the last the bottom margin, and Copy
// takes the whole element.
Item {
    id: builder
    objectName: "codeBuilder"

    required property var element
    required property var textStyle
    property var part: null

    readonly property string code: builder.element.textContent
    readonly property bool first: !part || part.index === 0
    readonly property bool last: !part || part.last
    readonly property real topMargin: first ? 15 : 0
    readonly property real topPadding: first ? 10 : 0
    readonly property real bottomPadding: last ? 10 : 0

    implicitWidth: codeText.implicitWidth + 2 * 10 + 44
    implicitHeight: box.height + topMargin + (last ? 15 : 0)

    Rectangle {
        id: box
        objectName: "codeBox"
        y: builder.topMargin
        width: builder.width
        height: Math.max(codeText.height + builder.topPadding + builder.bottomPadding,
                         copyButton.visible ? copyButton.height + 2 * 10 : 0)
        color: "white"

        Text {
            id: codeText
            objectName: "codeText"
            x: 10
            y: builder.topPadding
            width: box.width - 2 * 10 - 44
            text: builder.part ? builder.part.text : CodeBlock.displayText(builder.code)
            textFormat: Text.PlainText
            font: builder.textStyle.font
            color: builder.textStyle.color
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        CopyTextButton {
            id: copyButton
            objectName: "codeCopyButton"
            visible: builder.first
            Accessible.name: ScreenTexts.copyCode
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            onClicked: CodeBlock.copy(builder.code)
        }
    }
}
