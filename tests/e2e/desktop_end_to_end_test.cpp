#include <https_chat_server.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

const QString reply = u"Here is a table:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```python\nprint('hi')\n```\n"_s;

QString binary(const QString& name)
{
    return qEnvironmentVariable("VELMORA_BIN_DIR") + u"/"_s + name;
}

// Runs xdotool and gives its standard output, trimmed.
QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The program as a user starts it, with the chat endpoint on the local server.
class Velmora {
public:
    explicit Velmora(const HttpsChatServer& server)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"OPENAI_BASE_URL"_s, server.baseUrl());
        environment.insert(u"SSL_CERT_FILE"_s, server.caFile());
        environment.remove(u"QT_QPA_PLATFORM"_s);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(binary(u"velmora"_s), {});
    }
    ~Velmora()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    bool waitForWindow()
    {
        const bool found = QTest::qWaitFor(
            [this] {
                window_ = xdotool({u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(process_.processId()),
                                   u"--name"_s, u"^Velmora$"_s})
                              .section(u'\n', 0, 0);
                return !window_.isEmpty();
            },
            30000);
        // The first frames come before the window has its final size.
        return found && QTest::qWaitFor([this] { return grab().size() == QSize(1280, 800); }, 10000);
    }

    bool outputContains(const QString& text, int timeout = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                output_ += QString::fromUtf8(process_.readAllStandardOutput());
                return output_.contains(text);
            },
            timeout);
    }
    int countInOutput(const QString& text)
    {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return int(output_.count(text));
    }

    void moveTo(QPoint at)
    {
        xdotool({u"mousemove"_s, u"--window"_s, window_, QString::number(at.x()), QString::number(at.y())});
    }
    void click(QPoint at)
    {
        moveTo(at);
        xdotool({u"click"_s, u"1"_s});
        QTest::qWait(150);
    }
    void type(const QString& text)
    {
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
        return QGuiApplication::primaryScreen()->grabWindow(window_.toULongLong()).toImage();
    }

    void stop()
    {
        process_.terminate();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
    QString window_;
    QString output_;
};

// The two kinds of Copy button of a reply, found by their blue label: the code box's sits on
// white, the message's on the dark page beside the bubble.
struct CopyButtons {
    std::optional<QPoint> code;
    std::optional<QPoint> message;
};

CopyButtons findCopyButtons(const QImage& shot)
{
    const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 90 && c.green() > 80 && c.green() < 160; };
    const auto isWhite = [](QColor c) { return c.lightness() > 245; };
    const auto isDark = [](QColor c) { return c.lightness() < 60; };
    CopyButtons found;
    // The message list only: right of the sidebar, above the input panel.
    for (int y = 20; y < shot.height() - 120; ++y) {
        for (int x = 241; x < shot.width(); ++x) {
            if (!isBlue(shot.pixelColor(x, y)))
                continue;
            const QColor above = shot.pixelColor(x, y - 8);
            if (isWhite(above))
                found.code = QPoint(x, y);
            else if (isDark(above) && !found.message)
                found.message = QPoint(x, y);
        }
    }
    return found;
}

QString clipboardText()
{
    QString text;
    const bool arrived = QTest::qWaitFor([&] {
        text = QGuiApplication::clipboard()->text();
        return !text.isEmpty();
    }, 3000);
    return arrived ? text : QString();
}

TEST(DesktopProgram, FirstStartAsksForTheKeySendsWithReturnShowsMarkdownAndKeepsTheConversation)
{
    HttpsChatServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    server.setReply(ScriptedReply::chatCompletion(reply));

    {
        Velmora velmora(server);
        ASSERT_TRUE(velmora.waitForWindow());
        // No key is stored: the dialog opens with its field focused; a click outside closes it.
        QTest::qWait(1500);
        velmora.moveTo(QPoint(1200, 30));
        velmora.type(u"sk-e2e-key"_s);
        velmora.click(QPoint(1200, 30));

        velmora.click(QPoint(120, 702));  // the create button
        velmora.click(QPoint(600, 725));  // the message field
        velmora.type(u"Hello there"_s);
        velmora.key(u"Return"_s);

        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(15)));
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer sk-e2e-key"));
        EXPECT_TRUE(request.body.contains("Hello there")) << request.body.toStdString();

        CopyButtons buttons;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                buttons = findCopyButtons(velmora.grab());
                return buttons.code && buttons.message;
            },
            15000));

        velmora.click(*buttons.code);
        EXPECT_EQ(clipboardText(), u"print('hi')"_s);
        velmora.click(*buttons.message);
        EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == reply; }, 3000))
            << QGuiApplication::clipboard()->text().toStdString();

        // The user's message with the placeholder, the placeholder gone, the reply in: three writes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return velmora.countInOutput(u"textList change handle"_s) >= 3; }, 5000));
        QTest::qWait(1000);
        velmora.stop();
    }

    QProcess history;
    history.start(binary(u"velmora-history"_s),
                  {u"--dir"_s, qEnvironmentVariable("XDG_DATA_HOME") + u"/Velmora"_s, u"export"_s});
    ASSERT_TRUE(history.waitForFinished(15000));
    const QString exported = QString::fromUtf8(history.readAllStandardOutput());
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    EXPECT_TRUE(exported.contains(u"Hello there"_s)) << exported.toStdString();
    EXPECT_TRUE(exported.contains(u"print('hi')"_s)) << exported.toStdString();

    // After a restart the conversation is back, shown with its reply, and no key is asked for.
    Velmora again(server);
    ASSERT_TRUE(again.waitForWindow());
    EXPECT_TRUE(again.outputContains(u"cache macos convertsation count 1"_s));
    CopyButtons buttons;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            buttons = findCopyButtons(again.grab());
            return buttons.code && buttons.message;
        },
        15000));
}

}  // namespace
}  // namespace velmora::testing
