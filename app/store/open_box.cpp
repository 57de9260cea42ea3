#include "open_box.h"

#include "box_compaction.h"
#include "decoding_pool.h"
#include "store_error.h"
#include "value_codec.h"

#include <QCoreApplication>
#include <QThread>

#include <diagnostics.h>

namespace velmora::store {

namespace {

// The last job of a box may drop the last reference on the executor's own thread, where the
// executor cannot wait for itself; the box is then deleted on the main thread instead.
void deleteOpenBox(OpenBox* box)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, [box] { delete box; }, Qt::QueuedConnection);
    else
        delete box;
}

// Runs `taking`, which hands a read to `take`; an error on the way goes to `take` instead.
template <typename Taking>
void takeOrFail(const ReadTaker& take, qsizetype position, Taking&& taking)
{
    try {
        taking();
    } catch (const StoreError& error) {
        take(position, error);
    }
}

}  // namespace

std::shared_ptr<OpenBox> OpenBox::create(OpenBoxSettings settings)
{
    std::shared_ptr<OpenBox> box(new OpenBox(std::move(settings)), &deleteOpenBox);
    box->opening_ = box->submit<bool>([box = box.get()] {
        box->openNow();
        return true;
    });
    return box;
}

OpenBox::OpenBox(OpenBoxSettings settings) : settings_(std::move(settings)), flusher_(settings_.paths.data)
{
}

OpenBox::~OpenBox()
{
    // A job may still hand the flusher a sync.
    executor_.waitForDone();
    flusher_.waitForDone();
    // Files close with their descriptors; the lock file stays on disk, as after a process ends.
}

QCoro::Task<void> OpenBox::opened()
{
    // Every operation waits for the opening: its outcome is read, never taken.
    co_await QFuture<void>(opening_);
    if (const std::exception_ptr error = opening_.result().error)
        std::rethrow_exception(error);
}

QCoro::Task<KeyListing> OpenBox::storedKeys(bool withFileOrder)
{
    return SerialExecutor::finish(submit<KeyListing>([this, withFileOrder] {
        ensureUsable();
        return index_.listing(withFileOrder);
    }));
}

std::variant<velmora::Value, FetchedFrame> OpenBox::fetchNow(const QString& storedKey)
{
    const auto found = index_.entries.find(FrameKey(storedKey));
    if (found == index_.entries.end())
        return velmora::Value();
    if (found->second.value)
        return *found->second.value;
    return std::move(readFrames(dataFd_.get(), settings_.paths.data, {{0, &found->second}}).front().second);
}

velmora::Value OpenBox::readNow(const QString& storedKey)
{
    auto fetched = fetchNow(storedKey);
    if (auto* value = std::get_if<velmora::Value>(&fetched))
        return std::move(*value);
    return decodeFetched(std::get<FetchedFrame>(fetched), settings_.paths.data, settings_.cipherOrNull());
}

QCoro::Task<velmora::Value> OpenBox::read(QString storedKey)
{
    return SerialExecutor::finish(submit<velmora::Value>([this, storedKey] {
        ensureUsable();
        return readNow(storedKey);
    }));
}

QCoro::Task<void> OpenBox::readEach(QStringList storedKeys, ReadTaker take)
{
    // The file is read in order on the box's thread; the frames are then decrypted, decoded and
    // taken on every core while that thread goes on with its next job (often the next batch).
    auto reading = submit<QFuture<void>>([this, storedKeys, take] {
        ensureUsable();
        const auto& entries = index_.entries;
        // A batch often holds neighbours in the index (keys in their order, or the reverse): each
        // is looked for beside the one before first.
        auto previous = entries.end();
        const auto lookUp = [&](const FrameKey& key) {
            if (previous != entries.end()) {
                if (const auto next = std::next(previous); next != entries.end() && next->first == key)
                    return previous = next;
                if (previous != entries.begin()) {
                    if (const auto before = std::prev(previous); before->first == key)
                        return previous = before;
                }
            }
            return previous = entries.find(key);
        };
        std::vector<std::pair<qsizetype, const IndexEntry*>> onDisk;
        onDisk.reserve(size_t(storedKeys.size()));
        WriteBuffer inMemory;
        for (qsizetype i = 0; i < storedKeys.size(); ++i) {
            const auto found = lookUp(FrameKey(storedKeys.at(i)));
            if (found != entries.end() && !found->second.value) {
                onDisk.emplace_back(i, &found->second);
                continue;
            }
            // A null for an absent key, or a value of a box kept in memory (small ones): encoded, so
            // every read is taken alike.
            inMemory.clear();
            encodeValue(inMemory, found != entries.end() ? *found->second.value : velmora::Value());
            takeOrFail(take, i, [&] { take(i, inMemory.view()); });
        }
        auto frames = std::make_shared<std::vector<std::pair<qsizetype, FetchedFrame>>>(
            readFrames(dataFd_.get(), settings_.paths.data, std::move(onDisk)));
        // The decoding holds the box (its cipher and paths) until it ends.
        return decodeEach(frames, [self = shared_from_this(), take](const std::pair<qsizetype, FetchedFrame>& frame) {
            takeOrFail(take, frame.first, [&] {
                withPlainValue(frame.second, self->settings_.paths.data, self->settings_.cipherOrNull(),
                               [&](QByteArrayView plain) { take(frame.first, plain); });
            });
        });
    });
    QFuture<void> decoding = co_await SerialExecutor::finish(std::move(reading));
    co_await decoding;
}

