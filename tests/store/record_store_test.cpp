#include "store_test_support.h"

#include <store_error.h>
#include <stored_key.h>
#include <value_codec.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <atomic>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;
using velmora::ValueList;

namespace {

const QString uuid = QStringLiteral("3f2c8a4e-9b1d-4c7a-8e2f-5a6b7c8d9e0f");

QString errorOf(auto&& task)
{
    try {
        run(std::move(task));
    } catch (const StoreError& error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

}  // namespace

class RecordStoreTest : public StoreFixture {};

TEST_F(RecordStoreTest, StoreIsFourFilesRelativeToTheBaseFolder)
{
    auto box = historyOf(openStore());
    run(box.write(uuid, ValueList{}));
    for (const char* file : {"velmoraencrypt_bad_keys.vbox", "velmoraencrypt_bad_keys.lock",
                             ".VelmoraEncrypt/velmoraencrypt_history_list.vbox",
                             ".VelmoraEncrypt/velmoraencrypt_history_list.lock"})
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(QString::fromLatin1(file)))) << file;
    EXPECT_EQ(QFileInfo(folder.filePath(".VelmoraEncrypt/velmoraencrypt_history_list.lock")).size(), 0);
}

TEST_F(RecordStoreTest, WriteAndEraseAppendOneFrameEachAndSurviveReopen)
{
    auto store = openStore();
    auto box = historyOf(store);
    EXPECT_EQ(dataSize(), 0);
    run(box.write(uuid, ValueList{}));
    EXPECT_EQ(dataSize(), 78);
    run(box.erase(uuid));
    EXPECT_EQ(dataSize(), 78 + 46);
    run(box.erase(QStringLiteral("never-written")));
    EXPECT_EQ(dataSize(), 78 + 46);
    closeStore(store);

    auto reopened = historyOf(openStore());
    EXPECT_TRUE(run(reopened.keys()).isEmpty());
    EXPECT_TRUE(run(reopened.read(uuid)).isNull());
}

TEST_F(RecordStoreTest, ValuesSurviveReopenAndKeysComeInStoredKeyOrder)
{
    const QStringList written = {"zeta", "Alpha", "a b|c", "beta", "9", "10", "你好"};
    auto store = openStore();
    auto box = historyOf(store);
    for (const QString& key : written)
        run(box.write(key, conversation({qPrintable(key), "reply **bold**"})));
    run(box.write(QStringLiteral("beta"), conversation({"beta again"})));
    closeStore(store);

    auto reopened = historyOf(openStore());
    // Ordered by the stored keys: "%E4%BD%A0..." < "10" < "9" < "Alpha" < "a%20b|c" < "beta" < "zeta".
    EXPECT_EQ(run(reopened.keys()), (QStringList{"你好", "10", "9", "Alpha", "a b|c", "beta", "zeta"}));
    for (const QString& key : written) {
        const Value expected = key == QStringLiteral("beta") ? conversation({"beta again"})
                                                              : conversation({qPrintable(key), "reply **bold**"});
        EXPECT_EQ(run(reopened.read(key)), expected) << key.toStdString();
    }
}

TEST_F(RecordStoreTest, KeysAreStoredUriEncodedPerBarSeparatedPart)
{
    auto box = historyOf(openStore());
    const QString key = QStringLiteral("a b|c");
    run(box.write(key, conversation({"x"})));
    run(box.write(QStringLiteral("-_.!~*'()+/?"), conversation({"y"})));
    const auto frames = framesOf(readFile(dataPath()), cipher);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame.key.text(), QStringLiteral("a%20b|c"));
    EXPECT_EQ(frames[1].frame.key.text(), QStringLiteral("-_.!~*'()%2B%2F%3F"));
    EXPECT_EQ(run(box.keys()), (QStringList{"-_.!~*'()+/?", "a b|c"}));
    EXPECT_EQ(run(box.read(key)), conversation({"x"}));
}

