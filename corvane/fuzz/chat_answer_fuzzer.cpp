// The chat answer's whole road: the service's bytes read as the plug-in reads them, carried over
// the channel codec, and turned into the reply the App shows.
#include "chat_answer.h"
#include "chat_reply.h"
#include "standard_codec.h"

#include <cstdlib>

using velmora::Value;
using velmora::app::chatReplyFromAnswer;
using velmora::app::ReplyFallbacks;
using velmora::engine::StandardMethodCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    std::optional<velmora::ValueMap> object = corvane::chatAnswer(body);
    const Value answer = object ? Value(std::move(*object)) : Value();

    // Whatever the plug-in accepts, the channel carries unchanged.
    const auto response = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(answer));
    if (!response.isSuccess() || !(response.result == answer))
        std::abort();

    const ReplyFallbacks fallbacks = ReplyFallbacks::fixed();
    const auto reply = chatReplyFromAnswer(response.result, fallbacks);
    if (answer.isNull() && reply.content != fallbacks.noAnswer)
        std::abort();
    if (reply.status == MessageStatus::error && answer.isNull())
        std::abort();
    return 0;
}
