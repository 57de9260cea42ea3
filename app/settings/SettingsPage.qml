import QtQuick
import QtQuick.Controls.Basic
import Velmora.App
import Velmora.Controls

// The settings of both layouts: the service address with the addresses offered and its key, which
// Save keeps; then the switches and the instructions for new conversations with their presets,
// kept as they change. The layouts put it in a dialog (desktop) or a page (phone).
Flickable {
    id: page
    objectName: "settingsPage"

    readonly property alias settings: settingsState
    readonly property var texts: settingsState.texts

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    SettingsPageState {
        id: settingsState
    }

    // A switch with its label, which flips it too.
    component SettingSwitch: Row {
        id: row

        property string switchName
        property string label
        property bool on
        signal flipped(bool checked)

        spacing: 10

        ToggleSwitch {
            objectName: row.switchName
            enabled: !settingsState.busy
            anchors.verticalCenter: parent.verticalCenter
            checked: row.on
            onToggled: row.flipped(checked)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.text

            TapHandler {
                enabled: !settingsState.busy
                onTapped: row.flipped(!row.on)
            }
        }
    }

    Column {
        id: column
        x: 20
        y: 20
        width: page.width - 40
        spacing: 8

        Text {
            objectName: "environmentNotice"
            width: parent.width
            visible: text !== ""
            text: settingsState.environmentNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.text
            bottomPadding: 8
        }

        Text {
            text: page.texts.settingsAddress
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
        }
        BorderedTextField {
            id: addressField
            objectName: "addressField"
            enabled: !settingsState.busy
            width: parent.width
            height: 34
            rightPadding: 34
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            text: settingsState.address
            onTextEdited: settingsState.address = text
            onAccepted: settingsState.save()

            // The addresses offered: the default service and the usual servers on this computer.
            Item {
                objectName: "addressChoicesButton"
                anchors.right: parent.right
                width: 34
                height: parent.height

                Text {
                    anchors.centerIn: parent
                    text: "\u25BE"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.secondaryText
                }
                TapHandler {
                    onTapped: addressChoices.visible ? addressChoices.close() : addressChoices.open()
                }
            }
            SuggestionPopup {
                id: addressChoices
                objectName: "addressChoices"
                y: addressField.height + 2
                width: addressField.width
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                choices: settingsState.addressChoices
                onPicked: text => {
                    settingsState.address = text
                    close()
                    keyField.forceActiveFocus()
                }
            }
        }
        Text {
            objectName: "addressError"
            width: parent.width
            visible: text !== ""
            text: settingsState.addressError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.red
        }
        Text {
            width: parent.width
            text: page.texts.settingsAddressHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
            bottomPadding: 8
        }

        Text {
            text: page.texts.settingsApiKey
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
        }
        BorderedTextField {
            id: keyField
            objectName: "settingsKeyField"
            enabled: !settingsState.busy
            width: parent.width
            height: 34
            obscured: true
            text: settingsState.keyText
            onTextEdited: settingsState.keyText = text
            onAccepted: settingsState.save()
        }
        Text {
            width: parent.width
            text: page.texts.settingsApiKeyHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
            bottomPadding: 8
        }

        Row {
            spacing: 12

            PushButton {
                objectName: "settingsSaveButton"
                width: Math.max(120, implicitWidth)
                height: 36
                enabled: !settingsState.busy
                color: Theme.blue
                labelSize: 14
                text: page.texts.settingsSave
                onClicked: settingsState.save()
            }
            Text {
                objectName: "settingsStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: settingsState.status
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }

        Item {
            width: 1
            height: 8
        }
        // The switches and the instructions below are kept as soon as they change.
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
        SettingSwitch {
            switchName: "streamSwitch"
            label: page.texts.settingsStreamReplies
            on: settingsState.streamReplies
            onFlipped: checked => settingsState.streamReplies = checked
        }
        SettingSwitch {
            switchName: "tokenUsageSwitch"
            label: page.texts.settingsShowTokenUsage
            on: settingsState.showTokenUsage
            onFlipped: checked => settingsState.showTokenUsage = checked
        }
        SettingSwitch {
            switchName: "nameConversationsSwitch"
            label: page.texts.settingsNameConversations
            on: settingsState.nameConversations
            onFlipped: checked => settingsState.nameConversations = checked
        }

        InstructionsSettings {
            width: parent.width
            topPadding: 16
        }
    }
}
