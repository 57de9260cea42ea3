/*
 * Reads and writes the service's chat-completions answer as Value maps. fromJson keeps a member
 * only when it has the expected kind and leaves it absent otherwise. toJson writes absent scalars
 * as null, but leaves out usage, choices and a choice's message when they are absent.
 */
#include "ai_chat_response_model.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// Absent values become null instead of being left out, so every scalar key appears in the output.
Value orNull(const std::optional<QString>& text)
{
    return text ? Value(*text) : Value();
}

Value orNull(const std::optional<qint64>& number)
{
    return number ? Value(*number) : Value();
}

}  // namespace

Usage Usage::fromJson(const ValueMap& json)
{
    return Usage{json[u"prompt_tokens"].integer(), json[u"completion_tokens"].integer(),
                 json[u"total_tokens"].integer()};
}

ValueMap Usage::toJson() const
{
    return ValueMap{{u"prompt_tokens"_s, orNull(promptTokens)},
                    {u"completion_tokens"_s, orNull(completionTokens)},
                    {u"total_tokens"_s, orNull(totalTokens)}};
}

Choices Choices::fromJson(const ValueMap& json)
{
    Choices choice;
    if (const ValueMap* message = json[u"message"].map())
        choice.message = Message::fromJson(*message);
    choice.finishReason = json[u"finish_reason"].text();
    choice.index = json[u"index"].integer();
    return choice;
}

ValueMap Choices::toJson() const
{
    ValueMap json;
    if (message)
        json.insert(u"message"_s, message->toJson(false));
    json.insert(u"finish_reason"_s, orNull(finishReason));
    json.insert(u"index"_s, orNull(index));
    return json;
}

AiChatResponseModel AiChatResponseModel::fromJson(const ValueMap& json)
{
    AiChatResponseModel model;
    // Text members are read through text() and counts through integer(), so a created sent as text
    // stays absent.
    model.id = json[u"id"].text();
    model.object = json[u"object"].text();
    model.created = json[u"created"].integer();
    model.model = json[u"model"].text();
    if (const ValueMap* usage = json[u"usage"].map())
        model.usage = Usage::fromJson(*usage);
    // A choices member that is not a list leaves choices absent; an empty list gives a present,
    // empty list.
    if (const ValueList* choices = json[u"choices"].list()) {
        QList<Choices> read;
        for (const Value& element : *choices) {
            // An element that is no map reads as a choice without anything, not as a failure.
            const ValueMap* map = element.map();
            read.append(map ? Choices::fromJson(*map) : Choices{});
        }
        model.choices = std::move(read);
    }
    return model;
}

ValueMap AiChatResponseModel::toJson() const
{
    ValueMap json{{u"id"_s, orNull(id)},
                  {u"object"_s, orNull(object)},
                  {u"created"_s, orNull(created)},
                  {u"model"_s, orNull(model)}};
    if (usage)
        json.insert(u"usage"_s, usage->toJson());
    // Example: choices read from [a map, 5] write back as two entries, the second
    // {"finish_reason": null, "index": null} with no message key.
    if (choices) {
        ValueList list;
        for (const Choices& choice : *choices)
            list.push_back(choice.toJson());
        json.insert(u"choices"_s, std::move(list));
    }
    return json;
}

}  // namespace velmora::app
