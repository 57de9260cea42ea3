/*
 * Tells the observable list template how to show a Message to QML: names maps each role number to
 * the property name views bind to, and data reads that role from one message. An absent role,
 * content, reasoning or usage comes out as an invalid QVariant, which QML sees as undefined.
 */
#pragma once

#include "message.h"

#include <observable_list.h>

#include <QVariant>

namespace velmora::state {

// A conversation as QML sees it: one row per message.
template <>
struct ListRoles<Message> {
    // Numbered from Qt::UserRole + 1 so they do not clash with Qt's built-in roles; names must
    // list the same set.
    enum Role { RoleRole = Qt::UserRole + 1, ContentRole, StatusRole, IsUserRole, ReasoningRole, UsageRole };

    static QHash<int, QByteArray> names()
    {
        return {{RoleRole, "role"},       {ContentRole, "content"},     {StatusRole, "status"},
                {IsUserRole, "isUser"},   {ReasoningRole, "reasoning"}, {UsageRole, "usage"}};
    }
    static QVariant data(const Message& message, int role)
    {
        switch (role) {
        case RoleRole:
            return message.role ? QVariant(*message.role) : QVariant();
        case ContentRole:
            return message.content ? QVariant(*message.content) : QVariant();
        case StatusRole:
            // The enum's number: 0 error, 1 success, 2 loading.
            return int(message.status);
        case IsUserRole:
            return message.isUser();
        case ReasoningRole: {
            const QString reasoning = message.reasoning();
            return reasoning.isEmpty() ? QVariant() : QVariant(reasoning);
        }
        case UsageRole: {
            const std::optional<TokenUsage> usage = message.usage();
            // Keys are camelCase here, unlike the stored form's prompt_tokens and
            // completion_tokens.
            return usage ? QVariant(QVariantMap{{QStringLiteral("promptTokens"), usage->promptTokens},
                                                {QStringLiteral("completionTokens"), usage->completionTokens}})
                         : QVariant();
        }
        default:
            return {};
        }
    }
};

}  // namespace velmora::state

namespace velmora::app {

using MessageList = state::ObservableList<Message>;

}  // namespace velmora::app
