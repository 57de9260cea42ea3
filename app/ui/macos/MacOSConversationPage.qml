import QtQuick
import QtQuick.Controls.Basic
import Velmora.App
import Velmora.Controls

// One conversation: its messages, and below them the input panel.
Item {
    id: page
    objectName: "macOSConversationPage"

    property MacOSConversationPageState pageState

    ListView {
        id: messageList
        objectName: "messageList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: panel.top
        clip: true
        // Cells reach their final heights a few frames after they are made; kept cells keep
        // theirs, so the end stays where it settled.
        cacheBuffer: 2000
        spacing: 16
        boundsBehavior: Flickable.StopAtBounds
        model: page.pageState ? page.pageState.messages : null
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
            actions: hovered && page.pageState && !page.pageState.requesting ? page.pageState.messageActions(index) : []
            onActionChosen: action => page.pageState.runMessageAction(index, action)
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

    MessageEditing {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: panel.top
        pageState: page.pageState
    }

    // The last messages from the keyboard: ask for the last reply again, delete the last message.
    Shortcut {
        objectName: "regenerateShortcut"
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.RegenerateReply)
        enabled: page.visible && !!page.pageState
        onActivated: page.pageState.regenerate()
    }
    Shortcut {
        objectName: "deleteLastShortcut"
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.DeleteLastMessage)
        enabled: page.visible && !!page.pageState
        onActivated: page.pageState.deleteMessage(messageList.count - 1)
    }

    // Escape ends the request out, wherever the focus is on this page.
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.StopReply)
        enabled: page.visible && !!page.pageState && page.pageState.requesting
        onActivated: page.pageState.stopReply()
    }

    Announcement {
        id: replyAnnouncement
        objectName: "replyAnnouncement"
    }

    MessageReveal {
        id: reveal
        view: messageList
    }

    Connections {
        target: page.pageState
        function onSent() { follower.follow() }
        function onReplied(announcement) {
            follower.follow()
            replyAnnouncement.say(announcement)
        }
        function onRevealRequested() { page.showRevealed() }
    }

    // A search result opened here: its message instead of the end.
    function showRevealed() {
        follower.stop()
        reveal.show(pageState.revealRow)
    }

    Rectangle {
        id: panel
        objectName: "inputPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 120
        color: Theme.inputPanel

        BorderedTextArea {
            id: messageField
            objectName: "messageField"
            x: 15
            anchors.verticalCenter: parent.verticalCenter
            // Room beside it for the instructions button and the model field.
            width: 800
            height: 90
            maximumLines: 5
            placeholderText: ScreenTexts.messagePlaceholder
            text: page.pageState ? page.pageState.messageText : ""
            onTextChanged: if (page.pageState) page.pageState.messageText = text
            onKeyPressed: event => {
                // In an empty field, the edit key (Up) edits the last message the user wrote.
                if (text.length === 0 && page.pageState
                        && KeyboardShortcuts.matches(KeyboardShortcuts.EditLastMessage, event.key, event.modifiers)
                        && page.pageState.startEditing(page.pageState.lastUserRow())) {
                    event.accepted = true
                    return
                }
                if (page.pageState && page.pageState.handleKeyPress(event.key)) {
                    event.accepted = true
                    page.forceActiveFocus()
                }
            }
        }

        Column {
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 15

            Row {
                anchors.right: parent.right
                spacing: 8

                InstructionsButton {
                    anchors.verticalCenter: parent.verticalCenter
                    pageState: page.pageState
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "model:"
                    textFormat: Text.PlainText
                    // The field carries the name.
                    Accessible.ignored: true
                    font.pixelSize: 13
                    color: Theme.dark ? "white" : "black"
                }
                BorderedTextField {
                    id: modelField
                    objectName: "modelField"
                    width: 110
                    height: 40
                    placeholderText: "gpt-3.5-turbo"
                    Accessible.name: ScreenTexts.modelField
                    text: page.pageState ? page.pageState.modelText : ""
                    onTextChanged: if (page.pageState) page.pageState.modelText = text
                    onActiveFocusChanged: if (activeFocus && page.pageState) page.pageState.wantModelSuggestions()

                    // Over the field: it sits at the bottom of the page.
                    SuggestionPopup {
                        objectName: "modelSuggestions"
                        x: modelField.width - width
                        y: -height - 4
                        width: 240
                        visible: modelField.activeFocus && choices.length > 0
                        choices: page.pageState ? page.pageState.modelSuggestions : []
                        onPicked: text => { modelField.text = text }
                    }
                }
            }

            PushButton {
                objectName: "sendButton"
                anchors.right: parent.right
                width: 150
                height: 44
                color: Theme.blue
                radius: 8
                labelColor: Theme.white
                labelSize: 15
                text: ScreenTexts.sendButton
                onClicked: page.pageState.submitMessage()
            }
        }
    }

    Component.onCompleted: pageState && pageState.revealRow >= 0 ? showRevealed() : follower.follow()
}
