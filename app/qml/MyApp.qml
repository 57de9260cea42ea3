import QtQuick
import QtQuick.Templates as T
import Velmora.App

// The phone application: a page stack driven by the navigator, starting at "/ios_home".
T.StackView {
    id: stack
    objectName: "myApp"

    // A pushed page slides in from the trailing edge over the page below, which drifts a third of
    // the way out; popping plays it backwards. A replacement moves like a push.
    component Slide: Transition {
        id: slide
        property real fromX
        property real toX
        NumberAnimation { property: "x"; from: slide.fromX; to: slide.toX; duration: 250; easing.type: Easing.OutCubic }
    }
    readonly property real underX: -width / 3

    pushEnter: Slide { fromX: stack.width; toX: 0 }
    pushExit: Slide { fromX: 0; toX: stack.underX }
    popEnter: Slide { fromX: stack.underX; toX: 0 }
    popExit: Slide { fromX: 0; toX: stack.width }
    replaceEnter: Slide { fromX: stack.width; toX: 0 }
    replaceExit: Slide { fromX: 0; toX: stack.underX }

    Connections {
        target: AppShell.navigator
        function onStartRequested(page, properties) {
            stack.clear()
            stack.push(page, properties)
        }
        function onPushRequested(page, properties) {
            stack.push(page, properties)
        }
        function onPopRequested() {
            stack.pop()
        }
    }

    Component.onCompleted: AppShell.navigator.start("/ios_home")
}
