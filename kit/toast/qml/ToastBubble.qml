import QtQuick
import Velmora.Toast

// One toast: its text on a rounded backdrop, fading in when it appears.
Rectangle {
    id: bubble

    required property string text
    required property toastStyle style
    property real maximumWidth: 400

    implicitWidth: label.implicitWidth + 2 * style.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * style.verticalPadding
    width: Math.min(implicitWidth, maximumWidth)
    height: implicitHeight
    radius: style.radius
    color: style.backgroundColor
    opacity: 0

    Text {
        id: label
        objectName: "toastText"
        x: bubble.style.horizontalPadding
        y: bubble.style.verticalPadding
        width: Math.min(implicitWidth, bubble.maximumWidth - 2 * bubble.style.horizontalPadding)
        text: bubble.text
        color: bubble.style.textColor
        font.pixelSize: bubble.style.fontSize
        font.weight: bubble.style.fontWeight
        horizontalAlignment: bubble.style.textAlignment
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        LayoutMirroring.enabled: bubble.style.textDirection === Qt.RightToLeft
    }

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: bubble.style.fadeInDuration
    }
}
