import QtQuick
import QtQuick.Templates as T
import Velmora.Controls

// A selectable sidebar row: an icon and a one-line label clipped at the row's edge.
T.ItemDelegate {
    id: item

    // Without a source the row shows two overlapping squares.
    property url iconSource
    // A second line in styled text (a search match, say); none when empty.
    property string detail
    // The keyboard is on this row (its list has the focus and this row is the current one).
    property bool keyboardMarked: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftInset: 8
    rightInset: 8
    topInset: 1
    bottomInset: 1
    leftPadding: 16
    rightPadding: 16
    verticalPadding: 7
    spacing: 8
    hoverEnabled: true
    font.pixelSize: 13
    // The label as it reads, without the marks that let it break anywhere; a match's context after it.
    Accessible.name: SpokenText.plain(item.text)
    Accessible.description: SpokenText.fromStyled(item.detail)

    contentItem: Item {
        implicitWidth: iconHolder.width + item.spacing + label.implicitWidth
        implicitHeight: Math.max(iconHolder.height,
                                 label.implicitHeight + (detailLabel.visible ? detailLabel.implicitHeight + 2 : 0))

        Item {
            id: iconHolder
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter

            OverlappingSquaresIcon {
                anchors.fill: parent
                visible: item.iconSource.toString() === ""
                color: item.highlighted ? Theme.accentText : Theme.secondaryText
                fillColor: item.highlighted ? Theme.selection : Theme.sidebar
            }
            Image {
                anchors.fill: parent
                visible: item.iconSource.toString() !== ""
                source: item.iconSource
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }

        // One line: a label too long wraps at its last fitting break and the rest is cut off.
        Text {
            id: label
            objectName: "sidebarItemLabel"
            anchors.left: iconHolder.right
            anchors.leftMargin: item.spacing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: detailLabel.visible ? -(detailLabel.height + 2) / 2 : 0
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: Theme.text
            wrapMode: Text.Wrap
            maximumLineCount: 1
            elide: Text.ElideNone
            clip: true
        }
        Text {
            id: detailLabel
            objectName: "sidebarItemDetail"
            anchors.left: label.left
            anchors.right: label.right
            anchors.top: label.bottom
            anchors.topMargin: 2
            visible: item.detail !== ""
            text: item.detail
            textFormat: Text.StyledText
            font.pixelSize: item.font.pixelSize - 2
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: 6
        color: item.highlighted ? Theme.selection
                                : item.hovered ? Qt.rgba(Theme.selection.r, Theme.selection.g,
                                                         Theme.selection.b, 0.5)
                                               : "transparent"

        FocusRing {
            anchors.margins: -1
            visible: item.keyboardMarked
            radius: 7
        }
    }
}
