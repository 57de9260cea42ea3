#pragma once

#include "store_error.h"

#include <value.h>

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <variant>

namespace velmora::store {

// One key's part of a batched read: its value (null when the key is absent) in the form the
// reader asked for, or the error that reading it alone would have failed with.
template <typename T>
struct ShapedRead {
    T value{};
    std::optional<StoreError> error;
};

using ValueRead = ShapedRead<velmora::Value>;

// Every live key of a box, in the store's key order, and when asked for, the positions of that
// list in the order the keys' values lie in the data file: reading them in that order reads the
// file front to back.
struct KeyListing {
    QStringList keys;
    QList<qsizetype> fileOrder;
};

// The read of the key at a position of a batch: its value's plain encoded bytes (an encoded null
// when the key is absent; valid only while they are being taken), or the error reading its frame
// failed with.
using EncodedRead = std::variant<QByteArrayView, StoreError>;

// Takes the read of the key at a position of a batch. Called on the threads that decode the
// batch, several at once: it must touch only what belongs to its position. A StoreError it throws
// for the bytes comes back to it as that position's error, naming the frame; otherwise each
// position is taken once.
using ReadTaker = std::function<void(qsizetype position, EncodedRead read)>;

}  // namespace velmora::store