// Keys that encode to themselves take a shorter way; it must give what encoding would.
TEST(StoredKeyTest, EncodesEachPartAndHashesWhatIsTooLong)
{
    const auto hashOf = [](const QString& text) {
        return QStringLiteral("_bad_key_")
               + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    const QString longest(longKeyLimit - 1, QLatin1Char('k'));
    const QString tooLong(longKeyLimit, QLatin1Char('k'));
    const QString accents(130, QChar(0xE9));
    const QString accentsEncoded = QString(130, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("%C3%A9"));
    const struct {
        QString key;
        QString stored;
        QString longKeyText;
    } cases[] = {
        {uuid, uuid, {}},
        {QStringLiteral("AZaz09-_.~!*'()|x"), QStringLiteral("AZaz09-_.~!*'()|x"), {}},
        {QStringLiteral("a b|c"), QStringLiteral("a%20b|c"), {}},
        {QStringLiteral("+/?|"), QStringLiteral("%2B%2F%3F|"), {}},
        {QString(QChar(0xE9)), QStringLiteral("%C3%A9"), {}},
        {longest, longest, {}},
        {tooLong, hashOf(tooLong), tooLong},
        {accents, hashOf(accentsEncoded), accentsEncoded},
    };
    for (const auto& c : cases) {
        const StoredKey stored = toStoredKey(c.key);
        EXPECT_EQ(stored.stored, c.stored) << c.key.left(40).toStdString();
        EXPECT_EQ(stored.longKeyText, c.longKeyText) << c.key.left(40).toStdString();
        if (!stored.isLong()) {
            EXPECT_EQ(fromStoredKey(stored.stored), c.key);
        }
    }
}

TEST_F(RecordStoreTest, LongKeyIsHashedAndListedBackAsGiven)
{
    const QString longKey = QString(300, QLatin1Char('k'));
    const QString hashed = QStringLiteral("_bad_key_")
                           + QString::fromLatin1(QCryptographicHash::hash(longKey.toUtf8(), QCryptographicHash::Sha256).toHex());
    auto store = openStore();
    auto box = historyOf(store);
    run(box.write(longKey, conversation({"long"})));
    EXPECT_EQ(run(box.keys()), QStringList{longKey});
    closeStore(store);

    const auto frames = framesOf(readFile(dataPath()), cipher);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.key.text(), hashed);
    EXPECT_EQ(hashed.size(), 73);

    auto reopened = historyOf(openStore());
    EXPECT_EQ(run(reopened.keys()), QStringList{longKey});
    EXPECT_EQ(run(reopened.read(longKey)), conversation({"long"}));
}

