/*
 * Writes arbitrary bytes as a box's data file, predicts from an in-memory scanFrames what opening
 * must do, then opens the box through OpenBox and checks the outcome, aborting with a message on
 * any mismatch. The first input byte picks an encrypted history box under a fixed key or a plain
 * box; the rest is the file. A file found undecodable or without an intact frame must be refused
 * unchanged. Any other must end up as exactly its intact frames, with any damage copied to one
 * private side file, list exactly the live keys, and take a new write.
 */
#include "store_fuzz_targets.h"

#include <box_files.h>
#include <frame_scan.h>
#include <open_box.h>
#include <store_error.h>
#include <task_runner.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace velmora::store::fuzz {

namespace {

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "store fuzz finding: %s\n", what);
    // Aborting makes the fuzzer record the input as a crash.
    std::abort();
}

void expect(bool holds, const char* what)
{
    if (!holds)
        finding(what);
}

const StoreCipher& historyCipher()
{
    // Built once, so every history-box run checks frames under the same key.
    static const StoreCipher cipher = StoreCipher::fromKey(QByteArray(StoreCipher::keySize, 'k'));
    return cipher;
}

// A folder on tmpfs where there is one, so flushes cost nothing.
const QString& scratchFolder()
{
    // A QCoreApplication is created only when none exists yet, once per process.
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "store-fuzz";
        static char* argv[] = {name, nullptr};
        return QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    }();
    (void)app;
    // The QTemporaryDir is static, so one folder serves every run and goes away at exit.
    static QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm/velmora-store-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/velmora-store-fuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing file reads as a marker text, so it never matches an empty expectation.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    // Only permission bits are kept; a failed stat gives 0, which matches none of the modes
    // checked.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What the scan in memory says the store must make of the file.
struct Expected {
    bool decodable = true;  // false: an intact frame has an undecodable key or value
    FrameScan scan;
    QByteArray intact;   // the intact frames, in file order
    QByteArray damaged;  // the damaged ranges before the tail, in file order
    QStringList liveKeys;
};

Expected scanInMemory(const QString& path, QByteArrayView bytes, const StoreCipher* cipher, bool withValue)
{
    Expected expected;
    std::vector<std::pair<qint64, qint64>> ranges;
    // Ordered by FrameKey's operator<, so liveKeys come out integers first, then texts; a deletion
    // drops its key and a later write adds it back.
    std::set<FrameKey> live;
    try {
        expected.scan = scanFrames(path, bytes, cipher, withValue, [&](qint64 offset, DecodedFrame&& frame) {
            ranges.emplace_back(offset, frame.length);
            expected.intact += bytes.sliced(offset, frame.length);
            if (frame.isDeletion)
                live.erase(frame.key);
            else
                live.insert(frame.key);
        });
    } catch (const StoreError&) {
        // A StoreError means a frame that passed its checksum would not decode, which the store
        // must refuse.
        expected.decodable = false;
        return expected;
    }
    for (const DamagedRange& range : expected.scan.damage) {
        ranges.emplace_back(range.offset, range.length);
        expected.damaged += bytes.sliced(range.offset, range.length);
    }
    if (expected.scan.badTail) {
        expect(expected.scan.badTail->offset + expected.scan.badTail->length == bytes.size(), "the tail ends the file");
        ranges.emplace_back(expected.scan.badTail->offset, expected.scan.badTail->length);
    }
    // Frames, damage and tail cover the file exactly, each byte once.
    std::sort(ranges.begin(), ranges.end());
    qint64 next = 0;
    for (const auto& [offset, length] : ranges) {
        // Sorted ranges must follow on from each other with no gap or overlap, e.g. a frame at 0
        // of length 13, damage at 13 of length 7, a tail from 20 to the end.
        expect(offset == next && length > 0, "scan ranges tile the file");
        next = offset + length;
    }
    expect(next == bytes.size(), "scan ranges reach the end of the file");
    for (const FrameKey& key : live)
        expected.liveKeys.append(key.toString());
    return expected;
}

QStringList sideFiles(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("*.damaged-*")}, QDir::Files | QDir::Hidden);
}

}  // namespace

int frameScanAndRecovery(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The low bit of the first byte picks the kind of box; the remaining bytes are the file.
    const bool historyBox = data[0] & 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const StoreCipher* cipher = historyBox ? &historyCipher() : nullptr;

    const QString base = scratchFolder();
    const QString identifier = historyBox ? QStringLiteral("VelmoraEncrypt_history_list")
                                          : QStringLiteral("VelmoraEncrypt_bad_keys");
    const QString directory = historyBox ? base + QStringLiteral("/.VelmoraEncrypt") : base;
    // Clears the previous run's data file, side copies and lock.
    QDir(base).removeRecursively();
    expect(QDir().mkpath(directory), "scratch folder");
    const BoxPaths paths = BoxPaths::of(directory, identifier);
    {
        QFile file(paths.data);
        expect(file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size(),
               "writing the data file");
        // Mode 0644, so a file left in place can be told apart from a rewritten one, which must be
        // 0600.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    const QByteArray original = bytes.toByteArray();
    // Values are decoded in the scan only for the plain box; history values are read one by one
    // further down, where failures are allowed.
    const Expected expected = scanInMemory(paths.data, bytes, cipher, !historyBox);

    auto box = OpenBox::create(OpenBoxSettings{identifier, paths,
                                               historyBox ? std::optional(historyCipher()) : std::nullopt,
                                               !historyBox, false});
    try {
        runToEnd(box->opened());
    } catch (const StoreError&) {
        // A file the store cannot open is never changed.
        expect(!expected.decodable || expected.scan.noIntactFrame(), "an openable file was refused");
        expect(readAll(paths.data) == original, "a refused file was changed");
        expect(sideFiles(directory).isEmpty(), "a refused file got a side copy");
        return 0;
    }
    expect(expected.decodable && !expected.scan.noIntactFrame(), "an unopenable file was opened");
    // What stays is exactly the intact frames; damage inside the file is kept beside it.
    expect(readAll(paths.data) == expected.intact, "the data file is not its intact frames");
    const QStringList sides = sideFiles(directory);
    if (expected.scan.damage.empty()) {
        expect(sides.isEmpty(), "a side copy without damage");
        expect(modeOf(paths.data) == 0644, "the mode of a file left in place changed");
    } else {
        expect(sides.size() == 1, "damage without one side copy");
        expect(readAll(directory + QLatin1Char('/') + sides[0]) == expected.damaged, "the side copy is not the damage");
        expect(modeOf(directory + QLatin1Char('/') + sides[0]) == 0600, "the side copy is not private");
        expect(modeOf(paths.data) == 0600, "a rewritten data file is not private");
    }
    expect(modeOf(paths.lock) == 0600, "the lock file is not private");

    // Compares order as well as content with the scan's live keys.
    expect(runToEnd(box->storedKeys()).keys == expected.liveKeys, "the box lists other keys than the file holds");
    if (historyBox) {
        for (const QString& key : expected.liveKeys) {
            try {
                runToEnd(box->read(key));
            } catch (const StoreError&) {
                // An undecodable value is an error of that read alone.
            }
        }
    }
    // The recovered box takes new writes after what it kept.
    const velmora::Value written(velmora::ValueList{velmora::Value(QStringLiteral("after recovery"))});
    // A fresh key, written and read back, shows the rewritten file accepts appends.
    runToEnd(box->write(QStringLiteral("fuzz-key"), written));
    expect(runToEnd(box->read(QStringLiteral("fuzz-key"))) == written, "a write after recovery does not read back");
    runToEnd(box->close());
    return 0;
}

}  // namespace velmora::store::fuzz
