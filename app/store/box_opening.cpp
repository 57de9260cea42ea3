/*
 * Opens a box's files. For a writable box it first creates private folders and takes an exclusive
 * non-blocking flock on the lock file. It then resolves any leftover compaction file and scans the
 * data file to build the index and the append offset. A fast scan of the intact file comes first.
 * If any frame is bad, the file is mapped and scanned again: damaged ranges in the middle are
 * moved to a side file and the data file is rewritten without them, while a bad tail is cut off. A
 * repair reloads the index once with afterRepair set, so that remaining damage throws instead of
 * repairing again.
 */
#include "box_opening.h"

#include "frame_scan.h"
#include "store_error.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <diagnostics.h>
#include <fcntl.h>

#include <sys/file.h>
#include <unistd.h>

namespace velmora::store {

BoxLock BoxLock::take(const QString& path)
{
    // The lock file's contents are never used; only the flock on it matters.
    UniqueFd lock = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, QStringLiteral("Could not open"));
    // LOCK_NB makes the call fail at once instead of waiting when the lock is already held.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // Captured before systemError and the string building run, since the message alone cannot
        // tell a held lock from other failures.
        const bool taken = errno == EWOULDBLOCK;
        QString message = systemError(QStringLiteral("Could not lock"), path);
        if (taken)
            message += QStringLiteral(". Another process is using this store.");
        throw StoreError(message, taken ? StoreError::Reason::Locked : StoreError::Reason::Other);
    }
    return BoxLock(path, std::move(lock));
}

void BoxLock::release()
{
    // Calling it twice, or on a default BoxLock, does nothing.
    if (!fd_.isValid())
        return;
    ::unlink(QFile::encodeName(path_).constData());
    fd_.reset();
}

namespace {

UniqueFd settleDataFile(const OpenBoxSettings& settings)
{
    const BoxPaths& paths = settings.paths;
    if (settings.readOnly) {
        // Where a crash left only the compaction file, that file is the box.
        const QString& source = !fileExists(paths.data) && fileExists(paths.compaction) ? paths.compaction : paths.data;
        if (fileExists(source))
            return openFile(source, O_RDONLY, QStringLiteral("Could not open"));
        // Returns an invalid descriptor; loadIndex then leaves an empty index with write offset 0.
        return {};
    }
    if (fileExists(paths.data)) {
        // When the data file exists, a leftover compaction file is dropped, and the data file is
        // kept as the box.
        if (fileExists(paths.compaction) && ::unlink(QFile::encodeName(paths.compaction).constData()) != 0)
            throw StoreError(systemError(QStringLiteral("Could not delete"), paths.compaction));
    } else if (fileExists(paths.compaction)) {
        debugPrint(QStringLiteral("Restoring compacted file."));
        // With no data file, the compaction file becomes the data file, matching the read-only
        // branch.
        if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
            throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
    }
    // O_CREAT starts an empty box on the first open.
    return openFile(paths.data, O_RDWR | O_CREAT, QStringLiteral("Could not open"));
}

// A forward declaration, because keepDamage and loadIndex call each other.
void loadIndex(OpenedBoxFiles& box, const OpenBoxSettings& settings, bool afterRepair = false);

// Damage inside the file: the damaged bytes go to a side file, the data file is rewritten
// without them, and every intact frame (also those after the damage) stays.
void keepDamage(OpenedBoxFiles& box, const OpenBoxSettings& settings, const FrameScan& scan, QByteArrayView bytes)
{
    const BoxPaths& paths = settings.paths;
    QString sidePath = paths.data + QStringLiteral(".damaged-")
                       + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // A side file name that is already taken gets "~2", "~3" and so on. section() strips the
    // previous suffix before the next one is added.
    for (int n = 2; fileExists(sidePath); ++n)
        sidePath = sidePath.section(QLatin1Char('~'), 0, 0) + QLatin1Char('~') + QString::number(n);

    QStringList where;
    qint64 damagedBytes = 0;
    {
        // O_EXCL ensures an existing file is never overwritten. The damaged ranges are written
        // back to back in the side file.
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
        // The bad tail, if any, is left out of the rewrite altogether.
        const qint64 end = scan.badTail ? scan.badTail->offset : bytes.size();
        auto copyUpTo = [&](qint64 to) {
            writeAllAt(rewritten.get(), bytes.sliced(from, to - from), written, paths.compaction);
            written += to - from;
        };
        // Copies each gap before a damaged range, then skips that range. For a 1000-byte file with
        // damage of 50 bytes at offset 100 and a bad tail at 900, it copies bytes 0–100 and
        // 150–900, 850 bytes in all.
        for (const DamagedRange& range : scan.damage) {
            copyUpTo(range.offset);
            from = range.offset + range.length;
        }
        if (from < end)
            copyUpTo(end);
        // Flushed before the rename so the renamed file never lacks its data.
        syncData(rewritten.get(), paths.compaction);
    }
    if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.data).constData()) != 0)
        throw StoreError(systemError(QStringLiteral("Could not rename"), paths.compaction));
    syncDirectory(paths.directory);
    debugPrint(QStringLiteral("Box %1 was damaged: kept %2 in %3; %4 intact frames of %5 stay readable.")
                   .arg(settings.identifier, where.join(QStringLiteral(", ")), sidePath)
                   .arg(scan.intactFrames)
                   .arg(paths.data));
    if (scan.badTail)
        debugPrint(QStringLiteral("Recovering corrupted box."));

    // The move assignment closes the descriptor of the replaced file before the rewritten one is
    // opened.
    box.data = openFile(paths.data, O_RDWR, QStringLiteral("Could not open"));
    // afterRepair makes any damage still found in the rewritten file an error rather than a second
    // repair.
    loadIndex(box, settings, true);
}

