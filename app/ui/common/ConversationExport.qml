import QtQuick
import Velmora.App

// A conversation row's rename, copy and export actions, and the dialogs that ask for a name and
// where an export goes. The rows of each layout offer the actions in their own way.
Item {
    id: conversationExport

    property alias homeController: exportActions.homeController
    readonly property alias actions: exportActions
    readonly property bool asking: (!!saveDialog.item && saveDialog.item.visible)
                                   || (!!replaceDialog.item && replaceDialog.item.visible)
                                   || (!!renameDialog.item && renameDialog.item.visible)

    ConversationExportActions {
        id: exportActions
        onSaveRequested: request => saveDialog.ask(request)
        onReplaceRequested: request => replaceDialog.ask(request)
        onRenameRequested: request => renameDialog.ask(request)
    }

    Loader {
        id: renameDialog
        active: false

        function ask(request) {
            if (!active)
                setSource("RenameDialog.qml")
            active = true
            item.ask(request)
        }

        Connections {
            target: renameDialog.item
            function onRenameChosen(uuid, name) { exportActions.rename(uuid, name) }
        }
    }

    Loader {
        id: saveDialog
        active: false

        function ask(request) {
            if (!active)
                setSource("ExportSaveDialog.qml")
            active = true
            item.ask(request)
        }

        Connections {
            target: saveDialog.item
            function onChosen(uuid, action, file) { exportActions.save(uuid, action, file) }
        }
    }

    Loader {
        id: replaceDialog
        active: false

        function ask(request) {
            if (!active)
                setSource("ReplaceFileDialog.qml")
            active = true
            item.ask(request)
        }

        Connections {
            target: replaceDialog.item
            function onReplaceChosen(uuid, action, file) { exportActions.replace(uuid, action, file) }
        }
    }
}
