/*
 * Carries streams of values from a plug-in to App over a BinaryMessenger with the standard method
 * codec. On the App side, listen() makes a shared State, installs a receiver on the stream's own
 * channel and sends a listen call; the EventSubscription is the State's only strong owner and
 * every callback holds it weakly, so a dropped handle silences late events. On the plug-in side,
 * setStreamHandler() answers listen and cancel calls, keeping one ChannelSink and stop function
 * per running id in a shared Streams table. Each sink sends envelopes on the stream channel until
 * it ends or is cancelled.
 */
#include "event_channel.h"

#include "standard_codec.h"

#include <diagnostics.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <unordered_map>

namespace velmora::engine {

namespace {

const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

// Channel "sensors" with id 7 gives "sensors#7"; the App side listens on this name and the sink
// sends to it, so both sides build it here.
QString streamChannelName(const QString& channel, qint64 id)
{
    return channel + QLatin1Char('#') + QString::number(id);
}

// Ids are unique in the process, so a late value of a cancelled stream can never be taken for one
// of the next stream on the same channel.
qint64 nextStreamId()
{
    // One counter for every channel; the first id handed out is 1.
    static std::atomic<qint64> last{0};
    return ++last;
}

// Success becomes a value, error becomes an ending error with its fields, and not-implemented
// becomes a plain End, the kind the sink's empty end-of-stream envelope is meant to produce.
StreamEvent eventFromEnvelope(const QByteArray& message)
{
    MethodResponse response = StandardMethodCodec::decodeEnvelope(message);
    StreamEvent event;
    switch (response.kind) {
    case MethodResponse::Kind::Success:
        event.kind = StreamEvent::Kind::Value;
        event.value = std::move(response.result);
        break;
    case MethodResponse::Kind::Error:
        event.kind = StreamEvent::Kind::Error;
        event.errorCode = std::move(response.errorCode);
        event.errorMessage = std::move(response.errorMessage);
        event.errorDetails = std::move(response.errorDetails);
        break;
    case MethodResponse::Kind::NotImplemented:
        event.kind = StreamEvent::Kind::End;
        break;
    }
    return event;
}

// An error without details, for failures found on the App side or read from the reply to the
// listen call.
StreamEvent errorEvent(QString code, QString message)
{
    StreamEvent event;
    event.kind = StreamEvent::Kind::Error;
    event.errorCode = std::move(code);
    event.errorMessage = std::move(message);
    return event;
}

}  // namespace

// ---- App side ---------------------------------------------------------------------------------

struct EventSubscription::State {
    QPointer<BinaryMessenger> messenger;
    QString channel;
    qint64 id = 0;
    std::function<void(StreamEvent)> onEvent;
    // Set once an ending was delivered or the stream cancelled; deliver() then drops everything.
    bool ended = false;

