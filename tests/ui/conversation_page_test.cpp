/*
 * Exercises the conversation page end to end: sending messages, the request the scripted server
 * gets, the placeholder reply and its replacement in the store, streaming, stopping, reasoning,
 * token counts, and each message's Edit, Regenerate and Delete actions. ConversationPage creates
 * one conversation per test and reads the store's history_list box through storedConversation,
 * comparing the result with lists built by entry. Streaming adds a listener counting message-list
 * changes, each taken as one store write. MessageActions starts from four messages with that count
 * reset. In the expected lists, finished messages carry status 1, the waiting placeholder 2, and a
 * stored service error 0.
 */
#include "app_harness.h"
#include "long_conversation.h"

#include <common_home_page_controller.h>
#include <global_store_collection.h>
#include <macos_home_page.h>
#include <message.h>
#include <posted_events.h>
#include <share_preferences_util.h>

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <chrono>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Value storedConversation(const QString& uuid)
{
    // waitFor runs the coroutine to its end. The key is taken by value so the coroutine owns its
    // copy across both suspensions.
    return QCoro::waitFor([](QString key) -> QCoro::Task<Value> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(u"history_list"_s);
        co_return co_await box.read(key);
    }(uuid));
}

ValueMap entry(const QString& role, const Value& content, int status)
{
    // The status is a qint64 to match the integer type the store reads back, so ValueMap equality
    // holds.
    return ValueMap{{u"role"_s, role}, {u"content"_s, content}, {u"status"_s, qint64(status)}};
}

class ConversationPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        // Each test starts on a freshly created conversation's page.
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(page() != nullptr));
    }

    app::MacOSConversationPageState* page() const { return app.homeState().currentPage(); }
    app::ConversationPageController& conversation() const { return *page()->conversation(); }
    QQuickItem* shown(const QString& name) const
    {
        const auto items = app.visibleItems(name);
        return items.isEmpty() ? nullptr : items.first();
    }
    QQuickItem* messageEditor() const { return shown(u"borderedTextAreaEditor"_s); }
    void typeMessage(const QString& text)
    {
        app.click(messageEditor());
        app.typeText(text);
    }
    bool storedAs(const ValueList& expected) const
    {
        const Value stored = storedConversation(page()->uuid());
        // False when nothing is stored yet, not only on a mismatch, so EVENTUALLY keeps polling
        // until the first write lands.
        return stored.list() && *stored.list() == expected;
    }

    AppHarness& app = AppHarness::instance();
};

TEST_F(ConversationPage, FirstStartWithoutAKeyOpenedTheKeyDialog)
{
    // Checks what the harness recorded at application start, not anything done in this test.
    EXPECT_TRUE(app.keyDialogOpenedAtStart());
}

TEST_F(ConversationPage, StoreHoldsThePlaceholderRightAfterTheSubmitAndTheReplyAfterwards)
{
    // The 600 ms delay leaves time to observe the placeholder state before the reply arrives.
    app.server().setReply(ScriptedReply::delayed(600ms, ScriptedReply::chatCompletion(u"**hello**"_s)));
    typeMessage(u"  hi  "_s);
    app.click(shown(u"sendButton"_s));

    // The field empties as soon as the message is sent, before any reply.
    EXPECT_EQ(page()->messageText(), QString());
    EXPECT_TRUE(app.home().isRequesting.value());
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).size() == 1));
    // The placeholder has no Copy button; the user's bubble shows its text trimmed.
    EXPECT_TRUE(app.visibleItems(u"copyButton"_s).isEmpty());
    EXPECT_EQ(shown(u"userText"_s)->property("text").toString(), u"hi"_s);
    // The store keeps the text untrimmed, "  hi  ", though the bubble shows "hi"; the placeholder
    // has null content.
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"  hi  "_s, 1), entry(u"assistant"_s, Value(), 2)})));

    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"  hi  "_s, 1), entry(u"assistant"_s, u"**hello**"_s, 1)})));
    EXPECT_FALSE(app.home().isRequesting.value());
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 1));
    EXPECT_TRUE(app.visibleItems(u"loadingAnimation"_s).isEmpty());

    const auto requests = app.server().requests();
    ASSERT_EQ(requests.size(), 1);
    // The harness's test key goes out as a bearer authorization header.
    EXPECT_EQ(requests.first().header("authorization"), QByteArray("Bearer sk-test"));
    // The request body also carries the untrimmed text.
    EXPECT_TRUE(requests.first().body.contains("  hi  ")) << requests.first().body.toStdString();
}