void loadIndex(OpenedBoxFiles& box, const OpenBoxSettings& settings, bool afterRepair)
{
    // Both fields are reset so that the reload after a repair starts from nothing.
    box.index = BoxIndex();
    box.writeOffset = 0;
    if (!box.data.isValid())
        return;
    const QString& path = settings.paths.data;
    const qint64 size = fileSize(box.data.get(), path);
    std::vector<ScannedFrame> scanned;
    auto indexFrame = [&scanned](qint64 offset, DecodedFrame&& frame) {
        scanned.push_back({std::move(frame.key), IndexEntry{offset, frame.length, std::move(frame.value)}, frame.isDeletion});
    };
    // Appends go after the last byte unless a bad tail is cut off below.
    box.writeOffset = size;
    // The lambda collects frames in file order, which BoxIndex::of relies on to let each key's
    // last frame decide.
    if (scanIntactFile(box.data.get(), size, path, settings.cipherOrNull(), settings.valuesInMemory, indexFrame)) {
        box.index = BoxIndex::of(std::move(scanned));
        return;
    }

    // Some frame is bad: start over with the whole file in view to find what stays.
    scanned.clear();
    const MappedFile mapped(box.data.get(), size, path);
    const FrameScan scan = scanFrames(path, mapped.bytes(), settings.cipherOrNull(), settings.valuesInMemory, indexFrame);
    box.index = BoxIndex::of(std::move(scanned));
    // A file with frames but none intact is left untouched and reported as WrongKey, so no repair
    // is attempted.
    if (scan.noIntactFrame()) {
        throw StoreError(QStringLiteral("Could not open box %1: no frame of %2 passes its checksum, so it was "
                                        "written under another key or is damaged. The file was left unchanged; "
                                        "move it away to start with an empty box.")
                             .arg(settings.identifier, path),
                         StoreError::Reason::WrongKey);
    }
    // A read-only box keeps the index of its intact frames and never changes the file.
    if (settings.readOnly)
        return;
    if (afterRepair && (!scan.damage.empty() || scan.badTail))
        throw StoreError(QStringLiteral("Could not repair %1.").arg(path));
    if (!scan.damage.empty()) {
        keepDamage(box, settings, scan, mapped.bytes());
        return;
    }
    if (scan.badTail) {
        debugPrint(QStringLiteral("Recovering corrupted box."));
        // Cuts the file at the start of the bad tail so new frames are appended right after the
        // last intact one.
        if (::ftruncate(box.data.get(), off_t(scan.badTail->offset)) != 0)
            throw StoreError(systemError(QStringLiteral("Could not cut"), path));
        box.writeOffset = scan.badTail->offset;
    }
}

}  // namespace

OpenedBoxFiles openBoxFiles(const OpenBoxSettings& settings)
{
    OpenedBoxFiles box;
    try {
        // A read-only open creates no folders and takes no lock.
        if (!settings.readOnly) {
            makePrivateFolders(settings.paths.directory);
            box.lock = BoxLock::take(settings.paths.lock);
        }
        box.data = settleDataFile(settings);
        loadIndex(box, settings);
    } catch (...) {
        box.data.reset();
        box.lock.release();
        throw;
    }
    return box;
}

}  // namespace velmora::store
