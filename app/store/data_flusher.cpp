/*
 * Flushes a box's data file with fdatasync on a pool limited to one thread, off the caller's
 * thread. Requests are coalesced: while a sync is queued but has not started, a newer request only
 * replaces the queued descriptor. Failures are logged and never thrown.
 */
#include "data_flusher.h"

#include <diagnostics.h>

#include <exception>
#include <fcntl.h>

namespace velmora::store {

DataFlusher::DataFlusher(QString path) : path_(std::move(path))
{
    thread_.setMaxThreadCount(1);
}

DataFlusher::~DataFlusher()
{
    waitForDone();
}

void DataFlusher::syncSoon(int fd)
{
    // A close-on-exec duplicate, so the sync still works after the caller closes or replaces its
    // own descriptor.
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        debugPrint(systemError(QStringLiteral("Could not flush"), path_));
        return;
    }
    bool queueSync = false;
    {
        const std::lock_guard lock(queuedMutex_);
        // A new task is queued only when none is pending; otherwise the pending task will sync the
        // newer duplicate, and reset closes the older one.
        queueSync = !queuedFd_.isValid();
        queuedFd_.reset(duplicate);
    }
    if (!queueSync)
        return;
    thread_.start([this] {
        UniqueFd queued;
        {
            const std::lock_guard lock(queuedMutex_);
            // Moving out leaves queuedFd_ invalid, so a call made during this sync queues another
            // task.
            queued = std::move(queuedFd_);
        }
        try {
            syncData(queued.get(), path_);
        } catch (const std::exception& error) {
            debugPrint(QString::fromStdString(error.what()));
        }
    });
}

}  // namespace velmora::store