TEST_F(ConversationPage, EmptyFieldIsRefusedWithAToastAndFocusLeavesTheField)
{
    // Toasts from earlier tests may remain, so the count is taken before and compared with one
    // more after.
    const qsizetype before = AppHarness::toastCount(u"say something~"_s);
    app.click(messageEditor());
    ASSERT_TRUE(EVENTUALLY(messageEditor()->hasActiveFocus()));
    app.key(Qt::Key_Return);
    // The refusal toast is counted right after the key, with no waiting.
    EXPECT_EQ(AppHarness::toastCount(u"say something~"_s), before + 1);
    EXPECT_FALSE(messageEditor()->hasActiveFocus());
    EXPECT_TRUE(conversation().messages.isEmpty());
}

TEST_F(ConversationPage, WithoutAKeyTheDialogOpensAndTheTextStays)
{
    app.useService(AppHarness::Service::NeedingAKey);
    typeMessage(u"keep me"_s);
    app.key(Qt::Key_Return);
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"apiKeyDialog"_s)) && dialog->property("opened").toBool()));
    // The text stays in the field, so nothing typed is lost while the key dialog is open.
    EXPECT_EQ(page()->messageText(), u"keep me"_s);
    EXPECT_TRUE(conversation().messages.isEmpty());
    // Closing the dialog keeps it from staying open into the next test.
    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
}

TEST_F(ConversationPage, WhileOneConversationWaitsAnotherIsRefusedWithTheNetworkingToast)
{
    // The 1.5-second reply keeps the first request in flight while the second page tries to send.
    app.server().setReply(ScriptedReply::delayed(1500ms, ScriptedReply::chatCompletion(u"late"_s)));
    typeMessage(u"first"_s);
    app.key(Qt::Key_Return);
    ASSERT_TRUE(EVENTUALLY(app.home().isRequesting.value()));

    app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 1));
    const qsizetype before = AppHarness::toastCount(u"Waiting for CHAT GPT response ,Please try again later～"_s);
    typeMessage(u"second"_s);
    app.key(Qt::Key_Return);
    EXPECT_EQ(AppHarness::toastCount(u"Waiting for CHAT GPT response ,Please try again later～"_s), before + 1);
    EXPECT_EQ(page()->messageText(), u"second"_s);
    EXPECT_TRUE(conversation().messages.isEmpty());
    // Waits up to 10 s for the first request to finish, so its late reply cannot arrive during the
    // next test.
    EXPECT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value(), 10000));
}

