#pragma once

#include <value.h>

#include <QSharedData>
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

// What only some replies carry.
struct MessageExtras : QSharedData {
    QString reasoning;
    std::optional<TokenUsage> usage;

    bool isEmpty() const { return reasoning.isEmpty() && !usage; }
};

// One entry of a conversation.
class Message {
public:
    std::optional<QString> role;
    std::optional<QString> content;
    MessageStatus status = MessageStatus::success;

    Message() = default;
    Message(std::optional<QString> role, std::optional<QString> content,
            MessageStatus status = MessageStatus::success)
        : role(std::move(role)), content(std::move(content)), status(status)
    {
    }

    bool isUser() const { return role == QStringLiteral("user"); }

    // A reasoning model's thinking, kept apart from the reply: shown, stored, never sent back.
    // Empty when there is none.
    QString reasoning() const;
    void setReasoning(QString reasoning);
    // Kept only while "Show token usage" is on.
    std::optional<TokenUsage> usage() const;
    void setUsage(std::optional<TokenUsage> usage);

    // "role" and "content" always (null when absent), then "status" as its number when asked for.
    // That stored form also carries "reasoning" and "usage" {"prompt_tokens", "completion_tokens"},
    // each only when present, so a message without them is stored as it always was.
    velmora::ValueMap toJson(bool needStatus) const;
    // A status that is not an integer from 0 to 2 reads as success.
    static Message fromJson(const velmora::ValueMap& json);
    // Sets the field one entry of such a map names; other keys change nothing.
    void readField(QStringView key, const velmora::Value& value);
    QString toString() const;

    friend bool operator==(const Message& a, const Message& b);

private:
    template <typename Change>
    void changeExtras(Change change);

    // Held apart, and only when there is some, so that the many messages without it (a long
    // history is mostly such) cost one pointer for it.
    QSharedDataPointer<MessageExtras> extras_;
};

QString messageStatusName(MessageStatus status);
// A "usage" map's two counts; nothing unless both are integers.
std::optional<TokenUsage> tokenUsageFrom(const velmora::Value& value);
