/*
 * Encodes velmora::Value trees into a WriteBuffer as a tag byte followed by a little-endian
 * payload, and decodes them back through ValueReader. Integers are stored as doubles. Texts and
 * bytes are stored as a 32-bit length followed by the bytes. Lists and maps are stored as a 32-bit
 * count followed by their elements, with each map entry written as key then value. ValueReader
 * walks the bytes with a single position, and every read goes through take, which checks bounds.
 * Counts go through length, which rejects any count the remaining bytes cannot hold. Both sides
 * limit nesting depth, and short texts are decoded through a small cache kept by each reader.
 */
#include "value_codec.h"

#include "store_error.h"

#include <value_nesting.h>

#include <QStringDecoder>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace velmora::store {

namespace {

// The length prefix counts UTF-8 bytes, not QString characters.
void appendText(WriteBuffer& buffer, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    buffer.appendUint32(quint32(utf8.size()));
    buffer.append(utf8);
}

// Integers travel as doubles in this format.
void appendInteger(WriteBuffer& buffer, qint64 value)
{
    // A double holds integers exactly only up to 2^53 in magnitude, so larger values come back
    // rounded.
    buffer.appendDouble(double(value));
}

// Eight bytes at a time: texts are checked on every load.
bool isAscii(QByteArrayView bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // ORs every byte into one word, eight at a time through memcpy so no unaligned load is made,
    // then handles the tail byte by byte.
    quint64 bits = 0;
    for (; end - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, at, 8);
        bits |= word;
    }
    for (; at < end; ++at)
        bits |= quint8(*at);
    // Any byte with its top bit set leaves a set bit in one of the eight byte lanes, which marks
    // the text as non-ASCII.
    return (bits & 0x8080808080808080u) == 0;
}

[[noreturn]] void corrupted(const QString& what)
{
    throw StoreError(what + QStringLiteral(" Frame might be corrupted."));
}

}  // namespace

QString decodeUtf8Strict(QByteArrayView bytes)
{
    // Most stored text is ASCII, which is valid UTF-8 as it is and converts without a decoder.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless, so no partial sequence carries over between calls. Invalid input sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        corrupted(QStringLiteral("Malformed UTF-8 text."));
    return text;
}

namespace {

void encodeValue(WriteBuffer& buffer, const velmora::Value& value, int depth)
{
    // What the reader would refuse is never written.
    if (depth > velmora::maxValueNesting)
        throw StoreError(QStringLiteral("Value nested deeper than %1 levels.").arg(velmora::maxValueNesting));
    using Kind = velmora::Value::Kind;
    // Each case writes its tag and then its payload, in the order the reader's switch reads them.
    switch (value.kind()) {
    case Kind::Null:
        buffer.appendByte(quint8(ValueTag::Null));
        return;
    case Kind::Int:
        buffer.appendByte(quint8(ValueTag::Int));
        appendInteger(buffer, value.toInt());
        return;
    case Kind::Double:
        buffer.appendByte(quint8(ValueTag::Double));
        buffer.appendDouble(value.toDouble());
        return;
    case Kind::Bool:
        buffer.appendByte(quint8(ValueTag::Bool));
        buffer.appendByte(value.toBool() ? 1 : 0);
        return;
    case Kind::Text:
        buffer.appendByte(quint8(ValueTag::Text));
        appendText(buffer, value.toText());
        return;
    case Kind::Bytes:
        buffer.appendByte(quint8(ValueTag::Bytes));
        buffer.appendUint32(quint32(value.bytes()->size()));
        buffer.append(*value.bytes());
        return;
    case Kind::IntList:
        buffer.appendByte(quint8(ValueTag::IntList));
        buffer.appendUint32(quint32(value.intList()->size()));
        for (qint64 element : *value.intList())
            appendInteger(buffer, element);
        return;
    case Kind::DoubleList:
        buffer.appendByte(quint8(ValueTag::DoubleList));
        buffer.appendUint32(quint32(value.doubleList()->size()));
        for (double element : *value.doubleList())
            buffer.appendDouble(element);
        return;
    case Kind::BoolList:
        buffer.appendByte(quint8(ValueTag::BoolList));
        buffer.appendUint32(quint32(value.boolList()->size()));
        for (bool element : *value.boolList())
            buffer.appendByte(element ? 1 : 0);
        return;
    case Kind::TextList:
        buffer.appendByte(quint8(ValueTag::TextList));
        buffer.appendUint32(quint32(value.textList()->size()));
        for (const QString& element : *value.textList())
            appendText(buffer, element);
        return;
    case Kind::List:
        buffer.appendByte(quint8(ValueTag::List));
        buffer.appendUint32(quint32(value.list()->size()));
        for (const velmora::Value& element : *value.list())
            encodeValue(buffer, element, depth + 1);
        return;
    case Kind::Map:
        buffer.appendByte(quint8(ValueTag::Map));
        buffer.appendUint32(quint32(value.map()->size()));
        for (const auto& [key, element] : *value.map()) {
            // Writes the key, then its value, which is the order the reader inserts them.
            encodeValue(buffer, key, depth + 1);
            encodeValue(buffer, element, depth + 1);
        }
        return;
    }
    // Reached only if kind() returns a value outside the enumerators handled above.
    throw StoreError(QStringLiteral("Value of a kind with no encoding."));
}

}  // namespace

