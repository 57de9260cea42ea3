import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A clickable row: a leading image, a title and an optional subtitle.
T.ItemDelegate {
    id: tile

    property url leadingSource
    property real leadingSize: 32
    property alias title: tile.text
    property string subtitle

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 10
    hoverEnabled: true
    font.pixelSize: 13

    contentItem: Row {
        spacing: tile.spacing

        Image {
            objectName: "listTileLeading"
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.leadingSource.toString() !== ""
            width: tile.leadingSize
            height: tile.leadingSize
            source: tile.leadingSource
            sourceSize: Qt.size(tile.leadingSize * 2, tile.leadingSize * 2)
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.availableWidth - (tile.leadingSource.toString() !== "" ? tile.leadingSize + tile.spacing : 0)

            Text {
                objectName: "listTileTitle"
                width: parent.width
                text: tile.text
                textFormat: Text.PlainText
                font: tile.font
                color: Theme.text
                elide: Text.ElideRight
            }
            Text {
                objectName: "listTileSubtitle"
                width: parent.width
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
    }

    background: Rectangle {
        radius: 6
        color: tile.down ? Theme.selection
                         : tile.hovered ? Qt.rgba(Theme.selection.r, Theme.selection.g,
                                                  Theme.selection.b, 0.5)
                                        : "transparent"

        FocusRing {
            visible: tile.visualFocus
            radius: 9
        }
    }
}
