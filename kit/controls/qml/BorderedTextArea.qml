import QtQuick
import QtQuick.Controls.Basic
import Velmora.Controls

// A multi-line bordered field that grows to `maximumLines` and scrolls beyond them.
ScrollView {
    id: root

    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias editor: area
    property int maximumLines: 5
    property real radius: 7
    // What a screen reader calls the field: its hint unless the caller gives a name.
    property string accessibleName: placeholderText

    // Every key press that reaches the editor, before the editor handles it; set
    // event.accepted to keep it from the editor.
    signal keyPressed(var event)

    function leave(event, forward) {
        event.accepted = !(event.modifiers & Qt.ControlModifier)
        if (event.accepted)
            area.nextItemInFocusChain(forward).forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    implicitWidth: 240
    implicitHeight: Math.min(area.implicitHeight,
                             maximumLines * fontMetrics.lineSpacing + area.topPadding + area.bottomPadding)
    padding: 0
    font.pixelSize: 13
    contentWidth: availableWidth

    background: FieldBackground {
        radius: root.radius
        focused: area.activeFocus
    }

    FontMetrics {
        id: fontMetrics
        font: area.font
    }

    TextArea {
        id: area
        objectName: "borderedTextAreaEditor"
        padding: 6
        leftPadding: 6
        rightPadding: 6
        wrapMode: TextEdit.Wrap
        color: Theme.text
        placeholderTextColor: Theme.placeholderText
        selectionColor: Theme.blue
        selectedTextColor: Theme.white
        selectByMouse: true
        persistentSelection: true
        background: null
        Accessible.name: root.accessibleName

        // Tab leaves the field, as in every other control, instead of typing a tab: a keyboard
        // alone must get past it.
        Keys.onTabPressed: event => root.leave(event, true)
        Keys.onBacktabPressed: event => root.leave(event, false)
        Keys.onPressed: event => {
            event.accepted = false
            root.keyPressed(event)
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: editMenu.popup()
        }

        TextEditMenuOnDemand {
            id: editMenu
            editor: area
        }
    }
}
