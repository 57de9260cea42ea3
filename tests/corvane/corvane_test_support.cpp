/*
 * Shared fixture and helpers. ChatServerTest starts one loopback HTTPS chat server for the whole
 * suite. Per test, it clears the recorded requests, sets a default completion reply and points the
 * plug-in at the server's URL and CA file through the environment. It sets a 20 s request limit
 * and puts back 120 s afterwards.
 */
#include "corvane_test_support.h"

#include "corvane_plugin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace corvane_test {

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // The condition is checked before the deadline, so one that already holds returns true even
    // when the limit has passed.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Up to 10 ms of queued events, then a 1 ms sleep, so the wait does not busy-spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void ChatServerTest::SetUpTestSuite()
{
    // A proxy from the surroundings must not stand between the plug-in and the loopback server.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    // Lives for the whole suite; deleted in TearDownTestSuite.
    server_ = new velmora::testing::HttpsChatServer;
    ASSERT_TRUE(server_->isListening()) << server_->errorString().toStdString();
}

void ChatServerTest::TearDownTestSuite()
{
    delete server_;
    server_ = nullptr;
}

void ChatServerTest::SetUp()
{
    server_->clearRequests();
    server_->setReply(velmora::testing::ScriptedReply::chatCompletion(QStringLiteral("Hello!")));
    qputenv("OPENAI_BASE_URL", server_->baseUrl().toUtf8());
    qputenv("SSL_CERT_FILE", QFile::encodeName(server_->caFile()));
    CorvanePlugin::setRequestTimeoutForTesting(20s);
}

void ChatServerTest::TearDown()
{
    qunsetenv("OPENAI_BASE_URL");
    qunsetenv("SSL_CERT_FILE");
    CorvanePlugin::setRequestTimeoutForTesting(120s);
}

velmora::ValueList oneUserMessage(const QString& content)
{
    return {velmora::ValueMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}};
}

}  // namespace corvane_test
