/*
 * Checks that a history store held open by this process locks out a second process. The helper
 * program, found through VELMORA_BIN_DIR, must fail with a lock message while this process keeps
 * writing and reading the same files. Once the store is closed, the helper must open it and count
 * the two keys written.
 */
#include "store_test_support.h"

#include <QProcess>

using namespace velmora::store;
using namespace velmora::store::testing;

namespace {

struct HelperRun {
    int exitCode;
    QString output;
};

HelperRun openInAnotherProcess(const QString& folder)
{
    // Waits at most 20 seconds for the helper. Its stdout is trimmed so that its single printed
    // line can be compared exactly.
    QProcess helper;
    helper.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/store_lock_helper"), {folder});
    EXPECT_TRUE(helper.waitForFinished(20000));
    return {helper.exitCode(), QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed()};
}

}  // namespace

class StoreLockTest : public StoreFixture {};

TEST_F(StoreLockTest, SecondProcessIsRefusedWhileTheFirstGoesOn)
{
    auto store = openStore();
    auto box = historyOf(store);
    run(box.write(QStringLiteral("first"), conversation({"one"})));

    const HelperRun refused = openInAnotherProcess(folder.path());
    // Exit code 3 is what the helper returns for a StoreError whose reason is Locked. Any other
    // store error gives 1.
    EXPECT_EQ(refused.exitCode, 3) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.startsWith(QStringLiteral("Could not lock ")));
    EXPECT_TRUE(refused.output.contains(QStringLiteral("velmoraencrypt_bad_keys.lock")));

    // The holder keeps working on the same files.
    run(box.write(QStringLiteral("second"), conversation({"two"})));
    EXPECT_EQ(run(box.keys()), (QStringList{"first", "second"}));
    EXPECT_EQ(run(box.read(QStringLiteral("first"))), conversation({"one"}));

    closeStore(store);
    const HelperRun afterClose = openInAnotherProcess(folder.path());
    EXPECT_EQ(afterClose.exitCode, 0) << afterClose.output.toStdString();
    EXPECT_EQ(afterClose.output, QStringLiteral("opened 2"));
}
