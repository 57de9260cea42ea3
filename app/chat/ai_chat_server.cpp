#include "ai_chat_server.h"

#include "chat_reply.h"
#include "chat_request.h"
#include "common_home_page_controller.h"
#include "debug_print.h"
#include "preference_keys.h"
#include "preferences_store.h"
#include "reply_reasoning.h"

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

// The settings page's switches that shape a request.
struct RequestSwitches {
    bool stream = false;
    bool showUsage = false;
};

// Read afresh for every request, in one step; off when they cannot be read.
QCoro::Task<RequestSwitches> requestSwitches()
{
    try {
        PreferencesStore& store = PreferencesStore::instance();
        co_await store.ensureLoaded();
        const auto on = [&](const char* key) { return PreferencesStore::isOn(store.entry(PreferencesStore::keyOf(key))); };
        co_return RequestSwitches{on(preferences::streamRepliesKey), on(preferences::showTokenUsageKey)};
    } catch (const std::exception& error) {
        debugPrint(u"the streaming switch could not be read: "_s + QString::fromUtf8(error.what()));
        co_return RequestSwitches();
    }
}

// What has streamed so far, as a reply: the thinking set apart, with the counts when they came.
Message streamedReply(const ChatRequest& request)
{
    Message reply = withReasoning(assistantText(request.text()), request.reasoning());
    reply.setUsage(tokenUsageFrom(request.usage()));
    return reply;
}

ChatExchange exchangeOf(const ChatRequest& request, const AppLocalizations* texts)
{
    ChatExchange exchanged;
    exchanged.streamed = request.streamed();
    // Thinking without an answer yet is still something the person has read.
    const bool came = !request.text().isEmpty() || !request.reasoning().isEmpty();
    switch (request.ending()) {
    case ChatRequest::Ending::Running:
    case ChatRequest::Ending::Answered:
        exchanged.reply = AiChatServer::replyFromAnswer(request.answer(), texts);
        break;
    case ChatRequest::Ending::Streamed:
        // A stream that carried no text reads like an answer without a usable choice.
        exchanged.reply = came ? streamedReply(request) : AiChatServer::replyFromAnswer(Value(ValueMap()), texts);
        if (came && !request.answer().isNull())
            exchanged.error = AiChatServer::replyFromAnswer(request.answer(), texts);
        break;
    case ChatRequest::Ending::CutOff:
        exchanged.reply = came ? streamedReply(request) : AiChatServer::replyFromAnswer(Value(), texts);
        exchanged.cutOff = came;
        break;
    case ChatRequest::Ending::Stopped:
        exchanged.stopped = true;
        if (came)
            exchanged.reply = streamedReply(request);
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
    QObject::connect(chat.get(), &ChatRequest::textChanged, home.get(), [target = home.get(), source = chat.get()] {
        ThinkingSplit split = splitLeadingThinking(source->text(), false);
        target->replyReasoning.set(joinReasoning({source->reasoning(), split.reasoning}));
        target->replyText.set(std::move(split.answer));
    });

    const RequestSwitches switches = co_await requestSwitches();
    chat->start(switches.stream, switches.showUsage);
    if (!chat->isFinished())
        co_await qCoro(chat.get(), &ChatRequest::finished);
    home->replyText.set(QString());
    home->replyReasoning.set(QString());
    home->activeRequest = nullptr;
    ChatExchange exchanged = exchangeOf(*chat, texts.data());
    // Counts are kept, like they are shown, only while the user asks for them.
    if (exchanged.reply && !switches.showUsage)
        exchanged.reply->setUsage(std::nullopt);
    co_return exchanged;
}

}  // namespace velmora::app
