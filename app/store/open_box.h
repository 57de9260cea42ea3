#pragma once

#include "box_files.h"
#include "frame_codec.h"
#include "store_cipher.h"
#include "value_read.h"
#include "write_buffer.h"

#include <value.h>

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <variant>

namespace velmora::store {

struct OpenBoxSettings {
    QString identifier;
    BoxPaths paths;
    std::optional<StoreCipher> cipher;
    bool valuesInMemory = false;
    bool readOnly = false;
};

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
    struct Entry {
        qint64 offset = 0;
        quint32 length = 0;
        std::optional<velmora::Value> value;
    };

    explicit OpenBox(OpenBoxSettings settings);

    template <typename T>
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    template <typename T, typename Job>
    QFuture<Outcome<T>> submit(Job job);
    template <typename T>
    static QCoro::Task<T> finish(QFuture<Outcome<T>> future);

    // Executor side.
    void openNow();
    void lockNow();
    void settleDataFileNow();
    void loadIndexNow(bool afterRepair = false);
    // A frame found while opening, in file order.
    struct ScannedFrame {
        FrameKey key;
        Entry entry;
        bool isDeletion = false;
    };
    void buildIndexNow(std::vector<ScannedFrame> scanned);
    void keepDamageNow(const struct FrameScan& scan, QByteArrayView bytes);
    void ensureUsable() const;
    // A stored value whose frame has been read and is still to be decoded. Its bytes lie at
    // `start` of `span`, which one read may share with neighbouring frames.
    struct FetchedFrame {
        qint64 offset = 0;
        QByteArray span;
        qsizetype start = 0;
        qsizetype length = 0;  // what was read of the frame: less when the file ended first
        bool whole = false;
        QByteArrayView bytes() const { return QByteArrayView(span).sliced(start, length); }
    };
    // The value kept in memory (null for no such key), or its frame read from the file.
    std::variant<velmora::Value, FetchedFrame> fetchNow(const QString& storedKey);
    // The entries' frames, each with the position it was wanted for, in file order.
    std::vector<std::pair<qsizetype, FetchedFrame>> readFramesNow(std::vector<std::pair<qsizetype, const Entry*>> wanted);
    // On any thread: `use` applied to the fetched frame's value as plain encoded bytes.
    template <typename Use>
    auto withPlainValue(const FetchedFrame& frame, Use&& use) const;
    // On any thread: the fetched frame's value.
    velmora::Value decodeFetched(const FetchedFrame& frame) const;
    velmora::Value readNow(const QString& storedKey);
    void ensureWritable() const;
    void appendNow(const QString& storedKey, const velmora::Value* value);
    void compactIfDueNow();
    void compactNow();
    void requestFlush();
    void flushNow();
    void closeNow();
    void closeFilesNow(bool releaseLock);
    const StoreCipher* cipher() const { return settings_.cipher ? &*settings_.cipher : nullptr; }

    OpenBoxSettings settings_;
    std::unique_ptr<QThreadPool> executor_;
    // fdatasync runs here, so the next write does not wait behind it.
    std::unique_ptr<QThreadPool> flusher_;
    // The descriptor the next queued flush syncs; at most one flush waits at a time.
    std::mutex flushMutex_;
    UniqueFd queuedFlushFd_;
    QFuture<Outcome<bool>> opening_;
    std::atomic<State> state_{State::Opening};
    std::exception_ptr openingError_;

    // Touched only by the executor.
    std::map<FrameKey, Entry> index_;
    qint64 superseded_ = 0;
    qint64 writeOffset_ = 0;
    bool unflushed_ = false;
    // Flushes asked for and not yet run: only the last of a burst syncs.
    std::atomic<int> pendingFlushes_{0};
    bool compactionDisabled_ = false;
    bool holdsLock_ = false;
    UniqueFd lockFd_;
    UniqueFd dataFd_;
    WriteBuffer writeBuffer_;
};

}  // namespace velmora::store
