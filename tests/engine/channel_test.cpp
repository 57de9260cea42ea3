/*
 * Checks MethodChannel over a BinaryMessenger from the caller's side: each test installs a
 * handler, sends a call, and checks the MethodResponse that comes back, including calls the
 * handler never answers, answers twice, throws in, or that the codec cannot carry. The fixture
 * owns one messenger and one channel named "test/channel"; a test that needs raw bytes sends
 * through the messenger directly and decodes the reply with StandardMethodCodec. Answers only
 * arrive through the event loop, so every check waits with QCoro::waitFor or QTest::qWaitFor
 * instead of reading a result right after the call.
 */
#include "method_channel.h"
#include "standard_codec.h"

#include <stdout_capture.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace velmora;
using namespace velmora::engine;

namespace {

class ChannelTest : public ::testing::Test {
protected:
    BinaryMessenger messenger;
    // The channel gets a pointer to messenger; declaring messenger first makes it exist before the
    // channel and be destroyed after it.
    MethodChannel channel{QStringLiteral("test/channel"), &messenger};

    // Calls through the coroutine API and waits for the answer in the event loop.
    MethodResponse call(const QString& method, const Value& arguments = {})
    {
        // waitFor spins an event loop until the task completes, which is what lets the queued call
        // and its answer be delivered at all.
        return QCoro::waitFor(channel.invokeMethod(method, arguments));
    }
};

TEST_F(ChannelTest, aChannelWithoutHandlerAnswersNotImplemented)
{
    EXPECT_EQ(call(QStringLiteral("anything")).kind, MethodResponse::Kind::NotImplemented);

    // A handler installed and then cleared with nullptr must leave the channel answering
    // NotImplemented again, never with this handler's 1.
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(1); });
    channel.setMethodCallHandler(nullptr);
    EXPECT_EQ(call(QStringLiteral("anything")).kind, MethodResponse::Kind::NotImplemented);
}

TEST_F(ChannelTest, theHandlerSeesTheCallAndItsAnswerComesBack)
{
    const ValueMap arguments{{QStringLiteral("b"), 2}, {QStringLiteral("a"), ValueList{1.5, "x"}}};
    std::optional<MethodCall> seen;
    // Records the call it saw, then picks the answer by method name: echo returns the arguments,
    // fail returns an error with details, anything else NotImplemented.
    channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        seen = call;
        if (call.method == QLatin1String("echo"))
            result.success(call.arguments);
        else if (call.method == QLatin1String("fail"))
            result.error(QStringLiteral("E42"), QStringLiteral("it broke"), ValueMap{{QStringLiteral("why"), "test"}});
        else
            result.notImplemented();
    });

    const MethodResponse echoed = call(QStringLiteral("echo"), arguments);
    ASSERT_TRUE(seen);
    // The map is built with "b" before "a", and the arguments must reach the handler equal to what
    // was sent.
    EXPECT_EQ(seen->arguments, Value(arguments));
    EXPECT_TRUE(echoed.isSuccess());
    EXPECT_EQ(echoed.result, Value(arguments));

    const MethodResponse failed = call(QStringLiteral("fail"));
    EXPECT_EQ(failed.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(failed.errorCode, QStringLiteral("E42"));
    EXPECT_EQ(failed.errorMessage, QStringLiteral("it broke"));
    EXPECT_EQ(failed.errorDetails, Value(ValueMap{{QStringLiteral("why"), "test"}}));

    EXPECT_EQ(call(QStringLiteral("other")).kind, MethodResponse::Kind::NotImplemented);
}

TEST_F(ChannelTest, callsAndAnswersAreDeliveredLaterNeverInsideTheCall)
{
    bool handled = false;
    bool answered = false;
    // The check inside the handler shows that success() queues the answer rather than running the
    // caller's callback on the spot.
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success(true);
        EXPECT_FALSE(answered) << "the answer was delivered inside the handler";
    });
    channel.invokeMethod(QStringLiteral("m"), {}, [&](MethodResponse) { answered = true; });
    // handled still false here shows that invokeMethod only queues the call.
    EXPECT_FALSE(handled) << "the handler ran inside invokeMethod";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(answered);
}

TEST_F(ChannelTest, anAnswerFromAWorkerThreadArrivesOnTheMainThread)
{
    std::thread worker;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        // The result is moved into the worker, so success() runs off the main thread; the callback
        // must still run on the application's thread.
        worker = std::thread([result = std::move(result)]() mutable { result.success(QStringLiteral("from worker")); });
    });
    QThread* answeredOn = nullptr;
    std::optional<MethodResponse> response;
    channel.invokeMethod(QStringLiteral("m"), {}, [&](MethodResponse r) {
        answeredOn = QThread::currentThread();
        response = std::move(r);
    });
    const bool arrived = QTest::qWaitFor([&] { return response.has_value(); });
    // Joined before the ASSERT, because returning early with a joinable std::thread would destroy
    // it and call std::terminate.
    if (worker.joinable())
        worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(response->result, Value(QStringLiteral("from worker")));
}

