import QtQuick
import QtQuick.Controls.Basic
import Velmora.App

// The phone application: a page stack driven by the navigator, starting at "/ios_home".
StackView {
    id: stack
    objectName: "myApp"

    function pushPage(page, properties) {
        if (AppShell.pageExists(page))
            stack.push(page, properties)
    }

    Connections {
        target: AppShell.navigator
        function onStartRequested(page, properties) {
            stack.clear()
            stack.pushPage(page, properties)
        }
        function onPushRequested(page, properties) {
            stack.pushPage(page, properties)
        }
        function onPopRequested() {
            stack.pop()
        }
    }

    Component.onCompleted: AppShell.navigator.start("/ios_home")
}
