#pragma once

#include "sse_reader.h"
#include "value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace corvane {

// What a streamed chat answer gives, read on the network thread, in order: the text of each
// chunk (its first choice's delta content) and the service's objects that are not pieces of the
// text (an error object, a whole answer), then the end. A delta's thinking comes before its text
// as {"reasoning_content": piece}, and a chunk's token counts after it as {"usage": counts}.
// Chunks that carry none of these are passed over. An event stream ends at "[DONE]" or when the body ends; any other body (an error object
// answered to the request, say) is read whole at the end, as one object.
class ChatStreamReader {
public:
    enum class End { None, Done, NoAnswer };

    struct Step {
        QList<velmora::Value> values;  // texts and objects
        End end = End::None;
    };

    // The whole answer, however it comes, is limited to maxBytes.
    explicit ChatStreamReader(qsizetype maxBytes = 32 * 1024 * 1024);

    // False when the answer has grown past its limit: the transfer should stop.
    bool piece(QByteArrayView bytes, const QByteArray& contentType, Step& step);
    // The body ended completely.
    Step finish();

    bool ended() const { return ended_; }
    // Whether any of the body has come.
    bool sawBody() const { return eventStream_.has_value(); }

private:
    void takeEvent(const QByteArray& data, Step& step);

    SseReader events_;
    std::optional<bool> eventStream_;
    QByteArray whole_;
    qsizetype maxBytes_;
    qsizetype received_ = 0;
    bool ended_ = false;
};

}  // namespace corvane
