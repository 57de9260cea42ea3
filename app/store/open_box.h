#pragma once

#include "box_files.h"
#include "box_index.h"
#include "box_opening.h"
#include "data_flusher.h"
#include "frame_reads.h"
#include "serial_executor.h"
#include "value_read.h"
#include "write_buffer.h"

#include <value.h>

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <variant>

namespace velmora::store {

// Counts a test or a tool may look at.
struct OpenBoxStats {
    qsizetype liveKeys = 0;
    qint64 superseded = 0;
    qint64 dataFileSize = 0;
};

// One box's files and index. Its file work runs on a serial executor of its own, so operations
// take effect in the order they were issued; callers await them on their own thread.
class OpenBox : public std::enable_shared_from_this<OpenBox> {
public:
    // Starts opening at once; operations issued meanwhile queue behind the opening.
    static std::shared_ptr<OpenBox> create(OpenBoxSettings settings);
    ~OpenBox();

    const OpenBoxSettings& settings() const { return settings_; }
    // True once an opening failed; such a box is replaced on the next use.
    bool failed() const { return state_.load() == State::Failed; }

    QCoro::Task<void> opened();
    QCoro::Task<KeyListing> storedKeys(bool withFileOrder = false);
    QCoro::Task<velmora::Value> read(QString storedKey);
    // The keys' values in one job on the box's thread, handed to `take` with their positions.
    QCoro::Task<void> readEach(QStringList storedKeys, ReadTaker take);
    QCoro::Task<void> write(QString storedKey, velmora::Value value);
    QCoro::Task<void> erase(QString storedKey);
    QCoro::Task<void> close();
    QCoro::Task<OpenBoxStats> stats();
    // Values held in memory (long-key box) for the given keys, where present.
    QCoro::Task<QHash<QString, velmora::Value>> valuesInMemory(QStringList storedKeys);
    // Queues a write that nobody waits for; a failure is printed.
    void writeUnawaited(QString storedKey, velmora::Value value);

private:
    enum class State { Opening, Open, Failed, Closed };

    explicit OpenBox(OpenBoxSettings settings);

    // The box stays alive until the job has ended.
    template <typename T, typename Job>
    QFuture<JobOutcome<T>> submit(Job job)
    {
        return executor_.submit<T>(shared_from_this(), std::move(job));
    }

    // Executor side.
    void openNow();
    void ensureUsable() const;
    void ensureWritable() const;
    // The value kept in memory (null for no such key), or its frame read from the file.
    std::variant<velmora::Value, FetchedFrame> fetchNow(const QString& storedKey);
    velmora::Value readNow(const QString& storedKey);
    void appendNow(const QString& storedKey, const velmora::Value* value);
    void compactIfDueNow();
    void compactNow();
    void requestFlush();
    void flushNow();
    void closeNow();
    // The box no longer reaches its files: every later operation fails with `error`.
    void failNow(std::exception_ptr error);

    OpenBoxSettings settings_;
    SerialExecutor executor_;
    DataFlusher flusher_;
    QFuture<JobOutcome<bool>> opening_;
    std::atomic<State> state_{State::Opening};
    std::exception_ptr openingError_;

    // Touched only by the executor.
    BoxIndex index_;
    qint64 writeOffset_ = 0;
    bool unflushed_ = false;
    bool compactionDisabled_ = false;
    BoxLock lock_;
    UniqueFd dataFd_;
    WriteBuffer writeBuffer_;
};

}  // namespace velmora::store
