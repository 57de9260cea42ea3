#pragma once

#include "write_buffer.h"

#include <value.h>

#include <QByteArrayView>
#include <QString>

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

// Strict UTF-8: throws StoreError on malformed input.
QString decodeUtf8Strict(QByteArrayView bytes);

}  // namespace velmora::store
