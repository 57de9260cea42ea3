#pragma once

#include "value.h"

#include <QElapsedTimer>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace corvane {

class TransferHandle;

// How a streamed reply ended.
enum class StreamEnd { Done, NoAnswer, CutOff, Cancelled };

// Carries a streamed reply from the network thread to the main thread. The texts that arrive
// between two hand-overs are joined into one, and the main thread takes them at most once an
// interval (a frame), so it handles a few dozen values a second however small the service's
// pieces are. Once the text waiting for the main thread has reached its bound, the network side
// pauses the transfer until the main thread has taken it: a main thread that falls behind slows
// the service down instead of letting the reply pile up in memory.
class StreamHandOver : public std::enable_shared_from_this<StreamHandOver> {
public:
    struct Batch {
        // Texts and the service's objects, in the order they came; never two texts, nor two
        // pieces of thinking, in a row.
        QList<velmora::Value> values;
        std::optional<StreamEnd> end;
    };
    using Deliver = std::function<void(Batch batch)>;

    struct Pacing {
        std::chrono::milliseconds interval{16};
        qsizetype maxWaitingBytes = 256 * 1024;
    };

    // deliver runs on the thread of context, which must outlive every hand-over.
    StreamHandOver(QObject* context, Deliver deliver, Pacing pacing);

    // Main thread, right after the transfer was started (before the event loop runs again):
    // the handle a pause is lifted through.
    void setTransfer(std::shared_ptr<TransferHandle> transfer);
    // Main thread: nothing more is delivered, and what waits is let go.
    void close();

    // Network thread. True when the piece at hand must wait: the caller pauses the transfer,
    // and it is resumed once the main thread has taken what waits.
    bool mustPause();
    void add(QList<velmora::Value> values);
    // After the last add; only the first end counts.
    void end(StreamEnd how);

    // The pauses of every hand-over in the process so far.
    static int pausesSoFar();

private:
    void post();
    void wake();
    void handOver();

    QObject* context_;
    Deliver deliver_;
    const Pacing pacing_;
    // Main thread only.
    std::shared_ptr<TransferHandle> transfer_;
    QElapsedTimer sinceHandOver_;
    bool closed_ = false;

    std::mutex mutex_;
    Batch waiting_;
    QString waitingText_;  // after waiting_'s values
    qsizetype waitingBytes_ = 0;
    bool wakePosted_ = false;
    bool paused_ = false;
    bool ended_ = false;
};

}  // namespace corvane