    // Every event passes here, whether from the stream channel, the listen reply or a timer. An
    // ending marks the state ended and removes the stream receiver before the callback runs, so
    // any later ending is dropped and onEvent sees exactly one end.
    void deliver(StreamEvent event)
    {
        if (ended)
            return;
        if (event.ends()) {
            ended = true;
            if (messenger)
                messenger->setMessageHandler(streamChannelName(channel, id), nullptr);
        }
        // A copy: the callback may drop the subscription, and with it this state.
        auto onEventCopy = onEvent;
        if (onEventCopy)
            onEventCopy(std::move(event));
    }
};

EventSubscription::EventSubscription(EventSubscription&& other) noexcept : state_(std::move(other.state_)) {}

// The stream this handle held is cancelled before it takes the other's, so none is left running
// without an owner.
EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

EventSubscription::~EventSubscription()
{
    cancel();
}

bool EventSubscription::isActive() const
{
    return state_ && !state_->ended;
}

void EventSubscription::cancel()
{
    // Taken out first, so isActive() turns false and a second cancel() does nothing.
    const std::shared_ptr<State> state = std::exchange(state_, nullptr);
    if (!state || state->ended)
        return;
    state->ended = true;
    state->onEvent = nullptr;
    if (!state->messenger)
        return;
    // Stops receiving, then tells the plug-in which id to stop; no answer is wanted.
    state->messenger->setMessageHandler(streamChannelName(state->channel, state->id), nullptr);
    ValueMap arguments;
    arguments.insert(QStringLiteral("id"), state->id);
    state->messenger->send(state->channel, StandardMethodCodec::encodeMethodCall({kCancel, Value(std::move(arguments))}),
                           nullptr);
}

EventChannel::EventChannel(QString name, BinaryMessenger* messenger) : name_(std::move(name)), messenger_(messenger) {}

EventSubscription EventChannel::listen(const Value& arguments, std::function<void(StreamEvent)> onEvent) const
{
    auto state = std::make_shared<EventSubscription::State>();
    state->messenger = messenger_;
    state->channel = name_;
    state->id = nextStreamId();
    state->onEvent = std::move(onEvent);
    const std::weak_ptr<EventSubscription::State> weak = state;

    // Every ending is delivered from the event loop, never inside listen().
    auto endLater = [weak](StreamEvent event) {
        // A zero timer runs the delivery on a later pass of the event loop, after listen() has
        // returned its subscription.
        QTimer::singleShot(0, QCoreApplication::instance(), [weak, event = std::move(event)]() mutable {
            if (auto alive = weak.lock())
                alive->deliver(std::move(event));
        });
    };
    if (!messenger_) {
        endLater(errorEvent(QStringLiteral("channel-closed"), QStringLiteral("The messenger of channel %1 is gone").arg(name_)));
        return EventSubscription(state);
    }
    QByteArray call;
    try {
        ValueMap listenArguments;
        listenArguments.insert(QStringLiteral("id"), state->id);
        listenArguments.insert(QStringLiteral("arguments"), arguments);
        call = StandardMethodCodec::encodeMethodCall({kListen, Value(std::move(listenArguments))});
    } catch (const std::length_error& error) {
        // The codec refuses what it cannot encode with std::length_error; the stream then ends
        // with encode-error instead of the exception leaving listen().
        endLater(errorEvent(QStringLiteral("encode-error"), QString::fromUtf8(error.what())));
        return EventSubscription(state);
    }

    // Installed before the listen call goes out, so the stream channel has a receiver whatever the
    // plug-in sends.
    messenger_->setMessageHandler(streamChannelName(name_, state->id),
                                  [weak](const QByteArray& message, const BinaryMessenger::Reply&) {
                                      if (auto alive = weak.lock())
                                          alive->deliver(eventFromEnvelope(message));
                                  });
    // A successful reply only means the stream started; a not-implemented reply ends it with
    // no-handler, and any other error ends it with the plug-in's code and message.
    messenger_->send(name_, call, [weak, name = name_](const QByteArray& reply) {
        const MethodResponse response = StandardMethodCodec::decodeEnvelope(reply);
        auto alive = weak.lock();
        if (!alive || response.isSuccess())
            return;
        if (response.kind == MethodResponse::Kind::NotImplemented)
            alive->deliver(errorEvent(QStringLiteral("no-handler"), QStringLiteral("Nothing streams on channel %1").arg(name)));
        else
            alive->deliver(errorEvent(response.errorCode, response.errorMessage));
    });
    return EventSubscription(state);
}

// ---- Plug-in side -----------------------------------------------------------------------------

namespace {

// The sink handed to a stream handler: each call becomes one envelope on the stream channel, and
// the first ending runs onEnd to drop the stream from its table.
class ChannelSink : public EventSink {
public:
    ChannelSink(QPointer<BinaryMessenger> messenger, QString streamChannel, std::function<void()> onEnd)
        : messenger_(std::move(messenger)), streamChannel_(std::move(streamChannel)), onEnd_(std::move(onEnd))
    {
    }

    void success(const Value& event) override
    {
        if (!open_)
            return;
        QByteArray envelope;
        try {
            envelope = StandardMethodCodec::encodeSuccessEnvelope(event);
        } catch (const std::exception& failure) {
            // A value the codec cannot carry ends the stream rather than vanish from its middle.
            error(QStringLiteral("encode-error"), QString::fromUtf8(failure.what()), Value());
            return;
        }
        send(envelope);
    }

    // Details the codec cannot encode are dropped, so the error still goes out and ends the
    // stream.
    void error(const QString& code, const QString& message, const Value& details) override
    {
        if (!open_)
            return;
        QByteArray envelope;
        try {
            envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, details);
        } catch (const std::exception&) {
            envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, Value());
        }
        // Closed before sending, so the table entry is already gone and later calls on this sink
        // are dropped.
        close();
        send(envelope);
    }

