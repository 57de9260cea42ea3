import QtQuick
import Velmora.App
import Velmora.Controls

// The settings' instructions: those a new conversation starts with, and the library of presets
// (add, rename, edit, delete). Every change is saved at once.
Column {
    id: section
    objectName: "instructionsSettings"
    spacing: 8

    Component.onCompleted: InstructionsLibrary.reload()

    Text {
        text: ScreenTexts.text("settingsDefaultInstructions")
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.text
    }
    BorderedTextArea {
        id: defaultField
        objectName: "defaultInstructionsField"
        width: parent.width
        height: 80
        maximumLines: 4
        placeholderText: ScreenTexts.text("instructionsPlaceholder")
        text: InstructionsLibrary.defaultInstructions
        Accessible.name: ScreenTexts.text("settingsDefaultInstructions")
        Connections {
            target: defaultField.editor
            function onEditingFinished() { InstructionsLibrary.defaultInstructions = defaultField.text }
        }
    }

    Text {
        topPadding: 8
        text: ScreenTexts.text("settingsPresets")
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.text
    }
    Repeater {
        model: InstructionsLibrary.presets

        Column {
            required property var modelData
            required property int index
            objectName: "preset" + index
            width: section.width
            spacing: 4

            Row {
                spacing: 8

                BorderedTextField {
                    objectName: "presetName" + index
                    width: section.width - removeButton.width - 8
                    height: 30
                    text: modelData.name
                    Accessible.name: ScreenTexts.text("settingsPresetName")
                    onEditingFinished: if (text !== modelData.name) InstructionsLibrary.renamePreset(index, text)
                }
                PushButton {
                    id: removeButton
                    objectName: "presetRemove" + index
                    height: 30
                    text: ScreenTexts.text("settingsPresetRemove")
                    color: Theme.red
                    labelSize: 13
                    onClicked: InstructionsLibrary.removePreset(index)
                }
            }
            BorderedTextArea {
                id: presetInstructions
                objectName: "presetInstructions" + index
                width: section.width
                height: 60
                maximumLines: 3
                placeholderText: ScreenTexts.text("instructionsPlaceholder")
                text: modelData.instructions
                Accessible.name: modelData.name
                Connections {
                    target: presetInstructions.editor
                    function onEditingFinished() {
                        if (presetInstructions.text !== modelData.instructions)
                            InstructionsLibrary.editPreset(index, presetInstructions.text)
                    }
                }
            }
        }
    }
    PushButton {
        objectName: "presetAdd"
        height: 30
        text: ScreenTexts.text("settingsPresetAdd")
        labelSize: 13
        onClicked: InstructionsLibrary.addPreset(ScreenTexts.text("settingsPresetNew").arg(InstructionsLibrary.presets.length + 1), "")
    }
}
