import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The phone layout's first screen: the conversations as an inset grouped list, a create button,
// and the app icon that opens the API-key dialog.
Item {
    id: page
    objectName: "iosHomePage"

    // Kept, shown nowhere: the bar shows the app's name.
    property string title
    readonly property alias homeState: homePageState

    IOSHomePageState {
        id: homePageState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.groupedBackground
    }

    IOSAppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: 44
        title: ScreenTexts.appName
        hideBack: true
        backgroundColor: Theme.groupedBackground
        leading: Component {
            IconButton {
                objectName: "iosAppIcon"
                width: 36
                height: 36
                text: "OpenAI API Key"
                onClicked: homePageState.showKeyDialog()

                CircleImage {
                    anchors.fill: parent
                    source: "qrc:/Velmora/App/assets/images/app_icon_64x64.png"
                }
            }
        }
        trailing: Component {
            IconButton {
                objectName: "iosSettingsButton"
                width: 44
                height: 44
                text: ScreenTexts.settingsTitle
                onClicked: homePageState.openSettings()

                GearIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    color: Theme.accentText
                }
            }
        }
    }

    Item {
        id: body
        objectName: "iosHomeBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The last row never sits under the create button.
        anchors.bottomMargin: 150

        Text {
            objectName: "noConversationTips"
            anchors.fill: parent
            anchors.margins: 16
            visible: !homePageState.hasConversations
            text: ScreenTexts.noConversationTips
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: SpokenText.plain(text)
            font.pixelSize: 15
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }

        // Above the rows, reachable however far the list has scrolled.
        T.TextField {
            id: searchField
            objectName: "iosSearchField"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 8
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 36
            visible: homePageState.hasConversations
            padding: 6
            leftPadding: 12
            rightPadding: clearButton.width + 8
            font.pixelSize: 16
            verticalAlignment: TextInput.AlignVCenter
            color: Theme.text
            placeholderText: ScreenTexts.searchPlaceholder
            placeholderTextColor: Theme.placeholderText
            selectionColor: Theme.blue
            selectedTextColor: Theme.white
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: placeholderText
            text: homePageState.search ? homePageState.search.query : ""
            onTextChanged: if (homePageState.search) homePageState.search.query = text
            Keys.onEscapePressed: homePageState.search.clear()
            background: Rectangle {
                radius: 10
                color: Theme.groupedCell
            }

            FieldPlaceholder {
                objectName: "iosSearchPlaceholder"
                field: searchField
            }

            IconButton {
                id: clearButton
                objectName: "iosSearchClear"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: searchField.height
                visible: searchField.text !== ""
                text: ScreenTexts.clearSearch
                onClicked: homePageState.search.clear()

                Text {
                    anchors.fill: parent
                    text: "\u2715"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Text {
            objectName: "iosSearchNoResults"
            anchors.top: searchField.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            visible: homePageState.search !== null && homePageState.search.active
                     && !homePageState.search.searching && homePageState.search.count === 0
            text: ScreenTexts.searchNoResults
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ListView {
            id: rowList
            objectName: "iosConversationList"
            anchors.top: searchField.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: homePageState.hasConversations
            clip: true
            // Draggable even when the rows fit.
            boundsBehavior: Flickable.DragAndOvershootBounds
            topMargin: 16
            bottomMargin: 16
            model: homePageState.rows

            // The row swiped out of its place, if any, until it has settled back.
            property T.SwipeDelegate swipedRow: null

            // The rows make an inset card.
            delegate: IOSConversationRow {
                x: 16
                width: ListView.view.width - 32
                homeState: homePageState
                rowCount: ListView.view.count
                onActionsRequested: row => actionSheet.openFor(homePageState.search.sourceRow(row))
            }
        }

        // While a row is swiped, a touch anywhere else on the list, that row included, only puts
        // it back.
        MouseArea {
            id: swipedRowShield
            objectName: "iosSwipedRowShield"
            anchors.fill: rowList
            enabled: rowList.swipedRow !== null
            onPressed: mouse => {
                const action = rowList.swipedRow.swipe.rightItem
                mouse.accepted = !(action && action.contains(action.mapFromItem(swipedRowShield, mouse.x, mouse.y)))
                if (mouse.accepted)
                    rowList.swipedRow.swipe.close()
            }
        }
    }

    T.RoundButton {
        id: createButton
        objectName: "iosCreateButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        // The tip is made when first shown, in the Basic style, long after the first frame.
        T.ToolTip.text: ScreenTexts.createButton
        Accessible.name: ScreenTexts.createButton
        T.ToolTip.visible: hovered || pressed
        T.ToolTip.delay: 500
        onClicked: homePageState.createConversation()

        contentItem: Text {
            text: "+"
            textFormat: Text.PlainText
            font.pixelSize: 30
            color: Theme.white
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: width / 2
            color: createButton.down ? Qt.darker(Theme.blue, 1.2) : Theme.blue
        }
    }

    ConversationExport {
        id: conversationExport
        homeController: homePageState.homeController
    }

    // Made on the first long press: its actions are a tenth of making this page.
    Loader {
        id: actionSheet
        active: false
        sourceComponent: ConversationActionSheet {
            actions: conversationExport.actions.actions
            onChosen: (row, action) => conversationExport.actions.run(row, action)
        }

        function openFor(row) {
            active = true
            item.openFor(row)
        }
    }

    Loader {
        id: keyDialog
        active: false

        function open() {
            if (!active)
                setSource("IOSApiKeyDialog.qml", { homeController: homePageState.homeController })
            active = true
            item.open()
        }
        function close() {
            if (item)
                item.close()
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
