import QtQuick
import Velmora.Controls

// Two overlapping rounded squares: the mark of a conversation in the sidebar.
Item {
    id: icon

    property color color: Theme.secondaryText
    // Fills the front square so the back one's hidden corner stays hidden.
    property color fillColor: Theme.sidebar

    implicitWidth: 16
    implicitHeight: 16

    Rectangle {
        x: icon.width * 0.3
        y: 0
        width: icon.width * 0.7
        height: icon.height * 0.7
        radius: width * 0.2
        color: "transparent"
        border.color: icon.color
        border.width: 1.5
    }
    Rectangle {
        x: 0
        y: icon.height * 0.3
        width: icon.width * 0.7
        height: icon.height * 0.7
        radius: width * 0.2
        color: icon.fillColor
        border.color: icon.color
        border.width: 1.5
    }
}
