#include "velmora_process.h"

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

TEST(DesktopProgram, FirstStartTakesTheFirstClickSendsWithReturnShowsMarkdownAndKeepsTheConversation)
{
    HttpsChatServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    server.setReply(ScriptedReply::chatCompletion(reply));

    {
        Velmora velmora(server);
        ASSERT_TRUE(velmora.waitForWindow());
        // The service is on this computer, so no key is asked for, and the very first click,
        // however long after the start, reaches its button.
        QTest::qWait(1500);
        velmora.click(QPoint(120, 702));  // the create button
        ASSERT_TRUE(velmora.outputContains(u"save db uuid"_s, 5000));

        // The tile opens the key dialog with its field focused; a click outside closes it.
        velmora.click(QPoint(60, 768));
        QTest::qWait(500);
        velmora.type(u"sk-e2e-key"_s);
        velmora.click(QPoint(1200, 30));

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
