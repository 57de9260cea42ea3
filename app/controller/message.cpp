/*
 * Converts messages to and from their map form, and keeps the optional thinking and token counts
 * in a lazily allocated shared block. toJson writes role and content, then status and the extras
 * only when asked. fromJson feeds each text key to readField, which decodeStoredMessages also
 * calls field by field. setReasoning and setUsage go through changeExtras, which creates the block
 * on demand and drops it once empty, so a plain message holds a null pointer.
 */
#include "message.h"

namespace {

velmora::Value optionalText(const std::optional<QString>& text)
{
    return text ? velmora::Value(*text) : velmora::Value();
}

}  // namespace

std::optional<TokenUsage> tokenUsageFrom(const velmora::Value& value)
{
    const velmora::ValueMap* map = value.map();
    if (!map)
        return std::nullopt;
    const std::optional<qint64> prompt = (*map)[u"prompt_tokens"].integer();
    const std::optional<qint64> completion = (*map)[u"completion_tokens"].integer();
    // A map with only one count, or with a count that is not an integer, gives nothing rather than
    // a half-filled usage.
    if (!prompt || !completion)
        return std::nullopt;
    return TokenUsage{*prompt, *completion};
}

QString messageStatusName(MessageStatus status)
{
    switch (status) {
    case MessageStatus::error:
        return QStringLiteral("error");
    case MessageStatus::success:
        return QStringLiteral("success");
    case MessageStatus::loading:
        return QStringLiteral("loading");
    }
    // Reached only for a value outside the three enumerators, such as one cast from a bad number;
    // it is named success, as readField treats such a number.
    return QStringLiteral("success");
}

velmora::ValueMap Message::toJson(bool needStatus) const
{
    velmora::ValueMap json;
    json.insert(QStringLiteral("role"), optionalText(role));
    json.insert(QStringLiteral("content"), optionalText(content));
    if (!needStatus)
        return json;
    // Stored as the enum's number, 0 to 2, which is why the enum order binds.
    json.insert(QStringLiteral("status"), velmora::Value(qint64(status)));
    if (!extras_)
        return json;
    if (!extras_->reasoning.isEmpty())
        json.insert(QStringLiteral("reasoning"), extras_->reasoning);
    if (const std::optional<TokenUsage>& usage = extras_->usage) {
        json.insert(QStringLiteral("usage"),
                    velmora::ValueMap{{QStringLiteral("prompt_tokens"), usage->promptTokens},
                                      {QStringLiteral("completion_tokens"), usage->completionTokens}});
    }
    return json;
}

Message Message::fromJson(const velmora::ValueMap& json)
{
    Message message;
    for (const auto& [key, value] : json) {
        if (key.isText())
            message.readField(key.toText(), value);
    }
    return message;
}

void Message::readField(QStringView key, const velmora::Value& value)
{
    if (key == u"role") {
        role = value.text();
    } else if (key == u"content") {
        content = value.text();
    } else if (key == u"status") {
        // Only a damaged store holds another number; success shows its text as it was stored.
        const std::optional<qint64> number = value.integer();
        // A stored 2 becomes loading; 3, -1 or a text becomes success.
        status = number && *number >= 0 && *number <= 2 ? MessageStatus(*number) : MessageStatus::success;
    } else if (key == u"reasoning") {
        setReasoning(value.text().value_or(QString()));
    } else if (key == u"usage") {
        setUsage(tokenUsageFrom(value));
    }
}

QString Message::reasoning() const
{
    return extras_ ? extras_->reasoning : QString();
}

std::optional<TokenUsage> Message::usage() const
{
    return extras_ ? extras_->usage : std::nullopt;
}

template <typename Change>
void Message::changeExtras(Change change)
{
    // Allocated before the change so the lambda always has a block to write to; if the change
    // leaves it empty, it is released again.
    if (!extras_)
        extras_.reset(new MessageExtras);
    change(*extras_);
    if (extras_->isEmpty())
        extras_.reset();
}

void Message::setReasoning(QString reasoning)
{
    // Clearing a message that has no block changes nothing, so this skips allocating one only to
    // drop it.
    if (reasoning.isEmpty() && !extras_)
        return;
    changeExtras([&](MessageExtras& extras) { extras.reasoning = std::move(reasoning); });
}

void Message::setUsage(std::optional<TokenUsage> usage)
{
    if (!usage && !extras_)
        return;
    changeExtras([&](MessageExtras& extras) { extras.usage = usage; });
}

bool operator==(const Message& a, const Message& b)
{
    // Extras are compared by value through the getters, so a message whose block was dropped
    // equals one that never had one.
    return a.role == b.role && a.content == b.content && a.status == b.status && a.reasoning() == b.reasoning()
           && a.usage() == b.usage();
}

QString Message::toString() const
{
    const QString null = QStringLiteral("null");
    return QStringLiteral("role: ") + role.value_or(null) + QStringLiteral(" content: ") + content.value_or(null)
           + QStringLiteral(" status: MessageStatus.") + messageStatusName(status);
}
