/*
 * Routes each message through a queued call to this object's thread and looks up the channel's
 * handler there. The reply is wrapped so that only the first answer is passed on, and that answer
 * always arrives by a further queued call.
 */
#include "binary_messenger.h"

#include <diagnostics.h>

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace velmora::engine {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, Reply reply)
{
    // Reaching the handler from any thread, always on ours, and never inside the sender's call.
    QMetaObject::invokeMethod(
        this,
        [this, channel, message, reply = std::move(reply)]() mutable {
            // The handler is looked up when the queued call runs, not at send time, so a handler
            // set between the send and the delivery applies.
            const Handler handler = handlers_.value(channel);
            auto answered = std::make_shared<std::atomic_bool>(false);
            // The QPointer lets an answer given after the messenger is destroyed be dropped
            // instead of being queued on a dead object.
            Reply once = [self = QPointer(this), channel, answered,
                          reply = std::move(reply)](const QByteArray& answer) {
                // The atomic flag lets the handler answer from any thread; answers after the first
                // are only logged.
                if (answered->exchange(true)) {
                    debugPrint(QStringLiteral("A second answer on channel %1 was dropped").arg(channel));
                    return;
                }
                if (!reply || !self)
                    return;
                QMetaObject::invokeMethod(self, [reply, answer] { reply(answer); }, Qt::QueuedConnection);
            };
            if (!handler) {
                // With no handler, the sender gets an empty answer, still by a queued call.
                once({});
                return;
            }
            handler(message, std::move(once));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

}  // namespace velmora::engine
