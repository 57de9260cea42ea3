#include "ai_chat_server.h"

#include "ai_chat_response_model.h"
#include "controller/common_home_page_controller.h"
#include "debug_print.h"

#include <corvane.h>
#include <method_call.h>
#include <registry.h>

#include <memory>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

Message assistantText(const QString& content)
{
    return Message::fromJson(ValueMap{{u"role"_s, u"assistant"_s}, {u"content"_s, content}});
}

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
    return sendGptChat(messages.items(), QPointer<AppLocalizations>(AppLocalizations::of(context)));
}

ValueList AiChatServer::requestMessages(const QList<Message>& messages)
{
    ValueList request;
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
    if (answer.isNull())
        return assistantText(texts ? texts->networkErrorTips() : u"连接服务器超时，请确认已连接Open Ai可用的网络"_s);

    // A plain copy with text keys, as JSON gives it.
    const Value copy = Value::fromJson(answer.toJson()).value_or(Value());
    const ValueMap empty;
    const ValueMap& json = copy.map() ? *copy.map() : empty;

    const Value& error = json[u"error"];
    if (!error.isNull()) {
        Message message;
        message.role = u"assistant"_s;
        message.content = error.map() ? (*error.map())[u"message"].text() : std::nullopt;
        message.status = MessageStatus::error;
        return message;
    }

    const AiChatResponseModel model = AiChatResponseModel::fromJson(json);
    if (model.choices && !model.choices->isEmpty() && model.choices->first().message)
        return *model.choices->first().message;
    return assistantText(texts ? texts->networkErrorTips() : u"连接服务器失败，请确认已连接Open Ai 可用的网络"_s);
}

QCoro::Task<std::optional<Message>> AiChatServer::sendGptChat(QList<Message> messages, QPointer<AppLocalizations> texts)
{
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    if (!home || home->apiKey.value().isEmpty())
        co_return std::nullopt;

    const QString apiKey = home->apiKey.value();
    const QString modelName = home->modelName.value();
    ValueList request = requestMessages(messages);
    debugPrint(contentLog(), [&] { return u"send message : "_s + Value(request).toDebugString(); });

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
