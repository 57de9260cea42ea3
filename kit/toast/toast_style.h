#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora::toast {

// How a toast looks and how long it lasts; the defaults are the overlay's standard toast.
struct ToastStyle {
    Q_GADGET
    QML_VALUE_TYPE(toastStyle)
    Q_PROPERTY(QColor textColor MEMBER textColor)
    Q_PROPERTY(qreal fontSize MEMBER fontSize)
    Q_PROPERTY(int fontWeight MEMBER fontWeight)
    Q_PROPERTY(Qt::AlignmentFlag textAlignment MEMBER textAlignment)
    Q_PROPERTY(bool rightToLeft READ rightToLeft)
    Q_PROPERTY(Qt::AlignmentFlag position MEMBER position)
    Q_PROPERTY(qreal offset MEMBER offset)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding)
    Q_PROPERTY(int fadeInDuration MEMBER fadeInDuration)
    Q_PROPERTY(int duration MEMBER duration)
    // The label's horizontal alignment as Text takes it; the views read this rather than test
    // Qt's alignment flags themselves, whose first lookup in a binding builds all of Qt's enums.
    Q_PROPERTY(int labelAlignment READ labelAlignment)

public:
    QColor textColor = Qt::white;
    qreal fontSize = 15;
    int fontWeight = 400; // QFont::Normal
    Qt::AlignmentFlag textAlignment = Qt::AlignHCenter;
    Qt::LayoutDirection textDirection = Qt::LeftToRight;
    // Where the stack of toasts sits in the window, moved down by `offset`.
    Qt::AlignmentFlag position = Qt::AlignCenter;
    qreal offset = 0;
    QColor backgroundColor = QColor::fromRgbF(0, 0, 0, 0.87f);
    qreal radius = 10;
    qreal horizontalPadding = 8;
    qreal verticalPadding = 4;
    int fadeInDuration = 250; // ms
    int duration = 2300;      // ms, counted from when the toast is shown

    bool rightToLeft() const { return textDirection == Qt::RightToLeft; }
    int labelAlignment() const
    {
        if (textAlignment & Qt::AlignLeft)
            return Qt::AlignLeft;
        return textAlignment & Qt::AlignRight ? Qt::AlignRight : Qt::AlignHCenter;
    }
    // Where the stack of toasts begins in a layer `freeHeight` taller than the stack.
    Q_INVOKABLE qreal stackTop(qreal freeHeight) const
    {
        qreal top = freeHeight / 2;
        if (position & Qt::AlignTop)
            top = 0;
        else if (position & Qt::AlignBottom)
            top = freeHeight;
        return top + offset;
    }
    bool operator==(const ToastStyle&) const = default;
};

} // namespace velmora::toast
