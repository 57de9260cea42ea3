#pragma once

#include "box_files.h"

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace velmora::store {

// Syncs a box's data file on a thread of its own, so the next write does not wait behind
// fdatasync.
class DataFlusher {
public:
    // `path` names the file in what a failed sync prints.
    explicit DataFlusher(QString path);
    ~DataFlusher();
    DataFlusher(const DataFlusher&) = delete;
    DataFlusher& operator=(const DataFlusher&) = delete;

    // A flush is asked for as a write is issued and taken by a job behind that write on the
    // box's thread: only the last of a burst syncs.
    void countRequest() { ++pendingRequests_; }
    // True when no request is left behind this one.
    bool takeRequest() { return --pendingRequests_ == 0; }

    // Syncs what was written through fd so far, after the sync that may be running. A duplicate
    // is synced, which stays valid when a compaction or a closing replaces the box's descriptor;
    // at most one sync waits at a time.
    void syncSoon(int fd);
    void waitForDone() { thread_.waitForDone(); }

private:
    QString path_;
    std::atomic<int> pendingRequests_{0};
    // The descriptor the waiting sync syncs.
    std::mutex queuedMutex_;
    UniqueFd queuedFd_;
    QThreadPool thread_;
};

}  // namespace velmora::store
