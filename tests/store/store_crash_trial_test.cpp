#include "crash_trial_ops.h"
#include "store_test_support.h"

#include <QProcess>

#include <map>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;

// A real writer is killed with SIGKILL at points spread over its run; after each kill the store
// opens and every operation reported complete before the kill reads back unchanged. The runs
// share one store, so each starts from what the kills before it left.
class StoreCrashTrialTest : public StoreFixture {};

TEST_F(StoreCrashTrialTest, EveryReportedWriteSurvivesAKill)
{
    // Milliseconds after the writer has opened the store.
    const QList<int> delays = {0, 2, 5, 10, 20, 35, 50, 80, 120, 170, 230, 300};
    std::map<QString, Value> stored;  // what the completed operations left, per key
    qint64 totalOps = 0;
    int duringCompaction = 0;

    for (int trialRun = 0; trialRun < delays.size(); ++trialRun) {
        const int delay = delays[trialRun];
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/store_crash_writer"),
                     {folder.path(), QString::number(trialRun)});
        QByteArray output;
        while (!output.contains("ready\n") && writer.waitForReadyRead(20000))
            output += writer.readAllStandardOutput();
        ASSERT_TRUE(output.startsWith("ready\n")) << output.toStdString();
        writer.waitForFinished(delay);  // keeps reading meanwhile
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(20000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "delay " << delay << ": " << output.toStdString();
        output += writer.readAllStandardOutput();

        // Only whole lines count: the kill may cut the last one.
        qint64 lastDone = -1;
        for (const QByteArray& line : output.left(output.lastIndexOf('\n') + 1).split('\n')) {
            if (!line.startsWith("done "))
                continue;
            const qint64 n = line.mid(5).toLongLong();
            ASSERT_EQ(n, lastDone + 1) << line.toStdString();
            lastDone = n;
            const CrashTrialOp op = crashTrialOp(trialRun, n);
            stored[op.key] = op.written.value_or(Value());
        }
        totalOps += lastDone + 1;
        // The operation in flight at the kill may have landed as well.
        const CrashTrialOp inFlight = crashTrialOp(trialRun, lastDone + 1);

        duringCompaction += QFileInfo::exists(dataPath() + QLatin1Char('c'));
        ::testing::internal::CaptureStdout();
        auto store = openStore();
        auto box = historyOf(store);
        for (auto& [key, expected] : stored) {
            const Value found = run(box.read(key));
            if (key == inFlight.key && found == inFlight.written.value_or(Value())) {
                expected = found;
                continue;
            }
            EXPECT_EQ(found, expected) << "delay " << delay << ", key " << key.toStdString() << ", after op "
                                       << lastDone;
        }
        if (!stored.count(inFlight.key) && inFlight.written) {
            const Value found = run(box.read(inFlight.key));
            if (!found.isNull()) {
                EXPECT_EQ(found, *inFlight.written) << "delay " << delay;
                stored[inFlight.key] = found;
            }
        }
        closeStore(store);
        opened.clear();
        // A kill leaves at most a cut tail, never damage inside the file.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("damaged"), std::string::npos) << printed;
    }
    // The trial means something only if the kills met a store at work.
    EXPECT_GT(totalOps, 200);
    std::printf("%lld operations in %lld runs; %d kills hit a compaction\n", static_cast<long long>(totalOps),
                static_cast<long long>(delays.size()), duringCompaction);
}
