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

    // The card is inset from the screen's edges; the swipe moves the whole row, card included.
    readonly property real cardInset: 16
    leftPadding: cardInset + 16
    rightPadding: cardInset + 12
    implicitHeight: snippet === "" ? 48 : 68
    clip: true
    // A released swipe settles open or shut instead of jumping there; the time goes with the
    // distance, so a row already swiped fully open takes a tap on its action at once.
    swipe.transition: Transition {
        SmoothedAnimation { property: "position"; velocity: 4 }
    }

    signal actionsRequested(int index)

    onClicked: homeState.openConversation(index)
    onPressAndHold: actionsRequested(index)

    contentItem: Row {
        spacing: 12

        OverlappingSquaresIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            color: Theme.blue
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 22 - 12 - chevron.width - 12

            Text {
                objectName: "iosConversationRowTitle"
                width: parent.width
                text: row.title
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
            font.pixelSize: 24
            color: Theme.placeholderText
        }
    }

    // The card: rounded above the first row and below the last, a divider between rows.
    background: Item {
        Rectangle {
            id: card
            anchors.fill: parent
            anchors.leftMargin: row.cardInset
            anchors.rightMargin: row.cardInset
            radius: row.first || row.last ? 10 : 0
            color: row.down ? Qt.darker(Theme.groupedCell, 1.08) : Theme.groupedCell
        }
        // Square corners where the card goes on above or below this row.
        Rectangle {
            visible: card.radius > 0 && !row.last
            x: card.x
            y: parent.height / 2
            width: card.width
            height: parent.height / 2
            color: card.color
        }
        Rectangle {
            visible: card.radius > 0 && !row.first
            x: card.x
            width: card.width
            height: parent.height / 2
            color: card.color
        }
        Rectangle {
            visible: !row.last
            x: row.leftPadding + 22 + 12
            anchors.bottom: parent.bottom
            width: card.x + card.width - x
            height: 1
            color: Theme.separator
        }
    }

    swipe.right: Rectangle {
        objectName: "iosDeleteAction"
        width: 80
        height: row.height
        anchors.right: parent.right
        anchors.rightMargin: row.cardInset
        color: T.SwipeDelegate.pressed ? Qt.darker(Theme.red, 1.1) : Theme.red

        T.SwipeDelegate.onClicked: collapse.start()

        Text {
            anchors.centerIn: parent
            text: ScreenTexts.iosDelete
            font.pixelSize: 15
            color: Theme.white
        }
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
