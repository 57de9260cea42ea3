import QtQuick
import QtQuick.Dialogs
import Velmora.App

// A conversation row's copy and export actions, and the save dialog that asks where an export
// goes. The rows of each layout offer the actions in their own way.
Item {
    id: conversationExport

    property alias homeController: exportActions.homeController
    readonly property alias actions: exportActions

    ConversationExportActions {
        id: exportActions
        onSaveRequested: request => saveDialog.ask(request)
    }

    FileDialog {
        id: saveDialog
        objectName: "exportFileDialog"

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
        onAccepted: exportActions.save(uuid, action, selectedFile)
    }
}
