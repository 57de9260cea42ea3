#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velmora::controls {

// Keeps a list view at its end while its content settles. Cells get their final heights over
// several frames (text layout, Markdown, images), so a single jump lands short of the end; this
// follows every change of the content or view height until the user scrolls by hand.
class EndFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
public:
    explicit EndFollower(QObject* parent = nullptr);

    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    bool following() const { return following_; }

    // Jumps to the end now and stays there while the content grows or shrinks.
    Q_INVOKABLE void follow();
    // The user took over: the view stays where it is.
    Q_INVOKABLE void stop();

signals:
    void viewChanged();
    void followingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void sizeChanged();

private:
    void setFollowing(bool following);
    void positionAtEnd();

    QPointer<QQuickItem> view_;
    bool following_ = false;
    bool positionQueued_ = false;
};

}  // namespace velmora::controls
