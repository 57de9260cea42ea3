/*
 * Tests the chat exchange end to end: AiChatServer::exchange goes through the corvane plug-in and
 * the engine's channel to a local HTTPS server whose replies each test scripts, and the tests
 * check both the bodies the server received and the Message or ChatExchange that comes back. The
 * suite starts the server, points OPENAI_BASE_URL and SSL_CERT_FILE at it and registers the
 * plug-in once; each test then gets a fresh CommonHomePageController with the test key and a
 * default completion reply. Later fixtures add the streaming switch and then the token-usage
 * switch, undoing them in reverse order.
 */
#include "app_test_support.h"

#include <ai_chat_response_model.h>
#include <ai_chat_server.h>
#include <app_locallizations_delegate.h>
#include <common_home_page_controller.h>
#include <corvane_plugin.h>
#include <https_chat_server.h>
#include <method_channel.h>
#include <preference_keys.h>
#include <preferences_store.h>
#include <registry.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

using namespace velmora;
using namespace velmora::app;
using velmora::testing::AppEnvironment;
using velmora::testing::HttpsChatServer;
using velmora::testing::ScriptedReply;

namespace {

// Joined with a full-width comma (U+FF0C) so it matches the app's English failure text character
// for character.
const QString networkErrorEn = QStringLiteral("Connecting server fail") + QChar(0xFF0C) +
                               QStringLiteral("Please ensure connected in a Open Ai available network");

// Status defaults to success, so most entries read as finished messages.
Message message(const char* role, std::optional<QString> content, MessageStatus status = MessageStatus::success)
{
    return Message(QString::fromLatin1(role), std::move(content), status);
}

// The loading assistant entry that stands for the reply being waited on; the request cases expect
// it never to be sent.
Message placeholder()
{
    return message("assistant", std::nullopt, MessageStatus::loading);
}

class ChatClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The environment variables are set before AppEnvironment and the plug-in are first made,
        // pointing the client at this server and giving it the server's CA file.
        server = new HttpsChatServer;
        ASSERT_TRUE(server->isListening()) << server->errorString().toStdString();
        qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
        qputenv("SSL_CERT_FILE", server->caFile().toUtf8());
        AppEnvironment::get();
        registerPlugin();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Also called after a test takes the channel's handler away, to put it back.
    static void registerPlugin()
    {
        CorvanePlugin::registerWith(AppEnvironment::get().engine().registrarForPlugin(QStringLiteral("CorvanePlugin")));
    }

    void SetUp() override
    {
        // Clearing first drops the controller a previous test left, so each test has its own
        // isRequesting and replyText.
        state::Registry::instance().clear();
        home = state::Registry::instance().put(std::make_shared<CommonHomePageController>());
        // As at start: the service first, then the key for it.
        QCoro::waitFor(home->reloadService());
        home->apiKey.set(QStringLiteral("sk-test"));
        // Earlier tests' requests are dropped so that request 0 is this test's first.
        server->clearRequests();
        server->setReply(ScriptedReply::chatCompletion(QStringLiteral("Hello **there**")));
        // Tests below load English or Taiwan locales; resetting here gives every test the default
        // texts again.
        LocalizationScope::instance().reset();
    }
    void TearDown() override { state::Registry::instance().clear(); }

    // Sends and waits; isRequesting must be set while the call is out.
    std::optional<Message> send(QList<Message> conversation)
    {
        auto task = AiChatServer::exchange(std::move(conversation), AppLocalizations::of());
        // The task may already be finished when exchange returns, so isRequesting is only required
        // while it is still pending.
        EXPECT_TRUE(home->isRequesting.value() || task.isReady());
        std::optional<Message> reply = QCoro::waitFor(task).reply;
        EXPECT_FALSE(home->isRequesting.value());
        return reply;
    }

    QJsonArray sentMessages(int request = 0)
    {
        const auto requests = server->requests();
        // A request index past the end gives an empty array rather than failing.
        if (requests.size() <= request)
            return {};
        return QJsonDocument::fromJson(requests.at(request).body).object().value(QStringLiteral("messages")).toArray();
    }

    static inline HttpsChatServer* server = nullptr;
    std::shared_ptr<CommonHomePageController> home;
};

// One conversation and the contents expected in the sent body, in order.
struct RequestCase {
    const char* name;
    QList<Message> conversation;
    QStringList sentContents;
};

class RequestList : public ChatClientTest, public ::testing::WithParamInterface<RequestCase> {};

}  // namespace

