#include "box_index.h"

#include <algorithm>

namespace velmora::store {

BoxIndex BoxIndex::of(std::vector<ScannedFrame> scanned)
{
    // Sorted by key, each key's frames still in file order, then made into the index in one pass
    // from its end: thousands of inserts at random places were most of the time of an opening.
    std::stable_sort(scanned.begin(), scanned.end(),
                     [](const ScannedFrame& a, const ScannedFrame& b) { return a.key < b.key; });
    BoxIndex index;
    for (auto frame = scanned.begin(); frame != scanned.end();) {
        // The key's last frame decides; every frame before it that left a value was superseded.
        ScannedFrame* live = nullptr;
        auto next = frame;
        for (; next != scanned.end() && next->key == frame->key; ++next) {
            if (live)
                ++index.superseded;
            live = next->isDeletion ? nullptr : &*next;
        }
        if (live)
            index.entries.emplace_hint(index.entries.end(), std::move(live->key), std::move(live->entry));
        frame = next;
    }
    return index;
}

void BoxIndex::put(FrameKey key, IndexEntry entry)
{
    auto [at, inserted] = entries.insert_or_assign(std::move(key), std::move(entry));
    if (!inserted)
        ++superseded;
}

void BoxIndex::remove(const FrameKey& key)
{
    superseded += qint64(entries.erase(key));
}

KeyListing BoxIndex::listing(bool withFileOrder) const
{
    KeyListing listing;
    listing.keys.reserve(qsizetype(entries.size()));
    std::vector<std::pair<qint64, qsizetype>> offsets;
    if (withFileOrder)
        offsets.reserve(entries.size());
    for (const auto& [key, entry] : entries) {
        if (withFileOrder)
            offsets.emplace_back(entry.offset, listing.keys.size());
        listing.keys.append(key.toString());
    }
    std::sort(offsets.begin(), offsets.end());
    listing.fileOrder.reserve(qsizetype(offsets.size()));
    for (const auto& [offset, position] : offsets)
        listing.fileOrder.append(position);
    return listing;
}

}  // namespace velmora::store