void encodeValue(WriteBuffer& buffer, const velmora::Value& value)
{
    encodeValue(buffer, value, 0);
}

ValueTag ValueReader::nextTag() const
{
    if (position_ >= bytes_.size())
        corrupted(QStringLiteral("Value runs past the end of its bytes."));
    // Peeks without moving position_.
    return ValueTag(quint8(bytes_[position_]));
}

void ValueReader::checkDepth(int depth) const
{
    if (depth > velmora::maxValueNesting)
        corrupted(QStringLiteral("Value nested deeper than %1 levels at byte %2 of the value.")
                      .arg(velmora::maxValueNesting)
                      .arg(position_));
}

qsizetype ValueReader::readCount(int depth)
{
    checkDepth(depth);
    const quint8 tag = byte();
    // A list needs at least one byte, its tag, per element. A map needs at least two per pair: a
    // key tag and a value tag.
    if (tag == quint8(ValueTag::List))
        return length(1);
    if (tag == quint8(ValueTag::Map))
        return length(2);
    corrupted(QStringLiteral("Value type %1 where a list or map was read.").arg(tag));
}

QString ValueReader::readText()
{
    const quint8 tag = byte();
    if (tag != quint8(ValueTag::Text))
        corrupted(QStringLiteral("Value type %1 where a text was read.").arg(tag));
    return text();
}

velmora::Value ValueReader::read(int depth)
{
    checkDepth(depth);
    // A list of one element type: its count, then each element as `element` reads it.
    const auto typedList = [this](qsizetype minimumElementSize, auto element) {
        // minimumElementSize is 8 for integers and doubles, 1 for bools and 4 for texts, which is
        // the size of their length prefix.
        const qsizetype count = length(minimumElementSize);
        QList<decltype(element())> list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(element());
        return list;
    };
    const quint8 tag = byte();
    switch (tag) {
    case quint8(ValueTag::Null):
        return {};
    case quint8(ValueTag::Int):
        return integer();
    case quint8(ValueTag::Double):
        return real();
    case quint8(ValueTag::Bool):
        // Any nonzero byte reads as true.
        return byte() != 0;
    case quint8(ValueTag::Text):
        return text();
    case quint8(ValueTag::Bytes): {
        const qsizetype count = length(1);
        // toByteArray copies the bytes out of the view, so the value outlives the input.
        return take(count).toByteArray();
    }
    case quint8(ValueTag::IntList):
        return typedList(8, [this] { return integer(); });
    case quint8(ValueTag::DoubleList):
        return typedList(8, [this] { return real(); });
    case quint8(ValueTag::BoolList):
        return typedList(1, [this] { return byte() != 0; });
    case quint8(ValueTag::TextList):
        return typedList(4, [this] { return text(); });
    case quint8(ValueTag::List): {
        const qsizetype count = length(1);
        velmora::ValueList list;
        list.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            list.push_back(read(depth + 1));
        return list;
    }
    case quint8(ValueTag::Map): {
        const qsizetype count = length(2);
        velmora::ValueMap map;
        map.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            velmora::Value key = read(depth + 1);
            map.insert(std::move(key), read(depth + 1));
        }
        return map;
    }
    // These tags get their own message. Every other tag not listed above is reported as unknown.
    case 12:
    case 16:
    case 17:
    case 18:
        corrupted(QStringLiteral("Unsupported value type %1: this store keeps no references, dates or big integers.")
                      .arg(tag));
    default:
        corrupted(QStringLiteral("Unknown value type %1.").arg(tag));
    }
}

