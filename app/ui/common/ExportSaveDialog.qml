import QtQuick
import QtQuick.Dialogs

// Where an export goes. Loaded on first use: the first frame does not wait for the dialogs module.
FileDialog {
    id: saveDialog
    objectName: "exportFileDialog"

    // The file the user chose for the export of that conversation.
    signal chosen(string uuid, int action, url file)

    property string uuid
    property int action

    // Where the request says, ready to be accepted as it stands.
    function ask(request) {
        uuid = request.uuid
        action = request.action
        title = request.title
        acceptLabel = request.acceptLabel
        rejectLabel = request.rejectLabel
        nameFilters = request.nameFilters
        defaultSuffix = request.defaultSuffix
        currentFolder = request.folder
        selectedFile = request.file
        open()
    }

    fileMode: FileDialog.SaveFile
    // The export asks itself, the same way whichever dialog the platform shows.
    options: FileDialog.DontConfirmOverwrite
    onAccepted: chosen(uuid, action, selectedFile)
}