TEST_P(RequestList, SendsOnlyFinishedMessagesWithContent)
{
    const RequestCase c = GetParam();
    const auto reply = send(c.conversation);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("Hello **there**"));
    EXPECT_EQ(reply->status, MessageStatus::success);

    const QJsonArray sent = sentMessages();
    QStringList contents;
    for (const auto& entry : sent) {
        // keys() comes back sorted, so this requires exactly the members content and role and
        // nothing else, such as a status.
        EXPECT_EQ(entry.toObject().keys(), (QStringList{QStringLiteral("content"), QStringLiteral("role")}));
        contents.append(entry.toObject().value(QStringLiteral("content")).toString());
    }
    EXPECT_EQ(contents, c.sentContents);
    const auto request = server->requests().first();
    // The key set in SetUp travels as a bearer token.
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("model")).toString(),
              QStringLiteral("gpt-3.5-turbo"));
}

// Filtering goes by status and content, not text: an error entry, a null-content entry and the
// loading placeholder are left out, while the English failure text with success status is sent
// like any message.
INSTANTIATE_TEST_SUITE_P(
    Conversations, RequestList,
    ::testing::Values(
        RequestCase{"userAndPlaceholder", {message("user", QStringLiteral("hi")), placeholder()}, {QStringLiteral("hi")}},
        RequestCase{"earlierErrorLeftOut",
                    {message("user", QStringLiteral("a")), message("assistant", QStringLiteral("bad key"), MessageStatus::error),
                     message("user", QStringLiteral("b")), placeholder()},
                    {QStringLiteral("a"), QStringLiteral("b")}},
        RequestCase{"fallbackSentNoContentLeftOut",
                    {message("user", QStringLiteral("a")), message("assistant", networkErrorEn),
                     message("assistant", std::nullopt), message("user", QStringLiteral("b")), placeholder()},
                    {QStringLiteral("a"), networkErrorEn, QStringLiteral("b")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Instructions go first as a system message. Without them (none given, or empty) the body is the
// same bytes as it always was.
TEST_F(ChatClientTest, InstructionsGoFirstAsASystemMessageOnlyWhenSet)
{
    const QList<Message> conversation{message("user", QStringLiteral("hi")), message("assistant", QStringLiteral("hello")),
                                      message("user", QStringLiteral("again"))};
    const QString instructions = QStringLiteral("Answer in French.\n\"Briefly\".");
    // Three exchanges in order: no instructions, empty instructions, then real ones; requests 0 to
    // 2 follow that order.
    for (const std::optional<QString>& given : {std::optional<QString>(), std::optional<QString>(QString()),
                                                std::optional<QString>(instructions)}) {
        auto task = given ? AiChatServer::exchange(conversation, AppLocalizations::of(), *given)
                          : AiChatServer::exchange(conversation, AppLocalizations::of());
        ASSERT_TRUE(QCoro::waitFor(task).reply);
    }
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3);
    // The wire form: {"model", "messages"} as two-space indented JSON, messages as {"role", "content"}.
    const auto body = [](ValueList messages) {
        // toJson(true) gives the indented form, so the bodies are compared byte for byte, key
        // order included.
        return Value(ValueMap{{QStringLiteral("model"), QStringLiteral("gpt-3.5-turbo")}, {QStringLiteral("messages"), std::move(messages)}}).toJson(true);
    };
    const auto entry = [](const QString& role, const QString& content) {
        return Value(ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}});
    };
    const ValueList sent{entry(QStringLiteral("user"), QStringLiteral("hi")), entry(QStringLiteral("assistant"), QStringLiteral("hello")), entry(QStringLiteral("user"), QStringLiteral("again"))};
    EXPECT_EQ(requests.at(0).body, body(sent));
    // Empty instructions count as none: the second body equals the first exactly.
    EXPECT_EQ(requests.at(1).body, requests.at(0).body);
    ValueList withInstructions{entry(QStringLiteral("system"), instructions)};
    withInstructions.insert(withInstructions.end(), sent.begin(), sent.end());
    EXPECT_EQ(requests.at(2).body, body(withInstructions));
}

// The request line carries the conversation: printed only when the content log is turned on.
TEST_F(ChatClientTest, TheRequestLineIsPrintedOnlyWhenTheContentLogIsOn)
{
    const QList<Message> conversation{message("user", QStringLiteral("my private question")), placeholder()};
    velmora::testing::StdoutCapture quiet;
    send(conversation);
    const QByteArray byDefault = quiet.text();

    // Turns on debug output for the velmora.content category only; the empty rules afterwards turn
    // it off again for the tests that follow.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.content.debug=true"));
    velmora::testing::StdoutCapture loud;
    send(conversation);
    const QByteArray withRule = loud.text();
    QLoggingCategory::setFilterRules({});

    EXPECT_FALSE(byDefault.contains("send message : ")) << byDefault.constData();
    EXPECT_FALSE(byDefault.contains("my private question")) << byDefault.constData();
    EXPECT_TRUE(withRule.contains(R"(send message : [{"role":"user","content":"my private question"}])"))
        << withRule.constData();
    // Even with the content logged, the API key must never be printed.
    EXPECT_FALSE(withRule.contains("sk-test")) << withRule.constData();
}

// An answer nested deeper than the channel carries once ended the program ("terminate called").
TEST_F(ChatClientTest, ANestedAnswerGivesTheTimeoutTextAndTheAppStaysUp)
{
    // 200 nested arrays inside an object; the exchange must end in the timeout text with success
    // status and print the failure once.
    server->setReply(ScriptedReply::answer(200, "{\"x\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}"));
    velmora::testing::StdoutCapture output;
    auto reply = send({message("user", QStringLiteral("hi")), placeholder()});
    const QByteArray printed = output.text();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->role, QStringLiteral("assistant"));
    EXPECT_EQ(reply->content, QStringLiteral("连接服务器超时，请确认已连接Open Ai可用的网络"));
    EXPECT_EQ(reply->status, MessageStatus::success);
    EXPECT_EQ(printed.count("could not be carried"), 1) << printed.constData();

    // A second exchange shows the plug-in and channel still work afterwards.
    server->setReply(ScriptedReply::chatCompletion(QStringLiteral("still here")));
    reply = send({message("user", QStringLiteral("again"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("still here"));
}

// A million members go through the plug-in, the channel and the reply reading whole.
TEST_F(ChatClientTest, AnAnswerWithAMillionMembersIsReadWhole)
{
    QByteArray filler;
    // Reserved up front: a member such as ,"k999999":999999 takes 17 bytes, so a million of them
    // come to about 16 MB.
    filler.reserve(16'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        filler += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    server->setReply(ScriptedReply::answer(
        200, R"({"filler":{)" + filler + R"(},"choices":[{"message":{"role":"assistant","content":"after the filler"}}]})"));
    const auto reply = send({message("user", QStringLiteral("hi"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("after the filler"));
    EXPECT_EQ(reply->status, MessageStatus::success);
}

TEST_F(ChatClientTest, ServiceErrorBecomesAnErrorEntry)
{
    // A 401 with an error body gives the service's own message as an error-status entry rather
    // than a fallback text.
    server->setReply(ScriptedReply::answer(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"));
    const auto reply = send({message("user", QStringLiteral("hi")), placeholder()});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->role, QStringLiteral("assistant"));
    EXPECT_EQ(reply->content, QStringLiteral("Incorrect API key provided"));
    EXPECT_EQ(reply->status, MessageStatus::error);
}

TEST_F(ChatClientTest, AnswerWithoutUsableChoiceGivesTheFailureText)
{
    // Empty choices, and below a choice with no message, both count as no usable answer; the first
    // runs in the default locale, the second in English.
    server->setReply(ScriptedReply::answer(200, R"({"id":"x","object":"chat.completion","choices":[]})"));
    auto reply = send({message("user", QStringLiteral("hi"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("连接服务器失败，请确认已连接Open Ai 可用的网络"));
    EXPECT_EQ(reply->status, MessageStatus::success);

    LocalizationScope::instance().load(QLocale(QLocale::English, QLocale::UnitedStates));
    server->setReply(ScriptedReply::answer(200, R"({"choices":[{"index":0,"finish_reason":"stop"}]})"));
    reply = send({message("user", QStringLiteral("hi"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, networkErrorEn);
}

TEST_F(ChatClientTest, NoAnswerGivesTheTimeoutText)
{
    // A non-JSON body gives the timeout text; a closed connection, below in the Taiwan locale,
    // gives the failure text. Both keep success status.
    server->setReply(ScriptedReply::answer(200, "<html>gateway</html>", "text/html"));
    auto reply = send({message("user", QStringLiteral("hi"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->role, QStringLiteral("assistant"));
    EXPECT_EQ(reply->content, QStringLiteral("连接服务器超时，请确认已连接Open Ai可用的网络"));
    EXPECT_EQ(reply->status, MessageStatus::success);

    LocalizationScope::instance().load(QLocale(QLocale::Chinese, QLocale::Taiwan));
    server->setReply(ScriptedReply::closeConnection());
    reply = send({message("user", QStringLiteral("hi"))});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("连接服务器失败，请确认已连接Open Ai 可用的网络"));
}

TEST_F(ChatClientTest, ChannelWithoutHandlerEndsLikeNoAnswer)
{
    // A second MethodChannel on the same name replaces the handler with null, so the call gets no
    // answer; registerPlugin runs before the first assertion so a failure cannot leave the channel
    // without a handler.
    const engine::MethodChannel channel(QStringLiteral("corvane"), AppEnvironment::get().engine().messenger());
    channel.setMethodCallHandler(nullptr);
    const auto reply = send({message("user", QStringLiteral("hi"))});
    registerPlugin();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("连接服务器超时，请确认已连接Open Ai可用的网络"));
    // Nothing reached the server, so the text came from the unanswered call.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(ChatClientTest, EmptyKeySendsNothingToAServiceThatNeedsOne)
{
    // The default service: a local one may take requests without a key.
    qunsetenv("OPENAI_BASE_URL");
    // Reloaded without the variable, the controller takes the default service.
    QCoro::waitFor(home->reloadService());
    home->apiKey.set(QString());
    int flagChanges = 0;
    auto subscription = home->isRequesting.listen([&](bool) { ++flagChanges; });
    const auto reply = send({message("user", QStringLiteral("hi"))});
    // Restored at once, so later tests' reloadService finds the local server again.
    qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
    EXPECT_FALSE(reply);
    // No reply and not a single change of isRequesting: the exchange gives up before it marks
    // itself busy.
    EXPECT_EQ(flagChanges, 0);
}

TEST_F(ChatClientTest, BusyWhileTheRequestIsOut)
{
    // The 300 ms delay keeps the request out long enough to see isRequesting still true after the
    // server has it.
    server->setReply(ScriptedReply::delayed(std::chrono::milliseconds(300), ScriptedReply::chatCompletion(QStringLiteral("late"))));
    auto task = AiChatServer::exchange(QList<Message>{message("user", QStringLiteral("hi"))}, nullptr);
    EXPECT_TRUE(home->isRequesting.value());
    // Runs the event loop for up to 5 s until the request arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!server->requests().isEmpty(), 5000);
    EXPECT_TRUE(home->isRequesting.value());
    const auto reply = QCoro::waitFor(task).reply;
    EXPECT_FALSE(home->isRequesting.value());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("late"));
}

TEST(ResponseModel, ReadsWhatItKnowsAndWritesItsKeysInOrder)
{
    // Members of the wrong type are read as absent: model 5 and completion_tokens "4" become null,
    // and the choice 3 becomes a choice without a message.
    const auto json = Value::fromJson(R"({"id":"c1","object":"chat.completion","created":17,"model":5,
        "usage":{"prompt_tokens":3,"completion_tokens":"4","total_tokens":7},
        "choices":[{"message":{"role":"assistant","content":"hi"},"finish_reason":"stop","index":0}, 3]})");
    ASSERT_TRUE(json && json->map());
    const AiChatResponseModel model = AiChatResponseModel::fromJson(*json->map());
    EXPECT_EQ(model.id, QStringLiteral("c1"));
    EXPECT_EQ(model.created, 17);
    EXPECT_FALSE(model.model);
    ASSERT_TRUE(model.usage);
    EXPECT_FALSE(model.usage->completionTokens);
    ASSERT_TRUE(model.choices);
    ASSERT_EQ(model.choices->size(), 2);
    EXPECT_FALSE(model.choices->at(1).message);

    // Known keys are written in a fixed order with null for absent values, but usage, choices and
    // a choice's message are left out entirely when absent, as the empty model shows.
    EXPECT_EQ(Value(model.toJson()).toJson(),
              R"({"id":"c1","object":"chat.completion","created":17,"model":null,)"
              R"("usage":{"prompt_tokens":3,"completion_tokens":null,"total_tokens":7},)"
              R"("choices":[{"message":{"role":"assistant","content":"hi"},"finish_reason":"stop","index":0},)"
              R"({"finish_reason":null,"index":null}]})");
    EXPECT_EQ(Value(AiChatResponseModel{}.toJson()).toJson(), R"({"id":null,"object":null,"created":null,"model":null})");
}

namespace velmora::app {
namespace {

using namespace Qt::StringLiterals;

// Sets or removes a string preference by name, waiting for the store to be loaded before writing.
void setSwitch(const char* name, std::optional<QString> value)
{
    const QString key = PreferencesStore::keyOf(name);
    PreferencesStore& store = PreferencesStore::instance();
    QCoro::waitFor(store.ensureLoaded());
    if (value)
        QCoro::waitFor(store.setString(key, *value));
    else
        QCoro::waitFor(store.remove(key));
}

void setStreamSwitch(std::optional<QString> value)
{
    setSwitch(preferences::streamRepliesKey, std::move(value));
}

// Every test here runs with streamed replies switched on, and the switch is removed afterwards.
class StreamingTest : public ChatClientTest {
protected:
    void SetUp() override
    {
        ChatClientTest::SetUp();
        setStreamSwitch(u"true"_s);
    }
    void TearDown() override
    {
        setStreamSwitch(std::nullopt);
        ChatClientTest::TearDown();
    }

    ChatExchange exchange(const QString& text = u"hi"_s)
    {
        return QCoro::waitFor(AiChatServer::exchange({message("user", text)}, AppLocalizations::of()));
    }
};

TEST_F(StreamingTest, TheReplyGrowsInReplyTextAtMostOnceAFrameAndEndsAsOneMessage)
{
    QList<QByteArray> pieces;
    QString whole;
    // 200 chunks "w0 ", "w1 ", ... whose concatenation is the expected final content.
    for (int i = 0; i < 200; ++i) {
        const QString word = u"w%1 "_s.arg(i);
        whole += word;
        pieces.append(ScriptedReply::chatChunkEvent(word));
    }
    // The [DONE] event is a normal end, so cutOff stays false.
    pieces.append("data: [DONE]\n\n");
    server->setReply(ScriptedReply::stream(pieces));
    QStringList shown;
    QList<qint64> shownAt;
    QElapsedTimer clock;
    clock.start();
    auto subscription = home->replyText.listen([&](const QString& text) {
        shown.append(text);
        shownAt.append(clock.nsecsElapsed());
    });

    const ChatExchange exchanged = exchange();
    ASSERT_TRUE(exchanged.reply);
    EXPECT_EQ(exchanged.reply->content, whole);
    EXPECT_EQ(exchanged.reply->status, MessageStatus::success);
    EXPECT_FALSE(exchanged.cutOff);
    EXPECT_TRUE(server->requests().first().body.contains("\"stream\": true"));
    // Growing prefixes, no more than one a frame (the server writes a piece every few
    // milliseconds), and cleared once the reply is in. Only the whole text at the end and the
    // clearing come sooner.
    ASSERT_GE(shown.size(), 3);
    EXPECT_LT(shown.first().size(), whole.size());
    // 15 ms, a little under one 60 Hz frame of about 16.7 ms.
    constexpr qint64 frameNs = 15'000'000;
    // With 5 updates, the gaps 0 to 1 and 1 to 2 are checked; 2 to 3 and 3 to 4 are not.
    for (qsizetype i = 1; i + 2 < shown.size(); ++i)
        EXPECT_GE(shownAt[i] - shownAt[i - 1], frameNs) << "update " << i << " of " << shown.size();
    // The last entry, the clearing, is skipped; every earlier one must be a prefix of the whole
    // text.
    for (qsizetype i = 0; i + 1 < shown.size(); ++i)
        EXPECT_TRUE(whole.startsWith(shown[i])) << shown[i].toStdString();
    EXPECT_TRUE(home->replyText.value().isEmpty());
}

struct ServiceErrorCase {
    const char* name;
    QList<QByteArray> pieces;
    std::optional<QString> reply;  // what the reply says, when the error comes after part of it
};

// Names the case in test output instead of a dump of its bytes.
void PrintTo(const ServiceErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceErrorTest : public StreamingTest, public ::testing::WithParamInterface<ServiceErrorCase> {};

TEST_P(ServiceErrorTest, KeepsTheTextThatCameAndGivesTheErrorAsAnEntryOfItsOwn)
{
    server->setReply(ScriptedReply::stream(GetParam().pieces));
    const ChatExchange exchanged = exchange();
    ASSERT_TRUE(exchanged.reply);
    // With text before the error, the error comes as its own entry beside the reply; without any
    // text, the reply itself is the error.
    const Message error = exchanged.error ? *exchanged.error : *exchanged.reply;
    EXPECT_EQ(error.content, u"Rate limit reached"_s);
    EXPECT_EQ(error.status, MessageStatus::error);
    EXPECT_FALSE(exchanged.cutOff);
    if (GetParam().reply) {
        ASSERT_TRUE(exchanged.error);
        EXPECT_EQ(exchanged.reply->content, *GetParam().reply);
        EXPECT_EQ(exchanged.reply->status, MessageStatus::success);
    } else {
        EXPECT_FALSE(exchanged.error);
    }
}

// Adjacent literals join, so the event ends with the blank line that closes it.
const QByteArray rateLimited = R"(data: {"error":{"message":"Rate limit reached","type":"requests"}})" "\n\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceErrorTest,
    ::testing::Values(ServiceErrorCase{"AfterPartOfTheReply", {ScriptedReply::chatChunkEvent(u"Hel"_s), ScriptedReply::chatChunkEvent(u"lo"_s), rateLimited}, u"Hello"_s},
                      ServiceErrorCase{"BeforeAnyText", {rateLimited}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, AReplyPastTheLimitIsKeptAsCutOff)
{
    // Chunks keep coming for up to 60 s; the client must stop past its limit, keep what it has and
    // close the connection itself.
    server->setReply(ScriptedReply::flood({ScriptedReply::chatChunkEvent(u"flood "_s)}, std::chrono::seconds(60)));
    const ChatExchange exchanged = exchange();
    ASSERT_TRUE(exchanged.reply);
    EXPECT_TRUE(exchanged.cutOff);
    const QString& text = *exchanged.reply->content;
    EXPECT_GT(text.size(), 100'000);
    // Only whole chunks are kept: the text must be "flood " repeated, its length a multiple of 6.
    EXPECT_EQ(text, u"flood "_s.repeated(text.size() / 6));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->closedByClient() == 1; }, 5000));
}

TEST_F(StreamingTest, AConnectionThatEndsEarlyKeepsTheTextAndSaysItWasCutOff)
{
    // Without [DONE], the text received so far is kept and marked cut off.
    server->setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"half a "_s), ScriptedReply::chatChunkEvent(u"reply"_s)}, ScriptedReply::StreamEnd::Cut));
    ChatExchange exchanged = exchange();
    ASSERT_TRUE(exchanged.reply);
    EXPECT_EQ(exchanged.reply->content, u"half a reply"_s);
    EXPECT_TRUE(exchanged.cutOff);

    // Nothing came at all: shown like no answer, as without streaming.
    server->setReply(ScriptedReply::closeConnection());
    exchanged = exchange();
    ASSERT_TRUE(exchanged.reply);
    EXPECT_EQ(exchanged.reply->content, u"连接服务器超时，请确认已连接Open Ai可用的网络"_s);
    EXPECT_FALSE(exchanged.cutOff);
}

TEST_F(StreamingTest, WithTheSwitchOffOrFalseTheBodyHasNoStreamMember)
{
    // Both an absent switch and "false" must leave the stream member out of the body entirely.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>(u"false"_s)}) {
        setStreamSwitch(value);
        server->clearRequests();
        const ChatExchange exchanged = exchange();
        ASSERT_TRUE(exchanged.reply);
        EXPECT_EQ(exchanged.reply->content, u"Hello **there**"_s);
        ASSERT_EQ(server->requests().size(), 1);
        EXPECT_FALSE(server->requests().first().body.contains("stream"));
    }
}

struct StopCase {
    const char* name;
    bool streamed;
    ScriptedReply reply;
    std::optional<QString> kept;  // the reply Stop leaves, if any
};

class StopTest : public StreamingTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsAtOnceAbortingTheTransferAndKeepsOnlyStreamedText)
{
    setStreamSwitch(GetParam().streamed ? u"true"_s : u"false"_s);
    server->setReply(GetParam().reply);
    auto task = AiChatServer::exchange({message("user", u"hi"_s)}, AppLocalizations::of());
    // Stop comes only once the server has the request and, in the mid-reply case, once the
    // streamed text is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->requests().isEmpty(); }, 10000));
    if (GetParam().kept) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return home->replyText.value() == *GetParam().kept; }, 10000));
    }
    EXPECT_TRUE(home->isRequesting.value());
    // Stopping must abort the transfer: the exchange returns without waiting out the 60 s, and the
    // server sees the client close once.
    home->stopRequest();
    const ChatExchange exchanged = QCoro::waitFor(task);
    EXPECT_FALSE(home->isRequesting.value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->closedByClient() == 1; }, 5000));
    // Only streamed text already shown survives a stop; an unstreamed reply or one stopped before
    // its first byte leaves none.
    EXPECT_EQ(exchanged.reply.has_value(), GetParam().kept.has_value());
    if (exchanged.reply && GetParam().kept) {
        EXPECT_EQ(exchanged.reply->content, *GetParam().kept);
    }
    home->stopRequest();  // nothing is out any more: nothing happens
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    ::testing::Values(
        StopCase{"StreamedMidReply", true, ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"so far"_s)}, ScriptedReply::StreamEnd::Hold), u"so far"_s},
        StopCase{"StreamedBeforeTheFirstByte", true, ScriptedReply::silent(std::chrono::seconds(60)), std::nullopt},
        StopCase{"Unstreamed", false, ScriptedReply::silent(std::chrono::seconds(60)), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reasoning and token usage ------------------------------------------------------------

QByteArray json(const QJsonObject& object)
{
    // Compact, so each event's JSON stays on its one data: line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QJsonObject kUsage{{u"prompt_tokens"_s, 9}, {u"completion_tokens"_s, 21}, {u"total_tokens"_s, 30}};

struct ReasoningCase {
    const char* name;
    QString content;  // as the service sends it
    std::optional<QString> reasoningContent;  // sent beside it
    QString answer;  // what the reply says
    QString reasoning;  // and what it thought, if anything
};

void PrintTo(const ReasoningCase& c, std::ostream* os)
{
    *os << c.name;
}

// The whole answer: one choice whose message has the content and the reasoning beside it.
QByteArray wholeAnswer(const ReasoningCase& c)
{
    QJsonObject sent{{u"role"_s, u"assistant"_s}, {u"content"_s, c.content}};
    if (c.reasoningContent)
        sent.insert(u"reasoning_content"_s, *c.reasoningContent);
    return json({{u"id"_s, u"c1"_s},
                 {u"object"_s, u"chat.completion"_s},
                 {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0}, {u"message"_s, sent}, {u"finish_reason"_s, u"stop"_s}}}},
                 {u"usage"_s, kUsage}});
}

