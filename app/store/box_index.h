#pragma once

#include "frame_codec.h"
#include "value_read.h"

#include <value.h>

#include <map>
#include <optional>
#include <vector>

namespace velmora::store {

// Where a live key's last frame lies in the data file, and its value where the box keeps its
// values in memory.
struct IndexEntry {
    qint64 offset = 0;
    quint32 length = 0;
    std::optional<velmora::Value> value;
};

// A frame found while opening, in file order.
struct ScannedFrame {
    FrameKey key;
    IndexEntry entry;
    bool isDeletion = false;
};

// A box's live keys, and how many frames of its data file later ones superseded.
struct BoxIndex {
    std::map<FrameKey, IndexEntry> entries;
    qint64 superseded = 0;

    // The index of a data file's frames, given in file order: each key's last frame decides.
    static BoxIndex of(std::vector<ScannedFrame> scanned);
    // After appending a frame of a value, or of a deletion.
    void put(FrameKey key, IndexEntry entry);
    void remove(const FrameKey& key);
    KeyListing listing(bool withFileOrder) const;
};

}  // namespace velmora::store
