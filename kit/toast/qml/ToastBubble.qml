import QtQuick
import Velmora.Toast

// One toast: its text on a rounded backdrop, fading in when it appears.
Rectangle {
    id: bubble

    required property string text
    required property toastStyle style
    property real maximumWidth: 400

    implicitWidth: label.width + 2 * style.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * style.verticalPadding
    width: Math.min(implicitWidth, maximumWidth)
    height: implicitHeight
    radius: style.radius
    color: style.backgroundColor
    opacity: 0
    // Spoken as it appears, wherever the keyboard is.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: bubble.text

    Text {
        id: label
        objectName: "toastText"
        x: bubble.style.horizontalPadding
        y: bubble.style.verticalPadding
        width: Math.min(naturalWidth.implicitWidth, bubble.maximumWidth - 2 * bubble.style.horizontalPadding)
        // A leading direction mark sets the paragraph's direction whatever script the text is in.
        text: (bubble.style.rightToLeft ? "\u200F" : "\u200E") + bubble.text
        color: bubble.style.textColor
        font.pixelSize: bubble.style.fontSize
        font.weight: bubble.style.fontWeight
        horizontalAlignment: bubble.style.labelAlignment
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    // The unwrapped width; the label's own implicit width follows the width it is given.
    Text {
        id: naturalWidth
        visible: false
        text: label.text
        font: label.font
        textFormat: Text.PlainText
    }

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: bubble.style.fadeInDuration
    }
}