// The same streamed a character a chunk, so the tags are cut at every place, then the counts in a
// chunk without choices, as the service sends them when asked.
QList<QByteArray> streamedAnswer(const ReasoningCase& c)
{
    const auto chunk = [](const QString& member, const QString& piece) {
        const QJsonObject choice{{u"index"_s, 0}, {u"delta"_s, QJsonObject{{member, piece}}}};
        return "data: " + json({{u"object"_s, u"chat.completion.chunk"_s}, {u"choices"_s, QJsonArray{choice}}}) + "\n\n";
    };
    QList<QByteArray> pieces;
    // Every reasoning chunk comes before the content chunks, one character each.
    for (const QChar piece : c.reasoningContent.value_or(QString()))
        pieces.append(chunk(u"reasoning_content"_s, piece));
    for (const QChar piece : c.content)
        pieces.append(chunk(u"content"_s, piece));
    // Usage arrives in a last chunk with empty choices, the one asked for through stream_options.
    pieces.append("data: " + json({{u"choices"_s, QJsonArray()}, {u"usage"_s, kUsage}}) + "\n\n");
    pieces.append("data: [DONE]\n\n");
    return pieces;
}

class ReasoningTest : public StreamingTest, public ::testing::WithParamInterface<ReasoningCase> {
protected:
    void SetUp() override
    {
        StreamingTest::SetUp();
        // Usage is only asked for and kept while this switch is on; the last test covers it off.
        setSwitch(preferences::showTokenUsageKey, u"true"_s);
    }
    void TearDown() override
    {
        setSwitch(preferences::showTokenUsageKey, std::nullopt);
        StreamingTest::TearDown();
    }

