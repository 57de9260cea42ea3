#include "open_box.h"

#include "frame_scan.h"
#include "store_error.h"
#include "value_codec.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <diagnostics.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Values are decoded on every core, but the window's thread goes first: a load of thousands of
// conversations otherwise takes the processor from it and frames are late.
Q_GLOBAL_STATIC(QThreadPool, decodingPool)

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

OpenBox::OpenBox(OpenBoxSettings settings)
    : settings_(std::move(settings)), executor_(new QThreadPool), flusher_(new QThreadPool)
{
    executor_->setMaxThreadCount(1);
    flusher_->setMaxThreadCount(1);
}

OpenBox::~OpenBox()
{
    executor_->waitForDone();
    flusher_->waitForDone();
    // Files close with their descriptors; the lock file stays on disk, as after a process ends.
}

template <typename T, typename Job>
QFuture<OpenBox::Outcome<T>> OpenBox::submit(Job job)
{
    return QtConcurrent::run(executor_.get(), [self = shared_from_this(), job]() mutable {
        Outcome<T> outcome;
        try {
            outcome.value.emplace(job());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

template <typename T>
QCoro::Task<T> OpenBox::finish(QFuture<Outcome<T>> future)
{
    // The result is moved out of the future: awaiting the future itself would copy it (a whole
    // batch of conversations) and leave the original to be freed here as well.
    co_await QFuture<void>(future);
    Outcome<T> outcome = future.takeResult();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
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
    return finish(submit<KeyListing>([this, withFileOrder] {
        ensureUsable();
        KeyListing listing;
        listing.keys.reserve(qsizetype(index_.size()));
        std::vector<std::pair<qint64, qsizetype>> offsets;
        if (withFileOrder)
            offsets.reserve(index_.size());
        for (const auto& [key, entry] : index_) {
            if (withFileOrder)
                offsets.emplace_back(entry.offset, listing.keys.size());
            listing.keys.append(key.toString());
        }
        std::sort(offsets.begin(), offsets.end());
        listing.fileOrder.reserve(qsizetype(offsets.size()));
        for (const auto& [offset, position] : offsets)
            listing.fileOrder.append(position);
        return listing;
    }));
}

std::variant<velmora::Value, OpenBox::FetchedFrame> OpenBox::fetchNow(const QString& storedKey)
{
    const auto found = index_.find(FrameKey(storedKey));
    if (found == index_.end())
        return velmora::Value();
    if (found->second.value)
        return *found->second.value;
    return std::move(readFramesNow({{0, &found->second}}).front().second);
}

std::vector<std::pair<qsizetype, OpenBox::FetchedFrame>>
OpenBox::readFramesNow(std::vector<std::pair<qsizetype, const Entry*>> wanted)
{
    // Neighbouring frames are read together: a batch whose frames lie near each other (a listing
    // read in file order) takes a few large reads instead of a system call per frame. A gap of
    // other frames up to this size is read along rather than split off.
    constexpr qint64 largestGap = 64 * 1024;
    constexpr qint64 largestRead = 4 * 1024 * 1024;
    std::sort(wanted.begin(), wanted.end(),
              [](const auto& a, const auto& b) { return a.second->offset < b.second->offset; });
    std::vector<std::pair<qsizetype, FetchedFrame>> frames;
    frames.reserve(wanted.size());
    for (size_t first = 0; first < wanted.size();) {
        const qint64 start = wanted[first].second->offset;
        qint64 end = start + wanted[first].second->length;
        size_t last = first + 1;
        for (; last < wanted.size(); ++last) {
            const Entry& next = *wanted[last].second;
            const qint64 nextEnd = std::max(end, next.offset + qint64(next.length));
            if (next.offset - end > largestGap || nextEnd - start > largestRead)
                break;
            end = nextEnd;
        }
        QByteArray span(end - start, Qt::Uninitialized);
        const qint64 got = readAt(dataFd_.get(), span.data(), span.size(), start, settings_.paths.data);
        for (size_t k = first; k < last; ++k) {
            const Entry& entry = *wanted[k].second;
            const qsizetype at = entry.offset - start;
            const qsizetype length = qBound(qint64(0), got - at, qint64(entry.length));
            frames.emplace_back(wanted[k].first, FetchedFrame{entry.offset, span, at, length, length == entry.length});
        }
        first = last;
    }
    return frames;
}

template <typename Use>
auto OpenBox::withPlainValue(const FetchedFrame& frame, Use&& use) const
{
    FrameResult result = frame.whole ? decodeFrameOf(settings_.paths.data, frame.offset, frame.bytes(), 0,
                                                     frame.length, cipher(), false)
                                     : FrameResult(BadFrame{BadFrameReason::Incomplete});
    const auto* decoded = std::get_if<DecodedFrame>(&result);
    if (!decoded || decoded->isDeletion)
        throw StoreError(QStringLiteral("Could not read value from box. Maybe your box is corrupted."));
    return inFrameContext(settings_.paths.data, frame.offset, [&] {
        if (const StoreCipher* key = cipher())
            return use(QByteArrayView(key->decrypt(decoded->valuePart)));
        return use(decoded->valuePart);
    });
}

velmora::Value OpenBox::decodeFetched(const FetchedFrame& frame) const
{
    return withPlainValue(frame, [](QByteArrayView plain) { return decodeValue(plain); });
}

velmora::Value OpenBox::readNow(const QString& storedKey)
{
    auto fetched = fetchNow(storedKey);
    if (auto* value = std::get_if<velmora::Value>(&fetched))
        return std::move(*value);
    return decodeFetched(std::get<FetchedFrame>(fetched));
}

QCoro::Task<velmora::Value> OpenBox::read(QString storedKey)
{
    return finish(submit<velmora::Value>([this, storedKey] {
        ensureUsable();
        return readNow(storedKey);
    }));
}

namespace {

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

QCoro::Task<void> OpenBox::readEach(QStringList storedKeys, ReadTaker take)
{
    // The file is read in order on the box's thread; the frames are then decrypted, decoded and
    // taken on every core while that thread goes on with its next job (often the next batch).
    auto reading = submit<QFuture<void>>([this, storedKeys, take] {
        ensureUsable();
        // A batch often holds neighbours in the index (keys in their order, or the reverse): each
        // is looked for beside the one before first.
        auto previous = index_.end();
        const auto lookUp = [&](const FrameKey& key) {
            if (previous != index_.end()) {
                if (const auto next = std::next(previous); next != index_.end() && next->first == key)
                    return previous = next;
                if (previous != index_.begin()) {
                    if (const auto before = std::prev(previous); before->first == key)
                        return previous = before;
                }
            }
            return previous = index_.find(key);
        };
        std::vector<std::pair<qsizetype, const Entry*>> onDisk;
        onDisk.reserve(size_t(storedKeys.size()));
        WriteBuffer inMemory;
        for (qsizetype i = 0; i < storedKeys.size(); ++i) {
            const auto found = lookUp(FrameKey(storedKeys.at(i)));
            if (found != index_.end() && !found->second.value) {
                onDisk.emplace_back(i, &found->second);
                continue;
            }
            // A null for an absent key, or a value of a box kept in memory (small ones): encoded, so
            // every read is taken alike.
            inMemory.clear();
            encodeValue(inMemory, found != index_.end() ? *found->second.value : velmora::Value());
            takeOrFail(take, i, [&] { take(i, inMemory.view()); });
        }
        auto frames = std::make_shared<std::vector<std::pair<qsizetype, FetchedFrame>>>(readFramesNow(std::move(onDisk)));
        // The decoding holds the frames and the box (its cipher and paths) until it ends.
        return QtConcurrent::map(decodingPool(), frames->begin(), frames->end(),
                                 [frames, self = shared_from_this(), take](const std::pair<qsizetype, FetchedFrame>& frame) {
                                     giveWayToTheWindowsThread();
                                     takeOrFail(take, frame.first, [&] {
                                         self->withPlainValue(frame.second,
                                                              [&](QByteArrayView plain) { take(frame.first, plain); });
                                     });
                                 });
    });
    QFuture<void> decoding = co_await finish(std::move(reading));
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
    co_await finish(written);
}

QCoro::Task<void> OpenBox::erase(QString storedKey)
{
    auto erased = submit<bool>([this, storedKey] {
        ensureWritable();
        // Runs after every earlier write of the box, so a write issued before this erase has landed.
        if (index_.count(FrameKey(storedKey)))
            appendNow(storedKey, nullptr);
        return true;
    });
    requestFlush();
    co_await finish(erased);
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
    return finish(submit<QHash<QString, velmora::Value>>([this, storedKeys] {
        ensureUsable();
        QHash<QString, velmora::Value> values;
        for (const QString& key : storedKeys) {
            const auto found = index_.find(FrameKey(key));
            if (found != index_.end() && found->second.value)
                values.insert(key, *found->second.value);
        }
        return values;
    }));
}

QCoro::Task<OpenBoxStats> OpenBox::stats()
{
    return finish(submit<OpenBoxStats>([this] {
        ensureUsable();
        return OpenBoxStats{qsizetype(index_.size()), superseded_, fileSize(dataFd_.get(), settings_.paths.data)};
    }));
}

QCoro::Task<void> OpenBox::close()
{
    co_await finish(submit<bool>([this] {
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
        if (!settings_.readOnly) {
            makePrivateFolders(settings_.paths.directory);
            lockNow();
        }
        settleDataFileNow();
        loadIndexNow();
        state_ = State::Open;
    } catch (...) {
        openingError_ = std::current_exception();
        closeFilesNow(holdsLock_);
        state_ = State::Failed;
        throw;
    }
}

void OpenBox::lockNow()
{
    UniqueFd lock = openFile(settings_.paths.lock, O_WRONLY | O_CREAT | O_TRUNC, QStringLiteral("Could not open"));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        QString message = systemError(QStringLiteral("Could not lock"), settings_.paths.lock);
        if (taken)
            message += QStringLiteral(". Another process is using this store.");
        throw StoreError(message, taken ? StoreError::Reason::Locked : StoreError::Reason::Other);
    }
    lockFd_ = std::move(lock);
    holdsLock_ = true;
}

void OpenBox::settleDataFileNow()
{
    const BoxPaths& paths = settings_.paths;
    if (settings_.readOnly) {
        // Where a crash left only the compaction file, that file is the box.
        const QString& source = !fileExists(paths.data) && fileExists(paths.compaction) ? paths.compaction : paths.data;
        if (fileExists(source))
            dataFd_ = openFile(source, O_RDONLY, QStringLiteral("Could not open"));
        return;
    }
    if (fileExists(paths.data)) {
        if (fileExists(paths.compaction) && ::unlink(QFile::encodeName(paths.compaction).constData()) != 0)
            throw StoreError(systemError(QStringLiteral("Could not delete"), paths.compaction));
    } else if (fileExists(paths.compaction)) {
        debugPrint(QStringLiteral("Restoring compacted file."));
        if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
            throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
    }
    dataFd_ = openFile(paths.data, O_RDWR | O_CREAT, QStringLiteral("Could not open"));
}

void OpenBox::buildIndexNow(std::vector<ScannedFrame> scanned)
{
    // Sorted by key, each key's frames still in file order, then made into the index in one pass
    // from its end: thousands of inserts at random places were most of the time of an opening.
    std::stable_sort(scanned.begin(), scanned.end(),
                     [](const ScannedFrame& a, const ScannedFrame& b) { return a.key < b.key; });
    for (auto frame = scanned.begin(); frame != scanned.end();) {
        // The key's last frame decides; every frame before it that left a value was superseded.
        ScannedFrame* live = nullptr;
        auto next = frame;
        for (; next != scanned.end() && next->key == frame->key; ++next) {
            if (live)
                ++superseded_;
            live = next->isDeletion ? nullptr : &*next;
        }
        if (live)
            index_.emplace_hint(index_.end(), std::move(live->key), std::move(live->entry));
        frame = next;
    }
}

void OpenBox::loadIndexNow(bool afterRepair)
{
    index_.clear();
    superseded_ = 0;
    writeOffset_ = 0;
    if (!dataFd_.isValid())
        return;
    const qint64 size = fileSize(dataFd_.get(), settings_.paths.data);
    std::vector<ScannedFrame> scanned;
    auto indexFrame = [&scanned](qint64 offset, DecodedFrame&& frame) {
        scanned.push_back({std::move(frame.key), Entry{offset, frame.length, std::move(frame.value)}, frame.isDeletion});
    };
    writeOffset_ = size;
    if (scanIntactFile(dataFd_.get(), size, settings_.paths.data, cipher(), settings_.valuesInMemory, indexFrame)) {
        buildIndexNow(std::move(scanned));
        return;
    }

    // Some frame is bad: start over with the whole file in view to find what stays.
    scanned.clear();
    const MappedFile mapped(dataFd_.get(), size, settings_.paths.data);
    const FrameScan scan = scanFrames(settings_.paths.data, mapped.bytes(), cipher(), settings_.valuesInMemory, indexFrame);
    buildIndexNow(std::move(scanned));
    if (scan.noIntactFrame()) {
        throw StoreError(QStringLiteral("Could not open box %1: no frame of %2 passes its checksum, so it was "
                                        "written under another key or is damaged. The file was left unchanged; "
                                        "move it away to start with an empty box.")
                             .arg(settings_.identifier, settings_.paths.data),
                         StoreError::Reason::WrongKey);
    }
    if (settings_.readOnly)
        return;
    if (afterRepair && (!scan.damage.empty() || scan.badTail))
        throw StoreError(QStringLiteral("Could not repair %1.").arg(settings_.paths.data));
    if (!scan.damage.empty()) {
        keepDamageNow(scan, mapped.bytes());
        return;
    }
    if (scan.badTail) {
        debugPrint(QStringLiteral("Recovering corrupted box."));
        if (::ftruncate(dataFd_.get(), off_t(scan.badTail->offset)) != 0)
            throw StoreError(systemError(QStringLiteral("Could not cut"), settings_.paths.data));
        writeOffset_ = scan.badTail->offset;
    }
}

// Damage inside the file: the damaged bytes go to a side file, the data file is rewritten
// without them, and every intact frame (also those after the damage) stays.
void OpenBox::keepDamageNow(const FrameScan& scan, QByteArrayView bytes)
{
    const BoxPaths& paths = settings_.paths;
    QString sidePath = paths.data + QStringLiteral(".damaged-")
                       + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int n = 2; fileExists(sidePath); ++n)
        sidePath = sidePath.section(QLatin1Char('~'), 0, 0) + QLatin1Char('~') + QString::number(n);

    QStringList where;
    qint64 damagedBytes = 0;
    {
        const UniqueFd side = openFile(sidePath, O_WRONLY | O_CREAT | O_EXCL, QStringLiteral("Could not create"));
        for (const DamagedRange& range : scan.damage) {
            writeAllAt(side.get(), bytes.sliced(range.offset, range.length), damagedBytes, sidePath);
            damagedBytes += range.length;
            where.append(QStringLiteral("%1 bytes at offset %2 (%3)")
                             .arg(range.length)
                             .arg(range.offset)
                             .arg(badFrameReasonText(range.reason)));
        }
        syncData(side.get(), sidePath);
    }

    {
        const UniqueFd rewritten = createPrivateFile(paths.compaction, QStringLiteral("Could not create"));
        qint64 from = 0;
        qint64 written = 0;
        const qint64 end = scan.badTail ? scan.badTail->offset : bytes.size();
        auto copyUpTo = [&](qint64 to) {
            writeAllAt(rewritten.get(), bytes.sliced(from, to - from), written, paths.compaction);
            written += to - from;
        };
        for (const DamagedRange& range : scan.damage) {
            copyUpTo(range.offset);
            from = range.offset + range.length;
        }
        if (from < end)
            copyUpTo(end);
        syncData(rewritten.get(), paths.compaction);
    }
    if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
        throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
    syncDirectory(paths.directory);
    debugPrint(QStringLiteral("Box %1 was damaged: kept %2 in %3; %4 intact frames of %5 stay readable.")
                  .arg(settings_.identifier, where.join(QStringLiteral(", ")), sidePath)
                  .arg(scan.intactFrames)
                  .arg(paths.data));
    if (scan.badTail)
        debugPrint(QStringLiteral("Recovering corrupted box."));

    dataFd_ = openFile(paths.data, O_RDWR, QStringLiteral("Could not open"));
    loadIndexNow(true);
}

void OpenBox::appendNow(const QString& storedKey, const velmora::Value* value)
{
    FrameKey key(storedKey);
    writeBuffer_.clear();
    const quint32 length = encodeFrame(writeBuffer_, key, value, cipher());
    // A failed write leaves writeOffset_ alone, so the next frame covers whatever it left.
    writeAllAt(dataFd_.get(), writeBuffer_.view(), writeOffset_, settings_.paths.data);
    const qint64 offset = writeOffset_;
    writeOffset_ += length;
    unflushed_ = true;
    if (value) {
        Entry entry{offset, length, settings_.valuesInMemory ? std::optional(*value) : std::nullopt};
        auto [at, inserted] = index_.insert_or_assign(std::move(key), std::move(entry));
        if (!inserted)
            ++superseded_;
    } else {
        superseded_ += qint64(index_.erase(key));
    }
    compactIfDueNow();
}

void OpenBox::compactIfDueNow()
{
    const auto live = qint64(index_.size());
    const bool ratioExceeded = live == 0 || double(superseded_) / double(live) > 0.15;
    if (superseded_ > 60 && ratioExceeded && !compactionDisabled_)
        compactNow();
}

void OpenBox::compactNow()
{
    if (superseded_ == 0)
        return;
    const BoxPaths& paths = settings_.paths;
    std::vector<std::pair<qint64, Entry*>> byOffset;
    byOffset.reserve(index_.size());
    for (auto& [key, entry] : index_)
        byOffset.emplace_back(entry.offset, &entry);
    std::sort(byOffset.begin(), byOffset.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    UniqueFd newData;
    try {
        UniqueFd compacted = createPrivateFile(paths.compaction, QStringLiteral("Could not create"));
        // Frames are copied as they are, never decrypted.
        QByteArray chunk;
        qint64 written = 0;
        for (const auto& [offset, entry] : byOffset) {
            chunk.resize(entry->length);
            if (!readExactlyAt(dataFd_.get(), chunk.data(), entry->length, offset, paths.data))
                throw StoreError(QStringLiteral("Could not compact box: Unexpected EOF."));
            writeAllAt(compacted.get(), chunk, written, paths.compaction);
            written += entry->length;
        }
        syncData(compacted.get(), paths.compaction);
        compacted.reset();
        if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
            throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
    } catch (...) {
        // The old file and index stay in use; the next opening deletes the leftover.
        compactionDisabled_ = true;
        throw;
    }
    try {
        syncDirectory(paths.directory);
        newData = openFile(paths.data, O_RDWR, QStringLiteral("Could not open"));
    } catch (...) {
        // The index now describes a file this box cannot reach.
        openingError_ = std::current_exception();
        closeFilesNow(holdsLock_);
        state_ = State::Failed;
        throw;
    }
    dataFd_ = std::move(newData);
    qint64 offset = 0;
    for (auto& [oldOffset, entry] : byOffset) {
        entry->offset = offset;
        offset += entry->length;
    }
    writeOffset_ = offset;
    unflushed_ = false;
    superseded_ = 0;
}

void OpenBox::requestFlush()
{
    ++pendingFlushes_;
    submit<bool>([this] {
        if (--pendingFlushes_ == 0)
            flushNow();
        return true;
    });
}

void OpenBox::flushNow()
{
    if (state_.load() != State::Open || !unflushed_)
        return;
    unflushed_ = false;
    // A duplicate stays valid when a compaction or a closing replaces the box's descriptor.
    const int fd = ::fcntl(dataFd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        debugPrint(systemError(QStringLiteral("Could not flush"), settings_.paths.data));
        return;
    }
    bool queueFlush = false;
    {
        const std::lock_guard lock(flushMutex_);
        queueFlush = !queuedFlushFd_.isValid();
        queuedFlushFd_.reset(fd);
    }
    if (!queueFlush)
        return;
    flusher_->start([this] {
        UniqueFd fd;
        {
            const std::lock_guard lock(flushMutex_);
            fd = std::move(queuedFlushFd_);
        }
        try {
            syncData(fd.get(), settings_.paths.data);
        } catch (const std::exception& error) {
            debugPrint(QString::fromStdString(error.what()));
        }
    });
}

void OpenBox::closeNow()
{
    if (state_.load() != State::Open)
        return;
    state_ = State::Closed;
    closeFilesNow(holdsLock_);
}

void OpenBox::closeFilesNow(bool releaseLock)
{
    dataFd_.reset();
    if (releaseLock && lockFd_.isValid()) {
        ::unlink(QFile::encodeName(settings_.paths.lock).constData());
        lockFd_.reset();
        holdsLock_ = false;
    }
    lockFd_.reset();
}

}  // namespace velmora::store
