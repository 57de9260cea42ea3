import QtQuick
import Velmora.Controls

// A gear drawn in the text colour: the settings control of both layouts.
Canvas {
    id: gear

    property color color: Theme.secondaryText

    implicitWidth: 22
    implicitHeight: 22
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const r = Math.min(width, height) / 2
        ctx.reset()
        ctx.translate(width / 2, height / 2)
        ctx.fillStyle = gear.color
        for (let i = 0; i < 8; ++i) {
            ctx.save()
            ctx.rotate(i * Math.PI / 4)
            ctx.fillRect(-r * 0.16, -r, r * 0.32, r * 0.5)
            ctx.restore()
        }
        ctx.beginPath()
        ctx.arc(0, 0, r * 0.68, 0, 2 * Math.PI)
        ctx.fill()
        ctx.globalCompositeOperation = "destination-out"
        ctx.beginPath()
        ctx.arc(0, 0, r * 0.28, 0, 2 * Math.PI)
        ctx.fill()
    }
}
