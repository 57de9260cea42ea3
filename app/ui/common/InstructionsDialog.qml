import QtQuick
import Velmora.App
import Velmora.Controls

// Edits a conversation's instructions: typed, or taken from a preset of the library and changed.
AlertDialog {
    id: dialog
    objectName: "instructionsDialog"
    width: 420

    // The conversation page's state whose instructions are edited.
    property var pageState

    function ask() {
        title = ScreenTexts.text("instructionsTitle")
        message = ScreenTexts.text("instructionsMessage")
        leftButtonText = ScreenTexts.text("cancel")
        rightButtonText = ScreenTexts.text("save")
        instructionsField.text = pageState ? pageState.instructions : ""
        open()
        instructionsField.editor.forceActiveFocus()
    }

    onLeftClicked: close()
    onRightClicked: {
        close()
        if (pageState)
            pageState.setInstructions(instructionsField.text)
    }

    // The field, then the presets, above the buttons that keep or drop what it holds.
    above: [
        BorderedTextArea {
            id: instructionsField
            objectName: "instructionsField"
            width: parent.width
            height: 140
            maximumLines: 8
            placeholderText: ScreenTexts.text("instructionsPlaceholder")
            Accessible.name: dialog.title
        },
        Text {
            width: parent.width
            visible: InstructionsLibrary.presets.length > 0
            text: ScreenTexts.text("instructionsPresets")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.text
        },
        Flow {
            width: parent.width
            spacing: 6

            Repeater {
                model: InstructionsLibrary.presets

                PushButton {
                    required property var modelData
                    required property int index
                    objectName: "presetChoice" + index
                    height: 28
                    width: Math.min(implicitWidth, dialog.availableWidth)
                    text: modelData.name
                    labelSize: 12
                    labelColor: Theme.text
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.08)
                    onClicked: instructionsField.text = modelData.instructions
                }
            }
        }
    ]
}
