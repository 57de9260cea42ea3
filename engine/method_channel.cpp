/*
 * Runs method calls over a BinaryMessenger with the standard method codec. On the plug-in side,
 * setMethodCallHandler() decodes each call and hands the handler a MethodResult that owns the
 * messenger's reply and sends one answer, or "no-answer" if dropped unanswered. On the App side,
 * invokeMethod() encodes the call and decodes the reply for a callback, and the coroutine form
 * wraps that callback in ResponseAwaiter so a QCoro task resumes with the decoded response.
 */
#include "method_channel.h"

#include "standard_codec.h"

#include <diagnostics.h>

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <stdexcept>
#include <optional>

namespace velmora::engine {

MethodResult::MethodResult(BinaryMessenger::Reply reply) : reply_(std::move(reply)) {}

// The moved-from result holds no reply, so its destructor sends nothing.
MethodResult::MethodResult(MethodResult&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}

MethodResult& MethodResult::operator=(MethodResult&& other) noexcept
{
    if (this != &other) {
        // Whatever this one still owed is answered before it takes the other's call.
        MethodResult dropped(std::move(*this));
        reply_ = std::exchange(other.reply_, nullptr);
    }
    return *this;
}

MethodResult::~MethodResult()
{
    // Only a result that still owns its reply answers here; answered or moved-from ones stay
    // silent.
    if (reply_)
        error(QStringLiteral("no-answer"), QStringLiteral("The handler ended without answering the call"));
}

namespace {

// An answer the codec cannot carry (nested too deeply) goes as null, with a line saying so: the
// exception must not reach the plug-in, which answers from event-loop callbacks.
template <typename Encode, typename EncodeNull>
QByteArray encodeOrNull(Encode encode, EncodeNull encodeNull)
{
    try {
        return encode();
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("An answer could not be sent (%1); answered null instead").arg(QString::fromUtf8(error.what())));
        return encodeNull();
    }
}

}  // namespace

void MethodResult::success(const Value& result)
{
    // The reply is taken out before it is called, so a second answer finds it null and only logs.
    if (auto reply = std::exchange(reply_, nullptr)) {
        reply(encodeOrNull([&] { return StandardMethodCodec::encodeSuccessEnvelope(result); },
                           [] { return StandardMethodCodec::encodeSuccessEnvelope(Value()); }));
    } else {
        debugPrint(QStringLiteral("A method call was answered twice"));
    }
}

void MethodResult::error(const QString& code, const QString& message, const Value& details)
{
    if (auto reply = std::exchange(reply_, nullptr)) {
        reply(encodeOrNull([&] { return StandardMethodCodec::encodeErrorEnvelope(code, message, details); },
                           [&] { return StandardMethodCodec::encodeErrorEnvelope(code, message, Value()); }));
    } else {
        debugPrint(QStringLiteral("A method call was answered twice"));
    }
}

void MethodResult::notImplemented()
{
    // An empty reply is the not-implemented answer.
    if (auto reply = std::exchange(reply_, nullptr))
        reply({});
    else
        debugPrint(QStringLiteral("A method call was answered twice"));
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger) : name_(std::move(name)), messenger_(messenger) {}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    if (!messenger_)
        return;
    if (!handler) {
        messenger_->setMessageHandler(name_, nullptr);
        return;
    }
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler), name = name_](const QByteArray& message, BinaryMessenger::Reply reply) {
            QString error;
            auto call = StandardMethodCodec::decodeMethodCall(message, &error);
            MethodResult result(std::move(reply));
            // A call that does not decode is answered through the result, which then holds no
            // reply, so its destructor adds nothing.
            if (!call) {
                result.error(QStringLiteral("decode-error"),
                             QStringLiteral("Undecodable call on channel %1: %2").arg(name, error));
                return;
            }
            // A handler that throws still leaves its caller answered (the result's destructor
            // sends "no-answer"); the exception ends here, not in the event loop.
            try {
                // The result is moved in: the handler may answer later from a callback, and
                // whoever holds the result then owes the answer.
                handler(*call, std::move(result));
            } catch (const std::exception& error) {
                debugPrint(QStringLiteral("The handler of channel %1 failed: %2").arg(name, QString::fromUtf8(error.what())));
            } catch (...) {
                debugPrint(QStringLiteral("The handler of channel %1 failed").arg(name));
            }
        });
}

void MethodChannel::invokeMethod(const QString& method, const Value& arguments,
                                 std::function<void(MethodResponse)> onResponse) const
{
    if (!messenger_) {
        auto closed = MethodResponse::error(QStringLiteral("channel-closed"),
                                            QStringLiteral("The messenger of channel %1 is gone").arg(name_));
        // Even this failure reaches the callback from the event loop, never inside invokeMethod();
        // without a callback nothing is queued.
        if (onResponse)
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [onResponse = std::move(onResponse), closed] { onResponse(closed); });
        return;
    }
    QByteArray call;
    try {
        call = StandardMethodCodec::encodeMethodCall({method, arguments});
    } catch (const std::length_error& error) {
        auto refused = MethodResponse::error(QStringLiteral("encode-error"), QString::fromUtf8(error.what()));
        if (onResponse)
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [onResponse = std::move(onResponse), refused] { onResponse(refused); });
        return;
    }
    messenger_->send(name_, call,
                     [onResponse = std::move(onResponse)](const QByteArray& reply) {
                         // The reply is decoded whatever it holds; with a null onResponse the
                         // answer is discarded.
                         if (onResponse)
                             onResponse(StandardMethodCodec::decodeEnvelope(reply));
                     });
}

namespace {

// Suspends a coroutine until the channel answers. The state outlives the awaiter, so an answer
// arriving after the coroutine was destroyed touches nothing.
class ResponseAwaiter {
public:
    ResponseAwaiter(const MethodChannel& channel, QString method, Value arguments)
        : channel_(channel), method_(std::move(method)), arguments_(std::move(arguments))
    {
    }
    ~ResponseAwaiter()
    {
        // Clearing the handle means a later answer only stores itself and resumes nothing.
        if (state_)
            state_->waiting = {};
    }
    ResponseAwaiter(ResponseAwaiter&&) = default;
    ResponseAwaiter& operator=(ResponseAwaiter&&) = delete;

    // Never ready up front: the call is only sent from await_suspend().
    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiting)
    {
        // A fresh state per await, shared with the callback, which keeps it alive after this
        // awaiter is gone.
        state_ = std::make_shared<State>();
        channel_.invokeMethod(method_, arguments_, [state = state_](MethodResponse response) {
            state->response = std::move(response);
            // The handle is taken out before resuming, so the coroutine is resumed at most once.
            if (auto waiting = std::exchange(state->waiting, {}))
                waiting.resume();
        });
        // If the answer already arrived, returning false keeps the coroutine running instead of
        // suspending.
        if (state_->response)
            return false;
        state_->waiting = waiting;
        return true;
    }

    // Only reached once response is set, by the early return or by the callback before it resumes.
    MethodResponse await_resume() { return std::move(*state_->response); }

private:
    struct State {
        std::optional<MethodResponse> response;
        std::coroutine_handle<> waiting;
    };
    const MethodChannel& channel_;
    QString method_;
    Value arguments_;
    std::shared_ptr<State> state_;
};

}  // namespace

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(QString method, Value arguments) const
{
    // Copied: the channel may be a temporary that is gone before the answer comes.
    const MethodChannel channel = *this;
    co_return co_await ResponseAwaiter(channel, std::move(method), std::move(arguments));
}

}  // namespace velmora::engine
