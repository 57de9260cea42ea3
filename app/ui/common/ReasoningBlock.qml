import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// A reasoning model's thinking above its reply: a "Reasoning" header that opens and closes it,
// and the thinking as plain text, selectable, never part of what Copy takes.
Item {
    id: block
    objectName: "reasoningBlock"

    property string text
    property bool expanded: false
    signal toggled()

    implicitWidth: Math.max(header.implicitWidth, expanded ? longestLine.implicitWidth : 0)
    implicitHeight: header.height + (expanded ? thinking.height + 6 : 0)
    height: implicitHeight

    T.Button {
        id: header
        objectName: "reasoningHeader"
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        padding: 0
        text: (block.expanded ? "▾ " : "▸ ") + ScreenTexts.text("reasoningTitle")
        font.pixelSize: 12
        Accessible.role: Accessible.Button
        Accessible.name: ScreenTexts.text("reasoningTitle")
        Accessible.checkable: true
        Accessible.checked: block.expanded
        onClicked: block.toggled()

        contentItem: Text {
            text: header.text
            textFormat: Text.PlainText
            font: header.font
            color: "#6e6e73"
        }

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    // The widest line of the thinking, unwrapped: how wide the bubble may grow for it.
    Text {
        id: longestLine
        visible: false
        text: block.text
        textFormat: Text.PlainText
        font: thinking.font
    }

    TextEdit {
        id: thinking
        objectName: "reasoningText"
        visible: block.expanded
        y: header.height + 6
        width: block.width
        height: contentHeight
        text: block.text
        textFormat: TextEdit.PlainText
        color: "#6e6e73"
        font.pixelSize: 13
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        selectionColor: Theme.blue
        selectedTextColor: Theme.white
    }
}
