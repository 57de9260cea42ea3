/*
 * Drives the app through its desktop layout against a scripted server to check how a reply in
 * progress is shown, stopped, cut off and stored. Each test sets the server's answer and sends a
 * message by typing it and pressing Return. It then polls with EVENTUALLY until the view, the
 * request flag, the server's count of client-closed connections and the stored message list all
 * match. The fixture counts changes to the message list, so a test can check that stopping writes
 * the reply only once.
 */
#include "app_harness.h"

#include <common_home_page_controller.h>
#include <global_store_collection.h>
#include <macos_home_page.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <chrono>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Builds one server-sent event for a streamed chunk; the blank line at the end closes the event.
// The content is escaped by wrapping it in a one-element JSON array and cutting off the brackets:
// for a"b the compact array is ["a\"b"], and mid(1, size - 2) leaves "a\"b".
QByteArray deltaEvent(const QString& content)
{
    const QByteArray array = QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact);
    return R"(data: {"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)"
           + array.mid(1, array.size() - 2) + "}}]}\n\n";
}

Value storedConversation(const QString& uuid)
{
    return QCoro::waitFor([](QString key) -> QCoro::Task<Value> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(u"history_list"_s);
        co_return co_await box.read(key);
    }(uuid));
}

// The tests use a null content with status 2 for the waiting placeholder, and the text with status
// 1 once it is kept.
ValueMap entry(const QString& role, const Value& content, int status)
{
    return ValueMap{{u"role"_s, role}, {u"content"_s, content}, {u"status"_s, qint64(status)}};
}

// The desktop page of a new conversation, with a count of its message-list changes: each change
// is one write of the conversation to the store.
class Streaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.click(app.item(u"createButton"_s));
        // A fatal failure here ends SetUp, so the listener below is never attached to a null page.
        ASSERT_TRUE(EVENTUALLY(page() != nullptr));
        // The subscription is held in changes_ for the whole test, and every change to the message
        // list adds one to writes.
        changes_ = conversation().messages.listen(page(), [this] { ++writes; });
    }
    void TearDown() override { app.reset(); }

    app::MacOSConversationPageState* page() const { return app.homeState().currentPage(); }
    app::ConversationPageController& conversation() const { return *page()->conversation(); }
    // value(0) of an empty list gives null when nothing of that name is visible.
    QQuickItem* shown(const QString& name) const { return app.visibleItems(name).value(0); }
    void send(const QString& text)
    {
        app.click(shown(u"borderedTextAreaEditor"_s));
        app.typeText(text);
        app.key(Qt::Key_Return);
    }
    bool storedAs(const ValueList& expected) const
    {
        const Value stored = storedConversation(page()->uuid());
        // A value that holds no list, as before the first write, counts as a mismatch rather than
        // an error, so EVENTUALLY keeps polling.
        return stored.list() && *stored.list() == expected;
    }

    AppHarness& app = AppHarness::instance();
    int writes = 0;

private:
    state::Subscription changes_;
};

TEST_F(Streaming, AHalfStreamedReplyShowsAsMarkdownWithStopWhichKeepsItAndWritesItOnce)
{
    app.setStreamReplies(true);
    // Hold keeps the connection open after the two chunks, so the reply stays half streamed until
    // Stop is pressed.
    app.server().setReply(ScriptedReply::stream({deltaEvent(u"**Half** of "_s), deltaEvent(u"a reply"_s)},
                                                ScriptedReply::StreamEnd::Hold));
    send(u"hi"_s);

    QQuickItem* body = nullptr;
    ASSERT_TRUE(EVENTUALLY((body = shown(u"markdownBody"_s)) && body->property("text").toString() == u"**Half** of a reply"_s));
    EXPECT_TRUE(app.visibleItems(u"loadingAnimation"_s).isEmpty());
    EXPECT_TRUE(app.visibleItems(u"copyButton"_s).isEmpty());
    QQuickItem* stop = shown(u"stopButton"_s);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->property("text").toString(), u"Stop"_s);
    // The pieces are not written: the store still holds the placeholder.
    EXPECT_TRUE(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, Value(), 2)}));
    EXPECT_TRUE(app.server().requests().first().body.contains("\"stream\": true"));

    // Stopping ends the request and closes the connection from the client side. The text received
    // so far then replaces the placeholder.
    app.click(stop);
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    EXPECT_TRUE(EVENTUALLY(app.server().closedByClient() == 1));
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"**Half** of a reply"_s, 1)})));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 1));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"stopButton"_s).isEmpty()));
    // The pause lets any late or repeated write land before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(writes, 2) << "the message with its placeholder, then the reply: nothing twice";
}

TEST_F(Streaming, EscapeStopsAnUnstreamedRequestRemovesThePlaceholderAndTheMessageGoesWithTheNext)
{
    // The server holds the request without answering for longer than the test waits, so nothing
    // has arrived when Escape is pressed.
    app.server().setReply(ScriptedReply::silent(60s));
    send(u"first"_s);
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).size() == 1));
    ASSERT_TRUE(EVENTUALLY(!app.server().requests().isEmpty()));
    EXPECT_TRUE(shown(u"stopButton"_s));

    app.key(Qt::Key_Escape);
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    EXPECT_TRUE(EVENTUALLY(app.server().closedByClient() == 1));
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"first"_s, 1)})));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).isEmpty()));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"stopButton"_s).isEmpty()));
    QTest::qWait(200);
    EXPECT_EQ(writes, 2);

    // The unanswered first message stays in the conversation, so the next request carries both
    // texts.
    app.server().setReply(ScriptedReply::chatCompletion(u"answer"_s));
    send(u"second"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 2));
    const QByteArray body = app.server().requests().at(1).body;
    EXPECT_TRUE(body.contains("first") && body.contains("second")) << body.toStdString();
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
}

TEST_F(Streaming, AStreamCutOffKeepsItsTextAndAToastSaysSo)
{
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream({deltaEvent(u"cut "_s), deltaEvent(u"here"_s)}, ScriptedReply::StreamEnd::Cut));
    const QString toast = u"The connection ended before the reply was complete; the part that came is kept"_s;
    // toastCount is static and may already include toasts from earlier tests, so the count is
    // taken before sending and exactly one more must appear.
    const qsizetype before = AppHarness::toastCount(toast);
    send(u"hi"_s);
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"cut here"_s, 1)})));
    EXPECT_EQ(AppHarness::toastCount(toast), before + 1);
}

}  // namespace
}  // namespace velmora::testing
