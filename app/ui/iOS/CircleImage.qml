import QtQuick

// An image cropped to the circle inscribed in the item.
Canvas {
    id: canvas

    property url source

    onSourceChanged: loadImage(source)
    onImageLoaded: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        if (!isImageLoaded(source))
            return
        context.beginPath()
        context.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
        context.closePath()
        context.clip()
        context.drawImage(source, 0, 0, width, height)
    }
}
