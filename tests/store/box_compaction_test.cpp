/*
 * Checks when a box compacts. The file is rewritten down to live frames only once the number of
 * superseded frames and their share of the file both pass their limits. Each case writes into a
 * fresh store in its own temporary folder, then decodes the file to check the frame count and that
 * the file ends at the last frame. It also checks that values and keys survive. A second test
 * shows that a reopened box recounts superseded frames from the file, so the threshold carries
 * across reopening.
 */
#include "store_test_support.h"

#include <QFileInfo>

using namespace velmora::store;
using namespace velmora::store::testing;

class BoxCompactionTest : public StoreFixture {};

TEST_F(BoxCompactionTest, CompactsExactlyWhenBothLimitsAreExceeded)
{
    struct Case {
        const char* name;
        int liveKeys;
        int rewrites;  // each rewrite of a live key supersedes one frame
        size_t framesAfter;
    };
    // One key written 62 times leaves 61 superseded frames, past both limits, so only 1 frame
    // remains. 1000 live keys with 100 rewrites pass the count limit but not the share limit, so
    // all 1100 frames stay.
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
        // The write tasks are collected first and then each is driven to completion with run, in
        // order.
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
        // Compacted or not, the file must end exactly where its last frame ends; with no frames it
        // must be empty.
        EXPECT_EQ(QFileInfo(path).size(), frames.empty() ? 0 : frames.back().offset + frames.back().frame.length) << c.name;
        // The value read back is the last write: "again" whenever there was any rewrite.
        EXPECT_EQ(run(box.read(QStringLiteral("0"))), conversation({c.rewrites ? "again" : "first"})) << c.name;
        EXPECT_EQ(run(box.keys()).size(), c.liveKeys) << c.name;
        run(store->close());
    }
}

// What an opening counts as superseded decides the next compaction like the writes' own count.
TEST_F(BoxCompactionTest, AReopenedBoxCountsSupersededFramesAsItsWritesDid)
{
    auto store = openStore();
    auto box = historyOf(store);
    for (int i = 0; i < 60; ++i)
        run(box.write(QStringLiteral("kept"), conversation({"again"})));
    // Writing and then erasing "gone" supersedes its value and adds a deletion frame: 60 + 1 + 1 =
    // 62 frames.
    run(box.write(QStringLiteral("gone"), conversation({"gone"})));
    run(box.erase(QStringLiteral("gone")));
    closeStore(store);
    // 59 rewrites and one erased value: 60 superseded, one short of compacting.
    ASSERT_EQ(framesOf(readFile(dataPath()), cipher).size(), 62u);

    store = openStore();
    box = historyOf(store);
    EXPECT_EQ(run(box.keys()), QStringList{"kept"});
    // This write makes 61 superseded only if reopening counted the 60 from the file. Collapsing to
    // one frame proves it, and the deletion of "gone" is dropped as well.
    run(box.write(QStringLiteral("kept"), conversation({"last"})));
    EXPECT_EQ(framesOf(readFile(dataPath()), cipher).size(), 1u);
    EXPECT_EQ(run(box.read(QStringLiteral("kept"))), conversation({"last"}));
}
