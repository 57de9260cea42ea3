// The crash trial's child: opens the store in the folder given, says "ready", then runs the
// operations of crashTrialOp for the given run one after the other, printing "done N" as soon as
// operation N has completed, until it is killed.
#include "crash_trial_ops.h"
#include "store_test_support.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    using namespace velmora::store;
    using namespace velmora::store::testing;
    try {
        auto store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")},
                                           testCipher(), QString::fromLocal8Bit(argv[1])));
        auto box = run(store->box(QStringLiteral("history_list")));
        const int trialRun = std::atoi(argv[2]);
        std::printf("ready\n");
        std::fflush(stdout);
        for (qint64 n = 0;; ++n) {
            CrashTrialOp op = crashTrialOp(trialRun, n);
            if (op.written)
                run(box.write(op.key, std::move(*op.written)));
            else
                run(box.erase(op.key));
            std::printf("done %lld\n", static_cast<long long>(n));
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
        return 1;
    }
}
