/*
 * Tests the corvane method channel from both ends: the App-side Corvane::getChatApi call goes over
 * a MethodChannel to CorvanePlugin, which sends requests to the scripted server from
 * ChatServerTest and answers with the service's JSON as a Value. ChannelTest builds an Engine with
 * no window and registers the plug-in on it, and invoke runs one call to completion through
 * runTask. Malformed arguments must be answered with null at once, with no request and no output.
 * A plug-in destroyed with a call still out must answer that call once and never again.
 * AppSideTest swaps the native side for its own handler, or none, to check what the App sends and
 * how error answers reach the caller.
 */
#include "corvane_test_support.h"

#include "corvane.h"
#include "corvane_plugin.h"
#include "engine.h"
#include "method_channel.h"
#include "standard_codec.h"

#include <QThread>

#include <ostream>

using namespace corvane_test;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::engine::Engine;
using velmora::engine::MethodCall;
using velmora::engine::MethodCallError;
using velmora::engine::MethodChannel;
using velmora::engine::MethodResponse;
using velmora::engine::MethodResult;
using velmora::testing::ScriptedReply;

namespace {

const QString kApiKey = QStringLiteral("sk-channel-8c1e0b");

// An engine without a window, with the plug-in registered as the host program does it.
class ChannelTest : public ChatServerTest {
protected:
    void SetUp() override
    {
        ChatServerTest::SetUp();
        // nullptr gives an engine with no window; it still provides the messenger the channels
        // use.
        engine_ = std::make_unique<Engine>(nullptr);
        CorvanePlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("CorvanePlugin")));
    }

    MethodResponse invoke(const QString& method, const Value& arguments)
    {
        const MethodChannel channel(QStringLiteral("corvane"), engine_->messenger());
        Outcome<MethodResponse> outcome = runTask(channel.invokeMethod(method, arguments));
        // A task that ended without a value, for example by throwing, is turned into an error
        // response, so callers always get a MethodResponse.
        return outcome.value.value_or(MethodResponse::error(QStringLiteral("no answer")));
    }

    std::unique_ptr<Engine> engine_;
};

// Insertion order matters, since the App side is checked to send the keys in exactly this order.
ValueMap chatArguments(Value messages, Value apiKey, Value model)
{
    ValueMap arguments;
    arguments.insert(QStringLiteral("messages"), std::move(messages));
    arguments.insert(QStringLiteral("apiKey"), std::move(apiKey));
    arguments.insert(QStringLiteral("model"), std::move(model));
    return arguments;
}

TEST_F(ChannelTest, GetChatApiAnswersTheServiceObjectOnTheMainThread)
{
    server().setReply(ScriptedReply::chatCompletion(QStringLiteral("Hi")));
    Outcome<Value> outcome = runTask(Corvane::getChatApi(oneUserMessage(QStringLiteral("Hello")), kApiKey, QStringLiteral("gpt-4o")));
    ASSERT_TRUE(outcome.value.has_value());
    ASSERT_TRUE(outcome.value->isMap());
    // The plug-in hands back the service's JSON body parsed as a Value, unchanged.
    EXPECT_EQ(*outcome.value, *Value::fromJson(ScriptedReply::chatCompletion(QStringLiteral("Hi")).body));
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    ASSERT_EQ(server().requests().size(), 1);
}

TEST_F(ChannelTest, GetChatApiAnswersNullForAnAnswerThatIsNotAnObject)
{
    // A JSON array with status 200 is a valid answer but not an object, and it is answered as null
    // rather than as an error.
    server().setReply(ScriptedReply::answer(200, "[1, 2]"));
    Outcome<Value> outcome = runTask(Corvane::getChatApi(oneUserMessage(QStringLiteral("Hello")), kApiKey, QStringLiteral("gpt-4o")));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_TRUE(outcome.value->isNull());
}

TEST_F(ChannelTest, GetChatApiIsAnsweredOnlyOnceTheServiceHasAnswered)
{
    // The 300 ms delay separates the moment the request reaches the server from the moment the
    // answer comes back.
    server().setReply(ScriptedReply::delayed(300ms, ScriptedReply::invalidApiKey()));
    const MethodChannel channel(QStringLiteral("corvane"), engine_->messenger());
    std::optional<MethodResponse> response;
    channel.invokeMethod(QStringLiteral("getChatApi"), chatArguments(oneUserMessage(QStringLiteral("Hi")), kApiKey, "gpt-4o"),
                         [&response](MethodResponse answer) { response = std::move(answer); });
    // The call goes out through the event loop; its answer only after the service's delay.
    ASSERT_TRUE(spinUntil([&] { return server().waitForRequests(1, 0ms); }));
    // The server already has the request, but no answer may have arrived yet.
    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(spinUntil([&] { return response.has_value(); }));
    ASSERT_TRUE(response.has_value());
    ASSERT_TRUE(response->isSuccess());
    // An invalid-key reply from the service is still a channel success, with its JSON body as the
    // result.
    EXPECT_EQ(response->result, *Value::fromJson(ScriptedReply::invalidApiKey().body));
}

