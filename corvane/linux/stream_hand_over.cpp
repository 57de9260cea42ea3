/*
 * Passes a streamed reply from the network thread (mustPause, add, end) to the main thread (wake,
 * handOver, close). The network-side calls merge values into waiting_ under the mutex and queue at
 * most one wake on context_'s thread. wake delays the hand-over until pacing_.interval has passed
 * since the last one; handOver then swaps out the batch, resumes a paused transfer and delivers.
 * The queued lambdas hold shared_from_this(), so the object must be owned by a shared_ptr, and it
 * lives until the queued work has run.
 */
#include "stream_hand_over.h"

#include "https_transport.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>

namespace corvane {

namespace {

// One count for the whole process, shared by every instance and read by pausesSoFar, hence atomic.
std::atomic<int> pauses{0};

const QString thinkingKey = QStringLiteral("reasoning_content");

// A piece of a reasoning model's thinking, {"reasoning_content": text}: joined like the text.
std::optional<QString> thinkingPiece(const velmora::Value& value)
{
    const velmora::ValueMap* map = value.map();
    // Only a map with exactly one member counts as thinking; an object that carries other keys as
    // well is passed on unchanged.
    if (!map || map->size() != 1)
        return std::nullopt;
    return (*map)[thinkingKey].text();
}

}  // namespace

StreamHandOver::StreamHandOver(QObject* context, Deliver deliver, Pacing pacing)
    : context_(context), deliver_(std::move(deliver)), pacing_(pacing)
{
}

int StreamHandOver::pausesSoFar()
{
    return pauses.load();
}

void StreamHandOver::setTransfer(std::shared_ptr<TransferHandle> transfer)
{
    transfer_ = std::move(transfer);
}

void StreamHandOver::close()
{
    // closed_ and deliver_ are main-thread state, read by wake and handOver on that same thread,
    // so they are set without the lock. The waiting values are dropped under the lock because the
    // network side may still be adding.
    closed_ = true;
    deliver_ = nullptr;
    std::lock_guard lock(mutex_);
    waiting_ = {};
    waitingText_ = QString();
    waitingBytes_ = 0;
}

bool StreamHandOver::mustPause()
{
    std::lock_guard lock(mutex_);
    // The bound is checked against the bytes already waiting, not the new piece. With the 256 KiB
    // default, 300 KiB waiting pauses; 200 KiB lets the next piece in whatever its size.
    if (waitingBytes_ < pacing_.maxWaitingBytes)
        return false;
    paused_ = true;
    ++pauses;
    return true;
}

void StreamHandOver::add(QList<velmora::Value> values)
{
    if (values.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (velmora::Value& value : values) {
            if (const std::optional<QString> text = value.text()) {
                waitingText_ += *text;
                // Bytes are counted as UTF-16 units times two: 10 characters count 20.
                waitingBytes_ += text->size() * qsizetype(sizeof(QChar));
                continue;
            }
            // A value that is not text first closes the running text, so the order of arrival is
            // kept.
            if (!waitingText_.isEmpty())
                waiting_.values.append(velmora::Value(std::exchange(waitingText_, QString())));
            if (const std::optional<QString> thinking = thinkingPiece(value)) {
                waitingBytes_ += thinking->size() * qsizetype(sizeof(QChar));
                // Consecutive thinking pieces merge into the last value. Text between two pieces
                // was already flushed as its own value, so those pieces stay separate.
                if (velmora::Value* last = waiting_.values.isEmpty() ? nullptr : &waiting_.values.last();
                    last && thinkingPiece(*last)) {
                    *last = velmora::Value(velmora::ValueMap{{thinkingKey, *thinkingPiece(*last) + *thinking}});
                    continue;
                }
            }
            waiting_.values.append(std::move(value));
        }
    }
    post();
}

void StreamHandOver::end(StreamEnd how)
{
    {
        std::lock_guard lock(mutex_);
        // Any end after the first is ignored, and ended_ is never reset.
        if (std::exchange(ended_, true))
            return;
        waiting_.end = how;
    }
    post();
}

// One wake on its way at a time: what comes meanwhile joins what waits.
void StreamHandOver::post()
{
    {
        std::lock_guard lock(mutex_);
        // When a wake is already queued, these values ride with it. handOver clears the flag under
        // the same lock, so values added later queue a fresh wake.
        if (std::exchange(wakePosted_, true))
            return;
    }
    QMetaObject::invokeMethod(
        context_, [self = shared_from_this()] { self->wake(); }, Qt::QueuedConnection);
}

void StreamHandOver::wake()
{
    if (closed_)
        return;
    const qint64 interval = pacing_.interval.count();
    // The first wake hands over at once, since the timer was never started. With a 16 ms interval
    // and 5 ms since the last hand-over, a single-shot timer of 11 ms is set.
    const qint64 since = sinceHandOver_.isValid() ? sinceHandOver_.elapsed() : interval;
    if (since >= interval) {
        handOver();
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(interval - since), context_, [self = shared_from_this()] { self->handOver(); });
}

void StreamHandOver::handOver()
{
    if (closed_)
        return;
    Batch batch;
    bool resume = false;
    {
        std::lock_guard lock(mutex_);
        if (!waitingText_.isEmpty())
            waiting_.values.append(velmora::Value(std::exchange(waitingText_, QString())));
        batch = std::exchange(waiting_, {});
        waitingBytes_ = 0;
        wakePosted_ = false;
        // The pause is lifted only after the waiting bytes are taken, so mustPause finds
        // waitingBytes_ at zero when the transfer offers the piece again.
        resume = std::exchange(paused_, false);
    }
    sinceHandOver_.start();
    if (resume && transfer_)
        transfer_->resume();
    // A copy: delivering may close this hand-over.
    if (Deliver deliver = deliver_)
        deliver(std::move(batch));
}

}  // namespace corvane
