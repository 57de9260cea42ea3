import QtQuick
import Velmora.Controls

// Asks before an export writes over a file that is already there.
AlertDialog {
    id: dialog
    objectName: "replaceFileDialog"

    // The file the user chose for the export of that conversation, to be written over.
    signal replaceChosen(string uuid, int action, url file)

    property string uuid
    property int action
    property url file

    function ask(request) {
        uuid = request.uuid
        action = request.action
        file = request.file
        title = request.title
        message = request.message
        leftButtonText = request.rejectLabel
        rightButtonText = request.acceptLabel
        open()
    }

    onLeftClicked: close()
    onRightClicked: {
        close()
        replaceChosen(uuid, action, file)
    }
}
