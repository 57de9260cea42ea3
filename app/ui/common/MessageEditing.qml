import QtQuick
import Velmora.App
import Velmora.Controls

// While the message field edits an earlier message: a line that says so, with Cancel, and the
// confirmation that the messages after it go before it is asked again.
Rectangle {
    id: banner
    objectName: "editingBanner"

    property ConversationPageState pageState

    visible: !!pageState && pageState.editingRow >= 0
    height: 28
    color: Theme.inputPanel

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: cancel.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: ScreenTexts.text("editingMessage")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: Theme.secondaryText
    }

    CopyTextButton {
        id: cancel
        objectName: "cancelEditingButton"
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        text: ScreenTexts.text("cancel")
        Accessible.name: text
        onClicked: banner.pageState.cancelEditing()
    }

    AlertDialog {
        id: confirmation
        objectName: "editConfirmationDialog"
        title: ScreenTexts.text("editAndAskAgain")
        leftButtonText: ScreenTexts.text("cancel")
        rightButtonText: ScreenTexts.text("editAndAskAgain")
        onLeftClicked: close()
        onRightClicked: {
            close()
            banner.pageState.confirmEdit()
        }
    }

    Connections {
        target: banner.pageState
        function onEditConfirmationNeeded(message) {
            confirmation.message = message
            confirmation.open()
        }
    }
}