QCoro::Task<void> OpenBox::write(QString storedKey, velmora::Value value)
{
    auto written = submit<bool>([this, storedKey, value] {
        ensureWritable();
        appendNow(storedKey, &value);
        return true;
    });
    requestFlush();
    co_await SerialExecutor::finish(written);
}

QCoro::Task<void> OpenBox::erase(QString storedKey)
{
    auto erased = submit<bool>([this, storedKey] {
        ensureWritable();
        // Runs after every earlier write of the box, so a write issued before this erase has landed.
        if (index_.entries.count(FrameKey(storedKey)))
            appendNow(storedKey, nullptr);
        return true;
    });
    requestFlush();
    co_await SerialExecutor::finish(erased);
}

void OpenBox::writeUnawaited(QString storedKey, velmora::Value value)
{
    submit<bool>([this, storedKey, value] {
        try {
            ensureWritable();
            appendNow(storedKey, &value);
        } catch (const std::exception& error) {
            debugPrint(QStringLiteral("Could not write to box %1: %2").arg(settings_.identifier, QString::fromStdString(error.what())));
        }
        return true;
    });
    requestFlush();
}

QCoro::Task<QHash<QString, velmora::Value>> OpenBox::valuesInMemory(QStringList storedKeys)
{
    return SerialExecutor::finish(submit<QHash<QString, velmora::Value>>([this, storedKeys] {
        ensureUsable();
        QHash<QString, velmora::Value> values;
        for (const QString& key : storedKeys) {
            const auto found = index_.entries.find(FrameKey(key));
            if (found != index_.entries.end() && found->second.value)
                values.insert(key, *found->second.value);
        }
        return values;
    }));
}

QCoro::Task<OpenBoxStats> OpenBox::stats()
{
    return SerialExecutor::finish(submit<OpenBoxStats>([this] {
        ensureUsable();
        return OpenBoxStats{qsizetype(index_.entries.size()), index_.superseded,
                            fileSize(dataFd_.get(), settings_.paths.data)};
    }));
}

QCoro::Task<void> OpenBox::close()
{
    co_await SerialExecutor::finish(submit<bool>([this] {
        closeNow();
        return true;
    }));
}

void OpenBox::ensureUsable() const
{
    switch (state_.load()) {
    case State::Open:
        return;
    case State::Failed:
        std::rethrow_exception(openingError_);
    case State::Opening:
    case State::Closed:
        break;
    }
    throw StoreError(QStringLiteral("Box has already been closed."), StoreError::Reason::Closed);
}

void OpenBox::ensureWritable() const
{
    ensureUsable();
    if (settings_.readOnly)
        throw StoreError(QStringLiteral("Box %1 is open read-only.").arg(settings_.identifier));
}

void OpenBox::openNow()
{
    try {
        OpenedBoxFiles files = openBoxFiles(settings_);
        lock_ = std::move(files.lock);
        dataFd_ = std::move(files.data);
        index_ = std::move(files.index);
        writeOffset_ = files.writeOffset;
        state_ = State::Open;
    } catch (...) {
        openingError_ = std::current_exception();
        state_ = State::Failed;
        throw;
    }
}

void OpenBox::appendNow(const QString& storedKey, const velmora::Value* value)
{
    FrameKey key(storedKey);
    writeBuffer_.clear();
    const quint32 length = encodeFrame(writeBuffer_, key, value, settings_.cipherOrNull());
    // A failed write leaves writeOffset_ alone, so the next frame covers whatever it left.
    writeAllAt(dataFd_.get(), writeBuffer_.view(), writeOffset_, settings_.paths.data);
    const qint64 offset = writeOffset_;
    writeOffset_ += length;
    unflushed_ = true;
    if (value)
        index_.put(std::move(key), IndexEntry{offset, length, settings_.valuesInMemory ? std::optional(*value) : std::nullopt});
    else
        index_.remove(key);
    compactIfDueNow();
}

void OpenBox::compactIfDueNow()
{
    if (!compactionDisabled_ && compactionDue(index_))
        compactNow();
}

void OpenBox::compactNow()
{
    if (index_.superseded == 0)
        return;
    Compaction compaction(index_);
    try {
        compaction.replaceDataFile(dataFd_.get(), settings_.paths);
    } catch (...) {
        // The old file and index stay in use; the next opening deletes the leftover.
        compactionDisabled_ = true;
        throw;
    }
    UniqueFd newData;
    try {
        newData = compaction.openNewDataFile(settings_.paths);
    } catch (...) {
        // The index now describes a file this box cannot reach.
        failNow(std::current_exception());
        throw;
    }
    dataFd_ = std::move(newData);
    writeOffset_ = compaction.moveIndexToNewFile();
    unflushed_ = false;
    index_.superseded = 0;
}

void OpenBox::requestFlush()
{
    flusher_.countRequest();
    submit<bool>([this] {
        if (flusher_.takeRequest())
            flushNow();
        return true;
    });
}

void OpenBox::flushNow()
{
    if (state_.load() != State::Open || !unflushed_)
        return;
    unflushed_ = false;
    flusher_.syncSoon(dataFd_.get());
}

void OpenBox::closeNow()
{
    if (state_.load() != State::Open)
        return;
    state_ = State::Closed;
    dataFd_.reset();
    lock_.release();
}

void OpenBox::failNow(std::exception_ptr error)
{
    openingError_ = std::move(error);
    dataFd_.reset();
    lock_.release();
    state_ = State::Failed;
}

}  // namespace velmora::store