// A batch finds each key beside the one before it when it can: in the keys' order, the reverse,
// or any other, with absent keys among them, every value is the key's own. The file holds
// replaced frames and a large value between them, so neighbours are read together across gaps
// and apart across a large one.
TEST_F(RecordStoreTest, ABatchReadsEachKeysOwnValueInAnyOrder)
{
    auto box = historyOf(openStore());
    QStringList keys;
    for (int i = 0; i < 12; ++i) {
        keys.append(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')));
        run(box.write(keys.last(), conversation({"replaced"})));
        if (i == 6)
            run(box.write(QStringLiteral("large"), conversation({qPrintable(QString(100 * 1024, u'x'))})));
    }
    for (const QString& key : keys)
        run(box.write(key, conversation({qPrintable(key)})));
    const QString absent = QStringLiteral("k05x");
    QStringList reversed(keys.crbegin(), keys.crend());
    const QList<QStringList> batches = {
        keys,
        reversed,
        {keys[3], keys[4], absent, keys[5], keys[4], keys[11], keys[0], keys[1], keys[0]},
        {absent, keys[11], keys[10], QStringLiteral("a"), keys[9]},
        {keys[6], keys[7]},
    };
    for (const QStringList& batch : batches) {
        const QList<ValueRead> reads = run(box.readMany(batch));
        ASSERT_EQ(reads.size(), batch.size());
        for (qsizetype i = 0; i < batch.size(); ++i) {
            EXPECT_FALSE(reads[i].error) << batch.join(u',').toStdString() << " at " << i;
            const bool present = keys.contains(batch[i]);
            EXPECT_EQ(reads[i].value, present ? conversation({qPrintable(batch[i])}) : Value())
                << batch.join(u',').toStdString() << " at " << i;
        }
    }
}

TEST_F(RecordStoreTest, FileOrderFollowsWhereEachKeysValueLies)
{
    auto box = historyOf(openStore());
    for (const char* key : {"b", "c", "a", "d"})
        run(box.write(QString::fromLatin1(key), conversation({key})));
    run(box.write(QStringLiteral("b"), conversation({"b again"})));
    run(box.erase(QStringLiteral("c")));
    const KeyListing listing = run(box.keysWithFileOrder());
    EXPECT_EQ(listing.keys, (QStringList{"a", "b", "d"}));
    EXPECT_EQ(listing.fileOrder, (QList<qsizetype>{0, 2, 1}));
    EXPECT_TRUE(run(box.keys()) == listing.keys);
}

// Someone else cuts the file while it is open: the frames still whole read as before, the others
// fail alone.
TEST_F(RecordStoreTest, ABatchReadAfterTheFileWasCutFailsOnlyTheFramesPastTheCut)
{
    auto box = historyOf(openStore());
    const QStringList keys = {"a", "b", "c", "d"};
    for (const QString& key : keys)
        run(box.write(key, conversation({qPrintable(key)})));
    const qint64 frameSize = dataSize() / 4;
    ASSERT_TRUE(QFile::resize(dataPath(), 2 * frameSize + frameSize / 2));
    const QList<ValueRead> reads = run(box.readMany({"d", "a", "c", "b"}));
    ASSERT_EQ(reads.size(), 4);
    EXPECT_EQ(reads[1].value, conversation({"a"}));
    EXPECT_EQ(reads[3].value, conversation({"b"}));
    for (const int cut : {0, 2}) {
        ASSERT_TRUE(reads[cut].error) << cut;
        EXPECT_EQ(reads[cut].error->message(), QStringLiteral("Could not read value from box. Maybe your box is corrupted."));
    }
}

TEST_F(RecordStoreTest, EraseIssuedBeforeTheWriteLandsStillRemovesTheKey)
{
    auto store = openStore();
    auto box = historyOf(store);
    // Neither is awaited before the other is issued: the erase must see the write.
    auto write = box.write(uuid, conversation({"gone"}));
    auto erase = box.erase(uuid);
    run(std::move(write));
    run(std::move(erase));
    EXPECT_TRUE(run(box.read(uuid)).isNull());
    EXPECT_EQ(dataSize(), 142 + 46);  // the frame (a 96-byte value part), then its deletion
    closeStore(store);
    EXPECT_TRUE(run(historyOf(openStore()).keys()).isEmpty());
}

TEST_F(RecordStoreTest, CompactsExactlyWhenBothLimitsAreExceeded)
{
    struct Case {
        const char* name;
        int liveKeys;
        int rewrites;  // each rewrite of a live key supersedes one frame
        size_t framesAfter;
    };
    const QList<Case> cases = {
        {"one key written 61 times: 60 superseded", 1, 60, 61},
        {"one key written 62 times: 61 superseded", 1, 61, 1},
        {"1000 live keys, 100 superseded: ratio 0.1", 1000, 100, 1100},
        {"100 live keys, 61 superseded", 100, 61, 100},
    };
    for (const Case& c : cases) {
        QTemporaryDir own;
        auto store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")},
                                                      cipher, own.path()));
        auto box = run(store->box(QStringLiteral("history_list")));
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < c.liveKeys; ++i)
            writes.push_back(box.write(QString::number(i), conversation({"first"})));
        for (int i = 0; i < c.rewrites; ++i)
            writes.push_back(box.write(QString::number(i % c.liveKeys), conversation({"again"})));
        for (auto& write : writes)
            run(std::move(write));
        const QString path = own.filePath(QStringLiteral(".VelmoraEncrypt/velmoraencrypt_history_list.vbox"));
        const auto frames = framesOf(readFile(path), cipher);
        EXPECT_EQ(frames.size(), c.framesAfter) << c.name;
        EXPECT_EQ(QFileInfo(path).size(), frames.empty() ? 0 : frames.back().offset + frames.back().frame.length) << c.name;
        EXPECT_EQ(run(box.read(QStringLiteral("0"))), conversation({c.rewrites ? "again" : "first"})) << c.name;
        EXPECT_EQ(run(box.keys()).size(), c.liveKeys) << c.name;
        run(store->close());
    }
}

