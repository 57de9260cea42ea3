import QtQuick

// Brings a message of a list into view and marks it for a moment: where a search result opened.
// Cells settle their heights over a few frames, so the list is placed again while they do.
Item {
    id: reveal

    property ListView view
    property int row: -1
    // The list's highlight shows while this holds.
    readonly property bool marked: markTime.running

    function show(target) {
        if (!view || target < 0 || target >= view.count)
            return
        row = target
        view.currentIndex = target
        place()
        settleTime.restart()
        markTime.restart()
    }

    function place() {
        if (view && row >= 0 && row < view.count)
            view.positionViewAtIndex(row, ListView.Center)
    }

    Timer {
        id: settleTime
        interval: 600
    }
    Timer {
        id: markTime
        interval: 1500
    }
    Connections {
        target: settleTime.running ? reveal.view : null
        function onContentHeightChanged() { reveal.place() }
        function onHeightChanged() { reveal.place() }
    }
}
