#pragma once

#include <value.h>

#include <QString>

#include <optional>

// The numbers are stored in conversations: the order binds.
enum class MessageStatus { error = 0, success = 1, loading = 2 };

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

    // "role" and "content" always (null when absent), then "status" as its number when asked for.
    velmora::ValueMap toJson(bool needStatus) const;
    // A status that is not an integer from 0 to 2 reads as success.
    static Message fromJson(const velmora::ValueMap& json);
    // Sets the field one entry of such a map names; other keys change nothing.
    void readField(QStringView key, const velmora::Value& value);
    QString toString() const;

    friend bool operator==(const Message&, const Message&) = default;
};

QString messageStatusName(MessageStatus status);
