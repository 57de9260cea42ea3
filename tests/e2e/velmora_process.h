/*
 * Starts the built program as a child process aimed at a local chat server and drives it from
 * outside as a user would, with xdotool moving the pointer, clicking and typing into its window. A
 * test constructs Velmora, then calls waitForWindow before any input or grab, because window_
 * stays empty until then and every mouse command and screenshot uses it. The child's standard
 * output builds up in output_ across calls to outputContains and countInOutput, so text read by
 * one stays visible to the other. stop ends the process early, and the destructor ends it
 * regardless.
 */
#pragma once

#include <https_chat_server.h>

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSize>
#include <QTest>

namespace velmora::testing {

using namespace Qt::StringLiterals;

inline QString binary(const QString& name)
{
    // When VELMORA_BIN_DIR is unset the result is "/" followed by the name.
    return qEnvironmentVariable("VELMORA_BIN_DIR") + u"/"_s + name;
}

// Runs xdotool and gives its standard output, trimmed.
inline QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    // Blocks for up to thirty seconds; whatever the tool printed by then is returned, and trimming
    // drops the trailing newline so a window id compares cleanly.
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The program as a user starts it, with the chat endpoint on the local server.
class Velmora {
public:
    // `extra` joins the environment the program starts with.
    explicit Velmora(const HttpsChatServer& server, const QHash<QString, QString>& extra = {},
                     QSize windowSize = QSize(1280, 800))
        : windowSize_(windowSize)
    {
        // Starting from the test's own environment passes everything the test runs under to the
        // child; extra entries overwrite same-named variables, and the two server variables are
        // inserted after them, so extra cannot override them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(u"OPENAI_BASE_URL"_s, server.baseUrl());
        environment.insert(u"SSL_CERT_FILE"_s, server.caFile());
        // Removing it lets the child choose Qt's default platform instead of inheriting the test's
        // choice.
        environment.remove(u"QT_QPA_PLATFORM"_s);
        process_.setProcessEnvironment(environment);
        // Keeps standard error out of the standard output that outputContains and countInOutput
        // search.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(binary(u"velmora"_s), {});
    }
    ~Velmora()
    {
        process_.terminate();
        // terminate only asks the child to exit; after ten seconds without exiting it is killed,
        // and the last wait collects it.
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    bool waitForWindow()
    {
        const bool found = QTest::qWaitFor(
            [this] {
                // Searches only this child's visible windows whose name is exactly "Velmora"; if
                // several match, only the first id is kept.
                window_ = xdotool({u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(process_.processId()),
                                   u"--name"_s, u"^Velmora$"_s})
                              .section(u'\n', 0, 0);
                return !window_.isEmpty();
            },
            30000);
        // The first frames come before the window has its final size.
        return found && QTest::qWaitFor([this] { return grab().size() == windowSize_; }, 10000);
    }

    bool outputContains(const QString& text, int timeout = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                // Each poll drains whatever standard output has arrived, so a match can span
                // several reads and earlier text stays searchable later.
                output_ += QString::fromUtf8(process_.readAllStandardOutput());
                return output_.contains(text);
            },
            timeout);
    }
    int countInOutput(const QString& text)
    {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        // Counts over all output since the start, not since the previous call.
        return int(output_.count(text));
    }

    void moveTo(QPoint at)
    {
        // Coordinates are relative to the window's top left, not the screen's.
        xdotool({u"mousemove"_s, u"--window"_s, window_, QString::number(at.x()), QString::number(at.y())});
    }
    void click(QPoint at)
    {
        moveTo(at);
        // The click goes wherever the pointer is, hence moveTo first; the pause gives the program
        // time to handle it.
        xdotool({u"click"_s, u"1"_s});
        QTest::qWait(150);
    }
    void type(const QString& text)
    {
        // Thirty milliseconds between keystrokes.
        xdotool({u"type"_s, u"--delay"_s, u"30"_s, text});
        QTest::qWait(150);
    }
    void key(const QString& name)
    {
        xdotool({u"key"_s, name});
        QTest::qWait(150);
    }

    QImage grab() const
    {
        // grabWindow takes the native window id, parsed from xdotool's decimal output, so this
        // needs waitForWindow first.
        return QGuiApplication::primaryScreen()->grabWindow(window_.toULongLong()).toImage();
    }

    void stop()
    {
        process_.terminate();
        // Unlike the destructor, does not kill a child that fails to exit.
        process_.waitForFinished(10000);
    }

private:
    QSize windowSize_;
    QProcess process_;
    QString window_;
    QString output_;
};

}  // namespace velmora::testing
