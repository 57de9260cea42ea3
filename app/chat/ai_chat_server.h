#pragma once

#include "app_locallizations.h"
#include "message.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

namespace velmora::app {

// What came of one exchange with the service.
struct ChatExchange {
    // Absent when there is nothing to keep: no API key, or stopped before any text came.
    std::optional<Message> reply;
    // The service's error that ended a streamed reply part way: an error entry kept after it.
    std::optional<Message> error;
    // The connection ended before the reply did, or the answer passed its limit; the reply is the
    // text that came.
    bool cutOff = false;
    // The user stopped the request.
    bool stopped = false;
    // The reply came as a stream.
    bool streamed = false;
};

// Turns a conversation into one chat-completions request over the "corvane" channels, and the
// answer into one assistant message. The reply is streamed when the user has switched that on.
class AiChatServer {
public:
    // Its reply is the one to show (the answer, the service's error text or a fallback text), or
    // nothing when no API key is set and the service needs one, or when it was stopped before any
    // text came. Sets the home controller's isRequesting while the request is out, and its
    // replyText as a streamed reply grows; the home controller's stopRequest ends it at once.
    // Instructions, when there are any, go first as a system message.
    static QCoro::Task<ChatExchange> exchange(QList<Message> messages, QPointer<AppLocalizations> texts,
                                              QString instructions = {});

    // The messages sent: every finished one with content, as {"role", "content"} maps, in order;
    // ahead of them {"role": "system", "content": instructions} when those are not empty.
    static ValueList requestMessages(const QList<Message>& messages, const QString& instructions = {});
    // What an answer of the channel becomes (a null answer included).
    static Message replyFromAnswer(const Value& answer, const AppLocalizations* texts);
};

}  // namespace velmora::app
