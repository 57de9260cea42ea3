#include "corvane_test_support.h"

#include "corvane_plugin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvane_test {

StdoutCapture::StdoutCapture()
{
    QTemporaryFile file;
    file.setAutoRemove(false);
    file.open();
    path_ = QFile::encodeName(file.fileName());
    file.close();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int fd = ::open(path_.constData(), O_WRONLY | O_TRUNC);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    stop();
    QFile::remove(QFile::decodeName(path_));
}

void StdoutCapture::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

QByteArray StdoutCapture::text()
{
    stop();
    QFile file(QFile::decodeName(path_));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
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
