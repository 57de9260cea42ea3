import QtQuick
import Velmora.App
import Velmora.Controls

// While the history cannot be written: where and why, and that nothing is lost while the
// program stays open. It goes once everything has been written.
Rectangle {
    id: banner
    objectName: "saveProblemBanner"

    property CommonHomePageController homeController
    readonly property string problem: homeController ? homeController.saveProblem : ""

    visible: problem !== ""
    implicitHeight: visible ? notice.implicitHeight + 16 : 0
    color: Theme.dark ? "#4A3A12" : "#FFF3CD"

    Accessible.role: Accessible.AlertMessage
    Accessible.name: notice.text

    Text {
        id: notice
        objectName: "saveProblemNotice"
        x: 12
        y: 8
        width: parent.width - 24
        text: ScreenTexts.saveProblemNotice(banner.problem)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.text
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }
}
