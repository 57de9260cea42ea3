/*
 * Decides when a box's data file holds enough superseded frames to be worth rewriting, and carries
 * out the rewrite. The constructor captures every live entry with its current offset, sorted by
 * that offset. replaceDataFile copies those frames into the compaction file and renames it over
 * the data file. openNewDataFile makes the rename durable and reopens the file. moveIndexToNewFile
 * repoints the entries. byOffset_ holds raw pointers into index.entries, so the index must outlive
 * the Compaction and none of those entries may be erased meanwhile.
 */
#include "box_compaction.h"

#include "store_error.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>

namespace velmora::store {

bool compactionDue(const BoxIndex& index)
{
    const auto live = qint64(index.entries.size());
    // With no live keys the ratio would divide by zero, so it counts as exceeded.
    const bool ratioExceeded = live == 0 || double(index.superseded) / double(live) > 0.15;
    // Both limits must hold. For example, 61 superseded among 400 live gives 0.1525, so compaction
    // is due, while 60 superseded is never enough whatever the ratio.
    return index.superseded > 60 && ratioExceeded;
}

Compaction::Compaction(BoxIndex& index)
{
    byOffset_.reserve(index.entries.size());
    for (auto& [key, entry] : index.entries)
        byOffset_.emplace_back(entry.offset, &entry);
    // Sorting by offset makes the copy read the old file front to back, and gives the frames
    // ascending new offsets in the same order.
    std::sort(byOffset_.begin(), byOffset_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void Compaction::replaceDataFile(int dataFd, const BoxPaths& paths)
{
    UniqueFd compacted = createPrivateFile(paths.compaction, QStringLiteral("Could not create"));
    QByteArray chunk;
    qint64 written = 0;
    for (const auto& [offset, entry] : byOffset_) {
        chunk.resize(entry->length);
        // A short read means the data file is shorter than the index says a frame reaches.
        if (!readExactlyAt(dataFd, chunk.data(), entry->length, offset, paths.data))
            throw StoreError(QStringLiteral("Could not compact box: Unexpected EOF."));
        writeAllAt(compacted.get(), chunk, written, paths.compaction);
        written += entry->length;
    }
    syncData(compacted.get(), paths.compaction);
    // Closes the compaction descriptor before the rename, once its data has been flushed.
    compacted.reset();
    // rename replaces the data file in one step, so a reader sees either the old file or the
    // complete new one.
    if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
        throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
}

UniqueFd Compaction::openNewDataFile(const BoxPaths& paths)
{
    // Without the directory fsync, a crash could bring back the old data file under its name.
    syncDirectory(paths.directory);
    return openFile(paths.data, O_RDWR, QStringLiteral("Could not open"));
}

qint64 Compaction::moveIndexToNewFile()
{
    qint64 offset = 0;
    // The frames are packed back to back in sorted order. Lengths 40 and 25 give offsets 0 and 40,
    // and the function returns 65.
    for (auto& [oldOffset, entry] : byOffset_) {
        entry->offset = offset;
        offset += entry->length;
    }
    return offset;
}

}  // namespace velmora::store
