#include "chat_request.h"

#include "debug_print.h"
#include "detached_task.h"

#include <corvane.h>
#include <method_call.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// One frame of the display the windows are on; 60 a second where it cannot be told.
int displayFrameMs()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    const qreal rate = screen ? screen->refreshRate() : 0;
    return int(std::ceil(1000.0 / (rate >= 1 ? rate : 60.0)));
}

}  // namespace

ChatRequest::ChatRequest(ValueList messages, QString apiKey, QString keyAddress, QString model, QObject* parent)
    : QObject(parent), messages_(std::move(messages)), apiKey_(std::move(apiKey)), keyAddress_(std::move(keyAddress)),
      model_(std::move(model)), frameMs_(displayFrameMs())
{
    redraw_.setSingleShot(true);
    connect(&redraw_, &QTimer::timeout, this, &ChatRequest::redraw);
}

ChatRequest::~ChatRequest()
{
    if (answerAwaited_ && !isFinished())
        Corvane::cancelChatApi();
}

void ChatRequest::start(bool stream, bool includeUsage)
{
    if (isFinished())
        return;
    streamed_ = stream;
    if (stream) {
        stream_ = Corvane::streamChatApi(
            std::move(messages_), apiKey_, model_, [this](engine::StreamEvent event) { takeEvent(std::move(event)); },
            keyAddress_, includeUsage);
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
        if (event.errorCode == u"cut-off")
            finish(Ending::CutOff);
        else
            finish(Ending::Answered);  // nothing usable: the answer of nothing
        return;
    }
    if (const std::optional<QString> piece = event.value.text()) {
        text_ += *piece;
        grew();
        return;
    }
    const ValueMap* object = event.value.map();
    if (!object)
        return;
    // The notes that come with the text: pieces of thinking and the token counts.
    if (object->size() == 1) {
        if (const std::optional<QString> thinking = (*object)[u"reasoning_content"].text()) {
            reasoning_ += *thinking;
            grew();
            return;
        }
        if (object->contains(u"usage")) {
            usage_ = (*object)[u"usage"];
            return;
        }
    }
    stream_.cancel();
    // An error after part of the reply keeps that part: what the person has read stays.
    if (object->contains(u"error") && !text_.isEmpty()) {
        finish(Ending::Streamed, event.value);
        return;
    }
    // An error object, or a whole answer from a service that does not stream, ends it as an answer.
    finish(Ending::Answered, event.value);
}

void ChatRequest::grew()
{
    if (redraw_.isActive())
        return;
    const qint64 since = sinceRedraw_.isValid() ? sinceRedraw_.elapsed() : frameMs_;
    if (since >= frameMs_)
        redraw();
    else
        redraw_.start(int(frameMs_ - since));
}

void ChatRequest::redraw()
{
    sinceRedraw_.start();
    emit textChanged();
}

void ChatRequest::finish(Ending ending, Value answer)
{
    if (isFinished())
        return;
    ending_ = ending;
    answer_ = std::move(answer);
    redraw_.stop();
    emit textChanged();
    emit finished();
}

}  // namespace velmora::app
