#include "frame_scan.h"

#include "box_files.h"
#include "store_error.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora::store {

namespace {

// Whether the bytes from offset on, the whole frame or only the head that a write cut short left,
// have the shape of a frame this store writes: a text key of printable ASCII (stored keys are
// URI-encoded) and, with a cipher, a value part of whole blocks. Cheap, so scanning damaged bytes
// stays fast and a foreign file is not taken for a cut write.
bool hasFrameShape(QByteArrayView bytes, qint64 offset, const StoreCipher* cipher)
{
    const qint64 available = bytes.size() - offset;
    const char* frame = bytes.data() + offset;
    if (available < 4)
        return true;
    const quint32 length = qFromLittleEndian<quint32>(frame);
    if (length < minimumFrameLength)
        return false;
    if (available < 5)
        return true;
    if (frame[4] != 1)
        return false;
    if (available < 6)
        return true;
    const qint64 keyLength = quint8(frame[5]);
    const qint64 valueLength = qint64(length) - 8 - 2 - keyLength;
    if (valueLength < 0)
        return false;
    if (cipher && valueLength != 0 && (valueLength < 2 * StoreCipher::blockSize || valueLength % StoreCipher::blockSize))
        return false;
    const qint64 presentKeyBytes = std::min(keyLength, available - 6);
    for (qint64 i = 0; i < presentKeyBytes; ++i) {
        const char c = frame[6 + i];
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

bool looksLikeFrame(QByteArrayView bytes, qint64 offset, const StoreCipher* cipher)
{
    const qint64 available = bytes.size() - offset;
    return available >= minimumFrameLength && qint64(qFromLittleEndian<quint32>(bytes.data() + offset)) <= available
           && hasFrameShape(bytes, offset, cipher);
}

std::optional<qint64> nextIntactFrame(QByteArrayView bytes, qint64 from, const StoreCipher* cipher)
{
    for (qint64 offset = from; offset + qint64(minimumFrameLength) <= bytes.size(); ++offset) {
        if (!looksLikeFrame(bytes, offset, cipher))
            continue;
        try {
            if (std::holds_alternative<DecodedFrame>(
                    decodeFrame(bytes, offset, bytes.size() - offset, cipher, false)))
                return offset;
        } catch (const std::exception&) {
            // A checksum that matches by chance over a bad key: keep looking.
        }
    }
    return std::nullopt;
}

}  // namespace

void rethrowInFrameContext(const QString& path, qint64 fileOffset, const StoreError& error)
{
    throw StoreError(QStringLiteral("%1: frame at offset %2: %3").arg(path).arg(fileOffset).arg(error.message()),
                     error.reason());
}

FrameResult decodeFrameOf(const QString& path, qint64 fileOffset, QByteArrayView bytes, qint64 offset,
                          qint64 available, const StoreCipher* cipher, bool withValue)
{
    return inFrameContext(path, fileOffset, [&] { return decodeFrame(bytes, offset, available, cipher, withValue); });
}

FrameScan scanFrames(const QString& path, QByteArrayView bytes, const StoreCipher* cipher, bool withValue,
                     const std::function<void(qint64 offset, DecodedFrame&& frame)>& onFrame)
{
    FrameScan scan;
    qint64 offset = 0;
    const qint64 size = bytes.size();
    while (offset < size) {
        FrameResult result = decodeFrameOf(path, offset, bytes, offset, size - offset, cipher, withValue);
        if (auto* frame = std::get_if<DecodedFrame>(&result)) {
            const qint64 length = frame->length;
            ++scan.intactFrames;
            onFrame(offset, std::move(*frame));
            offset += length;
            continue;
        }
        const BadFrameReason reason = std::get<BadFrame>(result).reason;
        const qint64 claimed = size - offset >= 4 ? qFromLittleEndian<quint32>(bytes.data() + offset) : 0;
        const std::optional<qint64> next = nextIntactFrame(bytes, offset + 1, cipher);
        // A whole first frame that fails its checksum is never taken for a write cut short: cutting
        // there would throw away a file written under another key. Nor is a first frame whose head
        // is not one this store writes: the file is no store of ours.
        const bool cutShort = !next
                              && ((reason == BadFrameReason::Incomplete && (offset > 0 || hasFrameShape(bytes, offset, cipher)))
                                  || (reason == BadFrameReason::BadChecksum && offset + claimed == size && offset > 0));
        if (cutShort) {
            scan.badTail = DamagedRange{offset, size - offset, reason};
            break;
        }
        const qint64 end = next.value_or(size);
        scan.damage.push_back(DamagedRange{offset, end - offset, reason});
        offset = end;
    }
    return scan;
}

bool scanIntactFile(int fd, qint64 size, const QString& path, const StoreCipher* cipher, bool withValue,
                    const std::function<void(qint64 offset, DecodedFrame&& frame)>& onFrame)
{
    // Small enough to stay in the processor's cache between the read and the checksum.
    constexpr qint64 chunkSize = 256 * 1024;
    // A small file gets a buffer of its own size: opening a fresh store touches no 256 KB.
    std::vector<char> buffer(size_t(std::min(chunkSize, size)));
    qint64 bufferStart = 0;
    qint64 bufferLength = 0;
    auto refill = [&](qint64 from, qint64 atLeast) {
        const qint64 kept = bufferStart + bufferLength - from;
        const qint64 wanted = std::min(std::max(atLeast, chunkSize), size - from);
        if (qint64(buffer.size()) < wanted)
            buffer.resize(size_t(wanted));
        if (kept > 0)
            std::memmove(buffer.data(), buffer.data() + (from - bufferStart), size_t(kept));
        const qint64 have = std::max<qint64>(kept, 0);
        if (!readExactlyAt(fd, buffer.data() + have, wanted - have, from + have, path))
            return false;
        bufferStart = from;
        bufferLength = wanted;
        return true;
    };

    qint64 offset = 0;
    while (offset < size) {
        if (size - offset < 4)
            return false;
        if (offset + 4 > bufferStart + bufferLength && !refill(offset, 4))
            return false;
        const quint32 length = qFromLittleEndian<quint32>(buffer.data() + (offset - bufferStart));
        if (length < minimumFrameLength || qint64(length) > size - offset)
            return false;
        if (offset + length > bufferStart + bufferLength && !refill(offset, length))
            return false;
        FrameResult result = decodeFrameOf(path, offset, QByteArrayView(buffer.data(), bufferLength),
                                           offset - bufferStart, length, cipher, withValue);
        auto* frame = std::get_if<DecodedFrame>(&result);
        if (!frame)
            return false;
        onFrame(offset, std::move(*frame));
        offset += length;
    }
    return true;
}

}  // namespace velmora::store
