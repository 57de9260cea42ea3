#pragma once

#include <value.h>

#include <QString>

#include <optional>

// The numbers are stored in conversations: the order binds.
enum class MessageStatus { error = 0, success = 1, loading = 2 };

// What the service counted for one reply.
struct TokenUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

// One entry of a conversation.
class Message {
public:
    std::optional<QString> role;
    std::optional<QString> content;
    MessageStatus status = MessageStatus::success;
    // A reasoning model's thinking, kept apart from the reply: shown, stored, never sent back.
    // Empty when there is none.
    QString reasoning;
    // Kept only while "Show token usage" is on.
    std::optional<TokenUsage> usage;

    Message() = default;
    Message(std::optional<QString> role, std::optional<QString> content,
            MessageStatus status = MessageStatus::success)
        : role(std::move(role)), content(std::move(content)), status(status)
    {
    }

    bool isUser() const { return role == QStringLiteral("user"); }

    // "role" and "content" always (null when absent), then "status" as its number when asked for.
    // That stored form also carries "reasoning" and "usage" {"prompt_tokens", "completion_tokens"},
    // each only when present, so a message without them is stored as it always was.
    velmora::ValueMap toJson(bool needStatus) const;
    // A status that is not an integer from 0 to 2 reads as success.
    static Message fromJson(const velmora::ValueMap& json);
    // Sets the field one entry of such a map names; other keys change nothing.
    void readField(QStringView key, const velmora::Value& value);
    QString toString() const;

    friend bool operator==(const Message&, const Message&) = default;
};

QString messageStatusName(MessageStatus status);
// A "usage" map's two counts; nothing unless both are integers.
std::optional<TokenUsage> tokenUsageFrom(const velmora::Value& value);