struct ReturnCase {
    // Becomes the generated test's name suffix through the name printer of the instantiation.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

class ReturnKey : public ConversationPage, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnKey, SendsWithAnyModifierButTheKeypadEnterDoesNot)
{
    typeMessage(u"hello"_s);
    app.key(GetParam().key, GetParam().modifiers);
    // Sending leaves two messages, the user's and the placeholder, and takes focus from the field.
    // The wait lets the reply finish inside this test.
    if (GetParam().sends) {
        EXPECT_EQ(page()->messageText(), QString());
        EXPECT_EQ(conversation().messages.size(), 2);
        EXPECT_FALSE(messageEditor()->hasActiveFocus());
        EXPECT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value(), 10000));
    } else {
        // startsWith, because a key that does not send may add a line break after "hello".
        EXPECT_TRUE(page()->messageText().startsWith(u"hello"_s));
        EXPECT_TRUE(conversation().messages.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReturnKey,
    ::testing::Values(ReturnCase{"Plain", Qt::Key_Return, Qt::NoModifier, true},
                      ReturnCase{"Shift", Qt::Key_Return, Qt::ShiftModifier, true},
                      ReturnCase{"Alt", Qt::Key_Return, Qt::AltModifier, true},
                      ReturnCase{"Control", Qt::Key_Return, Qt::ControlModifier, true},
                      ReturnCase{"Meta", Qt::Key_Return, Qt::MetaModifier, true},
                      ReturnCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening a long stored conversation shows its last message whole, once the cells have their
// final heights; so does the page after a reply.
TEST_F(ConversationPage, ALongStoredConversationOpensWithItsLastMessageWholeInView)
{
    // The long conversation is appended to the list directly, making two rows with SetUp's
    // conversation.
    auto& list = app.home().macOSConversationList;
    list.append(std::make_shared<app::MacOSConversationPageController>(app::newConversationUuid(),
                                                                       longMarkdownConversation()));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"sidebarItemLabel"_s).size() == 2));
    app.click(app.visibleItems(u"sidebarItemLabel"_s).last());
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 1));
    const auto messageList = [this] { return shown(u"messageList"_s); };
    ASSERT_TRUE(EVENTUALLY(messageList() != nullptr));
    // The last cell is checked once it first shows whole, then again after the list stays still
    // over frames, so a late height change would fail the second check.
    EXPECT_TRUE(EVENTUALLY(AppHarness::lastCellWholeInView(messageList(), u"The end of answer 17."_s)));
    ASSERT_TRUE(app.stillOverFrames(messageList()));
    EXPECT_TRUE(AppHarness::lastCellWholeInView(messageList(), u"The end of answer 17."_s));

    // The reply is the last message of a one-answer long conversation, which ends with "The end of
    // answer 0."
    app.server().setReply(ScriptedReply::chatCompletion(longMarkdownConversation(1).last().content.value()));
    typeMessage(u"one more"_s);
    app.key(Qt::Key_Return);
    EXPECT_TRUE(EVENTUALLY_WITHIN(AppHarness::lastCellWholeInView(messageList(), u"The end of answer 0."_s), 10000));
}

TEST_F(ConversationPage, ModelFieldSetsTheModelForEveryPageAndStoresEvenTheEmptyText)
{
    app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 1));
    auto* field = shown(u"modelField"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), u"gpt-3.5-turbo"_s);
    app.click(field);
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.typeText(u"gpt-4"_s);
    // The model name is shared by the home controller and changes with each keystroke, without
    // waiting.
    EXPECT_EQ(app.home().modelName.value(), u"gpt-4"_s);

    // The other page keeps the text it was filled with.
    app.click(app.visibleItems(u"sidebarItemLabel"_s).at(0));
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 0));
    // The other page's field keeps its own text although the shared value changed.
    EXPECT_EQ(shown(u"modelField"_s)->property("text").toString(), u"gpt-3.5-turbo"_s);
    EXPECT_EQ(app.home().modelName.value(), u"gpt-4"_s);

    app.click(app.visibleItems(u"sidebarItemLabel"_s).at(1));
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 1));
    app.click(shown(u"modelField"_s));
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.key(Qt::Key_Backspace);
    EXPECT_EQ(app.home().modelName.value(), QString());
    // The preference holds an empty string, not the "unset" fallback, so clearing the field stores
    // the empty text.
    const auto stored = QCoro::waitFor(SharePreferencesUtil::getString(u"K_OpenAI_Model_key"_s, u"unset"_s));
    EXPECT_EQ(stored, std::optional<QString>(QString()));
    // Restores the model so later tests start from the same value.
    app.home().modelName.set(u"gpt-3.5-turbo"_s);
}

// With a count of the message-list changes: each change is one write of the conversation to the
// store.
class Streaming : public ConversationPage {
protected:
    void SetUp() override
    {
        ConversationPage::SetUp();
        // Each change of the message list runs the listener once, and the test counts it as one
        // store write.
        changes_ = conversation().messages.listen(page(), [this] { ++writes; });
    }
    // Resets the harness after each test as well as before, so a stream held open does not carry
    // into the next.
    void TearDown() override { app.reset(); }

    void send(const QString& text)
    {
        typeMessage(text);
        app.key(Qt::Key_Return);
    }

    // MessageActions sets this back to 0 after its own setup writes.
    int writes = 0;

private:
    state::Subscription changes_;
};