// What an opening counts as superseded decides the next compaction like the writes' own count.
TEST_F(RecordStoreTest, AReopenedBoxCountsSupersededFramesAsItsWritesDid)
{
    auto store = openStore();
    auto box = historyOf(store);
    for (int i = 0; i < 60; ++i)
        run(box.write(QStringLiteral("kept"), conversation({"again"})));
    run(box.write(QStringLiteral("gone"), conversation({"gone"})));
    run(box.erase(QStringLiteral("gone")));
    closeStore(store);
    // 59 rewrites and one erased value: 60 superseded, one short of compacting.
    ASSERT_EQ(framesOf(readFile(dataPath()), cipher).size(), 62u);

    store = openStore();
    box = historyOf(store);
    EXPECT_EQ(run(box.keys()), QStringList{"kept"});
    run(box.write(QStringLiteral("kept"), conversation({"last"})));
    EXPECT_EQ(framesOf(readFile(dataPath()), cipher).size(), 1u);
    EXPECT_EQ(run(box.read(QStringLiteral("kept"))), conversation({"last"}));
}

TEST_F(RecordStoreTest, CutLastFrameIsRecoveredAtEveryOffset)
{
    const QStringList keys = {"a", "b", "c"};
    auto store = openStore();
    auto box = historyOf(store);
    for (const QString& key : keys)
        run(box.write(key, conversation({qPrintable(key)})));
    const qint64 lastStart = dataSize();
    run(box.write(QStringLiteral("d"), conversation({"the last, cut short"})));
    closeStore(store);
    const QByteArray whole = readFile(dataPath());

    QList<QByteArray> damaged;
    for (qint64 cut = lastStart + 1; cut < whole.size(); ++cut)
        damaged.append(whole.left(cut));
    QByteArray flipped = whole;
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
        EXPECT_EQ(dataSize(), lastStart) << bytes.size();
        for (const QString& key : keys)
            EXPECT_EQ(run(history.read(key)), conversation({qPrintable(key)})) << bytes.size();
        run(history.write(QStringLiteral("e"), ValueList{}));
        EXPECT_EQ(framesOf(readFile(dataPath()), cipher).size(), 4u) << bytes.size();
        closeStore(reopened);
    }
}

TEST_F(RecordStoreTest, DamageInsideTheFileKeepsLaterFramesAndTheDamagedBytes)
{
    struct Case {
        const char* name;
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
        EXPECT_EQ(readFile(sidePath), bytes.mid(damagedAt, damagedLength)) << c.name;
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
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
        run(store->close());
    }
}

TEST_F(RecordStoreTest, FileWrittenUnderAnotherKeyIsRefusedAndLeftUnchanged)
{
    auto store = openStore();
    auto box = historyOf(store);
    run(box.write(uuid, conversation({"secret"})));
    closeStore(store);
    const QByteArray before = readFile(dataPath());

    cipher = testCipher('x');
    auto other = historyOf(openStore());
    try {
        run(other.keys());
        FAIL() << "opened a file written under another key";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::WrongKey);
        EXPECT_TRUE(error.message().contains(dataPath())) << error.what();
    }
    EXPECT_EQ(readFile(dataPath()), before);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(".VelmoraEncrypt/velmoraencrypt_history_list.lock")));
}

TEST_F(RecordStoreTest, CompactionFileIsRestoredOrDiscarded)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"kept"})));
    closeStore(store);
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

TEST_F(RecordStoreTest, ErrorsCarryTheirTexts)
{
    auto store = openStore();
    EXPECT_EQ(errorOf(store->box(QStringLiteral("other"))),
              QStringLiteral("Box with name other is not in the known box names of this collection."));
    auto box = historyOf(store);
    run(box.write(uuid, conversation({"x"})));

    // A frame that no longer passes its checksum once the box is open.
    QByteArray bytes = readFile(dataPath());
    bytes[50] = char(bytes[50] ^ 1);
    {
        QFile file(dataPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(bytes);
    }
    EXPECT_EQ(errorOf(box.read(uuid)), QStringLiteral("Could not read value from box. Maybe your box is corrupted."));

    closeStore(store);
    EXPECT_EQ(errorOf(box.keys()), QStringLiteral("Box has already been closed."));
    EXPECT_EQ(errorOf(box.write(uuid, ValueList{})), QStringLiteral("Box has already been closed."));
}

TEST_F(RecordStoreTest, ReadOnlyStoreTakesNoLockAndRefusesWrites)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"shared"})));

    auto reader = run(RecordStore::openReadOnly(QStringLiteral("VelmoraEncrypt"),
                                                           {QStringLiteral("history_list")}, cipher, folder.path()));
    opened.push_back(reader);
    auto box = historyOf(reader);
    EXPECT_EQ(run(box.keys()), QStringList{uuid});
    EXPECT_EQ(run(box.read(uuid)), conversation({"shared"}));
    EXPECT_TRUE(errorOf(box.write(uuid, ValueList{})).contains(QStringLiteral("read-only")));
    EXPECT_EQ(run(historyOf(store).read(uuid)), conversation({"shared"}));
}

