#pragma once

#include "binary_messenger.h"
#include "method_call.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace velmora::engine {

// The plug-in's side of one stream: values in order, then at most one end (end-of-stream or an
// error). Main thread only; anything sent after the end, or after the listener cancelled, is
// dropped.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void success(const Value& event) = 0;
    virtual void error(const QString& code, const QString& message = {}, const Value& details = {}) = 0;
    virtual void endOfStream() = 0;
    // False once the stream has ended or was cancelled.
    virtual bool isOpen() const = 0;
};

// What the App side receives: a value, or the end of the stream (an error ends it too).
struct StreamEvent {
    enum class Kind { Value, Error, End };

    Kind kind = Kind::End;
    Value value;  // Value
    QString errorCode;  // Error
    QString errorMessage;
    Value errorDetails;

    bool ends() const { return kind != Kind::Value; }
};

// The App side's hold on one stream. Cancelling (or dropping the handle) tells the plug-in to
// stop at once; nothing more of that stream is delivered afterwards.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription();

    void cancel();
    bool isActive() const;

private:
    friend class EventChannel;
    struct State;
    explicit EventSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// A stream of values from a plug-in, beside the method channels and over the same codec.
// "listen" and "cancel" go to the plug-in as method calls on the channel's name, naming the
// stream; the stream's values come back on a channel of the stream's own ("<name>#<id>") as
// method-codec envelopes: success for a value, error for an error, empty for the end.
class EventChannel {
public:
    // Starts one stream for these arguments and returns what stops it early (it may be empty).
    // It may end the stream through the sink at once, for example to refuse the arguments.
    using StreamHandler = std::function<std::function<void()>(const Value& arguments, std::shared_ptr<EventSink> sink)>;

    EventChannel(QString name, BinaryMessenger* messenger);

    const QString& name() const { return name_; }

    // Plug-in side. A null handler removes it; a stream started before stays as it is.
    void setStreamHandler(StreamHandler handler) const;

    // App side: onEvent runs on the main thread for every value in order, then once for the end.
    // A channel without a handler ends at once with the error "no-handler".
    EventSubscription listen(const Value& arguments, std::function<void(StreamEvent)> onEvent) const;

private:
    QString name_;
    QPointer<BinaryMessenger> messenger_;
};

}  // namespace velmora::engine
