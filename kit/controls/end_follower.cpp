#include "end_follower.h"

#include <QEvent>
#include <QMetaObject>

#include <algorithm>

namespace velmora::controls {

EndFollower::EndFollower(QObject* parent) : QObject(parent) {}

void EndFollower::setView(QQuickItem* view)
{
    if (view_ == view)
        return;
    if (view_) {
        view_->removeEventFilter(this);
        disconnect(view_, nullptr, this, nullptr);
    }
    view_ = view;
    if (view_) {
        view_->installEventFilter(this);
        connect(view_, SIGNAL(contentHeightChanged()), this, SLOT(sizeChanged()));
        // A list moves its origin, not its height, when cells above the view settle.
        connect(view_, SIGNAL(originYChanged()), this, SLOT(sizeChanged()));
        connect(view_, SIGNAL(heightChanged()), this, SLOT(sizeChanged()));
        // A drag or a flick is the user's.
        connect(view_, SIGNAL(movementStarted()), this, SLOT(stop()));
    }
    emit viewChanged();
}

void EndFollower::follow()
{
    setFollowing(true);
    positionAtEnd();
}

void EndFollower::stop()
{
    setFollowing(false);
}

bool EndFollower::eventFilter(QObject* watched, QEvent* event)
{
    // Wheel scrolling moves the view without starting a movement.
    if (watched == view_ && event->type() == QEvent::Wheel)
        stop();
    return QObject::eventFilter(watched, event);
}

void EndFollower::sizeChanged()
{
    if (!following_ || positionQueued_)
        return;
    // Once per turn of the event loop: positioning itself makes the view lay out cells again.
    positionQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            positionQueued_ = false;
            if (following_)
                positionAtEnd();
        },
        Qt::QueuedConnection);
}

void EndFollower::setFollowing(bool following)
{
    if (following_ == following)
        return;
    following_ = following;
    emit followingChanged();
}

void EndFollower::positionAtEnd()
{
    if (!view_)
        return;
    QQuickItem* last = nullptr;
    if (const int count = view_->property("count").toInt(); count > 0)
        QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
    if (!last) {
        // The last cell is not made yet: the list jumps by its estimates and makes it.
        QMetaObject::invokeMethod(view_, "positionViewAtEnd");
        return;
    }
    // Jumping again would make the cells anew at their first heights and never settle; moving
    // to where the last cell ends keeps them.
    const qreal end = last->y() + last->height() + view_->property("bottomMargin").toReal() - view_->height();
    const qreal top = view_->property("originY").toReal() - view_->property("topMargin").toReal();
    view_->setProperty("contentY", std::max(end, top));
}

}  // namespace velmora::controls
