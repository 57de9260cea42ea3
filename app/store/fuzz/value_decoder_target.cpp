#include "store_fuzz_targets.h"

#include <store_error.h>
#include <value_codec.h>

#include <cstdlib>

namespace velmora::store::fuzz {

int valueDecoder(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    velmora::Value value;
    try {
        value = decodeValue(bytes);
    } catch (const StoreError&) {
        return 0;
    }
    // A decoded value is within every limit, so it encodes, and its encoding is a fixed point.
    WriteBuffer first;
    encodeValue(first, value);
    WriteBuffer second;
    encodeValue(second, decodeValue(first.view()));
    if (first.view() != second.view())
        std::abort();
    return 0;
}

}  // namespace velmora::store::fuzz
