/*
 * Sends a conversation to the chat service over the Corvane channel and turns the answer into one
 * assistant message. The MessageList overload copies the items and keeps the localized texts
 * behind a QPointer. The coroutine overload checks the key, builds the request, holds the home
 * controller's busy flag while it waits and converts whatever came back.
 */
#include "ai_chat_server.h"

#include "chat_reply.h"
#include "controller/common_home_page_controller.h"
#include "debug_print.h"

#include <corvane.h>
#include <method_call.h>
#include <registry.h>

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

}  // namespace

QCoro::Task<std::optional<Message>> AiChatServer::sendGptChat(const MessageList& messages, const QObject* context)
{
    // The QPointer turns null if the texts object is deleted during the request, and
    // replyFromAnswer then uses the fixed fallbacks.
    return sendGptChat(messages.items(), QPointer<AppLocalizations>(AppLocalizations::of(context)));
}

ValueList AiChatServer::requestMessages(const QList<Message>& messages)
{
    ValueList request;
    for (const Message& message : messages) {
        // Pending or failed messages and those without content are left out; a message without a
        // role is sent with a null role.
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

QCoro::Task<std::optional<Message>> AiChatServer::sendGptChat(QList<Message> messages, QPointer<AppLocalizations> texts)
{
    // No controller or no key ends the task with nothing, before any request is built or the busy
    // flag is raised.
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    if (!home || !home->checkHaveApiKey())
        co_return std::nullopt;

    const QString apiKey = home->apiKey.value();
    const QString modelName = home->modelName.value();
    ValueList request = requestMessages(messages);
    debugPrint(contentLog(), [&] { return u"send message : "_s + Value(request).toDebugString(); });

    // The braces end the flag's scope, so isRequesting is already false when the reply is built.
    Value answer;
    {
        RequestingFlag requesting(home);
        try {
            answer = co_await Corvane::getChatApi(std::move(request), apiKey, modelName);
        } catch (const engine::MethodCallError& error) {
            // No native side, or it answered with an error: shown like an answer of nothing.
            debugPrint(u"getChatApi failed: "_s + QString::fromUtf8(error.what()));
            answer = Value();
        }
    }
    co_return replyFromAnswer(answer, texts.data());
}

}  // namespace velmora::app