    void endOfStream() override
    {
        if (!open_)
            return;
        close();
        send({});
    }

    bool isOpen() const override { return open_; }

    // The listener cancelled: nothing more goes out.
    void close()
    {
        // Only the first close acts; onEnd is taken out before it runs, so it runs at most once.
        if (!std::exchange(open_, false))
            return;
        if (auto onEnd = std::exchange(onEnd_, nullptr))
            onEnd();
    }

private:
    void send(const QByteArray& envelope)
    {
        if (messenger_)
            messenger_->send(streamChannel_, envelope, nullptr);
    }

    QPointer<BinaryMessenger> messenger_;
    QString streamChannel_;
    std::function<void()> onEnd_;
    bool open_ = true;
};

// The streams a handler has running, by id, with what stops each.
class Streams {
public:
    struct Running {
        std::shared_ptr<ChannelSink> sink;
        std::function<void()> stop;
    };
    std::unordered_map<qint64, Running> running;
};

// Arguments that are not a map give no id, and the call is then refused with decode-error.
std::optional<qint64> streamId(const Value& arguments)
{
    const ValueMap* map = arguments.map();
    return map ? (*map)[u"id"].integer() : std::nullopt;
}

}  // namespace

void EventChannel::setStreamHandler(StreamHandler handler) const
{
    if (!messenger_)
        return;
    // Removing the handler lets go of this closure and its table; a sink a handler still holds
    // keeps sending, and its onEnd then finds no table.
    if (!handler) {
        messenger_->setMessageHandler(name_, nullptr);
        return;
    }
    auto streams = std::make_shared<Streams>();
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler), streams, name = name_,
                messenger = messenger_](const QByteArray& message, BinaryMessenger::Reply reply) {
            QString decodeError;
            const std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message, &decodeError);
            const std::optional<qint64> id = call ? streamId(call->arguments) : std::nullopt;
            if (!call || !id) {
                reply(StandardMethodCodec::encodeErrorEnvelope(
                    QStringLiteral("decode-error"), QStringLiteral("Undecodable stream call on channel %1: %2").arg(name, decodeError),
                    Value()));
                return;
            }
            // Cancel of an unknown or already ended id is still answered with success.
            if (call->method == kCancel) {
                auto found = streams->running.find(*id);
                if (found != streams->running.end()) {
                    Streams::Running stopped = std::move(found->second);
                    streams->running.erase(found);
                    stopped.sink->close();
                    if (stopped.stop)
                        stopped.stop();
                }
                reply(StandardMethodCodec::encodeSuccessEnvelope(Value()));
                return;
            }
            // Any other method gets an empty, not-implemented reply.
            if (call->method != kListen) {
                reply({});
                return;
            }
            const std::weak_ptr<Streams> weakStreams = streams;
            const qint64 streamKey = *id;
            // When the sink ends, its onEnd erases this id; once the table is gone it does
            // nothing.
            auto sink = std::make_shared<ChannelSink>(messenger, streamChannelName(name, streamKey), [weakStreams, streamKey] {
                if (auto alive = weakStreams.lock())
                    alive->running.erase(streamKey);
            });
            // Entered before the handler runs, so a handler that ends the stream at once removes
            // it again through onEnd.
            streams->running[streamKey] = {sink, nullptr};
            std::function<void()> stop;
            // A handler that throws ends the stream with handler-failed; the listen call is still
            // answered with success, and App sees the error on the stream channel.
            try {
                stop = handler((*call->arguments.map())[u"arguments"], sink);
            } catch (const std::exception& failure) {
                debugPrint(QStringLiteral("The stream handler of channel %1 failed: %2").arg(name, QString::fromUtf8(failure.what())));
                sink->error(QStringLiteral("handler-failed"), QString::fromUtf8(failure.what()), Value());
            } catch (...) {
                debugPrint(QStringLiteral("The stream handler of channel %1 failed").arg(name));
                sink->error(QStringLiteral("handler-failed"), QString(), Value());
            }
            // A stop function is kept only if the stream is still running; a stream that ended
            // during the handler drops it.
            if (auto found = streams->running.find(streamKey); found != streams->running.end())
                found->second.stop = std::move(stop);
            reply(StandardMethodCodec::encodeSuccessEnvelope(Value()));
        });
}

}  // namespace velmora::engine
