import QtQuick
import Velmora.App
import Velmora.Toast

// The desktop root: the toast overlay around the desktop application.
ToastOverlay {
    objectName: "desktopRoot"
    anchors.fill: parent

    // Above the application, which it moves down while it shows.
    SaveProblemBanner {
        id: saveProblem
        width: parent.width
        homeController: AppShell.homeController
    }

    MyMacOsApp {
        anchors.top: saveProblem.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
