import QtQuick
import Velmora.Toast

// The phone root: the toast overlay around the phone application.
ToastOverlay {
    objectName: "phoneRoot"
    anchors.fill: parent

    MyApp {
        anchors.fill: parent
    }
}
