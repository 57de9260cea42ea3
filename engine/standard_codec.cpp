/*
 * Encodes Values into a tagged binary form and decodes them back, and frames method calls and
 * success or error answers on top of that form. Writer appends a tag byte and then the payload,
 * recursing into lists and maps with a depth counter. Reader walks a byte buffer by position and
 * throws DecodeError, carrying that position, at the first malformed byte. decodeAll runs one
 * Reader over a whole buffer, insists every byte is consumed, and turns the exception into nullopt
 * plus a reason. Both directions stop at the same nesting depth; encoding throws std::length_error
 * there instead.
 */
#include "standard_codec.h"

#include <value_nesting.h>

#include <QStringDecoder>

#include <cstring>
#include <stdexcept>

namespace velmora::engine {

namespace {

// One byte names the kind; sizes are minimal unsigned LEB128; numbers are little-endian.
enum Tag : quint8 {
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt = 3,
    TagDouble = 4,
    TagText = 5,
    TagBytes = 6,
    TagIntList = 7,
    TagDoubleList = 8,
    TagBoolList = 9,
    TagTextList = 10,
    TagList = 11,
    TagMap = 12,
};

enum EnvelopeTag : quint8 { EnvelopeSuccess = 0, EnvelopeError = 1 };

// Writer and Reader share this limit, so any value the encoder accepts is also within the
// decoder's depth.
constexpr int kMaxDepth = velmora::maxValueNesting;

// Appends to `bytes` only; callers read the member directly once writing is done.
class Writer {
public:
    QByteArray bytes;

    void byte(quint8 b) { bytes.append(char(b)); }

    // Seven bits per byte, low group first, high bit set while more follow: 300 becomes 0xAC 0x02
    // (44 with the continuation bit, then 2 for 2×128). Zero is the single byte 0, so the form is
    // always minimal.
    void size(quint64 n)
    {
        do {
            quint8 b = n & 0x7f;
            n >>= 7;
            byte(n ? (b | 0x80) : b);
        } while (n);
    }

    // Least significant byte first, whatever the host byte order.
    void fixed64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            byte(quint8(v >> (8 * i)));
    }

    void int64(qint64 v) { fixed64(quint64(v)); }

    // Copies the raw IEEE bits, so NaN payloads and negative zero survive the round trip.
    void float64(double d)
    {
        quint64 v;
        std::memcpy(&v, &d, sizeof v);
        fixed64(v);
    }

    // The length is counted in UTF-8 bytes, not in QString characters.
    void text(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        size(quint64(utf8.size()));
        bytes.append(utf8);
    }

    // The top-level value has depth 0, and each list element, map key and map value is one deeper,
    // so values nested kMaxDepth levels still encode.
    void value(const Value& v, int depth = 0)
    {
        if (depth > kMaxDepth)
            throw std::length_error("value nested too deeply to encode");
        switch (v.kind()) {
        case Value::Kind::Null:
            byte(TagNull);
            break;
        case Value::Kind::Bool:
            byte(v.toBool() ? TagTrue : TagFalse);
            break;
        case Value::Kind::Int:
            byte(TagInt);
            int64(v.toInt());
            break;
        case Value::Kind::Double:
            byte(TagDouble);
            float64(v.toDouble());
            break;
        case Value::Kind::Text:
            byte(TagText);
            text(v.toText());
            break;
        case Value::Kind::Bytes:
            byte(TagBytes);
            size(quint64(v.bytes()->size()));
            bytes.append(*v.bytes());
            break;
        case Value::Kind::IntList:
            byte(TagIntList);
            size(quint64(v.intList()->size()));
            for (qint64 i : *v.intList())
                int64(i);
            break;
        case Value::Kind::DoubleList:
            byte(TagDoubleList);
            size(quint64(v.doubleList()->size()));
            for (double d : *v.doubleList())
                float64(d);
            break;
        case Value::Kind::BoolList:
            byte(TagBoolList);
            size(quint64(v.boolList()->size()));
            for (bool b : *v.boolList())
                byte(b ? 1 : 0);
            break;
        case Value::Kind::TextList:
            byte(TagTextList);
            size(quint64(v.textList()->size()));
            for (const QString& s : *v.textList())
                text(s);
            break;
        case Value::Kind::List:
            byte(TagList);
            size(quint64(v.list()->size()));
            for (const Value& element : *v.list())
                value(element, depth + 1);
            break;
        case Value::Kind::Map:
            byte(TagMap);
            size(quint64(v.map()->size()));
            for (const auto& [key, element] : *v.map()) {
                value(key, depth + 1);
                value(element, depth + 1);
            }
            break;
        }
    }
};

// Thrown only inside Reader and caught only by decodeAll, so the exception never leaves this file.
struct DecodeError {
    QString reason;
};

class Reader {
public:
    // Keeps only a pointer into `bytes`, so the array must outlive the Reader, as it does within
    // decodeAll.
    explicit Reader(const QByteArray& bytes) : data_(bytes.constData()), size_(bytes.size()) {}

