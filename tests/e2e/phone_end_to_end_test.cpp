#include "velmora_process.h"

#include <https_chat_server.h>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <optional>

namespace velmora::testing {
namespace {

const QSize phone(390, 844);
const QHash<QString, QString> phoneLayout{{u"QT_QUICK_CONTROLS_MOBILE"_s, u"1"_s}, {u"VELMORA_APPEARANCE"_s, u"light"_s}};

bool isBlue(QColor c)
{
    return c.blue() > 200 && c.red() < 90 && c.green() > 80 && c.green() < 160;
}

// The lowest blue text in `area` of the window: a Copy button or a dialog action.
std::optional<QPoint> lowestBlue(const QImage& shot, const QRect& area)
{
    for (int y = area.bottom(); y >= area.top(); --y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isBlue(shot.pixelColor(x, y)))
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// Where the key dialog's confirm action is: its right half, above the create button.
std::optional<QPoint> confirmAction(const QImage& shot)
{
    return lowestBlue(shot, QRect(phone.width() / 2, 100, phone.width() / 2 - 40, 600));
}

TEST(PhoneProgram, FirstStartTakesTheFirstTapSendsWithoutAKeyAndListsTheConversationAfterARestart)
{
    HttpsChatServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    server.setReply(ScriptedReply::chatCompletion(u"A **phone** reply."_s));

    {
        Velmora velmora(server, phoneLayout, phone);
        ASSERT_TRUE(velmora.waitForWindow());
        // The service is on this computer, so no key is asked for, and the very first tap,
        // however long after the start, reaches its button.
        QTest::qWait(1500);
        EXPECT_FALSE(confirmAction(velmora.grab()).has_value());
        velmora.click(QPoint(phone.width() - 52, phone.height() - 52));  // the create button
        ASSERT_TRUE(velmora.outputContains(u"save db uuid"_s, 5000));
        QTest::qWait(800);                                               // the page slides in
        velmora.click(QPoint(phone.width() / 2, phone.height() - 25));   // the input field
        velmora.type(u"Hello phone"_s);
        velmora.key(u"Return"_s);

        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(15)));
        const RecordedRequest request = server.requests().first();
        EXPECT_FALSE(request.headerNames().contains("authorization"));
        EXPECT_TRUE(request.body.contains("Hello phone")) << request.body.toStdString();
        // The reply's Copy button shows beside its bubble.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return lowestBlue(velmora.grab(), QRect(0, 60, phone.width(), phone.height() - 60 - 60)).has_value(); },
            15000));
        QTest::qWait(1000);
        velmora.stop();
    }

    // After a restart the conversation is listed as a row on its white card, and no key is asked for.
    Velmora again(server, phoneLayout, phone);
    ASSERT_TRUE(again.waitForWindow());
    EXPECT_TRUE(again.outputContains(u"cache iOS convertsation count 1"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.grab().pixelColor(250, 44 + 16 + 24).lightness() > 250; }, 10000));
    QTest::qWait(500);
    EXPECT_FALSE(confirmAction(again.grab()).has_value());
}

}  // namespace
}  // namespace velmora::testing
