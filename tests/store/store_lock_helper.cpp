// Opens the history store in the folder given as the only argument, as a second program would,
// and says on stdout whether that worked.
#include "store_test_support.h"

#include <store_error.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    using namespace velmora::store;
    try {
        auto store = velmora::store::testing::run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")},
                                                    velmora::store::testing::testCipher(), QString::fromLocal8Bit(argv[1])));
        auto box = velmora::store::testing::run(store->box(QStringLiteral("history_list")));
        const QStringList keys = velmora::store::testing::run(box.keys());
        std::printf("opened %lld\n", static_cast<long long>(keys.size()));
        velmora::store::testing::run(store->close());
        return 0;
    } catch (const StoreError& error) {
        std::printf("%s\n", error.what());
        return error.reason() == StoreError::Reason::Locked ? 3 : 1;
    }
}
