/*
 * Turns the bytes of a chat reply, as they arrive, into Steps that hold values and an end. piece
 * decides once, from the first piece's content type, whether the body is an event stream. Event
 * data then goes through events_ to takeEvent one event at a time, while any other body is
 * gathered in whole_ and read only by finish. ended_ is set by "[DONE]" or by finish, and after
 * that later pieces and a second finish do nothing.
 */
#include "chat_stream.h"

#include "chat_answer.h"

#include <diagnostics.h>

namespace corvane {

// The event reader gets the same byte limit as the whole answer.
ChatStreamReader::ChatStreamReader(qsizetype maxBytes) : events_(maxBytes), maxBytes_(maxBytes) {}

bool ChatStreamReader::piece(QByteArrayView bytes, const QByteArray& contentType, Step& step)
{
    if (ended_)
        return true;  // what follows "[DONE]" is not read
    received_ += bytes.size();
    // The count covers both kinds of body, so a plain body crossing the limit fails here before it
    // is appended to whole_.
    if (received_ > maxBytes_)
        return false;
    // Only the first piece's content type decides; "Text/Event-Stream; charset=utf-8" counts,
    // being trimmed and lowered first.
    if (!eventStream_)
        eventStream_ = contentType.trimmed().toLower().startsWith("text/event-stream");
    if (!*eventStream_) {
        whole_.append(bytes);
        return true;
    }
    // Events that follow "[DONE]" in the same piece are not taken.
    for (const QByteArray& data : events_.feed(bytes)) {
        takeEvent(data, step);
        if (ended_)
            break;
    }
    // A broken event reader stops the transfer the same way an overlong answer does.
    return !events_.isBroken();
}

ChatStreamReader::Step ChatStreamReader::finish()
{
    Step step;
    // A second finish, or one after "[DONE]", returns an empty Step with End::None.
    if (ended_)
        return step;
    ended_ = true;
    // An event stream that closes without "[DONE]" still ends as Done; when no piece came at all,
    // eventStream_ is unset and the empty whole_ is parsed instead.
    if (eventStream_.value_or(false)) {
        step.end = End::Done;
        return step;
    }
    if (std::optional<velmora::ValueMap> answer = chatAnswer(whole_)) {
        step.values.append(velmora::Value(std::move(*answer)));
        step.end = End::Done;
    } else {
        step.end = End::NoAnswer;
    }
    return step;
}

void ChatStreamReader::takeEvent(const QByteArray& data, Step& step)
{
    // Whitespace around the marker is ignored.
    if (data.trimmed() == "[DONE]") {
        ended_ = true;
        step.end = End::Done;
        return;
    }
    std::optional<velmora::ValueMap> chunk = chatAnswer(data);
    if (!chunk) {
        velmora::debugPrint(QStringLiteral("corvane: an event of the reply is not a JSON object; skipped"));
        return;
    }
    const velmora::ValueList* choices = (*chunk)[u"choices"].list();
    const velmora::ValueMap* choice = choices && !choices->empty() ? choices->front().map() : nullptr;
    // An error object, or a chunk whose first choice holds a whole "message", is passed on
    // unchanged and its delta is not read.
    if (chunk->contains(u"error") || (choice && choice->contains(u"message"))) {
        step.values.append(velmora::Value(std::move(*chunk)));
        return;
    }
    const velmora::ValueMap* delta = choice ? (*choice)[u"delta"].map() : nullptr;
    std::optional<QString> thinking = delta ? (*delta)[u"reasoning_content"].text() : std::nullopt;
    // Empty pieces are dropped, so a chunk whose delta is empty gives nothing unless it carries
    // usage.
    if (thinking && !thinking->isEmpty())
        step.values.append(velmora::Value(velmora::ValueMap{{QStringLiteral("reasoning_content"), std::move(*thinking)}}));
    std::optional<QString> text = delta ? (*delta)[u"content"].text() : std::nullopt;
    if (text && !text->isEmpty())
        step.values.append(velmora::Value(std::move(*text)));
    if (const velmora::Value& usage = (*chunk)[u"usage"]; usage.isMap())
        step.values.append(velmora::Value(velmora::ValueMap{{QStringLiteral("usage"), usage}}));
}

}  // namespace corvane
