#include "ai_chat_server.h"

#include "chat_reply.h"
#include "chat_request.h"
#include "common_home_page_controller.h"
#include "debug_print.h"
#include "preference_keys.h"
#include "preferences_store.h"

#include <registry.h>

#include <QCoroSignal>

#include <memory>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// Clears the busy flag however the request ends.
class RequestingFlag {
public:
    explicit RequestingFlag(std::shared_ptr<CommonHomePageController> home) : home_(std::move(home))
    {
        home_->isRequesting.set(true);
    }
    ~RequestingFlag() { home_->isRequesting.set(false); }
    RequestingFlag(const RequestingFlag&) = delete;
    RequestingFlag& operator=(const RequestingFlag&) = delete;

private:
    std::shared_ptr<CommonHomePageController> home_;
};

// The streaming switch, read afresh for every request; off when it cannot be read.
QCoro::Task<bool> streamRepliesOn()
{
    try {
        PreferencesStore& store = PreferencesStore::instance();
        co_await store.ensureLoaded();
        const Value* stored = store.entry(PreferencesStore::keyOf(preferences::streamRepliesKey));
        co_return PreferencesStore::isOn(stored);
    } catch (const std::exception& error) {
        debugPrint(u"the streaming switch could not be read: "_s + QString::fromUtf8(error.what()));
        co_return false;
    }
}

ChatExchange exchangeOf(const ChatRequest& request, const AppLocalizations* texts)
{
    ChatExchange exchanged;
    exchanged.streamed = request.streamed();
    const QString& text = request.text();
    switch (request.ending()) {
    case ChatRequest::Ending::Running:
    case ChatRequest::Ending::Answered:
        exchanged.reply = AiChatServer::replyFromAnswer(request.answer(), texts);
        break;
    case ChatRequest::Ending::Streamed:
        // A stream that carried no text reads like an answer without a usable choice.
        exchanged.reply = text.isEmpty() ? AiChatServer::replyFromAnswer(Value(ValueMap()), texts) : assistantText(text);
        if (!text.isEmpty() && !request.answer().isNull())
            exchanged.error = AiChatServer::replyFromAnswer(request.answer(), texts);
        break;
    case ChatRequest::Ending::CutOff:
        exchanged.reply = text.isEmpty() ? AiChatServer::replyFromAnswer(Value(), texts) : assistantText(text);
        exchanged.cutOff = !text.isEmpty();
        break;
    case ChatRequest::Ending::Stopped:
        exchanged.stopped = true;
        if (!text.isEmpty())
            exchanged.reply = assistantText(text);
        break;
    }
    return exchanged;
}

}  // namespace

ValueList AiChatServer::requestMessages(const QList<Message>& messages, const QString& instructions)
{
    ValueList request;
    if (!instructions.isEmpty())
        request.push_back(ValueMap{{u"role"_s, u"system"_s}, {u"content"_s, instructions}});
    for (const Message& message : messages) {
        if (message.status != MessageStatus::success || !message.content)
            continue;
        request.push_back(ValueMap{{u"role"_s, message.role ? Value(*message.role) : Value()},
                                   {u"content"_s, *message.content}});
    }
    return request;
}

Message AiChatServer::replyFromAnswer(const Value& answer, const AppLocalizations* texts)
{
    return chatReplyFromAnswer(answer, texts ? ReplyFallbacks::localized(texts->networkErrorTips()) : ReplyFallbacks::fixed());
}

QCoro::Task<ChatExchange> AiChatServer::exchange(QList<Message> messages, QPointer<AppLocalizations> texts,
                                                 QString instructions)
{
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    if (!home || !home->checkHaveApiKey())
        co_return ChatExchange();

    ValueList request = requestMessages(messages, instructions);
    debugPrint(contentLog(), [&] { return u"send message : "_s + Value(request).toDebugString(); });

    RequestingFlag requesting(home);
    // Deleted from the event loop: it may be finishing from inside one of its own callbacks.
    const std::shared_ptr<ChatRequest> chat(
        new ChatRequest(std::move(request), home->apiKey.value(), home->keyAddress(), home->modelName.value()),
        [](ChatRequest* done) { done->deleteLater(); });
    home->activeRequest = chat.get();
    QObject::connect(chat.get(), &ChatRequest::textChanged, home.get(),
                     [target = home.get(), source = chat.get()] { target->replyText.set(source->text()); });

    chat->start(co_await streamRepliesOn());
    if (!chat->isFinished())
        co_await qCoro(chat.get(), &ChatRequest::finished);
    home->replyText.set(QString());
    home->activeRequest = nullptr;
    co_return exchangeOf(*chat, texts.data());
}

}  // namespace velmora::app
