#include "standard_codec.h"

#include <cstdlib>

using velmora::engine::StandardMessageCodec;
using velmora::engine::StandardMethodCodec;

// Whatever decodes must encode back to the very same bytes: the encoding is canonical.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (auto value = StandardMessageCodec::decode(bytes)) {
        if (StandardMessageCodec::encode(*value) != bytes)
            std::abort();
    }
    if (auto call = StandardMethodCodec::decodeMethodCall(bytes)) {
        if (StandardMethodCodec::encodeMethodCall(*call) != bytes)
            std::abort();
    }
    StandardMethodCodec::decodeEnvelope(bytes);
    return 0;
}
