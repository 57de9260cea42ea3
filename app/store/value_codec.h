#pragma once

#include "write_buffer.h"

#include <value.h>

#include <QByteArrayView>
#include <QString>

#include <array>

namespace velmora::store {

// The tagged value encoding of the store's data files.
enum class ValueTag : quint8 {
    Null = 0,
    Int = 1,
    Double = 2,
    Bool = 3,
    Text = 4,
    Bytes = 5,
    IntList = 6,
    DoubleList = 7,
    BoolList = 8,
    TextList = 9,
    List = 10,
    Map = 11,
};

// Throws StoreError on nesting deeper than velmora::maxValueNesting.
void encodeValue(WriteBuffer& buffer, const velmora::Value& value);
// Throws StoreError on an unknown or unsupported tag, a payload past the end, malformed UTF-8 or
// lists and maps nested deeper than velmora::maxValueNesting.
velmora::Value decodeValue(QByteArrayView bytes);

// Reads an encoded value front to back, for a caller that makes its own types from it without
// building the Value tree first. Every read throws StoreError as decodeValue does.
class ValueReader {
public:
    explicit ValueReader(QByteArrayView bytes) : bytes_(bytes) {}

    // The next value's tag, not consumed.
    ValueTag nextTag() const;
    // The whole next value; depth is how deeply it sits in the value being read.
    velmora::Value read(int depth = 0);
    // Consumes the tag of a list or map (nextTag() said which) at depth and returns its count:
    // elements, or key-value pairs.
    qsizetype readCount(int depth);
    // The next value, a text (nextTag() said so).
    QString readText();

private:
    QByteArrayView take(qsizetype n);
    quint8 byte() { return quint8(take(1)[0]); }
    quint32 uint32();
    double real();
    qint64 integer();
    qsizetype length(qsizetype minimumElementSize);
    QString text();
    void checkDepth(int depth) const;

    // Map keys and values such as roles repeat in every message: decoding each once per value
    // and sharing it saves an allocation per occurrence, in time and in resident memory.
    class ShortTexts {
    public:
        static constexpr qsizetype longest = 24;
        QString decode(QByteArrayView bytes);

    private:
        struct Entry {
            char bytes[longest];
            qsizetype size = -1;
            QString text;
        };
        // Direct-mapped by length and first byte: the few texts that repeat seldom share a slot.
        std::array<Entry, 8> entries_;
    };

    QByteArrayView bytes_;
    qsizetype position_ = 0;
    ShortTexts shortTexts_;
};

// Strict UTF-8: throws StoreError on malformed input.
QString decodeUtf8Strict(QByteArrayView bytes);

}  // namespace velmora::store
