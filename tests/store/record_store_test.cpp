/*
 * Exercises RecordStore through its history_list box: which files it lays out, how many bytes each
 * write and erase appends, what survives a close and reopen, how keys become stored keys, which
 * error texts come back, and which file modes it sets. Most tests act on the box and then close
 * and reopen the store, so the state is checked as replayed from disk and not just from memory.
 * The StoredKeyTest case calls toStoredKey and fromStoredKey directly, with no store.
 */
#include "store_test_support.h"

#include <stored_key.h>

#include <QCryptographicHash>
#include <QFileInfo>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;
using velmora::ValueList;

class RecordStoreTest : public StoreFixture {};

TEST_F(RecordStoreTest, StoreIsFourFilesRelativeToTheBaseFolder)
{
    auto box = historyOf(openStore());
    run(box.write(uuid, ValueList{}));
    // The bad_keys pair sits in the base folder, while the box's own pair goes in the
    // .VelmoraEncrypt subfolder.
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
    // Each operation appends one frame: 78 bytes for a write of an empty list, then 46 for its
    // erase.
    EXPECT_EQ(dataSize(), 78);
    run(box.erase(uuid));
    EXPECT_EQ(dataSize(), 78 + 46);
    // Erasing a key that was never written appends nothing, so the size stays at 124.
    run(box.erase(QStringLiteral("never-written")));
    EXPECT_EQ(dataSize(), 78 + 46);
    closeStore(store);

    auto reopened = historyOf(openStore());
    // The erase frame is replayed on open, so the earlier write frame does not bring the key back.
    EXPECT_TRUE(run(reopened.keys()).isEmpty());
    EXPECT_TRUE(run(reopened.read(uuid)).isNull());
}

TEST_F(RecordStoreTest, ValuesSurviveReopenAndKeysComeInStoredKeyOrder)
{
    // The keys include a space, a bar, digits, mixed case and non-ASCII text, so both encoding and
    // ordering come into play.
    const QStringList written = {"zeta", "Alpha", "a b|c", "beta", "9", "10", "你好"};
    auto store = openStore();
    auto box = historyOf(store);
    for (const QString& key : written)
        run(box.write(key, conversation({qPrintable(key), "reply **bold**"})));
    // This second write to "beta" supersedes the first, so the reads below expect only the latest
    // value and keys lists beta once.
    run(box.write(QStringLiteral("beta"), conversation({"beta again"})));
    closeStore(store);

    // Stored text compares by character code, so '%' (0x25) comes before the digits, "10" comes
    // before "9", and uppercase comes before lowercase.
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
    // framesOf decodes the raw data file with the cipher and gives frames in append order, so
    // index 0 is the first write.
    const auto frames = framesOf(readFile(dataPath()), cipher);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame.key.text(), QStringLiteral("a%20b|c"));
    // The marks -_.!~*'() stay literal, while +, / and ? are percent-encoded.
    EXPECT_EQ(frames[1].frame.key.text(), QStringLiteral("-_.!~*'()%2B%2F%3F"));
    // keys decodes back to the text as given, and '-' (0x2D) sorts before 'a'.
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
    // longest is one character under longKeyLimit and is kept as is, while tooLong reaches the
    // limit and is hashed, so the boundary is exactly longKeyLimit.
    const QString longest(longKeyLimit - 1, QLatin1Char('k'));
    const QString tooLong(longKeyLimit, QLatin1Char('k'));
    const QString accents(130, QChar(0xE9));
    // Each é encodes to the six characters "%C3%A9", so 130 accents become 780 characters; both
    // the hash and longKeyText use this encoded form, not the raw text.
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
        // A hash cannot be decoded back, so only short stored keys are checked for a round trip.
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
    // keys gives the original long key rather than its hash, both now and after reopen, so the
    // original text is recoverable from disk.
    EXPECT_EQ(run(box.keys()), QStringList{longKey});
    closeStore(store);

    const auto frames = framesOf(readFile(dataPath()), cipher);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.key.text(), hashed);
    // "_bad_key_" is 9 characters and the SHA-256 hex digest is 64, which gives 73.
    EXPECT_EQ(hashed.size(), 73);

    auto reopened = historyOf(openStore());
    EXPECT_EQ(run(reopened.keys()), QStringList{longKey});
    EXPECT_EQ(run(reopened.read(longKey)), conversation({"long"}));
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
    // 142 − 96 = 46, the same size as a bare erase frame.
    EXPECT_EQ(dataSize(), 142 + 46);  // the frame (a 96-byte value part), then its deletion
    closeStore(store);
    EXPECT_TRUE(run(historyOf(openStore()).keys()).isEmpty());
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
    // Flipping one bit at offset 50 changes a byte inside the only frame written.
    bytes[50] = char(bytes[50] ^ 1);
    {
        QFile file(dataPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Opening ReadWrite without Truncate overwrites the file in place at the same length.
        file.write(bytes);
    }
    // The box was opened before the damage, so the bad checksum shows up only when the value is
    // read.
    EXPECT_EQ(errorOf(box.read(uuid)), QStringLiteral("Could not read value from box. Maybe your box is corrupted."));

    closeStore(store);
    // The box handle outlives closeStore, but each call on it then fails with the closed-box text.
    EXPECT_EQ(errorOf(box.keys()), QStringLiteral("Box has already been closed."));
    EXPECT_EQ(errorOf(box.write(uuid, ValueList{})), QStringLiteral("Box has already been closed."));
}

