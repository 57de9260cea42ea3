import QtQuick
import QtQuick.Templates as T
import Velmora.Toast

// Wraps a window's content and draws the ToastController's toasts above it, above popups too.
Item {
    id: overlay

    default property alias content: contentHolder.data

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    Item {
        id: toastLayer
        objectName: "toastLayer"
        // The popup overlay lies above every item of the window; dialogs must not hide toasts.
        parent: T.Overlay.overlay ? T.Overlay.overlay : overlay
        anchors.fill: parent
        z: 1000
        enabled: false

        ListView {
            id: stack
            objectName: "toastStack"

            readonly property var placement: ToastController.style

            width: parent.width
            height: contentHeight
            interactive: false
            spacing: 8
            y: placement.stackTop(toastLayer.height - height)
            model: ToastController.toasts

            delegate: Item {
                id: row

                required property string text
                required property var toastStyle

                width: ListView.view.width
                height: bubble.height

                ToastBubble {
                    id: bubble
                    objectName: "toastBubble"
                    anchors.horizontalCenter: parent.horizontalCenter
                    maximumWidth: Math.max(toastLayer.width - 32, 0)
                    text: row.text
                    style: row.toastStyle
                }
            }

            remove: Transition {
                NumberAnimation { property: "opacity"; to: 0; duration: 200 }
            }
            displaced: Transition {
                NumberAnimation { property: "y"; duration: 150 }
            }
        }
    }
}