TEST_F(RecordStoreTest, FilesAreCreatedPrivateAndExistingModesStayUntilARewrite)
{
    // With no umask to help, the modes are the store's own.
    struct NoUmask {
        mode_t saved = ::umask(0);
        ~NoUmask() { ::umask(saved); }
    } noUmask;
    const QString base = folder.filePath(QStringLiteral("new/parent"));
    auto store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")}, cipher, base));
    opened.push_back(store);
    auto box = historyOf(store);
    run(box.write(uuid, conversation({"private"})));
    struct Expected {
        QString path;
        mode_t mode;
    };
    const QString boxFolder = base + QStringLiteral("/.VelmoraEncrypt");
    const QString data = boxFolder + QStringLiteral("/velmoraencrypt_history_list.vbox");
    for (const Expected& e : {Expected{folder.filePath(QStringLiteral("new")), 0700}, Expected{base, 0700},
                              Expected{boxFolder, 0700}, Expected{data, 0600},
                              Expected{boxFolder + QStringLiteral("/velmoraencrypt_history_list.lock"), 0600},
                              Expected{base + QStringLiteral("/velmoraencrypt_bad_keys.vbox"), 0600},
                              Expected{base + QStringLiteral("/velmoraencrypt_bad_keys.lock"), 0600}})
        EXPECT_EQ(modeOf(e.path), e.mode) << e.path.toStdString();
    closeStore(store);

    // A user's own wider modes are kept while the store only appends...
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(boxFolder).constData(), 0755), 0);
    store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")}, cipher, base));
    opened.push_back(store);
    box = historyOf(store);
    for (int i = 0; i < 60; ++i)
        run(box.write(uuid, conversation({"again"})));
    EXPECT_EQ(modeOf(data), 0644u);
    // ... and a rewrite (61 superseded frames compact) makes the data file private.
    run(box.write(uuid, conversation({"compacted"})));
    EXPECT_EQ(framesOf(readFile(data), cipher).size(), 1u);
    EXPECT_EQ(modeOf(data), 0600u);
    EXPECT_EQ(modeOf(boxFolder), 0755u);
}

