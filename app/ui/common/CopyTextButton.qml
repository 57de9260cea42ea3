import QtQuick
import QtQuick.Templates as T
import Velmora.App
import Velmora.Controls

// The "copyBtnTitle" text button: no background and no minimum size.
T.Button {
    id: button

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    text: ScreenTexts.copyButton
    font.pixelSize: 12

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.down ? Qt.darker(Theme.accentText, 1.3) : Theme.accentText
    }

    background: Item {
        FocusRing {
            visible: button.visualFocus
            radius: 4
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