TEST_F(Streaming, AHalfStreamedReplyShowsAsMarkdownWithStopWhichKeepsItAndWritesItOnce)
{
    app.setStreamReplies(true);
    // Hold keeps the connection open after both chunks, so the half reply can be seen while the
    // request is still running.
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"**Half** of "_s), ScriptedReply::chatChunkEvent(u"a reply"_s)},
                                                ScriptedReply::StreamEnd::Hold));
    send(u"hi"_s);

    QQuickItem* body = nullptr;
    // The two chunks are joined and shown as Markdown while the stream stays open.
    ASSERT_TRUE(EVENTUALLY((body = shown(u"markdownBody"_s)) && body->property("text").toString() == u"**Half** of a reply"_s));
    EXPECT_TRUE(app.visibleItems(u"loadingAnimation"_s).isEmpty());
    EXPECT_TRUE(app.visibleItems(u"copyButton"_s).isEmpty());
    QQuickItem* stop = shown(u"stopButton"_s);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->property("text").toString(), u"Stop"_s);
    // The pieces are not written: the store still holds the placeholder.
    EXPECT_TRUE(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, Value(), 2)}));
    // The exact spacing matches how the request body is serialized.
    EXPECT_TRUE(app.server().requests().first().body.contains("\"stream\": true"));

    app.click(stop);
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    // The server sees the client close the connection, once.
    EXPECT_TRUE(EVENTUALLY(app.server().closedByClient() == 1));
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"**Half** of a reply"_s, 1)})));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 1));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"stopButton"_s).isEmpty()));
    // Posted events are handled first so every write has been counted before the comparison.
    ASSERT_TRUE(handlePostedEvents());
    EXPECT_EQ(writes, 2) << "the message with its placeholder, then the reply: nothing twice";
}

TEST_F(Streaming, EscapeStopsAnUnstreamedRequestRemovesThePlaceholderAndTheMessageGoesWithTheNext)
{
    // The server answers nothing for 60 s, so only Escape ends the request.
    app.server().setReply(ScriptedReply::silent(60s));
    send(u"first"_s);
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).size() == 1));
    ASSERT_TRUE(EVENTUALLY(!app.server().requests().isEmpty()));
    EXPECT_TRUE(shown(u"stopButton"_s));

    app.key(Qt::Key_Escape);
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    EXPECT_TRUE(EVENTUALLY(app.server().closedByClient() == 1));
    // Stopping before any text removes the placeholder and keeps the user's message.
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"first"_s, 1)})));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).isEmpty()));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"stopButton"_s).isEmpty()));
    ASSERT_TRUE(handlePostedEvents());
    EXPECT_EQ(writes, 2);

    app.server().setReply(ScriptedReply::chatCompletion(u"answer"_s));
    send(u"second"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 2));
    const QByteArray body = app.server().requests().at(1).body;
    // The unanswered first message is sent again together with the second.
    EXPECT_TRUE(body.contains("first") && body.contains("second")) << body.toStdString();
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
}

TEST_F(Streaming, AServiceErrorMidStreamKeepsThePartThatCameAndStoresTheErrorAfterItInOneWrite)
{
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream(
        {ScriptedReply::chatChunkEvent(u"Half "_s), ScriptedReply::chatChunkEvent(u"a reply"_s),
         R"(data: {"error":{"message":"Rate limit reached","type":"requests"}})" "\n\n"}));
    send(u"hi"_s);
    // The part that came is stored finished, and the error follows as its own assistant entry with
    // status 0.
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"Half a reply"_s, 1),
                                     entry(u"assistant"_s, u"Rate limit reached"_s, 0)})));
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    ASSERT_TRUE(handlePostedEvents());
    EXPECT_EQ(writes, 2) << "the message with its placeholder, then the reply with the error";
}

TEST_F(Streaming, AReplyTakesThePlaceOfItsPlaceholderEvenWhenAMessageCameAfterIt)
{
    app.server().setReply(ScriptedReply::delayed(600ms, ScriptedReply::chatCompletion(u"the reply"_s)));
    send(u"hi"_s);
    ASSERT_TRUE(EVENTUALLY(!app.server().requests().isEmpty()));
    // A message added while the reply is pending; the reply must still fill index 1, not go to the
    // end.
    conversation().messages.append(Message(u"user"_s, u"meanwhile"_s, MessageStatus::success));
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"the reply"_s, 1),
                                     entry(u"user"_s, u"meanwhile"_s, 1)})));
}

