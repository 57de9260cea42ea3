import QtQuick
import QtQuick.Controls.Basic
import Velmora.App

// The phone application: a page stack driven by the navigator, starting at "/ios_home".
StackView {
    id: stack
    objectName: "myApp"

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
