import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// One row of the phone conversation list, on its part of the inset card: tap opens the
// conversation, a swipe towards the leading edge reveals the delete action, a long press asks for
// the row's other actions.
T.SwipeDelegate {
    id: row
    objectName: "iosConversationRow"

    required property int index
    required property string title
    // A search match in styled text; empty outside a search.
    required property string snippet
    property IOSHomePageState homeState
    property int rowCount: 1

    readonly property bool first: index === 0
    readonly property bool last: index === rowCount - 1

    // The row is the card's width (the page insets it): a swipe slides the content and shows the
    // action within the card, whose part under the row stays where it is.
    leftPadding: 16
    rightPadding: 12
    implicitHeight: snippet === "" ? 48 : 68
    clip: true
    Accessible.name: row.title
    Accessible.description: SpokenText.fromStyled(row.snippet)
    // A released swipe settles open or shut instead of jumping there; the time goes with the
    // distance, so a row already swiped fully open takes a tap on its action at once.
    swipe.transition: Transition {
        SequentialAnimation {
            SmoothedAnimation { property: "position"; velocity: 4 }
            ScriptAction { script: row.settled() }
        }
    }

    signal actionsRequested(int index)

    onClicked: homeState.openConversation(index)
    onPressAndHold: actionsRequested(index)
    // The list knows which row is swiped (its `swipedRow`), from the moment it leaves its place
    // until it has settled back: one at a time, and meanwhile no press reaches a row. A press on
    // a row still settling shut sends the delegate round in circles until the stack runs out.
    swipe.onPositionChanged: {
        const list = ListView.view
        if (swipe.position === 0 || !list || list.swipedRow === row)
            return
        if (list.swipedRow)
            list.swipedRow.swipe.close()
        list.swipedRow = row
    }
    function settled() {
        if (swipe.position === 0 && ListView.view && ListView.view.swipedRow === row)
            ListView.view.swipedRow = null
    }

    contentItem: Row {
        spacing: 12

        OverlappingSquaresIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            color: Theme.accentText
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 22 - 12 - chevron.width - 12

            Text {
                objectName: "iosConversationRowTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 17
                color: Theme.text
                elide: Text.ElideRight
            }
            Text {
                objectName: "iosConversationRowSnippet"
                width: parent.width
                visible: row.snippet !== ""
                text: row.snippet
                textFormat: Text.StyledText
                font.pixelSize: 13
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
        Text {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            text: "\u203A"
            textFormat: Text.PlainText
            font.pixelSize: 24
            color: Theme.placeholderText
        }
    }

    // The card's part under a row: rounded above the first row and below the last, square where
    // the card goes on; `squareLeft` squares the left corners too.
    component CardPart: Item {
        property color color
        property bool roundTop
        property bool roundBottom
        property bool squareLeft: false

        Rectangle {
            id: rounded
            anchors.fill: parent
            radius: parent.roundTop || parent.roundBottom ? 10 : 0
            color: parent.color
        }
        Rectangle {
            visible: rounded.radius > 0 && !parent.roundBottom
            y: parent.height / 2
            width: parent.width
            height: parent.height / 2
            color: parent.color
        }
        Rectangle {
            visible: rounded.radius > 0 && !parent.roundTop
            width: parent.width
            height: parent.height / 2
            color: parent.color
        }
        Rectangle {
            visible: rounded.radius > 0 && parent.squareLeft
            width: parent.width / 2
            height: parent.height
            color: parent.color
        }
    }

    // Not the background, which the swipe moves: this stays, under everything.
    CardPart {
        objectName: "iosConversationCard"
        z: -2
        anchors.fill: parent
        roundTop: row.first
        roundBottom: row.last
        color: row.down ? Qt.darker(Theme.groupedCell, 1.08) : Theme.groupedCell
    }

    // The divider between rows slides with the content.
    background: Item {
        Rectangle {
            visible: !row.last
            x: row.leftPadding + 22 + 12
            anchors.bottom: parent.bottom
            width: parent.width - x
            height: 1
            color: Theme.separator
        }
    }

    swipe.right: Item {
        id: action
        objectName: "iosDeleteAction"
        readonly property bool pressed: T.SwipeDelegate.pressed
        width: 80
        height: row.height
        anchors.right: parent.right

        T.SwipeDelegate.onClicked: collapse.start()

        // The content has no background of its own: only what it has slid off shows.
        CardPart {
            objectName: "iosDeleteActionFill"
            anchors.right: parent.right
            width: Math.min(parent.width, Math.max(0, -row.background.x))
            height: parent.height
            clip: true
            roundTop: row.first
            roundBottom: row.last
            squareLeft: true
            color: action.pressed ? Qt.darker(Theme.red, 1.1) : Theme.red

            Text {
                anchors.centerIn: parent
                text: ScreenTexts.iosDelete
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.white
            }
        }
    }

    // The swipe's Delete for a screen reader, which cannot swipe: an action of its own on the row,
    // drawn nowhere.
    Item {
        objectName: "iosDeleteAccessibleAction"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 1
        Accessible.role: Accessible.Button
        Accessible.name: ScreenTexts.iosDelete
        Accessible.onPressAction: collapse.start()
    }

    // The row collapses, then its conversation goes.
    SequentialAnimation {
        id: collapse
        NumberAnimation {
            target: row
            property: "implicitHeight"
            to: 0
            duration: 200
            easing.type: Easing.InOutQuad
        }
        ScriptAction {
            script: row.homeState.deleteConversation(row.index)
        }
    }
}