TEST_F(Streaming, AStreamCutOffKeepsItsTextAndAToastSaysSo)
{
    app.setStreamReplies(true);
    // Cut ends the connection after the chunks without any end marker.
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"cut "_s), ScriptedReply::chatChunkEvent(u"here"_s)}, ScriptedReply::StreamEnd::Cut));
    const QString toast = u"The connection ended before the reply was complete; the part that came is kept"_s;
    const qsizetype before = AppHarness::toastCount(toast);
    send(u"hi"_s);
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"cut here"_s, 1)})));
    EXPECT_EQ(AppHarness::toastCount(toast), before + 1);
}

QByteArray thinkingChunk(const QString& piece)
{
    // The piece is JSON-encoded with Value::toJson, so quotes in it are escaped inside the
    // reasoning_content delta.
    return R"(data: {"choices":[{"index":0,"delta":{"reasoning_content":)" + Value(piece).toJson() + "}}]}\n\n";
}

// A usage event with no choices; its 9 and 21 reappear in the stored usage and in the shown text.
const QByteArray kCounts = R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":21}})" "\n\n";

TEST_F(Streaming, ThinkingIsOpenWhileItStreamsFoldsWhenTheAnswerStartsAndStaysOutOfCopies)
{
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream({thinkingChunk(u"Let me "_s), thinkingChunk(u"think"_s)}, ScriptedReply::StreamEnd::Hold));
    send(u"hi"_s);
    QQuickItem* thought = nullptr;
    ASSERT_TRUE(EVENTUALLY((thought = shown(u"reasoningText"_s)) && thought->property("text").toString() == u"Let me think"_s));
    // With reasoning only and no answer, the loading animation still shows.
    EXPECT_EQ(app.visibleItems(u"loadingAnimation"_s).size(), 1) << "no answer yet";
    EXPECT_EQ(app.visibleItems(u"reasoningHeader"_s).first()->property("text").toString(), u"▾ Reasoning"_s);
    app.click(shown(u"stopButton"_s));
    ASSERT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));

    // The second reply repeats the reasoning and then streams an answer, which folds the
    // reasoning.
    app.server().setReply(ScriptedReply::stream({thinkingChunk(u"Let me think"_s), ScriptedReply::chatChunkEvent(u"The "_s),
                                                 ScriptedReply::chatChunkEvent(u"answer"_s)},
                                                ScriptedReply::StreamEnd::Hold));
    send(u"again"_s);
    ASSERT_TRUE(EVENTUALLY(app.home().replyText.value() == u"The answer"_s));
    app.nextFrame();
    const auto headers = app.visibleItems(u"reasoningHeader"_s);
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers.last()->property("text").toString(), u"▸ Reasoning"_s) << "the answer started: folded";
    EXPECT_EQ(app.visibleItems(u"reasoningText"_s).size(), 0);
    app.click(shown(u"stopButton"_s));

    // The first reply was stopped with reasoning only: its content is an empty string, not null,
    // and the reasoning is stored beside it.
    ValueMap thinking = entry(u"assistant"_s, QString(), 1);
    thinking.insert(u"reasoning"_s, u"Let me think"_s);
    ValueMap answered = entry(u"assistant"_s, u"The answer"_s, 1);
    answered.insert(u"reasoning"_s, u"Let me think"_s);
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), thinking, entry(u"user"_s, u"again"_s, 1), answered})));
    // The first reply had only its thinking: the next request sent its (empty) answer alone.
    EXPECT_FALSE(app.server().requests().at(1).body.contains("Let me think"));

    // A finished reply opens and closes its thinking on a click, and Copy takes the answer alone.
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 2));
    // On a finished reply, each click on the header opens or closes its reasoning.
    app.click(app.visibleItems(u"reasoningHeader"_s).last());
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"reasoningText"_s).size() == 1));
    EXPECT_EQ(app.visibleItems(u"reasoningText"_s).first()->property("text").toString(), u"Let me think"_s);
    QGuiApplication::clipboard()->clear();
    app.click(app.visibleItems(u"copyButton"_s).last());
    // Copy takes only the answer, even with the reasoning open.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"The answer"_s);
    app.click(app.visibleItems(u"reasoningHeader"_s).last());
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"reasoningText"_s).isEmpty()));
}

