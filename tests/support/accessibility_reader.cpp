#include "accessibility_reader.h"

#include <QCoreApplication>
#include <functional>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QStack>
#include <gtest/gtest.h>

namespace velmora::testing {

namespace {

using namespace Qt::StringLiterals;

constexpr int readerTimeoutMs = 60000;

std::unique_ptr<QProcess> startReader(const QString& command)
{
    auto reader = std::make_unique<QProcess>();
    reader->setProcessChannelMode(QProcess::SeparateChannels);
    // Debian's interpreter, which has the AT-SPI bindings, whatever else is first on the path.
    reader->start(u"/usr/bin/python3"_s,
                  {QStringLiteral(VELMORA_ATSPI_READER), command, QString::number(QCoreApplication::applicationPid())});
    return reader;
}

// Runs the event loop while the reader works: it asks this program, which must answer.
bool waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(readerTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray finish(QProcess& reader)
{
    const bool ended = waitFor([&reader] { return reader.state() == QProcess::NotRunning; });
    EXPECT_TRUE(ended) << "the accessibility reader did not end";
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return reader.readAllStandardOutput();
}

}  // namespace

QJsonObject AccessibilityReader::tree()
{
    const auto reader = startReader(u"tree"_s);
    const QJsonDocument parsed = QJsonDocument::fromJson(finish(*reader));
    EXPECT_TRUE(parsed.isObject()) << "the accessibility reader gave no tree";
    return parsed.object();
}

QList<QJsonObject> AccessibilityReader::nodes(const QJsonObject& tree)
{
    QList<QJsonObject> all;
    QStack<QJsonObject> pending;
    pending.push(tree);
    while (!pending.isEmpty()) {
        const QJsonObject node = pending.pop();
        all.append(node);
        const QJsonArray children = node.value(u"children"_s).toArray();
        for (qsizetype child = children.size() - 1; child >= 0; --child)
            pending.push(children.at(child).toObject());
    }
    return all;
}

bool AccessibilityReader::EventRecording::start()
{
    reader_ = startReader(u"events"_s);
    const bool listening = waitFor([this] {
        return reader_->canReadLine() || reader_->state() == QProcess::NotRunning;
    }) && reader_->readLine().trimmed() == "ready";
    EXPECT_TRUE(listening) << "the accessibility reader did not listen: "
                           << reader_->readAllStandardError().toStdString();
    // The program sends only the events someone listens to, and hears of a new listener through a
    // signal of the bus's registry, which may still be on its way.
    const QDeadlineTimer settled(300);
    waitFor([&settled] { return settled.hasExpired(); });
    return listening;
}

QJsonArray AccessibilityReader::EventRecording::stop()
{
    if (!reader_)
        return {};
    reader_->closeWriteChannel();
    const QJsonDocument parsed = QJsonDocument::fromJson(finish(*reader_));
    reader_.reset();
    EXPECT_TRUE(parsed.isArray()) << "the accessibility reader gave no events";
    return parsed.array();
}

AccessibilityReader::EventRecording::~EventRecording()
{
    if (reader_) {
        reader_->kill();
        reader_->waitForFinished(5000);
    }
}

}  // namespace velmora::testing
