/*
 * Opens boxes whose data file was cut, damaged, written under another key, or left beside a
 * compaction file. A cut tail is truncated back to the last whole frame, with one printed notice.
 * Damage inside the file moves the damaged frame's bytes to a side file and keeps the later
 * frames. A file this key cannot read raises a WrongKey error on each access and is left byte for
 * byte as it was. Most tests rewrite the data file directly between closing and reopening the
 * store, using the fixture's folder, cipher and helpers.
 */
#include "store_test_support.h"

#include <store_error.h>

#include <QDir>
#include <QFileInfo>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;
using velmora::ValueList;

// Opening a box after a crash, damage or a file that is no box of ours.
class BoxOpeningTest : public StoreFixture {};

TEST_F(BoxOpeningTest, CutLastFrameIsRecoveredAtEveryOffset)
{
    const QStringList keys = {"a", "b", "c"};
    auto store = openStore();
    auto box = historyOf(store);
    for (const QString& key : keys)
        run(box.write(key, conversation({qPrintable(key)})));
    // The size before the fourth write is where frame "d" starts, and where recovery must truncate
    // to.
    const qint64 lastStart = dataSize();
    run(box.write(QStringLiteral("d"), conversation({"the last, cut short"})));
    closeStore(store);
    const QByteArray whole = readFile(dataPath());

    QList<QByteArray> damaged;
    // Every length from one byte into "d" up to one byte short of the whole file makes a cut tail.
    for (qint64 cut = lastStart + 1; cut < whole.size(); ++cut)
        damaged.append(whole.left(cut));
    QByteArray flipped = whole;
    // Flipping a bit ten bytes before the end damages frame "d" without changing its length, and
    // recovery treats it like a cut tail.
    flipped[whole.size() - 10] = char(flipped[whole.size() - 10] ^ 0x40);
    damaged.append(flipped);

    for (const QByteArray& bytes : damaged) {
        writeFile(dataPath(), bytes);
        ::testing::internal::CaptureStdout();
        auto reopened = openStore();
        auto history = historyOf(reopened);
        const QStringList listed = run(history.keys());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "Recovering corrupted box.\n") << bytes.size();
        EXPECT_EQ(listed, keys) << bytes.size();
        // Truncation takes the file back to lastStart, dropping every byte of "d".
        EXPECT_EQ(dataSize(), lastStart) << bytes.size();
        for (const QString& key : keys)
            EXPECT_EQ(run(history.read(key)), conversation({qPrintable(key)})) << bytes.size();
        // A write after recovery lands right after "c", so the file again holds exactly four whole
        // frames.
        run(history.write(QStringLiteral("e"), ValueList{}));
        EXPECT_EQ(framesOf(readFile(dataPath()), cipher).size(), 4u) << bytes.size();
        closeStore(reopened);
    }
}

TEST_F(BoxOpeningTest, OnlyFrameCutShortIsACutTail)
{
    // The very first write of a new store, interrupted: its length field points past the end.
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"first"})));
    closeStore(store);
    const QByteArray whole = readFile(dataPath());

    // The cuts include sizes shorter than the 4-byte length field, exactly that field, just past
    // it, and up to one byte short of the frame.
    for (const qsizetype cut : {qsizetype(1), qsizetype(4), qsizetype(5), qsizetype(6), qsizetype(20),
                                whole.size() / 2, whole.size() - 1}) {
        writeFile(dataPath(), whole.left(cut));
        ::testing::internal::CaptureStdout();
        store = openStore();
        auto box = historyOf(store);
        EXPECT_EQ(run(box.keys()), QStringList()) << cut;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recovering corrupted box.\n") << cut;
        // No frame before the cut survives, so recovery leaves an empty file.
        EXPECT_EQ(dataSize(), 0) << cut;
        run(box.write(uuid, conversation({"again"})));
        EXPECT_EQ(run(box.read(uuid)), conversation({"again"})) << cut;
        closeStore(store);
    }
}

TEST_F(BoxOpeningTest, DamageInsideTheFileKeepsLaterFramesAndTheDamagedBytes)
{
    struct Case {
        const char* name;
        // Offset 0 overwrites the whole 4-byte length field; any other offset overwrites a single
        // byte.
        int offsetInFrame;  // within frame "b"
        quint32 newByte;
    };
    const QList<Case> cases = {
        {"flipped value byte", 60, 0x5a},
        {"length far too large", 3, 0x7f},
        {"length below eight", 0, 0x07},
    };
    for (const Case& c : cases) {
        QTemporaryDir own;
        auto open = [&] {
            return run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")},
                                                    cipher, own.path()));
        };
        const QString path = own.filePath(QStringLiteral(".VelmoraEncrypt/velmoraencrypt_history_list.vbox"));
        auto store = open();
        auto box = run(store->box(QStringLiteral("history_list")));
        for (const char* key : {"a", "b", "c", "d"})
            run(box.write(QString::fromLatin1(key), conversation({key})));
        run(store->close());

        QByteArray bytes = readFile(path);
        const auto frames = framesOf(bytes, cipher);
        // Offsets and length come from decoding the intact file, before any damage is applied.
        const qint64 damagedAt = frames[1].offset;
        const qint64 damagedLength = frames[1].frame.length;
        if (c.offsetInFrame == 0)
            qToLittleEndian<quint32>(c.newByte, bytes.data() + damagedAt);
        else
            bytes[damagedAt + c.offsetInFrame] = char(c.newByte);
        writeFile(path, bytes);

        ::testing::internal::CaptureStdout();
        store = open();
        box = run(store->box(QStringLiteral("history_list")));
        const QStringList listed = run(box.keys());
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(listed, (QStringList{"a", "c", "d"})) << c.name;
        for (const char* key : {"a", "c", "d"})
            EXPECT_EQ(run(box.read(QString::fromLatin1(key))), conversation({key})) << c.name;

        const QStringList sideFiles = QDir(own.filePath(QStringLiteral(".VelmoraEncrypt")))
                                          .entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        ASSERT_EQ(sideFiles.size(), 1) << c.name;
        const QString sidePath = own.filePath(QStringLiteral(".VelmoraEncrypt/") + sideFiles[0]);
        // The side file holds the damaged bytes over b's original length, even when the length
        // field itself was damaged. The data file keeps everything before and after them.
        EXPECT_EQ(readFile(sidePath), bytes.mid(damagedAt, damagedLength)) << c.name;
        // Exactly one printed line, and it names the side file.
        EXPECT_EQ(printed.count(QLatin1Char('\n')), 1) << c.name;
        EXPECT_TRUE(printed.contains(sidePath)) << printed.toStdString();
        EXPECT_EQ(readFile(path), bytes.left(damagedAt) + bytes.mid(damagedAt + damagedLength)) << c.name;

        // The repaired file opens cleanly, and new writes land after it.
        run(box.write(QStringLiteral("e"), conversation({"e"})));
        run(store->close());
        ::testing::internal::CaptureStdout();
        store = open();
        box = run(store->box(QStringLiteral("history_list")));
        EXPECT_EQ(run(box.keys()), (QStringList{"a", "c", "d", "e"})) << c.name;
        // Nothing is printed on this opening, so the repaired file needed no recovery.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
        run(store->close());
    }
}