TEST_F(Streaming, TokenCountsShowUnderTheReplyAndAreStoredOnlyWithShowTokenUsage)
{
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"counted"_s), kCounts, "data: [DONE]\n\n"}));
    send(u"hi"_s);
    ASSERT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"counted"_s, 1)})));
    EXPECT_TRUE(app.visibleItems(u"tokenUsage"_s).isEmpty());
    // Without the setting, the request asks for no usage and none is shown.
    EXPECT_FALSE(app.server().requests().first().body.contains("stream_options"));

    app.setShowTokenUsage(true);
    send(u"again"_s);
    ValueMap counted = entry(u"assistant"_s, u"counted"_s, 1);
    counted.insert(u"usage"_s, ValueMap{{u"prompt_tokens"_s, qint64(9)}, {u"completion_tokens"_s, qint64(21)}});
    EXPECT_TRUE(EVENTUALLY(storedAs({entry(u"user"_s, u"hi"_s, 1), entry(u"assistant"_s, u"counted"_s, 1),
                                     entry(u"user"_s, u"again"_s, 1), counted})));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"tokenUsage"_s).size() == 1));
    EXPECT_EQ(app.visibleItems(u"tokenUsage"_s).first()->property("text").toString(),
              u"9 prompt tokens · 21 completion tokens"_s);
    // With the setting on, the request asks for usage in the stream.
    EXPECT_TRUE(app.server().requests().at(1).body.contains(R"("include_usage": true)"));
}

// ---- A message's own actions -----------------------------------------------------------------

// A conversation of four messages, stored, with the write count from here on.
class MessageActions : public Streaming {
protected:
    void SetUp() override
    {
        Streaming::SetUp();
        conversation().messages.append(QList<Message>{Message(u"user"_s, u"first"_s), Message(u"assistant"_s, u"one"_s),
                                                      Message(u"user"_s, u"second"_s), Message(u"assistant"_s, u"two"_s)});
        // Waits until all four bubbles show, then resets the count so these appends are not
        // counted.
        ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"bubble"_s).size() == 4));
        writes = 0;
    }

    // The pointer over the cell of `text`: its buttons show.
    QQuickItem* actionOf(const QString& text, int action)
    {
        for (QQuickItem* cell : app.visibleItems(u"conversationTextCell"_s)) {
            if (cell->property("content").toString() != text)
                continue;
            // Moving the pointer over the cell's centre shows its buttons, which are searched for
            // inside that cell only.
            QTest::mouseMove(app.window(), cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
            QQuickItem* button = nullptr;
            return EVENTUALLY((button = app.visibleItems(u"messageAction"_s + QString::number(action), cell).value(0))) ? button
                                                                                                                : nullptr;
        }
        // No visible cell shows that text.
        return nullptr;
    }

    ValueList stored(std::initializer_list<std::pair<const char*, const char*>> messages)
    {
        ValueList list;
        for (const auto& [role, content] : messages)
            list.push_back(entry(QString::fromLatin1(role), QString::fromUtf8(content), 1));
        return list;
    }

    // Values 0, 1 and 2 are the suffixes of the "messageAction" object names.
    enum { Edit, Regenerate, Delete };
};

TEST_F(MessageActions, DeleteRemovesOnlyThatMessageInOneWrite)
{
    QQuickItem* remove = actionOf(u"one"_s, Delete);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->property("text").toString(), u"Delete"_s);
    // Hovering "one", which is not the last reply, shows no Regenerate button anywhere.
    EXPECT_FALSE(app.visibleItems(u"messageAction"_s + QString::number(Regenerate)).size())
        << "only the last reply is asked for again";
    app.click(remove);
    EXPECT_TRUE(EVENTUALLY(storedAs(stored({{"user", "first"}, {"user", "second"}, {"assistant", "two"}}))));

    // The last message from the keyboard.
    app.key(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(EVENTUALLY(storedAs(stored({{"user", "first"}, {"user", "second"}}))));
    // The pause gives any extra write time to be counted before the comparison.
    QTest::qWait(100);
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(app.server().requests().isEmpty());
}

