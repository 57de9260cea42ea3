import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A thin rounded scroll bar, shown while its list moves or the pointer is over it.
T.ScrollBar {
    id: bar

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    hoverEnabled: true
    visible: policy !== T.ScrollBar.AlwaysOff
    // A short list scrolled far still gets a handle long enough to grab.
    minimumSize: orientation === Qt.Horizontal ? 24 / Math.max(width, 24) : 24 / Math.max(height, 24)

    contentItem: Rectangle {
        objectName: "scrollHandle"
        implicitWidth: bar.hovered || bar.pressed ? 8 : 6
        implicitHeight: bar.hovered || bar.pressed ? 8 : 6
        radius: Math.min(width, height) / 2
        color: bar.pressed ? Theme.text : Theme.secondaryText
        opacity: 0

        states: State {
            name: "shown"
            when: bar.size < 1 && (bar.policy === T.ScrollBar.AlwaysOn || bar.active || bar.hovered)
            PropertyChanges {
                target: bar.contentItem
                opacity: 0.6
            }
        }
        transitions: Transition {
            from: "shown"
            SequentialAnimation {
                PauseAnimation { duration: 600 }
                NumberAnimation { property: "opacity"; duration: 200 }
            }
        }
    }
}