    void expectReply(const std::optional<Message>& reply)
    {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->content, GetParam().answer);
        EXPECT_EQ(reply->reasoning(), GetParam().reasoning);
        // The counts from kUsage: 9 prompt and 21 completion tokens.
        EXPECT_EQ(reply->usage(), (TokenUsage{9, 21}));
        EXPECT_EQ(reply->status, MessageStatus::success);
    }

    // The reply goes back with the next message: its content only.
    void expectNextRequestWithoutReasoning(const Message& reply)
    {
        server->clearRequests();
        send({message("user", u"hi"_s), reply, message("user", u"and then?"_s)});
        ASSERT_EQ(server->requests().size(), 1);
        const QByteArray body = server->requests().first().body;
        EXPECT_FALSE(body.contains("Let me think")) << body.toStdString();
        EXPECT_FALSE(body.contains("reasoning")) << body.toStdString();
        EXPECT_FALSE(body.contains("\"usage\"")) << body.toStdString();
        // Message 1 is the earlier reply, sent as its answer alone.
        EXPECT_EQ(sentMessages().at(1).toObject(),
                  (QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, GetParam().answer}}));
    }
};

TEST_P(ReasoningTest, AWholeAnswerKeepsItsThinkingApartAndItsCounts)
{
    // Streaming goes off for this case, so the answer arrives in one body.
    setStreamSwitch(std::nullopt);
    server->setReply(ScriptedReply::answer(200, wholeAnswer(GetParam())));
    const ChatExchange exchanged = exchange();
    expectReply(exchanged.reply);
    EXPECT_FALSE(server->requests().first().body.contains("stream"));
    expectNextRequestWithoutReasoning(*exchanged.reply);
}

