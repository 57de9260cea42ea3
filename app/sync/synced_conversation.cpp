/*
 * Converts a conversation between the history store's form, the JSON payload sealed for the
 * server, and a SHA-256 digest of its content. The payload and the digest are both built from the
 * deleted, messages and details fields that content() gathers, so only the payload carries the id.
 */
#include "synced_conversation.h"

#include <QCryptographicHash>

namespace velmora::sync {

namespace {

// The stored status number of a reply placeholder.
constexpr qint64 loadingStatus = 2;

bool isPlaceholder(const Value& message)
{
    // A message that is not a map is never a placeholder; a map is one when its status field reads
    // as the integer 2.
    const ValueMap* map = message.map();
    return map && (*map)[u"status"].integer() == loadingStatus;
}

ValueMap content(const SyncedConversation& conversation)
{
    return ValueMap{
        {QStringLiteral("deleted"), conversation.deleted},
        {QStringLiteral("messages"), conversation.messages},
        {QStringLiteral("details"), conversation.details},
    };
}

}  // namespace

SyncedConversation SyncedConversation::fromStored(QString id, const Value& storedMessages, const Value& storedDetails)
{
    SyncedConversation conversation;
    conversation.id = std::move(id);
    // A messages value that is not a list, like a details value that is not a map below, leaves
    // that field empty.
    if (const ValueList* messages = storedMessages.list())
        conversation.messages = *messages;
    // Only trailing placeholders go, one after another; a placeholder with a message after it
    // stays.
    while (!conversation.messages.empty() && isPlaceholder(conversation.messages.back()))
        conversation.messages.pop_back();
    if (const ValueMap* details = storedDetails.map())
        conversation.details = *details;
    return conversation;
}

SyncedConversation SyncedConversation::tombstone(QString id)
{
    SyncedConversation conversation;
    conversation.id = std::move(id);
    conversation.deleted = true;
    return conversation;
}

QByteArray SyncedConversation::toPayload() const
{
    ValueMap payload{{QStringLiteral("id"), id}};
    for (const auto& [key, value] : content(*this))
        payload.insert(key, value);
    return Value(std::move(payload)).toJson();
}

std::optional<SyncedConversation> SyncedConversation::fromPayload(const QByteArray& payload, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<SyncedConversation> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString reason;
    const std::optional<Value> parsed = Value::fromJson(payload, &reason);
    if (!parsed)
        return refuse(QStringLiteral("not JSON: ") + reason);
    const ValueMap* fields = parsed->map();
    if (!fields)
        return refuse(QStringLiteral("not an object"));
    const std::optional<QString> id = (*fields)[u"id"].text();
    const Value& deleted = (*fields)[u"deleted"];
    const Value& messages = (*fields)[u"messages"];
    const Value& details = (*fields)[u"details"];
    // Every field must be present with its kind: an empty id, or a deleted, messages or details
    // field that is missing or of another type, refuses the whole payload.
    if (!id || id->isEmpty() || !deleted.isBool() || !messages.isList() || !details.isMap())
        return refuse(QStringLiteral("a field is missing or of another kind"));
    SyncedConversation conversation;
    conversation.id = *id;
    conversation.deleted = deleted.toBool();
    conversation.messages = *messages.list();
    conversation.details = *details.map();
    // A payload that is not deleted may still have no messages and no details.
    if (conversation.deleted && (!conversation.messages.empty() || !conversation.details.isEmpty()))
        return refuse(QStringLiteral("a tombstone with content"));
    return conversation;
}

QByteArray SyncedConversation::digest() const
{
    return QCryptographicHash::hash(Value(content(*this)).toJson(), QCryptographicHash::Sha256);
}

}  // namespace velmora::sync
