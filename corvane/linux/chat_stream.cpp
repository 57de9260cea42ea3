#include "chat_stream.h"

#include "chat_answer.h"

#include <diagnostics.h>

namespace corvane {

ChatStreamReader::ChatStreamReader(qsizetype maxBytes) : events_(maxBytes), maxBytes_(maxBytes) {}

bool ChatStreamReader::piece(QByteArrayView bytes, const QByteArray& contentType, Step& step)
{
    if (ended_)
        return true;  // what follows "[DONE]" is not read
    if (!eventStream_)
        eventStream_ = contentType.trimmed().toLower().startsWith("text/event-stream");
    if (!*eventStream_) {
        if (whole_.size() + bytes.size() > maxBytes_)
            return false;
        whole_.append(bytes);
        return true;
    }
    for (const QByteArray& data : events_.feed(bytes)) {
        takeEvent(data, step);
        if (ended_)
            break;
    }
    return !events_.isBroken();
}

ChatStreamReader::Step ChatStreamReader::finish()
{
    Step step;
    if (ended_)
        return step;
    ended_ = true;
    if (eventStream_.value_or(false)) {
        step.end = End::Done;
        return step;
    }
    if (std::optional<velmora::ValueMap> answer = chatAnswer(whole_)) {
        step.chunks.append(std::move(*answer));
        step.end = End::Done;
    } else {
        step.end = End::NoAnswer;
    }
    return step;
}

void ChatStreamReader::takeEvent(const QByteArray& data, Step& step)
{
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
    step.chunks.append(std::move(*chunk));
}

}  // namespace corvane
