import QtQuick
import Velmora.App
import Velmora.Controls

// The desktop window's content: the conversations in a sidebar, the selected one beside it.
Item {
    id: page
    objectName: "macOSHomePage"

    // Kept, shown nowhere.
    property string title
    readonly property alias homeState: homePageState

    MacOSHomePageState {
        id: homePageState
    }

    ConversationExport {
        id: conversationExport
        homeController: homePageState.homeController
    }

    DesktopShortcuts {
        id: shortcuts
        homeController: homePageState.homeController
    }

    // Keyboard shortcuts; none of them acts while a dialog asks for something.
    readonly property bool shortcutsEnabled: !(keyDialog.item && keyDialog.item.visible)
                                             && !(historyDialog.item && historyDialog.item.visible)
                                             && !conversationExport.asking
                                             && !(settingsDialog.item && settingsDialog.item.visible)

    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.NewConversation)
        enabled: page.shortcutsEnabled
        onActivated: homePageState.createConversation()
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.NextConversation)
        enabled: page.shortcutsEnabled
        onActivated: homePageState.chooseNeighbourRow(1)
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.PreviousConversation)
        enabled: page.shortcutsEnabled
        onActivated: homePageState.chooseNeighbourRow(-1)
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.CopyReply)
        enabled: page.shortcutsEnabled
        onActivated: shortcuts.copyLastReply()
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.RenameConversation)
        enabled: page.shortcutsEnabled && homePageState.hasConversations
        onActivated: conversationExport.actions.run(homePageState.currentIndex, ConversationExportActions.Rename)
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.OpenSettings)
        enabled: page.shortcutsEnabled
        onActivated: settingsDialog.open()
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.Find)
        enabled: page.shortcutsEnabled
        onActivated: {
            searchField.forceActiveFocus()
            searchField.selectAll()
        }
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.ClearSearch)
        // A request out takes Escape first: the conversation page stops it.
        enabled: page.shortcutsEnabled && homePageState.search !== null && homePageState.search.active
                 && !homePageState.homeController.isRequesting
        onActivated: {
            homePageState.search.clear()
            page.forceActiveFocus()
        }
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences(KeyboardShortcuts.ShowShortcuts)
        enabled: page.shortcutsEnabled
        onActivated: shortcutsDialog.open()
    }

    SidebarWindowLayout {
        id: layout
        anchors.fill: parent
        sidebarWidth: 240
        model: homePageState.sidebarItems
        textRole: "label"
        detailRole: "snippet"
        currentIndex: homePageState.sidebarRow
        onItemClicked: index => homePageState.chooseSidebarRow(index)
        onStepRequested: by => homePageState.chooseNeighbourRow(by)
        listName: ScreenTexts.conversationList
        onItemContextMenuRequested: (index, position) =>
                                    conversationExport.actions.showContextMenu(homePageState.search.sourceRow(index),
                                                                               position.x, position.y)

        sidebarTop: [
            Item {
                width: 240
                height: searchField.height + 12 + 4

                BorderedTextField {
                    id: searchField
                    objectName: "searchField"
                    x: 12
                    y: 12
                    width: parent.width - 2 * 12
                    height: 30
                    placeholderText: ScreenTexts.searchPlaceholder
                    text: homePageState.search ? homePageState.search.query : ""
                    onTextChanged: if (homePageState.search) homePageState.search.query = text
                }
            },
            Text {
                objectName: "searchNoResults"
                width: 240
                topPadding: 12
                leftPadding: 16
                rightPadding: 16
                visible: homePageState.search !== null && homePageState.search.active
                         && !homePageState.search.searching && homePageState.search.count === 0
                text: ScreenTexts.searchNoResults
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        ]

        sidebarBottom: [
            PushButton {
                objectName: "deleteButton"
                width: 240
                height: 44
                visible: homePageState.hasConversations
                color: Theme.red
                radius: 8
                labelColor: Theme.white
                labelSize: 15
                text: ScreenTexts.deleteButton
                onClicked: homePageState.deleteCurrentConversation()
            },
            PushButton {
                objectName: "createButton"
                width: 240
                height: 44
                color: Theme.systemGreen
                radius: 8
                labelColor: Theme.white
                labelSize: 15
                text: ScreenTexts.createButton
                onClicked: homePageState.createConversation()
            },
            Item {
                width: 240
                height: tile.height + 2 * 16

                ListTile {
                    id: tile
                    objectName: "appTile"
                    x: 16
                    y: 16
                    width: parent.width - 2 * 16 - settingsButton.width - 4
                    leadingSource: "qrc:/Velmora/App/assets/images/app_icon_64x64.png"
                    leadingSize: 32
                    title: ScreenTexts.appName
                    subtitle: "OpenAI API Key"
                    Accessible.description: subtitle
                    onClicked: homePageState.showKeyDialog()
                }
                IconButton {
                    id: settingsButton
                    objectName: "settingsButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: tile.verticalCenter
                    width: 32
                    height: 32
                    text: ScreenTexts.settingsTitle
                    hoverColor: Theme.selection
                    onClicked: settingsDialog.open()

                    GearIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        color: Theme.secondaryText
                    }
                }
            }
        ]

        // A conversation's page is made when it is first shown and kept until it is deleted. The
        // pages (and the dialog below) load by file, so the first frame does not wait for them.
        Repeater {
            model: homePageState.openPages

            Loader {
                required property MacOSConversationPageState modelData

                anchors.fill: parent
                asynchronous: modelData.madeInBackground
                visible: modelData === homePageState.currentPage
                Component.onCompleted: setSource("MacOSConversationPage.qml", { pageState: modelData })
            }
        }
    }

    Loader {
        id: keyDialog
        active: false

        function open() {
            if (!active)
                setSource("MacOSApiKeyDialog.qml", { homeController: homePageState.homeController })
            active = true
            item.open()
        }
        function close() {
            if (item)
                item.close()
        }
    }

    Loader {
        id: settingsDialog
        active: false

        function open() {
            if (!active)
                setSource("MacOSSettingsDialog.qml")
            active = true
            item.open()
        }
    }

    Loader {
        id: shortcutsDialog
        active: false

        function open() {
            if (!active)
                setSource("ShortcutsDialog.qml")
            active = true
            item.open()
        }
    }

    Loader {
        id: historyDialog
        active: false

        function open(reason) {
            if (!active)
                setSource("../common/HistoryUnavailableDialog.qml")
            active = true
            item.reason = reason
            item.open()
        }
    }

    Connections {
        target: homePageState.homeController
        function onKeyDialogRequested() { keyDialog.open() }
        function onKeyDialogCloseRequested() { keyDialog.close() }
        function onHistoryProblemShown() { historyDialog.open(homePageState.homeController.historyProblem) }
    }

    Component.onCompleted: homePageState.start(page)
}
