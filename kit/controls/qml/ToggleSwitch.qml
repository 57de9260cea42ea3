import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// An on/off switch in the theme's colours: the accent when on, the field border's grey when off,
// both as outlines that stand out from what is around them.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 2

    indicator: Rectangle {
        objectName: "toggleSwitchTrack"
        implicitWidth: 38
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accentText : Theme.fieldBorder
        opacity: control.enabled ? 1 : 0.5

        FocusRing {
            visible: control.visualFocus
            radius: height / 2 + 3
        }

        Rectangle {
            objectName: "toggleSwitchKnob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            // Follows a drag; a click or key slides it across.
            x: 2 + control.visualPosition * (parent.width - width - 4)
            color: control.down ? Qt.darker(Theme.white, 1.06) : Theme.white

            Behavior on x {
                enabled: !control.down
                NumberAnimation { duration: 120 }
            }
        }
    }
}
