/*
 * Runs one chat request, streamed or not, and records how it ended. start either feeds stream
 * events to takeEvent or runs getChatApi in a detached coroutine that calls finish with the
 * answer. finish and stop set the ending once, and every later event or call is then ignored.
 * Stream pieces collect in text_, and a single-shot timer turns bursts of them into one
 * textChanged.
 */
#include "chat_request.h"

#include "debug_print.h"
#include "detached_task.h"

#include <corvane.h>
#include <method_call.h>

#include <QPointer>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

const ValueMap* firstChoice(const ValueMap& chunk)
{
    const ValueList* choices = chunk[u"choices"].list();
    return choices && !choices->empty() ? choices->front().map() : nullptr;
}

}  // namespace

ChatRequest::ChatRequest(ValueList messages, QString apiKey, QString keyAddress, QString model, QObject* parent)
    : QObject(parent), messages_(std::move(messages)), apiKey_(std::move(apiKey)), keyAddress_(std::move(keyAddress)),
      model_(std::move(model))
{
    redraw_.setSingleShot(true);
    // A piece arms the timer only when it is idle, so textChanged goes out at most once per
    // redrawIntervalMs while text arrives.
    redraw_.setInterval(redrawIntervalMs);
    connect(&redraw_, &QTimer::timeout, this, &ChatRequest::textChanged);
}

ChatRequest::~ChatRequest()
{
    if (answerAwaited_ && !isFinished())
        Corvane::cancelChatApi();
}

void ChatRequest::start(bool stream)
{
    if (isFinished())
        return;
    streamed_ = stream;
    if (stream) {
        stream_ = Corvane::streamChatApi(
            std::move(messages_), apiKey_, model_, [this](engine::StreamEvent event) { takeEvent(std::move(event)); },
            keyAddress_);
        return;
    }
    answerAwaited_ = true;
    runDetached(
        [](QPointer<ChatRequest> self, QCoro::Task<Value> call) -> QCoro::Task<> {
            Value answer;
            try {
                answer = co_await std::move(call);
            } catch (const engine::MethodCallError& error) {
                // No native side, or it answered with an error: shown like an answer of nothing.
                debugPrint(u"getChatApi failed: "_s + QString::fromUtf8(error.what()));
            }
            if (self)
                self->finish(Ending::Answered, std::move(answer));
        }(this, Corvane::getChatApi(std::move(messages_), apiKey_, model_, keyAddress_)),
        u"the chat request"_s);
}

void ChatRequest::stop()
{
    if (isFinished())
        return;
    stream_.cancel();
    if (answerAwaited_)
        Corvane::cancelChatApi();
    // Setting ending_ here rather than through finish makes isFinished hold at once, so late
    // stream events are ignored and no textChanged is sent.
    ending_ = Ending::Stopped;
    redraw_.stop();
    // Later, not inside the caller: a button in the cell that goes with the reply may have asked.
    QTimer::singleShot(0, this, &ChatRequest::finished);
}

void ChatRequest::takeEvent(engine::StreamEvent event)
{
    using Kind = engine::StreamEvent::Kind;
    if (event.kind == Kind::End) {
        finish(Ending::Streamed);
        return;
    }
    if (event.kind == Kind::Error) {
        debugPrint(u"the streamed reply ended: "_s + event.errorCode);
        // Any error other than cut-off leaves a null answer, which chatReplyFromAnswer shows as
        // its no-answer text.
        if (event.errorCode == u"cut-off")
            finish(Ending::CutOff);
        else
            finish(Ending::Answered);  // nothing usable: the answer of nothing
        return;
    }
    const ValueMap* chunk = event.value.map();
    if (!chunk)
        return;
    const ValueMap* choice = firstChoice(*chunk);
    // An error object, or a whole answer from a service that does not stream, ends it as an answer.
    if (chunk->contains(u"error") || (choice && choice->contains(u"message"))) {
        stream_.cancel();
        finish(Ending::Answered, event.value);
        return;
    }
    const ValueMap* delta = choice ? (*choice)[u"delta"].map() : nullptr;
    const std::optional<QString> piece = delta ? (*delta)[u"content"].text() : std::nullopt;
    // A delta without text, such as one carrying only the role, changes nothing and arms no timer.
    if (!piece || piece->isEmpty())
        return;
    text_ += *piece;
    if (!redraw_.isActive())
        redraw_.start();
}

void ChatRequest::finish(Ending ending, Value answer)
{
    if (isFinished())
        return;
    ending_ = ending;
    answer_ = std::move(answer);
    // Stopping the pending timer and emitting directly sends the last pieces once, right before
    // finished.
    redraw_.stop();
    emit textChanged();
    emit finished();
}

}  // namespace velmora::app
