#pragma once

#include "box_files.h"
#include "box_index.h"

#include <utility>
#include <vector>

namespace velmora::store {

// Whether the superseded frames are worth a rewrite of the data file.
bool compactionDue(const BoxIndex& index);

// A rewrite of a box's data file with only its live frames, copied as they are (never
// decrypted), in file order.
class Compaction {
public:
    explicit Compaction(BoxIndex& index);

    // Writes the live frames to the compaction file and renames it over the data file. Throws
    // StoreError; the old data file then stays in place.
    void replaceDataFile(int dataFd, const BoxPaths& paths);
    // Makes the rename last through a crash and opens the new data file.
    UniqueFd openNewDataFile(const BoxPaths& paths);
    // Points the index at the frames' places in the new data file; returns its size.
    qint64 moveIndexToNewFile();

private:
    std::vector<std::pair<qint64, IndexEntry*>> byOffset_;
};

}  // namespace velmora::store
