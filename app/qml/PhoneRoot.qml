import QtQuick
import Velmora.App
import Velmora.Toast

// The phone root: the toast overlay around the phone application.
ToastOverlay {
    objectName: "phoneRoot"
    anchors.fill: parent

    // Above the application, which it moves down while it shows.
    SaveProblemBanner {
        id: saveProblem
        width: parent.width
        homeController: AppShell.homeController
    }

    MyApp {
        anchors.top: saveProblem.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