TEST_F(ChannelTest, aDroppedOrRepeatedAnswerNeverLeavesTheCallerWaiting)
{
    // "twice" answers two times and must give the caller only the first, 1; any other method
    // leaves its result unanswered, which must turn into a no-answer error rather than a caller
    // waiting forever.
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("twice")) {
            result.success(1);
            result.success(2);
        }
        // otherwise the result is dropped unanswered
    });
    const MethodResponse dropped = call(QStringLiteral("drop"));
    EXPECT_EQ(dropped.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(dropped.errorCode, QStringLiteral("no-answer"));

    const MethodResponse twice = call(QStringLiteral("twice"));
    EXPECT_EQ(twice.result, Value(1));
}

TEST_F(ChannelTest, undecodableCallBytesGetAnErrorAnswer)
{
    bool handlerRan = false;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handlerRan = true;
        result.success();
    });
    std::optional<QByteArray> reply;
    // Sends bytes that do not decode as a call straight through the messenger, skipping the
    // channel's own encoding.
    messenger.send(channel.name(), QByteArray("\xff\xfe", 2), [&](const QByteArray& bytes) { reply = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
    EXPECT_FALSE(handlerRan);
    // The channel answers the bad bytes itself with a decode-error naming the channel, without
    // running the handler.
    const MethodResponse response = StandardMethodCodec::decodeEnvelope(*reply);
    EXPECT_EQ(response.errorCode, QStringLiteral("decode-error"));
    EXPECT_TRUE(response.errorMessage.contains(QLatin1String("test/channel")));
}

Value nestedLists(int depth)
{
    // Wraps 1 in depth lists: nestedLists(2) is [[1]]. The tests use 200, well past the 128 levels
    // the codec round-trip test accepts.
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = ValueList{v};
    return v;
}

// An answer the codec cannot carry, or a handler that throws, must not end the program: the
// caller gets an answer and the output one line.
TEST_F(ChannelTest, anAnswerTooDeepToCarryIsAnsweredNullWithOneLine)
{
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        // The map adds one more level above the 200 lists.
        const Value tooDeep = ValueMap{{QStringLiteral("x"), nestedLists(200)}};
        if (call.method == QLatin1String("success"))
            result.success(tooDeep);
        else
            result.error(QStringLiteral("E1"), QStringLiteral("failed"), tooDeep);
    });
    velmora::testing::StdoutCapture output;
    const MethodResponse success = call(QStringLiteral("success"));
    const MethodResponse error = call(QStringLiteral("error"));
    // StdoutCapture collects what is printed while it lives; the two failed answers must print
    // exactly two lines.
    const QList<QByteArray> lines = output.text().trimmed().split('\n');

    EXPECT_TRUE(success.isSuccess());
    // The success stays a success with a null result, and the error keeps its code but loses its
    // details.
    EXPECT_TRUE(success.result.isNull());
    EXPECT_EQ(error.errorCode, QStringLiteral("E1"));
    EXPECT_TRUE(error.errorDetails.isNull());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("An answer could not be sent")) << lines[0].constData();
}

TEST_F(ChannelTest, aHandlerThatThrowsLeavesTheCallerAnswered)
{
    channel.setMethodCallHandler([](const MethodCall&, MethodResult) { throw std::runtime_error("boom"); });
    velmora::testing::StdoutCapture output;
    // The throw escapes the handler with its result unanswered, so the caller still gets no-answer
    // and the exception's text is printed with the channel's name.
    const MethodResponse response = call(QStringLiteral("m"));
    const QByteArray printed = output.text();
    EXPECT_EQ(response.errorCode, QStringLiteral("no-answer"));
    EXPECT_TRUE(printed.contains("The handler of channel test/channel failed: boom")) << printed.constData();
}

TEST_F(ChannelTest, argumentsTooDeepToSendAreAnErrorForTheCaller)
{
    bool handlerRan = false;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handlerRan = true;
        result.success();
    });
    // Encoding fails on the calling side, so the call never reaches the handler and the error
    // comes back as encode-error.
    const MethodResponse response = call(QStringLiteral("m"), nestedLists(200));
    EXPECT_EQ(response.errorCode, QStringLiteral("encode-error"));
    EXPECT_FALSE(handlerRan);
}

TEST(MethodChannel, aChannelWhoseMessengerIsGoneAnswersWithAnError)
{
    // Allocated on the heap so it can be deleted while the channel still exists; the call must
    // then answer channel-closed instead of waiting.
    auto* messenger = new BinaryMessenger;
    const MethodChannel channel(QStringLiteral("gone"), messenger);
    delete messenger;
    const MethodResponse response = QCoro::waitFor(channel.invokeMethod(QStringLiteral("m")));
    EXPECT_EQ(response.errorCode, QStringLiteral("channel-closed"));
}

}  // namespace
