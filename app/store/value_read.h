#pragma once

#include "store_error.h"

#include <value.h>

#include <optional>

namespace velmora::store {

// One key's part of a batched read: its value (null when the key is absent), or the error that
// reading it alone would have failed with.
struct ValueRead {
    velmora::Value value;
    std::optional<StoreError> error;
};

}  // namespace velmora::store
