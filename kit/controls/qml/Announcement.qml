import QtQuick

// Tells a screen reader something without taking the keyboard's focus: an alert, drawn nowhere,
// that appears with the text; readers speak an alert as it shows. Said once per say().
Item {
    id: announcement

    function say(text) {
        visible = false
        Accessible.name = text
        visible = true
        hideLater.restart()
    }

    width: 1
    height: 1
    visible: false
    Accessible.role: Accessible.AlertMessage

    // Out of the tree again once read, so a reader moving through the page does not meet it.
    Timer {
        id: hideLater
        interval: 10000
        onTriggered: announcement.visible = false
    }
}
