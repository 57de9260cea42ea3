/*
 * Writes and reads the store's frames: a little-endian 32-bit length, a key tag byte followed by
 * either a 4-byte integer or a one-byte length and UTF-8 text, the value part (encrypted when a
 * cipher is given), then a CRC-32 of everything before it. encodeFrame appends a frame and patches
 * its length once the value is in. decodeFrame checks length and checksum first and reports damage
 * as a BadFrame; only then does it parse the key, throwing StoreError when it does not fit.
 */
#include "frame_codec.h"

#include "store_error.h"
#include "value_codec.h"

#include <QtEndian>

#include <libdeflate.h>

#include <limits>

namespace velmora::store {

namespace {

void appendValuePart(WriteBuffer& buffer, const velmora::Value& value, const StoreCipher* cipher)
{
    if (!cipher) {
        encodeValue(buffer, value);
        return;
    }
    // Encrypted values are encoded into a scratch buffer first; one per thread keeps its capacity.
    thread_local WriteBuffer scratch;
    scratch.clear();
    encodeValue(scratch, value);
    // The ciphertext is written straight into space extended from the output buffer, sized from
    // the plain encoding's length.
    cipher->encrypt(scratch.view(), buffer.extend(StoreCipher::encryptedSize(scratch.size())));
}

}  // namespace

QString FrameKey::toString() const
{
    return isText() ? text() : QString::number(integer());
}

QString badFrameReasonText(BadFrameReason reason)
{
    switch (reason) {
    case BadFrameReason::Incomplete:
        return QStringLiteral("incomplete");
    case BadFrameReason::BadLength:
        return QStringLiteral("bad length");
    case BadFrameReason::BadChecksum:
        return QStringLiteral("bad checksum");
    }
    // Reached only for a value outside the three enumerators; it gives an empty text.
    return {};
}

quint32 frameChecksum(QByteArrayView frameWithoutChecksum, const StoreCipher* cipher)
{
    // zlib's CRC-32; libdeflate's computes it several times faster, and every frame read and every
    // frame of a box being opened is checked.
    const quint32 start = cipher ? cipher->keyChecksum() : 0;
    // With a cipher, the CRC starts from the key's checksum, so a frame written under another key
    // fails as BadChecksum instead of decoding.
    return libdeflate_crc32(start, frameWithoutChecksum.data(), size_t(frameWithoutChecksum.size()));
}

quint32 encodeFrame(WriteBuffer& buffer, const FrameKey& key, const velmora::Value* value, const StoreCipher* cipher)
{
    // The 255-byte limit is what the single key-length byte can hold.
    const QByteArray utf8 = key.isText() ? key.text().toUtf8() : QByteArray();
    if (utf8.size() > 255)
        throw StoreError(QStringLiteral("Key is longer than 255 bytes."));
    const qsizetype start = buffer.size();
    // Reserves the length field, filled in once the value's size is known.
    buffer.extend(4);
    if (key.isText()) {
        buffer.appendByte(1);
        buffer.appendByte(quint8(utf8.size()));
        buffer.append(utf8);
    } else {
        buffer.appendByte(0);
        buffer.appendUint32(key.integer());
    }
    try {
        if (value)
            appendValuePart(buffer, *value, cipher);
    } catch (...) {
        // A failed encoding cuts the partial frame off, so the buffer holds only whole frames.
        buffer.truncate(start);
        throw;
    }
    // The length counts the checksum still to come: an integer-key deletion is 4 + 1 + 4 bytes so
    // far, plus 4, giving 13.
    const qsizetype length = buffer.size() - start + 4;
    if (length > qsizetype(std::numeric_limits<quint32>::max()))
        throw StoreError(QStringLiteral("Value is too large for one frame."));
    buffer.putUint32At(start, quint32(length));
    // The checksum covers the frame from its length field up to the checksum itself.
    const quint32 checksum = frameChecksum(QByteArrayView(buffer.data() + start, length - 4), cipher);
    buffer.appendUint32(checksum);
    return quint32(length);
}

FrameResult decodeFrame(QByteArrayView bytes, qint64 offset, qint64 available, const StoreCipher* cipher,
                        bool withValue)
{
    if (available < 4)
        return BadFrame{BadFrameReason::Incomplete};
    const char* frame = bytes.data() + offset;
    const quint32 length = qFromLittleEndian<quint32>(frame);
    if (length < minimumFrameLength)
        return BadFrame{BadFrameReason::BadLength};
    // A length past the available bytes is a frame cut short, reported rather than read out of
    // bounds.
    if (qint64(length) > available)
        return BadFrame{BadFrameReason::Incomplete};
    // The checksum is computed before the stored one is read, so the frame is read front to back.
    const quint32 computed = frameChecksum(QByteArrayView(frame, length - 4), cipher);
    if (computed != qFromLittleEndian<quint32>(frame + length - 4))
        return BadFrame{BadFrameReason::BadChecksum};

    const qint64 end = length - 4;
    qint64 position = 4;
    const quint8 kind = quint8(frame[position++]);
    std::optional<FrameKey> key;
    if (kind == 0) {
        // The checksum has already matched, so a key that overruns is thrown as a decoding error
        // rather than reported as damage.
        if (position + 4 > end)
            throw StoreError(QStringLiteral("Key runs past the end of its frame. Frame might be corrupted."));
        key = FrameKey(qFromLittleEndian<quint32>(frame + position));
        position += 4;
    } else if (kind == 1) {
        if (position + 1 > end)
            throw StoreError(QStringLiteral("Key runs past the end of its frame. Frame might be corrupted."));
        const quint8 keyLength = quint8(frame[position++]);
        if (position + keyLength > end)
            throw StoreError(QStringLiteral("Key runs past the end of its frame. Frame might be corrupted."));
        key = FrameKey(decodeUtf8Strict(QByteArrayView(frame + position, keyLength)));
        position += keyLength;
    } else {
        throw StoreError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }

    // A key reaching exactly to the checksum leaves no value part, which marks a deletion;
    // valuePart views the caller's bytes and is valid only while they are.
    DecodedFrame decoded{std::move(*key), position == end, length, QByteArrayView(frame + position, end - position),
                         std::nullopt};
    if (decoded.isDeletion || !withValue)
        return decoded;
    if (cipher)
        decoded.value = decodeValue(cipher->decrypt(decoded.valuePart));
    else
        decoded.value = decodeValue(decoded.valuePart);
    return decoded;
}

}  // namespace velmora::store
