/*
 * Turns one answer of the chat service into the assistant message shown for it. A null answer
 * gives the no-answer fallback, and an "error" entry gives an error-status message with the
 * service's own text. An answer whose first choice lacks a message gives the no-choice fallback.
 * Otherwise the first choice's message is kept, with reasoning_content split off through
 * withReasoning and usage attached when both counts exist.
 */
#include "chat_reply.h"

#include "ai_chat_response_model.h"
#include "reply_reasoning.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

Message assistantText(const QString& text)
{
    return Message(u"assistant"_s, text, MessageStatus::success);
}

ReplyFallbacks ReplyFallbacks::fixed()
{
    // In field order, the noAnswer text comes first and the noChoice text second.
    return {u"连接服务器超时，请确认已连接Open Ai可用的网络"_s, u"连接服务器失败，请确认已连接Open Ai 可用的网络"_s};
}

Message chatReplyFromAnswer(const Value& answer, const ReplyFallbacks& fallbacks)
{
    if (answer.isNull())
        return assistantText(fallbacks.noAnswer);

    // A plain copy with text keys, as JSON gives it.
    const Value copy = Value::fromJson(answer.toJson()).value_or(Value());
    const ValueMap empty;
    // An answer that is not a map reads as empty here and ends at the no-choice fallback.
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
    if (!model.choices || model.choices->isEmpty() || !model.choices->first().message)
        return assistantText(fallbacks.noChoice);
    const ValueList* choices = json[u"choices"].list();
    const ValueMap* choice = choices->front().map();
    const ValueMap* sent = choice ? (*choice)[u"message"].map() : nullptr;
    Message reply = withReasoning(*model.choices->first().message,
                                  sent ? (*sent)[u"reasoning_content"].text().value_or(QString()) : QString());
    if (model.usage && model.usage->promptTokens && model.usage->completionTokens)
        reply.setUsage(TokenUsage{*model.usage->promptTokens, *model.usage->completionTokens});
    return reply;
}

}  // namespace velmora::app