TEST_P(ReasoningTest, AStreamedAnswerShowsItsThinkingAsItComesAndNeverATagAsTheAnswer)
{
    server->setReply(ScriptedReply::stream(streamedAnswer(GetParam())));
    QStringList answers;
    QStringList thoughts;
    auto shownAnswer = home->replyText.listen([&](const QString& text) { answers.append(text); });
    auto shownThinking = home->replyReasoning.listen([&](const QString& text) { thoughts.append(text); });
    const ChatExchange exchanged = exchange();
    expectReply(exchanged.reply);
    EXPECT_TRUE(server->requests().first().body.contains(R"("stream_options": {)"));
    EXPECT_TRUE(server->requests().first().body.contains(R"("include_usage": true)"));
    for (const QString& answer : answers)
        EXPECT_TRUE(GetParam().answer.startsWith(answer)) << answer.toStdString();
    if (!GetParam().reasoning.isEmpty()) {
        // The full reasoning must be shown at some point while streaming and cleared once the
        // reply is in.
        EXPECT_TRUE(thoughts.contains(GetParam().reasoning));
    }
    EXPECT_TRUE(home->replyReasoning.value().isEmpty());
    expectNextRequestWithoutReasoning(*exchanged.reply);
}

// Reasoning from reasoning_content and from a leading think block are joined by a blank line, the
// field's text first; a block not at the start stays answer text, and an unclosed one makes all
// the rest reasoning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReasoningTest,
    ::testing::Values(
        ReasoningCase{"Apart", u"The answer"_s, u"Let me think"_s, u"The answer"_s, u"Let me think"_s},
        ReasoningCase{"InTags", u"<think>Let me think</think>\n\nThe answer"_s, std::nullopt, u"The answer"_s, u"Let me think"_s},
        ReasoningCase{"ApartAndInTags", u"<think>more</think>The answer"_s, u"Let me think"_s, u"The answer"_s,
                      u"Let me think\n\nmore"_s},
        ReasoningCase{"EmptyTags", u"<think></think>The answer"_s, std::nullopt, u"The answer"_s, QString()},
        ReasoningCase{"UnclosedTag", u"<think>Let me think"_s, std::nullopt, QString(), u"Let me think"_s},
        ReasoningCase{"TagsNotAtTheStart", u"The <think>answer</think>"_s, std::nullopt, u"The <think>answer</think>"_s,
                      QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, WithoutShowTokenUsageNothingAsksForCountsAndNoneAreKept)
{
    // A plain answer with no reasoning, run once streamed and once whole.
    const ReasoningCase plain{"", u"Hello"_s, std::nullopt, u"Hello"_s, QString()};
    for (const bool stream : {true, false}) {
        setStreamSwitch(stream ? u"true"_s : u"false"_s);
        server->clearRequests();
        server->setReply(stream ? ScriptedReply::stream(streamedAnswer(plain)) : ScriptedReply::answer(200, wholeAnswer(plain)));
        const ChatExchange exchanged = exchange();
        ASSERT_TRUE(exchanged.reply);
        EXPECT_EQ(exchanged.reply->content, u"Hello"_s);
        EXPECT_FALSE(exchanged.reply->usage());
        EXPECT_TRUE(exchanged.reply->reasoning().isEmpty());
        EXPECT_FALSE(server->requests().first().body.contains("stream_options"));
    }
}

}  // namespace
}  // namespace velmora::app
