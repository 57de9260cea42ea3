// One sync of the data folder given as the argument, for the kill trial: the server's account
// comes from the environment (the password never on a command line).
#include "sync_test_device.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const velmora::sync::WebDavAccount account{qEnvironmentVariable("VELMORA_SYNC_ADDRESS"),
                                               qEnvironmentVariable("VELMORA_SYNC_USER"),
                                               qEnvironmentVariable("VELMORA_SYNC_PASSWORD"),
                                               qEnvironmentVariable("VELMORA_SYNC_CA_FILE")};
    velmora::sync::testing::Device device(account, QString::fromLocal8Bit(argv[1]));
    const velmora::sync::SyncReport report = device.sync();
    if (report.error)
        std::cout << "sync failed: " << report.error->toStdString() << '\n';
    return report.error || !report.skipped.isEmpty() ? 1 : 0;
}