TEST_F(BoxOpeningTest, FileWrittenUnderAnotherKeyIsRefusedAndLeftUnchanged)
{
    auto store = openStore();
    auto box = historyOf(store);
    run(box.write(uuid, conversation({"secret"})));
    closeStore(store);
    const QByteArray before = readFile(dataPath());

    // The fixture now holds a cipher for another key, so reopening the same folder uses it.
    cipher = testCipher('x');
    auto other = historyOf(openStore());
    try {
        // Opening the store and its box succeeds; the refusal comes on the first access.
        run(other.keys());
        FAIL() << "opened a file written under another key";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::WrongKey);
        EXPECT_TRUE(error.message().contains(dataPath())) << error.what();
    }
    EXPECT_EQ(readFile(dataPath()), before);
    // The refused opening leaves no lock file behind.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(".VelmoraEncrypt/velmoraencrypt_history_list.lock")));
}

TEST_F(BoxOpeningTest, UnopenableDataFileIsNeverChanged)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"secret"})));
    closeStore(store);
    const QByteArray ours = readFile(dataPath());
    WriteBuffer other;
    const StoreCipher otherCipher = testCipher('x');
    const Value value = conversation({"someone else's"});
    // Two frames encoded under another key make a well-formed file that this store's key cannot
    // read.
    encodeFrame(other, FrameKey(uuid), &value, &otherCipher);
    encodeFrame(other, FrameKey(QStringLiteral("b")), &value, &otherCipher);
    const QByteArray otherKey = other.view().toByteArray();
    QByteArray flipped = ours;
    // The file holds one frame, and flipping its last byte breaks that frame's checksum.
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each of these must be refused rather than repaired, including files whose first bytes could
    // pass for a cut tail or a damaged frame.
    const QList<Case> cases = {
        {"written under another key", otherKey},
        {"another key, its last write cut short", otherKey + otherKey.left(30)},
        {"our only frame, failing its checksum", flipped},
        {"a text file", "just some notes\n"},
        {"a head that points past the end but is no frame of ours", QByteArray::fromHex("ffff000002") + QByteArray(40, 'z')},
        {"zeros", QByteArray(100, '\0')},
    };
    for (const Case& c : cases) {
        writeFile(dataPath(), c.bytes);
        store = openStore();
        auto box = historyOf(store);
        // Both the first listing and a later write must fail, so neither can write past the
        // refusal.
        for (int attempt = 0; attempt < 2; ++attempt) {  // the listing at start, then a later write
            try {
                if (attempt == 0)
                    run(box.keys());
                else
                    run(box.write(QStringLiteral("new"), conversation({"typed later"})));
                ADD_FAILURE() << c.name << ": the box opened";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.reason(), StoreError::Reason::WrongKey) << c.name;
                EXPECT_TRUE(error.message().contains(dataPath())) << error.what();
                EXPECT_TRUE(error.message().contains(QStringLiteral("left unchanged"))) << error.what();
            }
        }
        closeStore(store);
        // The file is byte-identical and the folder holds only the data file: no side, lock or
        // compaction file was created.
        EXPECT_EQ(readFile(dataPath()), c.bytes) << c.name;
        EXPECT_EQ(QDir(folder.filePath(QStringLiteral(".VelmoraEncrypt"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("velmoraencrypt_history_list.vbox")})
            << c.name;
    }
}

TEST_F(BoxOpeningTest, CompactionFileIsRestoredOrDiscarded)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"kept"})));
    closeStore(store);
    // The compaction file sits beside the data file, at its path with "c" appended.
    const QString compaction = dataPath() + QLatin1Char('c');

    // Only the compaction file: it becomes the data file.
    ASSERT_TRUE(QFile::rename(dataPath(), compaction));
    ::testing::internal::CaptureStdout();
    store = openStore();
    EXPECT_EQ(run(historyOf(store).read(uuid)), conversation({"kept"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Restoring compacted file.\n");
    EXPECT_FALSE(QFileInfo::exists(compaction));
    closeStore(store);

    // Beside a data file: the leftover of an unfinished compaction is deleted.
    writeFile(compaction, "leftover");
    store = openStore();
    EXPECT_EQ(run(historyOf(store).read(uuid)), conversation({"kept"}));
    EXPECT_FALSE(QFileInfo::exists(compaction));
}
