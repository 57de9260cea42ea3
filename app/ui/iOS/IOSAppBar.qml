import QtQuick
import Velmora.App
import Velmora.Controls

// The phone navigation bar: a centred title, one control at the leading edge (the given
// element, the back control, or nothing) and optionally one at the trailing edge.
Rectangle {
    id: bar
    objectName: "iosAppBar"

    property string title
    property Component leading
    property Component trailing
    property bool hideBack: false
    property color backgroundColor: Theme.groupedBackground

    // The back control's action; by default the current route is popped.
    signal back()
    onBack: AppShell.navigator.pop()

    implicitWidth: parent ? parent.width : 0
    implicitHeight: 44
    color: backgroundColor

    Loader {
        id: leadingControl
        objectName: "iosAppBarLeading"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: bar.leading ? bar.leading : bar.hideBack ? null : defaultLeading
    }

    Loader {
        id: trailingControl
        objectName: "iosAppBarTrailing"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: bar.trailing
    }

    Text {
        objectName: "iosAppBarTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.width - 2 * (Math.max(leadingControl.width, trailingControl.width) + 16))
        text: bar.title
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.text
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }

    Component {
        id: defaultLeading

        IconButton {
            objectName: "iosBackControl"
            width: 44
            height: 44
            text: ScreenTexts.backButton
            onClicked: bar.back()

            Image {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                source: "qrc:/Velmora/App/assets/images/left_tab_back.png"
                sourceSize: Qt.size(40, 40)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
    }
}
