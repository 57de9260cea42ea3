import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The phone's API-key alert: a title, the explanation, the key field, and two actions side by
// side. Every change of the field is the new key.
T.Popup {
    id: dialog
    objectName: "apiKeyDialog"

    property CommonHomePageController homeController

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(270, parent ? parent.width - 40 : 270)
    implicitHeight: contentHeight + topPadding + bottomPadding
    padding: 0
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 1.1; to: 1; duration: 150 }
    }

    DialogName {
        popup: dialog
        name: ScreenTexts.fullAppName
    }

    onOpened: keyField.forceActiveFocus()

    background: Rectangle {
        radius: 14
        color: Theme.dark ? "#2C2C2E" : "#F2F2F2"
    }

    contentItem: Column {
        Column {
            width: parent.width
            padding: 16
            spacing: 4

            Text {
                objectName: "iosDialogTitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width - 32
                text: ScreenTexts.fullAppName
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "iosDialogContent"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width - 32
                text: ScreenTexts.jumpRegisterInfo
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item {
                width: 1
                height: 15
            }
            BorderedTextField {
                id: keyField
                objectName: "apiKeyField"
                width: parent.width - 32
                obscured: true
                placeholderText: ScreenTexts.enterKeyTips
                text: dialog.homeController ? dialog.homeController.keyText : ""
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: if (dialog.homeController) dialog.homeController.updateKeyText(text)
                onAccepted: if (dialog.homeController) dialog.homeController.submitKeyText(text)
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }

        Row {
            width: parent.width
            height: 44

            IOSDialogAction {
                objectName: "iosDialogToGenerate"
                width: (parent.width - 1) / 2
                text: ScreenTexts.toGenerate
                onClicked: if (dialog.homeController) dialog.homeController.toGenerate()
            }
            Rectangle {
                width: 1
                height: parent.height
                color: Theme.separator
            }
            IOSDialogAction {
                objectName: "iosDialogConfirm"
                width: (parent.width - 1) / 2
                text: ScreenTexts.confirm
                bold: true
                onClicked: dialog.close()
            }
        }
    }
}
