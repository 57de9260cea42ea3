#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace velmora::engine {

// Carries opaque messages between App and the plug-ins, both on the main thread. Every message
// and every reply is delivered by a queued call, never re-entrantly.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // An empty reply means that no handler took the message.
    using Reply = std::function<void(const QByteArray& reply)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    explicit BinaryMessenger(QObject* parent = nullptr);

    void send(const QString& channel, const QByteArray& message, Reply reply);
    // A null handler removes the channel's handler.
    void setMessageHandler(const QString& channel, Handler handler);

private:
    QHash<QString, Handler> handlers_;
};

}  // namespace velmora::engine