TEST_F(RecordStoreTest, ReadOnlyStoreTakesNoLockAndRefusesWrites)
{
    auto store = openStore();
    run(historyOf(store).write(uuid, conversation({"shared"})));

    // The read-only store gets the same name, box list, cipher and folder as the writer store,
    // which is still open.
    auto reader = run(RecordStore::openReadOnly(QStringLiteral("VelmoraEncrypt"),
                                                           {QStringLiteral("history_list")}, cipher, folder.path()));
    opened.push_back(reader);
    auto box = historyOf(reader);
    EXPECT_EQ(run(box.keys()), QStringList{uuid});
    EXPECT_EQ(run(box.read(uuid)), conversation({"shared"}));
    EXPECT_TRUE(errorOf(box.write(uuid, ValueList{})).contains(QStringLiteral("read-only")));
    // The writer store still reads after the reader has opened, since the reader took no lock.
    EXPECT_EQ(run(historyOf(store).read(uuid)), conversation({"shared"}));
}

TEST_F(RecordStoreTest, FilesAreCreatedPrivateAndExistingModesStayUntilARewrite)
{
    // With no umask to help, the modes are the store's own.
    struct NoUmask {
        // umask is zeroed for this test and restored by the destructor when the scope ends, even
        // on an early ASSERT return.
        mode_t saved = ::umask(0);
        ~NoUmask() { ::umask(saved); }
    } noUmask;
    const QString base = folder.filePath(QStringLiteral("new/parent"));
    // new/parent does not exist yet, so opening creates both folder levels.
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
    // Folders, including the intermediate "new", get 0700, and files get 0600.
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
    // Together with the first session's write, these 60 writes leave 61 frames for one key, and
    // appending keeps the 0644 set above.
    for (int i = 0; i < 60; ++i)
        run(box.write(uuid, conversation({"again"})));
    EXPECT_EQ(modeOf(data), 0644u);
    // ... and a rewrite (61 superseded frames compact) makes the data file private.
    run(box.write(uuid, conversation({"compacted"})));
    // After compaction only the latest value's frame remains.
    EXPECT_EQ(framesOf(readFile(data), cipher).size(), 1u);
    EXPECT_EQ(modeOf(data), 0600u);
    // The rewrite replaces only the data file, so its folder keeps 0755.
    EXPECT_EQ(modeOf(boxFolder), 0755u);
}