TEST_F(MessageActions, RegenerateReplacesOnlyTheLastReplyAndSendsTheRestOnce)
{
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"two again"_s), "data: [DONE]\n\n"}));
    QQuickItem* again = actionOf(u"two"_s, Regenerate);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->property("text").toString(), u"Regenerate"_s);
    app.click(again);
    EXPECT_TRUE(EVENTUALLY(storedAs(stored({{"user", "first"}, {"assistant", "one"}, {"user", "second"}, {"assistant", "two again"}}))));
    ASSERT_EQ(app.server().requests().size(), 1);
    const QByteArray body = app.server().requests().first().body;
    // The quotes match "two" only as a whole JSON string, so other text containing it is not
    // mistaken for the old reply.
    EXPECT_TRUE(body.contains("second") && !body.contains("\"two\"")) << body.toStdString();
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    QTest::qWait(100);
    EXPECT_EQ(writes, 2) << "the placeholder in its place, then the new reply";

    // And from the keyboard.
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"two, third time"_s), "data: [DONE]\n\n"}));
    // Ctrl+R regenerates the last reply.
    app.key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(EVENTUALLY(storedAs(stored({{"user", "first"}, {"assistant", "one"}, {"user", "second"}, {"assistant", "two, third time"}}))));
    EXPECT_EQ(app.server().requests().size(), 2);
}

TEST_F(MessageActions, EditSaysHowManyGoThenDropsExactlyThoseAndSendsOnce)
{
    app.server().setReply(ScriptedReply::chatCompletion(u"one, edited"_s));
    QQuickItem* edit = actionOf(u"first"_s, Edit);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->property("text").toString(), u"Edit"_s);
    app.click(edit);
    // Editing the first message sets the editing row to 0 and puts its text in the field.
    ASSERT_TRUE(EVENTUALLY(page()->editingRow() == 0));
    EXPECT_EQ(page()->messageText(), u"first"_s);
    EXPECT_TRUE(shown(u"editingBanner"_s));

    app.click(messageEditor());
    // End moves the cursor past the existing text so the addition is appended.
    app.key(Qt::Key_End);
    app.typeText(u" (edited)"_s);
    app.key(Qt::Key_Return);
    const auto openConfirmation = [&]() -> QObject* {
        // The confirmation is a child of the editing banner, and counts only while visible.
        QObject* dialog = shown(u"editingBanner"_s)->findChild<QObject*>(u"editConfirmationDialog"_s);
        return dialog && dialog->property("visible").toBool() ? dialog : nullptr;
    };
    QObject* confirmation = nullptr;
    ASSERT_TRUE(EVENTUALLY((confirmation = openConfirmation()))) << "the confirmation did not open";
    // Editing row 0 of four messages removes the three after it.
    EXPECT_EQ(confirmation->property("message").toString(), u"The 3 messages after it will be removed."_s);
    EXPECT_EQ(writes, 0) << "nothing changes before the user confirms";
    EXPECT_TRUE(app.server().requests().isEmpty());

    // Emitting rightClicked confirms, as the dialog's right button would.
    QMetaObject::invokeMethod(confirmation, "rightClicked");
    // The edited message replaces the first, the three after it go, and one new reply follows.
    EXPECT_TRUE(EVENTUALLY(storedAs(stored({{"user", "first (edited)"}, {"assistant", "one, edited"}}))));
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    ASSERT_EQ(app.server().requests().size(), 1);
    const QByteArray body = app.server().requests().first().body;
    EXPECT_TRUE(body.contains("first (edited)") && !body.contains("second")) << body.toStdString();
    // -1 means no message is being edited.
    EXPECT_EQ(page()->editingRow(), -1);
    EXPECT_TRUE(page()->messageText().isEmpty());

    // Up in the empty field edits the last message written; Cancel leaves everything as it was.
    app.click(messageEditor());
    // Up in the empty field picks the last message the user wrote, now at row 0.
    app.key(Qt::Key_Up);
    EXPECT_EQ(page()->editingRow(), 0);
    EXPECT_EQ(page()->messageText(), u"first (edited)"_s);
    app.click(shown(u"cancelEditingButton"_s));
    EXPECT_EQ(page()->editingRow(), -1);
    // Cancelling leaves the store and the request count as they were.
    EXPECT_TRUE(storedAs(stored({{"user", "first (edited)"}, {"assistant", "one, edited"}})));
    EXPECT_EQ(app.server().requests().size(), 1);
}

}  // namespace
}  // namespace velmora::testing
