import QtQuick
import Velmora.App
import Velmora.Controls

// Asks for the OpenAI API key; every change of the field is the new key. A click outside closes it.
AlertDialog {
    id: dialog
    objectName: "apiKeyDialog"

    property CommonHomePageController homeController

    iconSource: "qrc:/Velmora/App/assets/images/app_icon_128x128.png"
    iconSize: 64
    title: "Velmora for ChatGPT"
    message: "This App is a client for ChatGPT. We don't stored any third key in my database. So first step you should generate your api key from "
             + (homeController ? homeController.apiKeyPageAddress : "")
    leftButtonText: ScreenTexts.toGenerate
    rightButtonText: ScreenTexts.confirm
    onLeftClicked: if (homeController) homeController.toGenerate()
    onRightClicked: dialog.close()
    onOpened: keyField.forceActiveFocus()

    BorderedTextField {
        id: keyField
        objectName: "apiKeyField"
        width: parent.width
        obscured: true
        placeholderText: ScreenTexts.enterKeyTips
        text: dialog.homeController ? dialog.homeController.keyText : ""
        onTextEdited: if (dialog.homeController) dialog.homeController.updateKeyText(text)
        onAccepted: if (dialog.homeController) dialog.homeController.submitKeyText(text)
    }
}
