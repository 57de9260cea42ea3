#include "sync_test_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

namespace velmora::sync {
namespace {

using namespace velmora::sync::testing;

QString helperPath()
{
    const QString folder = qEnvironmentVariable("VELMORA_BIN_DIR", QCoreApplication::applicationDirPath());
    return folder + QStringLiteral("/sync_kill_helper");
}

QString idOf(const char* side, int n)
{
    return QStringLiteral("%1-0000-4000-8000-%2").arg(QLatin1String(side)).arg(n, 12, 10, QLatin1Char('0'));
}

const QString shared = QStringLiteral("5aaed000-0000-4000-8000-000000000000");

// Runs the helper on the folder; killed after `killAfter` when given. The time it ran.
qint64 runHelper(const WebDavAccount& account, const QString& folder, std::optional<int> killAfter, int* exitCode)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_SYNC_ADDRESS"), account.address);
    environment.insert(QStringLiteral("VELMORA_SYNC_USER"), account.user);
    environment.insert(QStringLiteral("VELMORA_SYNC_PASSWORD"), account.password);
    environment.insert(QStringLiteral("VELMORA_SYNC_CA_FILE"), account.caFile);
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    helper.start(helperPath(), {folder});
    EXPECT_TRUE(helper.waitForStarted(10'000));
    if (killAfter && !helper.waitForFinished(*killAfter))
        helper.kill();  // SIGKILL: no handler, no flush
    helper.waitForFinished(120'000);
    if (exitCode)
        *exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    return timer.elapsed();
}

// Prepares a fresh folder on the server and a desktop data folder whose sync has plenty to do:
// conversations of its own to send, the phone's to receive, and one both changed.
void prepare(const WebDavAccount& account, const QString& desktopFolder, Device& phone)
{
    {
        Device desktop(account, desktopFolder);
        desktop.write(shared, said({"shared question", "shared answer"}), {{QStringLiteral("name"), "Shared"}});
        ASSERT_FALSE(desktop.sync().error);
        ASSERT_FALSE(phone.sync().error);
        phone.write(shared, said({"shared question", "shared answer", "phone goes on"}));
        for (int n = 0; n < 8; ++n)
            phone.write(idOf("0000beef", n), said({"phone question", "phone answer"}));
        ASSERT_FALSE(phone.sync().error);
        desktop.write(shared, said({"shared question", "shared answer", "desktop goes on"}));
        for (int n = 0; n < 8; ++n)
            desktop.write(idOf("0000cafe", n), said({"desktop question", "desktop answer", "more"}));
    }
}

std::set<QByteArray> expectedEverything()
{
    std::set<QByteArray> all;
    all.insert(Value(said({"shared question", "shared answer", "phone goes on"})).toJson());
    all.insert(Value(said({"shared question", "shared answer", "desktop goes on"})).toJson());
    all.insert(Value(said({"phone question", "phone answer"})).toJson());
    all.insert(Value(said({"desktop question", "desktop answer", "more"})).toJson());
    return all;
}

TEST(SyncKillTrial, KilledAtAnyMomentLosesNothingAndTheOtherDeviceAgrees)
{
    ASSERT_TRUE(QFile::exists(helperPath())) << helperPath().toStdString();
    WebDavServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();

    constexpr int trials = 10;
    qint64 wholeSync = 0;
    for (int trial = -1; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        const QString folder = QStringLiteral("trial%1").arg(trial + 1);
        const WebDavAccount account{server.baseUrl() + folder + QLatin1Char('/'), server.user(), server.password(),
                                    server.caFile()};
        ASSERT_TRUE(WebDavClient({server.baseUrl(), server.user(), server.password(), server.caFile()})
                        .makeFolder(folder)
                        .ok());
        QTemporaryDir desktopFolder;
        Device phone(account, QString());
        prepare(account, desktopFolder.path(), phone);

        int exitCode = 0;
        if (trial < 0) {
            // The first run is not killed: it measures how long a whole sync takes.
            wholeSync = runHelper(account, desktopFolder.path(), std::nullopt, &exitCode);
            ASSERT_EQ(exitCode, 0);
        } else {
            const int killAfter = int(wholeSync * trial / trials);
            runHelper(account, desktopFolder.path(), killAfter, &exitCode);
            // Then a sync that runs to its end, as the next start would.
            runHelper(account, desktopFolder.path(), std::nullopt, &exitCode);
            ASSERT_EQ(exitCode, 0) << "killed after " << killAfter << " ms";
        }

        // Nothing half-written on the server: the phone applies every object it reads.
        const SyncReport phoneReport = phone.sync();
        ASSERT_FALSE(phoneReport.error) << phoneReport.error->toStdString();
        EXPECT_TRUE(phoneReport.skipped.isEmpty());

        Device desktop(account, desktopFolder.path());
        const std::vector<QByteArray> onDesktop = desktop.everything();
        EXPECT_EQ(onDesktop, phone.everything());
        EXPECT_EQ(std::set<QByteArray>(onDesktop.begin(), onDesktop.end()), expectedEverything());
        EXPECT_EQ(onDesktop.size(), 18u);  // 8 + 8 + the shared one and its copy
    }
}

}  // namespace
}  // namespace velmora::sync
