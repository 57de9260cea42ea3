import QtQuick
import Velmora.App
import Velmora.Controls

// Opens the conversation's instructions editor; blue while the conversation has instructions.
Item {
    id: button
    objectName: "instructionsButton"

    property var pageState

    implicitWidth: 28
    implicitHeight: 28
    Accessible.role: Accessible.Button
    Accessible.name: ScreenTexts.text("instructionsTitle")
    Accessible.onPressAction: editor.open()

    Rectangle {
        anchors.centerIn: parent
        width: 28
        height: 28
        radius: 6
        color: Theme.selection
        visible: hover.hovered
    }
    Text {
        anchors.centerIn: parent
        text: "\u2261"
        textFormat: Text.PlainText
        font.pixelSize: 20
        color: button.pageState && button.pageState.instructions !== "" ? Theme.accentText : Theme.secondaryText
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: editor.open()
    }

    Loader {
        id: editor
        active: false

        function open() {
            if (!active)
                setSource("InstructionsDialog.qml", { pageState: button.pageState })
            active = true
            item.ask()
        }
    }
}
