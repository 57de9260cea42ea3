#pragma once

#include "app_locallizations.h"
#include "controller/message_list.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

namespace velmora::app {

// Turns a conversation into one chat-completions request over the "corvane" channel, and the
// answer into one assistant message.
class AiChatServer {
public:
    // Completes with the reply to show (the answer, the service's error text or a fallback text),
    // or with nothing when no API key is set and the service needs one. Reads `messages` before its first suspension;
    // `context` only finds the localized texts. Sets the home controller's isRequesting while the
    // request is out.
    static QCoro::Task<std::optional<Message>> sendGptChat(const MessageList& messages, const QObject* context = nullptr);
    static QCoro::Task<std::optional<Message>> sendGptChat(QList<Message> messages, QPointer<AppLocalizations> texts);

    // The messages sent: every finished one with content, as {"role", "content"} maps, in order.
    static ValueList requestMessages(const QList<Message>& messages);
    // What an answer of the channel becomes (a null answer included).
    static Message replyFromAnswer(const Value& answer, const AppLocalizations* texts);
};

}  // namespace velmora::app
