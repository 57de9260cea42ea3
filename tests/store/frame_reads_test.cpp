#include "store_test_support.h"

#include <store_error.h>
#include <value_codec.h>

#include <QThread>

#include <atomic>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;
using velmora::ValueList;

// Reading values back: one key, batches of keys and their decoding on other threads.
class FrameReadsTest : public StoreFixture {};

// A batch finds each key beside the one before it when it can: in the keys' order, the reverse,
// or any other, with absent keys among them, every value is the key's own. The file holds
// replaced frames and a large value between them, so neighbours are read together across gaps
// and apart across a large one.
TEST_F(FrameReadsTest, ABatchReadsEachKeysOwnValueInAnyOrder)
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

TEST_F(FrameReadsTest, FileOrderFollowsWhereEachKeysValueLies)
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
TEST_F(FrameReadsTest, ABatchReadAfterTheFileWasCutFailsOnlyTheFramesPastTheCut)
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

TEST_F(FrameReadsTest, ValueNestedTooDeepIsAnErrorNamingTheFileAndOffset)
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
