#include "decoding_pool.h"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace velmora::store {

namespace {

// Values are decoded on every core, but the window's thread goes first: a load of thousands of
// conversations otherwise takes the processor from it and frames are late.
Q_GLOBAL_STATIC(QThreadPool, sharedDecodingPool)

}  // namespace

QThreadPool* decodingPool()
{
    return sharedDecodingPool();
}

void giveWayToTheWindowsThread()
{
#ifdef Q_OS_LINUX
    // Niceness is per thread on Linux; a little higher than the process's own.
    thread_local const bool lowered = [] {
        const auto thread = id_t(gettid());
        errno = 0;
        const int niceness = getpriority(PRIO_PROCESS, thread);
        return errno == 0 && setpriority(PRIO_PROCESS, thread, niceness + 5) == 0;
    }();
    Q_UNUSED(lowered);
#endif
}

}  // namespace velmora::store