TEST_F(RecordStoreTest, ValueNestedTooDeepIsAnErrorNamingTheFileAndOffset)
{
    const QByteArray tooDeep = nestedListBytes(1'000'000);
    const QByteArray text = QByteArray::fromHex("040100000078");  // "x"

    // The long-key box decodes its values at opening: the collection does not open, and says why.
    const QString longKeys = folder.filePath(QStringLiteral("velmoraencrypt_bad_keys.vbox"));
    const QByteArray first = frameAround(QStringLiteral("_bad_key_0"), text, std::nullopt);
    const QByteArray longKeyFile = first + frameAround(QStringLiteral("_bad_key_1"), tooDeep, std::nullopt);
    writeFile(longKeys, longKeyFile);
    try {
        openStore();
        ADD_FAILURE() << "opened a long-key box with a value nested a million deep";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("%1: frame at offset %2: Value nested deeper than 128 levels")
                                                   .arg(longKeys)
                                                   .arg(first.size())))
            << error.what();
    }
    EXPECT_EQ(readFile(longKeys), longKeyFile);
    QFile::remove(longKeys);

    // In the history box only the read of that value fails; the rest of the box works on.
    auto store = openStore();
    auto box = historyOf(store);
    run(box.write(QStringLiteral("a"), conversation({"kept"})));
    const qint64 deepAt = dataSize();
    {
        QFile file(dataPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(frameAround(uuid, tooDeep, cipher));
    }
    closeStore(store);
    store = openStore();
    box = historyOf(store);
    EXPECT_EQ(run(box.keys()), (QStringList{uuid, "a"}));
    EXPECT_TRUE(errorOf(box.read(uuid)).startsWith(
        QStringLiteral("%1: frame at offset %2: Value nested deeper than 128 levels").arg(dataPath()).arg(deepAt)));
    EXPECT_EQ(run(box.read(QStringLiteral("a"))), conversation({"kept"}));
    // A batch reads each key as a read of it alone would: only the damaged one carries an error.
    const QList<ValueRead> reads = run(box.readMany({QStringLiteral("a"), uuid, QStringLiteral("absent")}));
    ASSERT_EQ(reads.size(), 3);
    EXPECT_EQ(reads[0].value, conversation({"kept"}));
    EXPECT_FALSE(reads[0].error);
    ASSERT_TRUE(reads[1].error);
    EXPECT_EQ(reads[1].error->message(), errorOf(box.read(uuid)));
    EXPECT_TRUE(reads[2].value.isNull());
    EXPECT_FALSE(reads[2].error);
    // Shaped, each value is made into the reader's form away from the reader's thread.
    const Qt::HANDLE reader = QThread::currentThreadId();
    std::atomic<int> shapedOnReader = 0;
    std::atomic<int> shaped = 0;
    const auto sizes = run(box.readManyShaped<qsizetype>({QStringLiteral("a"), uuid, QStringLiteral("absent")},
                                                         [&](QByteArrayView encoded) {
                                                             ++shaped;
                                                             if (QThread::currentThreadId() == reader)
                                                                 ++shapedOnReader;
                                                             const Value value = decodeValue(encoded);
                                                             const ValueList* list = value.list();
                                                             return list ? qsizetype(list->size()) : qsizetype(-1);
                                                         }));
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0].value, 1);
    ASSERT_TRUE(sizes[1].error);
    EXPECT_EQ(sizes[1].error->message(), reads[1].error->message());
    EXPECT_EQ(sizes[2].value, -1);
    // The too-deep value reaches the shape, whose decoding refuses it with the store's own error;
    // the absent key comes as an encoded null.
    EXPECT_EQ(shaped, 3);
    EXPECT_EQ(shapedOnReader, 0);
    // Bytes the shape refuses are that key's error, naming the frame like the store's own errors.
    const auto refused = run(box.readManyShaped<int>({QStringLiteral("a"), QStringLiteral("absent")}, [](QByteArrayView encoded) {
        if (decodeValue(encoded).isNull())
            return 0;
        throw StoreError(QStringLiteral("not wanted."));
    }));
    ASSERT_EQ(refused.size(), 2);
    ASSERT_TRUE(refused[0].error);
    EXPECT_TRUE(refused[0].error->message().startsWith(dataPath() + QStringLiteral(": frame at offset ")))
        << refused[0].error->message().toStdString();
    EXPECT_TRUE(refused[0].error->message().endsWith(QStringLiteral("not wanted.")));
    EXPECT_FALSE(refused[1].error);
    run(box.write(uuid, conversation({"replaced"})));
    EXPECT_EQ(run(box.read(uuid)), conversation({"replaced"}));
}

TEST_F(RecordStoreTest, OnlyFrameCutShortIsACutTail)
{
    // The very first write of a new store, interrupted: its length field points past the end.
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"first"})));
    closeStore(store);
    const QByteArray whole = readFile(dataPath());

    for (const qsizetype cut : {qsizetype(1), qsizetype(4), qsizetype(5), qsizetype(6), qsizetype(20),
                                whole.size() / 2, whole.size() - 1}) {
        writeFile(dataPath(), whole.left(cut));
        ::testing::internal::CaptureStdout();
        store = openStore();
        auto box = historyOf(store);
        EXPECT_EQ(run(box.keys()), QStringList()) << cut;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recovering corrupted box.\n") << cut;
        EXPECT_EQ(dataSize(), 0) << cut;
        run(box.write(uuid, conversation({"again"})));
        EXPECT_EQ(run(box.read(uuid)), conversation({"again"})) << cut;
        closeStore(store);
    }
}

TEST_F(RecordStoreTest, UnopenableDataFileIsNeverChanged)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"secret"})));
    closeStore(store);
    const QByteArray ours = readFile(dataPath());
    WriteBuffer other;
    const StoreCipher otherCipher = testCipher('x');
    const Value value = conversation({"someone else's"});
    encodeFrame(other, FrameKey(uuid), &value, &otherCipher);
    encodeFrame(other, FrameKey(QStringLiteral("b")), &value, &otherCipher);
    const QByteArray otherKey = other.view().toByteArray();
    QByteArray flipped = ours;
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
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
        EXPECT_EQ(readFile(dataPath()), c.bytes) << c.name;
        EXPECT_EQ(QDir(folder.filePath(QStringLiteral(".VelmoraEncrypt"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("velmoraencrypt_history_list.vbox")})
            << c.name;
    }
}
