import QtQuick
import Velmora.App

// The mark behind a message that a search result opened at; it fades while `marked` changes.
Rectangle {
    objectName: "revealHighlight"

    property bool marked

    radius: 8
    color: Theme.selection
    opacity: marked ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 250 } }
}