    bool atEnd() const { return pos_ == size_; }
    qsizetype position() const { return pos_; }

    // The reported offset is pos_ at the moment of failure; callers that move pos_ back first make
    // it point at the offending item.
    [[noreturn]] void fail(const QString& reason) const
    {
        throw DecodeError{QStringLiteral("%1 at byte %2").arg(reason).arg(pos_)};
    }

    quint8 byte()
    {
        if (pos_ >= size_)
            fail(QStringLiteral("unexpected end of data"));
        return quint8(data_[pos_++]);
    }

    // A count of items each at least minItemBytes long; refused when the rest cannot hold them,
    // so a forged count never makes us allocate.
    qsizetype count(qsizetype minItemBytes)
    {
        // Reads back the form Writer::size makes: 0xAC 0x02 gives 44, then 2 shifted by 7, which
        // is 300.
        quint64 n = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 b = byte();
            // The tenth group holds only bit 63, so at that point anything above 1, including a
            // set continuation bit, cannot fit in 64 bits.
            if (shift == 63 && b > 1)
                fail(QStringLiteral("size too large"));
            n |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80)) {
                // A final zero group after the first byte adds nothing, so the same number had a
                // shorter form; refusing it keeps one encoding per value.
                if (b == 0 && shift > 0)
                    fail(QStringLiteral("size not minimally encoded"));
                break;
            }
        }
        // Example: an int list claiming 3 items with 20 bytes left fails, because 20 / 8 is 2.
        const quint64 rest = quint64(size_ - pos_);
        if (minItemBytes > 0 && n > rest / quint64(minItemBytes))
            fail(QStringLiteral("size %1 exceeds the remaining %2 bytes").arg(n).arg(rest));
        return qsizetype(n);
    }

    // The bounds check comes before any read, so a truncated number fails instead of reading past
    // the buffer.
    quint64 fixed64()
    {
        if (size_ - pos_ < 8)
            fail(QStringLiteral("unexpected end of data"));
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v |= quint64(quint8(data_[pos_ + i])) << (8 * i);
        pos_ += 8;
        return v;
    }

    qint64 int64() { return qint64(fixed64()); }

    double float64()
    {
        const quint64 v = fixed64();
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }

    // Does no bounds check of its own; every caller passes a count already checked against the
    // remaining bytes.
    QByteArray raw(qsizetype n)
    {
        QByteArray out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

    QString text()
    {
        const qsizetype n = count(1);
        const qsizetype start = pos_;
        const QByteArray utf8 = raw(n);
        // A leading byte-order mark is content here, not a marker to drop.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString s = decoder(utf8);
        if (decoder.hasError()) {
            // Moved back so the error names the first byte of the text, not the byte after it.
            pos_ = start;
            fail(QStringLiteral("text is not valid UTF-8"));
        }
        return s;
    }

    // The tags follow the same depth rule as Writer::value; only List and Map recurse.
    Value value(int depth = 0)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("values nested deeper than %1").arg(kMaxDepth));
        const quint8 tag = byte();
        switch (tag) {
        case TagNull:
            return {};
        case TagTrue:
            return true;
        case TagFalse:
            return false;
        case TagInt:
            return int64();
        case TagDouble:
            return float64();
        case TagText:
            return text();
        case TagBytes:
            return raw(count(1));
        case TagIntList: {
            // Eight bytes per element is checked before the list is sized, so the allocation never
            // exceeds what the data can fill.
            QList<qint64> list(count(8));
            for (qint64& i : list)
                i = int64();
            return list;
        }
        case TagDoubleList: {
            QList<double> list(count(8));
            for (double& d : list)
                d = float64();
            return list;
        }
        case TagBoolList: {
            QList<bool> list(count(1));
            for (bool& b : list) {
                // Only 0 and 1 are taken, keeping one encoding per boolean list.
                const quint8 raw = byte();
                if (raw > 1)
                    fail(QStringLiteral("boolean byte %1 is neither 0 nor 1").arg(raw));
                b = raw == 1;
            }
            return list;
        }
        case TagTextList: {
            const qsizetype n = count(1);
            QStringList list;
            list.reserve(n);
            for (qsizetype i = 0; i < n; ++i)
                list.append(text());
            return list;
        }
        case TagList: {
            // Each element is at least its tag byte, so one byte per item bounds the reservation.
            const qsizetype n = count(1);
            ValueList list;
            list.reserve(size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case TagMap: {
            // Two bytes per entry: a key and a value, each at least a tag byte.
            const qsizetype n = count(2);
            ValueMap map;
            for (qsizetype i = 0; i < n; ++i) {
                const qsizetype keyAt = pos_;
                Value key = value(depth + 1);
                // A repeated key would silently drop an entry.
                if (map.find(key)) {
                    // Points the error at the repeated key rather than past it.
                    pos_ = keyAt;
                    fail(QStringLiteral("repeated map key"));
                }
                Value element = value(depth + 1);
                map.insert(std::move(key), std::move(element));
            }
            return map;
        }
        default:
            // Steps back so the reported position is the unknown tag byte itself.
            --pos_;
            fail(QStringLiteral("unknown value tag %1").arg(tag));
        }
    }

    // A valid value followed by extra bytes is refused, so one encoding maps to one value.
    void expectEnd() const
    {
        if (!atEnd())
            fail(QStringLiteral("%1 bytes left over").arg(size_ - pos_));
    }

private:
    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

// Only DecodeError is caught; `decode` reports malformed input by throwing it, through
// Reader::fail.
template <typename T, typename Decode>
std::optional<T> decodeAll(const QByteArray& bytes, QString* error, Decode decode)
{
    try {
        Reader reader(bytes);
        T out = decode(reader);
        reader.expectEnd();
        return out;
    } catch (const DecodeError& e) {
        if (error)
            *error = e.reason;
        return std::nullopt;
    }
}

}  // namespace

