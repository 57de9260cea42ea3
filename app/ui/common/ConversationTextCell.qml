import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.lottieqt
import Velmora.App
import Velmora.Controls
import Velmora.Markdown

// One message as a chat bubble: the user's on the right, everything else on the left with its
// Copy button. While a reply is awaited: the loading animation, or the reply as it streams in,
// with a Stop button beside it.
Item {
    id: cell
    objectName: "conversationTextCell"

    required property var content
    required property int status
    required property bool isUser
    // The bubble's width limit: fixed on the desktop, a share of the view's width on a phone.
    property bool desktopLayout: AppShell.desktop
    // The streamed reply so far (shown while the cell waits for its reply), and whether a
    // request is out that Stop would end. An alias: every cell of a list gets the growing text,
    // which is then never copied into the QML engine's heap.
    property alias replyText: cellState.partialText
    property bool stoppable: false
    // A reasoning model's thinking and the token counts: the message's own (the lists mark them
    // required, so they come from the model), and the thinking streamed so far.
    property var reasoning: null
    property var usage: null
    property alias replyReasoning: cellState.partialReasoning
    // The message's own actions ({action, label}): buttons while the pointer is over it on the
    // desktop; a long press asks for them on a phone.
    property var actions: []
    readonly property bool hovered: hover.hovered

    signal stopRequested()
    signal actionChosen(int action)
    signal actionsRequested()

    HoverHandler {
        id: hover
        enabled: cell.desktopLayout
    }

    implicitHeight: Math.max(bubble.height, copyButton.visible ? copyButton.height : 0,
                             stopButton.visible ? stopButton.height : 0)

    ConversationTextCellState {
        id: cellState
        content: cell.content
        status: cell.status
        isUser: cell.isUser
        desktop: cell.desktopLayout
        viewWidth: cell.Window.width
        reasoning: cell.reasoning
        usage: cell.usage
    }

    Rectangle {
        id: bubble
        objectName: "bubble"

        readonly property real room: cell.width - cellState.leftMargin - cellState.rightMargin
                                     - (copyButton.visible ? copyButton.width + 15 : 0)
                                     - (stopButton.visible ? stopButton.width + 15 : 0)
        readonly property real limit: Math.max(24, Math.min(cellState.maximumBubbleWidth, room))

        x: cellState.right ? cell.width - cellState.rightMargin - width : cellState.leftMargin
        y: cell.height - height
        width: Math.min(Math.max(body.implicitWidth, reasoningBlock.visible ? reasoningBlock.implicitWidth : 0,
                                 usageLabel.visible ? usageLabel.implicitWidth : 0) + 24, limit)
        height: (body.item ? body.item.height : 0) + 24 + (reasoningBlock.visible ? reasoningBlock.height + 8 : 0)
                + (usageLabel.visible ? usageLabel.height + 6 : 0)
        radius: 12
        color: cellState.bgColor

        TapHandler {
            enabled: !cell.desktopLayout
            onLongPressed: cell.actionsRequested()
        }

        ReasoningBlock {
            id: reasoningBlock
            visible: cellState.hasReasoning
            x: 12
            y: 12
            width: bubble.width - 24
            text: cellState.reasoningText
            expanded: cellState.reasoningExpanded
            onToggled: cellState.toggleReasoning()
        }

        Loader {
            id: body
            x: 12
            y: 12 + (reasoningBlock.visible ? reasoningBlock.height + 8 : 0)
            width: bubble.width - 24
            sourceComponent: cellState.showsAnimation ? loadingAnimation : cellState.right ? plainText : markdown
        }

        Text {
            id: usageLabel
            objectName: "tokenUsage"
            visible: text.length > 0
            x: 12
            y: body.y + (body.item ? body.item.height : 0) + 6
            text: cellState.usageText
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 11
            color: "#6e6e73"
        }
    }

    CopyTextButton {
        id: copyButton
        objectName: "copyButton"
        visible: cellState.copyable
        Accessible.name: ScreenTexts.copyMessage
        x: bubble.x + bubble.width + 15
        y: cell.height - height
        bottomPadding: 5
        onClicked: cellState.copy()
    }

    PushButton {
        id: stopButton
        objectName: "stopButton"
        visible: cellState.loading && cell.stoppable
        x: bubble.x + bubble.width + 15
        y: cell.height - height
        width: 72
        height: 30
        radius: 8
        color: Theme.red
        labelColor: Theme.white
        labelSize: 13
        text: ScreenTexts.stopButton
        onClicked: cell.stopRequested()
    }

    // Beside the bubble, on the side away from the edge it hugs.
    Row {
        id: actionButtons
        objectName: "messageActions"
        visible: cell.desktopLayout && cell.actions.length > 0
        spacing: 10
        x: cellState.right ? bubble.x - width - 15
                           : (copyButton.visible ? copyButton.x + copyButton.width : bubble.x + bubble.width) + 15
        y: cell.height - height
        bottomPadding: 5

        Repeater {
            model: cell.actions

            CopyTextButton {
                required property var modelData
                objectName: "messageAction" + modelData.action
                text: modelData.label
                Accessible.name: text
                onClicked: cell.actionChosen(modelData.action)
            }
        }
    }

    Component {
        id: loadingAnimation

        Item {
            objectName: "loadingAnimation"
            Accessible.role: Accessible.Animation
            Accessible.name: ScreenTexts.replyOnItsWay
            implicitWidth: cellState.loadingAnimationFrame.width * cellState.loadingAnimationScale
            implicitHeight: cellState.loadingAnimationFrame.height * cellState.loadingAnimationScale

            // The player paints at the animation's own size; the scale fits it to the width.
            LottieAnimation {
                objectName: "loadingLottie"
                width: cellState.loadingAnimationFrame.width
                height: cellState.loadingAnimationFrame.height
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                transformOrigin: Item.BottomLeft
                scale: cellState.loadingAnimationScale
                source: cellState.loadingAnimationSource
                loops: LottieAnimation.Infinite
                autoPlay: true
            }
        }
    }

    Component {
        id: plainText

        TextEdit {
            objectName: "userText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // Follows the wrapped text at the width the bubble gives it.
            height: contentHeight
            text: cellState.plainText
            textFormat: TextEdit.PlainText
            color: cellState.textColor
            font.pixelSize: 14
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.blue
            selectedTextColor: Theme.white

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: userTextMenu.popup()
            }
            TextEditMenuOnDemand {
                id: userTextMenu
                editor: parent
            }
        }
    }

    Component {
        id: markdown

        MarkdownBody {
            objectName: "markdownBody"
            text: cellState.markdownText
            growing: cellState.loading
            textColor: cellState.textColor
            font.pixelSize: 14
            builders: ({ "code": codeBuilder })
        }
    }

    Component {
        id: codeBuilder

        CodeBuilder {}
    }
}
