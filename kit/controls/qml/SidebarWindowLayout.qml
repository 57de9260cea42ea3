import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A window's layout: a fixed-width sidebar on the left (a scrolling list of selectable items
// above a bottom region) and a content area filling the rest. No toolbar, no title bar, and
// nothing to drag the sidebar wider.
Item {
    id: layout

    property real sidebarWidth: 240
    // The sidebar list's items: a count, a string list, a list model or a JS array.
    property alias model: list.model
    // The role (or object field) holding an item's label; empty means the item itself.
    property string textRole: ""
    // The role holding a styled second line under the label; empty means none.
    property string detailRole: ""
    property url itemIconSource
    property int currentIndex: -1
    // Items stacked above the list and at the sidebar's bottom, top to bottom; hidden ones take
    // no room.
    property alias sidebarTop: topColumn.data
    property alias sidebarBottom: bottomColumn.data
    default property alias content: contentArea.data
    readonly property alias sidebarList: list
    readonly property alias contentArea: contentArea

    // What a screen reader calls the list.
    property string listName
    signal itemClicked(int index)
    // Up or Down while the list has the keyboard: the neighbouring row, `by` away, is wanted.
    signal stepRequested(int by)
    // A right-click on an item, at `position` in the window.
    signal itemContextMenuRequested(int index, point position)

    Rectangle {
        id: sidebar
        objectName: "sidebar"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: layout.sidebarWidth
        color: Theme.sidebar

        Column {
            id: topColumn
            objectName: "sidebarTop"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
        }

        ListView {
            id: list
            objectName: "sidebarList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: topColumn.bottom
            anchors.bottom: bottomColumn.top
            topMargin: 8
            bottomMargin: 8
            clip: true
            currentIndex: layout.currentIndex
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: SidebarScrollBar {}
            // One stop for Tab: the arrows move between the rows.
            activeFocusOnTab: count > 0
            keyNavigationEnabled: false
            Keys.onUpPressed: layout.stepRequested(-1)
            Keys.onDownPressed: layout.stepRequested(1)
            Accessible.role: Accessible.List
            Accessible.name: layout.listName

            delegate: SidebarItem {
                required property var model
                required property int index

                width: ListView.view.width
                text: {
                    const data = model.modelData
                    if (layout.textRole === "")
                        return data === undefined || data === null ? "" : String(data)
                    const value = data !== null && typeof data === "object" ? data[layout.textRole]
                                                                            : model[layout.textRole]
                    return value === undefined || value === null ? "" : String(value)
                }
                detail: {
                    const value = layout.detailRole === "" ? undefined : model[layout.detailRole]
                    return value === undefined || value === null ? "" : String(value)
                }
                iconSource: layout.itemIconSource
                highlighted: index === layout.currentIndex
                keyboardMarked: highlighted && ListView.view.activeFocus
                focusPolicy: Qt.NoFocus
                onClicked: layout.itemClicked(index)

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: eventPoint => layout.itemContextMenuRequested(
                                  parent.index, parent.mapToItem(null, eventPoint.position))
                }
            }
        }

        Column {
            id: bottomColumn
            objectName: "sidebarBottom"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }

        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.separator
        }
    }

    Rectangle {
        objectName: "content"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Theme.background

        Item {
            id: contentArea
            anchors.fill: parent
        }
    }
}