// Throws std::length_error for a value nested beyond kMaxDepth; no other failure is raised here.
QByteArray StandardMessageCodec::encode(const Value& value)
{
    Writer writer;
    writer.value(value);
    return writer.bytes;
}

std::optional<Value> StandardMessageCodec::decode(const QByteArray& bytes, QString* error)
{
    return decodeAll<Value>(bytes, error, [](Reader& r) { return r.value(); });
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    Writer writer;
    writer.value(call.method);
    writer.value(call.arguments);
    return writer.bytes;
}

// The call is two consecutive values, the method name and then the arguments, with no framing byte
// between them.
std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray& bytes, QString* error)
{
    return decodeAll<MethodCall>(bytes, error, [](Reader& r) {
        Value method = r.value();
        // Any value decodes at the name position, so its kind is checked after the fact.
        if (!method.isText())
            r.fail(QStringLiteral("method name is not a text"));
        return MethodCall{method.toText(), r.value()};
    });
}

// One envelope byte, then the result value.
QByteArray StandardMethodCodec::encodeSuccessEnvelope(const Value& result)
{
    Writer writer;
    writer.byte(EnvelopeSuccess);
    writer.value(result);
    return writer.bytes;
}

// Error layout: envelope byte 1, then code, message and details as three consecutive values.
QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const Value& details)
{
    Writer writer;
    writer.byte(EnvelopeError);
    writer.value(code);
    writer.value(message);
    writer.value(details);
    return writer.bytes;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const QByteArray& bytes)
{
    // An empty answer is a valid, distinct reply meaning nothing handled the call, not a decode
    // failure.
    if (bytes.isEmpty())
        return MethodResponse::notImplemented();
    QString error;
    auto response = decodeAll<MethodResponse>(bytes, &error, [](Reader& r) {
        // The first byte picks the envelope kind: 0 is a result, 1 is an error.
        switch (r.byte()) {
        case EnvelopeSuccess:
            return MethodResponse::success(r.value());
        case EnvelopeError: {
            const Value code = r.value();
            const Value message = r.value();
            if (!code.isText() || !message.isText())
                r.fail(QStringLiteral("error code or message is not a text"));
            return MethodResponse::error(code.toText(), message.toText(), r.value());
        }
        default:
            r.fail(QStringLiteral("unknown answer kind"));
        }
    });
    // A malformed answer is reported as an error response with the decoder's reason, so callers
    // always get a MethodResponse.
    if (!response)
        return MethodResponse::error(QStringLiteral("decode-error"),
                                     QStringLiteral("Undecodable answer: ") + error);
    return *response;
}

}  // namespace velmora::engine
