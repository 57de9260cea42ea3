import QtQuick
import QtQuick.Controls.Basic
import Velmora.App
import Velmora.Controls

// The phone page of one conversation: its messages under the navigation bar and the input bar
// at the bottom, which moves up with the on-screen keyboard.
Item {
    id: page
    objectName: "iosConversationPage"

    property string title: "Velmora"
    // The part of the page the on-screen keyboard covers.
    property real keyboardInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property alias pageState: conversationState

    IOSConversationPageState {
        id: conversationState
        onSent: followLater.restart()
        onReplied: announcement => {
            followLater.restart()
            replyAnnouncement.say(announcement)
        }
    }

    Announcement {
        id: replyAnnouncement
        objectName: "replyAnnouncement"
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.groupedBackground
    }

    // Escape ends the request out, wherever the focus is on this page.
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.StopReply)
        enabled: page.visible && conversationState.requesting
        onActivated: conversationState.stopReply()
    }

    IOSAppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: 44
        title: conversationState.naviTitle
        hideBack: false
        backgroundColor: Theme.groupedBackground
        trailing: Component {
            InstructionsButton {
                width: 44
                height: 44
                pageState: conversationState
            }
        }
    }

    Item {
        id: body
        objectName: "iosConversationBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.keyboardInset

        ListView {
            id: messageList
            objectName: "messageList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: inputBar.top
            clip: true
            // Cells reach their final heights a few frames after they are made; kept cells keep
            // theirs, so the end stays where it settled.
            cacheBuffer: 2000
            spacing: 16
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            model: conversationState.messages
            ScrollBar.vertical: ScrollBar {
                onPressedChanged: if (pressed) follower.stop()
            }

            // Only a search result's message is ever current, marked while the reveal lasts.
            currentIndex: -1
            highlightFollowsCurrentItem: true
            highlightMoveDuration: 0
            highlightResizeDuration: 0
            highlight: RevealHighlight {
                marked: reveal.marked
            }

            delegate: ConversationTextCell {
                required property int index
                width: ListView.view.width
                required reasoning
                required usage
                onActionsRequested: messageActions.openFor(index)
                replyText: page.pageState ? page.pageState.replyText : ""
                replyReasoning: page.pageState ? page.pageState.replyReasoning : ""
                stoppable: page.pageState ? page.pageState.requesting : false
                onStopRequested: page.pageState.stopReply()
            }
        }

        EndFollower {
            id: follower
            view: messageList
        }

        MessageReveal {
            id: reveal
            view: messageList
        }

        MessageEditing {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: inputBar.top
            pageState: conversationState
            color: Theme.groupedBackground
        }

        // The list goes to its end half a second after a send and after a reply.
        Timer {
            id: followLater
            interval: 500
            onTriggered: follower.follow()
        }

        Rectangle {
            id: inputBar
            objectName: "inputBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 50
            color: Theme.groupedBackground

            ScrollView {
                id: inputField
                objectName: "inputField"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                height: 44
                contentWidth: availableWidth

                background: Rectangle {
                    radius: 8
                    color: Theme.groupedCell
                    border.width: 1
                    border.color: editor.activeFocus ? Theme.accentText : Theme.fieldBorder
                }

                TextArea {
                    id: editor
                    objectName: "inputEditor"
                    padding: 10
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 16
                    color: Theme.text
                    placeholderText: ScreenTexts.phoneMessagePlaceholder
                    placeholderTextColor: Theme.placeholderText
                    selectionColor: Theme.blue
                    selectedTextColor: Theme.white
                    background: null
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    EnterKey.type: Qt.EnterKeyDone
                    Accessible.name: placeholderText
                    text: conversationState.messageText
                    onTextChanged: conversationState.messageText = text
                    // The done key submits; the keyboard goes away whatever came of it.
                    Keys.onReturnPressed: event => {
                        event.accepted = true
                        conversationState.submitMessage()
                        page.forceActiveFocus()
                    }
                    Keys.onEnterPressed: event => {
                        event.accepted = true
                        conversationState.submitMessage()
                        page.forceActiveFocus()
                    }
                }
            }
        }
    }

    // A tap anywhere on the page outside the input takes the keyboard away, on the messages too.
    // Above everything, it only watches (a passive grab): the list still scrolls and the cells
    // still take their taps. Fingers only: watching a mouse too, it kept a real click on the
    // input from focusing it.
    Item {
        id: tapWatcher
        anchors.fill: parent

        TapHandler {
            acceptedDevices: PointerDevice.TouchScreen
            onTapped: eventPoint => {
                if (!inputField.contains(inputField.mapFromItem(tapWatcher, eventPoint.position)))
                    page.forceActiveFocus()
            }
        }
    }

    // A long-pressed message's own actions.
    Loader {
        id: messageActions
        active: false
        sourceComponent: ConversationActionSheet {
            objectName: "messageActionSheet"
            onChosen: (row, action) => conversationState.runMessageAction(row, action)
        }

        function openFor(row) {
            const offered = conversationState.messageActions(row)
            if (offered.length === 0)
                return
            active = true
            item.actions = offered
            item.openFor(row)
        }
    }

    // A search result opened the page: its message instead of the end.
    Component.onCompleted: conversationState.revealRow >= 0 ? reveal.show(conversationState.revealRow) : follower.follow()
}
