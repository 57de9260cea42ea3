import QtQuick
import Velmora.Controls

// Asks for a conversation's name; Return in the field renames as the right button does.
AlertDialog {
    id: dialog
    objectName: "renameDialog"

    signal renameChosen(string uuid, string name)

    property string uuid

    function ask(request) {
        uuid = request.uuid
        title = request.title
        message = request.message
        leftButtonText = request.rejectLabel
        rightButtonText = request.acceptLabel
        nameField.text = request.name
        open()
        nameField.selectAll()
        nameField.forceActiveFocus()
    }

    function accept() {
        close()
        renameChosen(uuid, nameField.text)
    }

    onLeftClicked: close()
    onRightClicked: accept()

    above: BorderedTextField {
        id: nameField
        objectName: "renameField"
        width: parent.width
        Accessible.name: dialog.title
        onAccepted: dialog.accept()
    }
}
