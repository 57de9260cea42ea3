import QtQuick
import Velmora.Toast

// The desktop root: the toast overlay around the desktop application.
ToastOverlay {
    objectName: "desktopRoot"
    anchors.fill: parent

    MyMacOsApp {
        anchors.fill: parent
    }
}