TEST_F(ChannelTest, SeveralCallsOutAtOnceAreEachAnswered)
{
    const MethodChannel channel(QStringLiteral("corvane"), engine_->messenger());
    // The channel is taken by value, and all three calls are started before any is awaited, so
    // they are out at the same time.
    auto all = [](MethodChannel channel, ValueMap arguments) -> QCoro::Task<int> {
        auto first = channel.invokeMethod(QStringLiteral("getChatApi"), arguments);
        auto second = channel.invokeMethod(QStringLiteral("getChatApi"), arguments);
        auto third = channel.invokeMethod(QStringLiteral("getChatApi"), arguments);
        int objects = 0;
        for (auto* task : {&first, &second, &third})
            objects += (co_await std::move(*task)).result.isMap() ? 1 : 0;
        co_return objects;
    };
    Outcome<int> outcome = runTask(all(channel, chatArguments(oneUserMessage(QStringLiteral("Hi")), kApiKey, "gpt-4o")));
    EXPECT_EQ(outcome.value, 3);
    EXPECT_EQ(server().requests().size(), 3);
}

TEST_F(ChannelTest, AnAnswerStillOutWhenThePluginGoesIsDropped)
{
    server().setReply(ScriptedReply::silent(500ms));
    // The 200 ms request timeout falls inside the server's 500 ms of silence.
    CorvanePlugin::setRequestTimeoutForTesting(200ms);
    auto plugin = std::make_unique<CorvanePlugin>();
    bool answered = false;
    {
        // The result is moved into handle inside this block, so after the block only the plug-in
        // holds it.
        MethodResult result([&answered](const QByteArray&) { answered = true; });
        plugin->handle(MethodCall{QStringLiteral("getChatApi"),
                                  chatArguments(oneUserMessage(QStringLiteral("Hi")), kApiKey, "gpt-4o")},
                       std::move(result));
    }
    EXPECT_FALSE(answered);
    plugin.reset();  // the pending call is answered (with an error) as the plug-in goes
    EXPECT_TRUE(answered);
    answered = false;
    // Sleeping past both the 200 ms timeout and the 500 ms silence, then draining events, shows
    // that no late second answer arrives.
    QThread::msleep(400);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

struct BadArgumentsCase {
    std::string name;
    Value arguments;
};

// gtest prints only the case name in its messages, not the contents of the Value.
void PrintTo(const BadArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadArgumentsTest : public ChannelTest, public ::testing::WithParamInterface<BadArgumentsCase> {};

TEST_P(BadArgumentsTest, AnswersNullAtOnceSendingAndPrintingNothing)
{
    StdoutCapture capture;
    const MethodChannel channel(QStringLiteral("corvane"), engine_->messenger());
    bool answered = false;
    MethodResponse response;
    CorvanePlugin plugin;
    // When called directly, the plug-in must answer synchronously, before handle returns.
    plugin.handle(MethodCall{QStringLiteral("getChatApi"), GetParam().arguments},
                  MethodResult([&](const QByteArray& reply) {
                      answered = true;
                      response = velmora::engine::StandardMethodCodec::decodeEnvelope(reply);
                  }));
    EXPECT_TRUE(answered) << "answered at once";
    EXPECT_TRUE(response.isSuccess());
    EXPECT_TRUE(response.result.isNull());

    // The same through the channel.
    const MethodResponse viaChannel = invoke(QStringLiteral("getChatApi"), GetParam().arguments);
    EXPECT_TRUE(viaChannel.isSuccess());
    EXPECT_TRUE(viaChannel.result.isNull());

    EXPECT_TRUE(server().requests().isEmpty());
    // Captured stdout must stay empty, so a bad call prints nothing.
    EXPECT_TRUE(capture.text().isEmpty());
}

std::vector<BadArgumentsCase> badArgumentsCases()
{
    const ValueList messages = oneUserMessage(QStringLiteral("Hi"));
    ValueMap nonTextKey = chatArguments(messages, kApiKey, "gpt-4o");
    // An integer key beside the three text keys makes the whole map invalid, even though every
    // needed entry is present.
    nonTextKey.insert(Value(qint64(1)), Value(true));
    ValueMap messageWithNonTextKey;
    messageWithNonTextKey.insert(Value(qint64(0)), Value(QStringLiteral("user")));
    ValueMap noModel;
    noModel.insert(QStringLiteral("messages"), messages);
    noModel.insert(QStringLiteral("apiKey"), kApiKey);
    ValueMap noMessages;
    noMessages.insert(QStringLiteral("apiKey"), kApiKey);
    noMessages.insert(QStringLiteral("model"), QStringLiteral("gpt-4o"));
    // Each case breaks one rule of the expected shape: a map with text keys, holding a list of
    // messages that are maps with text keys, a text apiKey and a model that is present and not
    // null.
    return {
        {"NoArguments", Value()},
        {"ArgumentsAreAList", Value(ValueList{kApiKey})},
        {"ArgumentsHaveANonTextKey", nonTextKey},
        {"ApiKeyIsNotAText", chatArguments(messages, qint64(42), "gpt-4o")},
        {"ModelMissing", noModel},
        {"ModelIsNull", chatArguments(messages, kApiKey, Value())},
        {"MessagesMissing", noMessages},
        {"MessagesAreTexts", chatArguments(ValueList{QStringLiteral("Hi"), QStringLiteral("there")}, kApiKey, "gpt-4o")},
        {"MessagesAreATextList", chatArguments(QStringList{QStringLiteral("Hi")}, kApiKey, "gpt-4o")},
        {"MessagesIsAMap", chatArguments(messages.front(), kApiKey, "gpt-4o")},
        {"MessageWithANonTextKey", chatArguments(ValueList{messages.front(), messageWithNonTextKey}, kApiKey, "gpt-4o")},
    };
}

// The third argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, BadArgumentsTest, ::testing::ValuesIn(badArgumentsCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ChannelTest, GetPlatformVersionNamesLinuxAndTheKernelRelease)
{
    const MethodResponse response = invoke(QStringLiteral("getPlatformVersion"), Value());
    ASSERT_TRUE(response.isSuccess());
    const QString version = response.result.toText();
    // Only the "Linux " prefix and something after it are checked, since the kernel release
    // differs from machine to machine.
    EXPECT_TRUE(version.startsWith(QStringLiteral("Linux "))) << version.toStdString();
    EXPECT_GT(version.size(), 6);
}

TEST_F(ChannelTest, AnUnknownMethodIsNotImplemented)
{
    // The name differs from getChatApi only in letter case, so method names are matched
    // case-sensitively.
    EXPECT_EQ(invoke(QStringLiteral("getChatAPI"), Value()).kind, MethodResponse::Kind::NotImplemented);
}

// ---- The App side --------------------------------------------------------------------------

class AppSideTest : public ::testing::Test {
protected:
    // Declared before channel_, so the engine exists when the channel takes its messenger; members
    // are initialised in declaration order.
    Engine engine_{nullptr};
    MethodChannel channel_{QStringLiteral("corvane"), engine_.messenger()};
};

TEST_F(AppSideTest, SendsOneMapWithMessagesApiKeyAndModelInThatOrder)
{
    MethodCall received;
    channel_.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        received = call;
        result.success(Value());
    });
    const ValueList messages = oneUserMessage(QStringLiteral("Hi"));
    Outcome<Value> outcome = runTask(Corvane::getChatApi(messages, kApiKey, QStringLiteral("gpt-4o")));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_TRUE(outcome.value->isNull());
    EXPECT_EQ(received.method, QStringLiteral("getChatApi"));
    EXPECT_EQ(received.arguments, Value(chatArguments(messages, kApiKey, "gpt-4o")));
    QStringList keys;
    // Iterating the received map yields its keys in order, which lets the test check the order the
    // App sent them in.
    for (const auto& entry : *received.arguments.map())
        keys.append(entry.first.toText());
    EXPECT_EQ(keys, (QStringList{QStringLiteral("messages"), QStringLiteral("apiKey"), QStringLiteral("model")}));
}

TEST_F(AppSideTest, AnErrorAnswerIsThrown)
{
    channel_.setMethodCallHandler(
        [](const MethodCall&, MethodResult result) { result.error(QStringLiteral("boom"), QStringLiteral("it broke")); });
    // An error answer reaches the caller as a thrown MethodCallError that carries the response.
    Outcome<Value> outcome = runTask(Corvane::getChatApi({}, kApiKey, QStringLiteral("gpt-4o")));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const MethodCallError& error) {
        EXPECT_EQ(error.response().kind, MethodResponse::Kind::Error);
        EXPECT_EQ(error.response().errorCode, QStringLiteral("boom"));
    }
}

TEST_F(AppSideTest, NoNativeSideIsThrownAsNotImplemented)
{
    // No handler is set on this engine's channel, so the call is answered as not implemented.
    Outcome<Value> outcome = runTask(Corvane::getChatApi({}, kApiKey, QStringLiteral("gpt-4o")));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const MethodCallError& error) {
        EXPECT_EQ(error.response().kind, MethodResponse::Kind::NotImplemented);
    }
}

}  // namespace
