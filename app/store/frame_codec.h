#pragma once

#include "store_cipher.h"
#include "write_buffer.h"

#include <value.h>

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string_view>
#include <variant>

namespace velmora::store {

// A key as it is stored in a frame: an unsigned integer or a text. Integers order before texts;
// texts order by their UTF-16 code units, a prefix first.
class FrameKey {
public:
    FrameKey(quint32 integer) : key_(integer) {}
    FrameKey(QString text) : head_(headOf(text)), key_(std::move(text)) {}

    bool isText() const { return std::holds_alternative<QString>(key_); }
    const QString& text() const { return std::get<QString>(key_); }
    quint32 integer() const { return std::get<quint32>(key_); }
    // The text, or the integer in decimal.
    QString toString() const;

    friend bool operator==(const FrameKey& a, const FrameKey& b) { return a.key_ == b.key_; }
    // Opening a box compares keys many times per frame; most comparisons of texts are decided by
    // their first code units, kept beside the text so the text itself need not be fetched.
    friend bool operator<(const FrameKey& a, const FrameKey& b)
    {
        const QString* aText = std::get_if<QString>(&a.key_);
        const QString* bText = std::get_if<QString>(&b.key_);
        if (aText && bText) {
            if (a.head_ != b.head_)
                return a.head_ < b.head_;
            return std::u16string_view(QStringView(*aText).utf16(), size_t(aText->size()))
                   < std::u16string_view(QStringView(*bText).utf16(), size_t(bText->size()));
        }
        if (aText || bText)
            return bText != nullptr;
        return std::get<quint32>(a.key_) < std::get<quint32>(b.key_);
    }

private:
    // The first four UTF-16 code units, the first in the highest bits, zero past the end: texts
    // whose heads differ order as their heads do.
    static quint64 headOf(const QString& text)
    {
        quint64 head = 0;
        for (qsizetype i = 0; i < 4; ++i)
            head = (head << 16) | (i < text.size() ? text.at(i).unicode() : 0u);
        return head;
    }

    quint64 head_ = 0;
    std::variant<quint32, QString> key_;
};

enum class BadFrameReason { Incomplete, BadLength, BadChecksum };
QString badFrameReasonText(BadFrameReason reason);

struct DecodedFrame {
    FrameKey key;
    bool isDeletion = false;
    quint32 length = 0;
    // The value's stored bytes (encrypted when the store is), within the bytes that were decoded;
    // empty for a deletion.
    QByteArrayView valuePart;
    std::optional<velmora::Value> value;  // only when asked for and not a deletion
};

struct BadFrame {
    BadFrameReason reason;
};

using FrameResult = std::variant<DecodedFrame, BadFrame>;

// Smallest frame: length, a one-byte-length text key of no bytes, checksum.
inline constexpr quint32 minimumFrameLength = 8;

// Appends one frame to buffer and returns its length. A null value pointer writes a deletion.
quint32 encodeFrame(WriteBuffer& buffer, const FrameKey& key, const velmora::Value* value,
                    const StoreCipher* cipher);

// Decodes the frame starting at offset, with available bytes from there on. A damaged frame is a
// BadFrame result; an undecodable key or value throws StoreError.
FrameResult decodeFrame(QByteArrayView bytes, qint64 offset, qint64 available, const StoreCipher* cipher,
                        bool withValue);

quint32 frameChecksum(QByteArrayView frameWithoutChecksum, const StoreCipher* cipher);

}  // namespace velmora::store