QByteArrayView ValueReader::take(qsizetype n)
{
    // Compares against the bytes remaining, rather than adding n to position_, so a huge n cannot
    // overflow.
    if (n > bytes_.size() - position_)
        corrupted(QStringLiteral("Value runs past the end of its bytes."));
    const QByteArrayView part = bytes_.sliced(position_, n);
    position_ += n;
    return part;
}

quint32 ValueReader::uint32()
{
    return qFromLittleEndian<quint32>(take(4).data());
}

double ValueReader::real()
{
    // Reassembles the double from its little-endian bit pattern.
    return std::bit_cast<double>(qFromLittleEndian<quint64>(take(8).data()));
}

qint64 ValueReader::integer()
{
    const double stored = real();
    // The cast is undefined outside this range; only a damaged file holds such a number.
    if (!(stored >= -9223372036854775808.0 && stored < 9223372036854775808.0))
        corrupted(QStringLiteral("Integer out of range."));
    return qint64(stored);
}

// A count, checked against the bytes its elements need at least, so a damaged count cannot make
// us reserve gigabytes.
qsizetype ValueReader::length(qsizetype minimumElementSize)
{
    const quint64 count = uint32();
    // count is below 2^32 and the minimum element size is at most 8, so the product cannot
    // overflow 64 bits. For example, a count of 1,000,000 doubles needs 8,000,000 bytes; if only
    // 100 bytes remain, it is rejected before any reservation is made.
    if (count * quint64(minimumElementSize) > quint64(bytes_.size() - position_))
        corrupted(QStringLiteral("Value runs past the end of its bytes."));
    return qsizetype(count);
}

QString ValueReader::text()
{
    const qsizetype count = length(1);
    const QByteArrayView bytes = take(count);
    // Texts over 24 bytes skip the cache and are decoded each time.
    if (bytes.size() > ShortTexts::longest)
        return decodeUtf8Strict(bytes);
    return shortTexts_.decode(bytes);
}

QString ValueReader::ShortTexts::decode(QByteArrayView bytes)
{
    const size_t first = bytes.isEmpty() ? 0 : quint8(bytes.front());
    // The slot index is (size*7 + first byte) mod 8. For example, "user" gives 4*7+117=145, and
    // 145 mod 8 is 1.
    Entry& slot = entries_[(size_t(bytes.size()) * 7 + first) % entries_.size()];
    // A hit needs the same size and the same bytes. Slots start with size -1, so an unused slot
    // never matches, not even for the empty text.
    if (slot.size == bytes.size() && std::memcmp(slot.bytes, bytes.data(), size_t(bytes.size())) == 0)
        return slot.text;
    // On a miss, the text last decoded into this slot is replaced.
    slot.text = decodeUtf8Strict(bytes);
    slot.size = bytes.size();
    std::memcpy(slot.bytes, bytes.data(), size_t(bytes.size()));
    return slot.text;
}

velmora::Value decodeValue(QByteArrayView bytes)
{
    // A fresh reader is made per call, so its cache lasts only for this one value.
    return ValueReader(bytes).read();
}

}  // namespace velmora::store
