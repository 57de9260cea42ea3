import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A filled push button; the caller gives its size, colour, corner radius and label style.
T.Button {
    id: control

    property color color: Theme.blue
    property real radius: 8
    property color labelColor: Theme.white
    property real labelSize: 15
    // The taller, wider form used in dialogs.
    property bool large: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    verticalPadding: large ? 8 : 4
    horizontalPadding: large ? 16 : 10
    hoverEnabled: true
    font.pixelSize: labelSize

    contentItem: Text {
        objectName: "pushButtonLabel"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "pushButtonBackground"
        implicitWidth: control.large ? 120 : 72
        implicitHeight: control.large ? 36 : 28
        radius: control.radius
        color: control.down ? Qt.darker(control.color, 1.15)
                            : control.hovered ? Qt.lighter(control.color, 1.06) : control.color
        opacity: control.enabled ? 1 : 0.45

        FocusRing {
            visible: control.visualFocus
            radius: control.radius + 3
        }
    }
}
