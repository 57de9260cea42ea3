#pragma once

#include "store_error.h"

#include <value.h>

#include <QtGlobal>

#include <functional>
#include <optional>

namespace velmora::store {

// One key's part of a batched read: its value (null when the key is absent) in the form the
// reader asked for, or the error that reading it alone would have failed with.
template <typename T>
struct ShapedRead {
    T value{};
    std::optional<StoreError> error;
};

using ValueRead = ShapedRead<velmora::Value>;

// Takes the read of the key at a position of a batch. Called on the threads that decode the
// batch, several at once, each position once: it must touch only what belongs to its position.
using ReadTaker = std::function<void(qsizetype position, ValueRead&& read)>;

}  // namespace velmora::store
