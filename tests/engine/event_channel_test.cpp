/*
 * Tests EventChannel, which carries streams of values from a stream handler to a listener over a
 * BinaryMessenger. listen() sends its arguments to the handler. The handler gets an EventSink
 * through which it pushes values, an error or the end, and returns a function to call on cancel.
 * The listener's callback receives these as StreamEvents. The fixture installs a handler that
 * keeps each sink and each argument and counts stops, and roundTrip opens and closes a second
 * stream on the same channel so that earlier traffic has been delivered before the checks run. The
 * tests cover order, errors, cancelling, separate streams, encoding limits, handlers that throw
 * and calls that cannot be decoded.
 */
#include "event_channel.h"
#include "standard_codec.h"
#include "value_nesting.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace velmora;
using namespace velmora::engine;

namespace {

// What one listener saw, in order; "end" and "error:<code>" close it.
struct Seen {
    // Each entry is a value's debug text, "error:" followed by its code, or "end".
    std::vector<QString> events;
    // An empty record has not ended; otherwise only the last entry decides.
    bool ended() const { return !events.empty() && (events.back() == u"end" || events.back().startsWith(u"error:")); }
};

// The callback captures seen by reference, so seen must outlive the subscription that uses it.
std::function<void(StreamEvent)> recordInto(Seen& seen)
{
    return [&seen](StreamEvent event) {
        switch (event.kind) {
        case StreamEvent::Kind::Value:
            // Numbers show bare and strings quoted: 1 gives 1, "a1" gives "a1" with its quotes,
            // and a map gives {"k":["a",1.5]}.
            seen.events.push_back(event.value.toDebugString());
            break;
        case StreamEvent::Kind::Error:
            seen.events.push_back(QStringLiteral("error:") + event.errorCode);
            break;
        case StreamEvent::Kind::End:
            seen.events.push_back(QStringLiteral("end"));
            break;
        }
    };
}

// Wraps 1 in depth one-element lists, so depth 2 gives [[1]] and maxValueNesting + 1 is one level
// past the limit.
Value nestedLists(int depth)
{
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = ValueList{v};
    return v;
}

class EventChannelTest : public ::testing::Test {
protected:
    // Declared before the channel, which is constructed with its address.
    BinaryMessenger messenger;
    EventChannel channel{QStringLiteral("test/events"), &messenger};
    // The sinks the handler was given, for the test to emit through.
    std::vector<std::shared_ptr<EventSink>> sinks;
    std::vector<Value> arguments;
    int stops = 0;

    void SetUp() override
    {
        // Keeps every stream's arguments and sink in listen order; the returned function counts
        // stops, that is, cancels coming from the listener.
        channel.setStreamHandler([this](const Value& args, std::shared_ptr<EventSink> sink) {
            arguments.push_back(args);
            sinks.push_back(std::move(sink));
            return [this] { ++stops; };
        });
    }

    // Runs the event loop until the handler has been given count sinks, or until qWaitFor's
    // default timeout passes.
    bool waitForSinks(size_t count)
    {
        return QTest::qWaitFor([&] { return sinks.size() >= count; });
    }

    // A stream of its own, opened and ended by itself through the same channel: whatever the
    // channel carried before, either way, has arrived once its end has.
    bool roundTrip()
    {
        Seen probe;
        // The sink count before listening; a larger count means the fixture handler has taken the
        // probe's stream.
        const size_t before = sinks.size();
        EventSubscription subscription = channel.listen({}, recordInto(probe));
        // The probe may also end on its own, when a test has replaced the handler with one that
        // ends at once or throws.
        if (!QTest::qWaitFor([&] { return probe.ended() || sinks.size() > before; }))
            return false;
        // The fixture handler does not end streams itself, so the probe's stream is closed from
        // its sink.
        if (!probe.ended())
            sinks.back()->endOfStream();
        return QTest::qWaitFor([&] { return probe.ended(); });
    }
};

TEST_F(EventChannelTest, valuesArriveInOrderAndTheEndClosesTheStream)
{
    Seen seen;
    EventSubscription subscription = channel.listen(ValueMap{{QStringLiteral("q"), "x"}}, recordInto(seen));
    ASSERT_TRUE(waitForSinks(1));
    EXPECT_EQ(arguments.front(), Value(ValueMap{{QStringLiteral("q"), "x"}}));
    // Fifty integers, then a map holding a list, to check order and nested encoding.
    for (int i = 0; i < 50; ++i)
        sinks.front()->success(i);
    sinks.front()->success(ValueMap{{QStringLiteral("k"), ValueList{"a", 1.5}}});
    sinks.front()->endOfStream();
    sinks.front()->success(99);  // after the end: dropped
    // The sink reports closed right after endOfStream, before anything is delivered.
    EXPECT_FALSE(sinks.front()->isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); }));
    // Gives the dropped 99 time to arrive, so its absence below means something.
    ASSERT_TRUE(roundTrip());

    // 50 numbers, one map and the end make 52 entries.
    ASSERT_EQ(seen.events.size(), 52u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen.events[size_t(i)], QString::number(i));
    EXPECT_EQ(seen.events[50], QStringLiteral(R"({"k":["a",1.5]})"));
    EXPECT_EQ(seen.events[51], QStringLiteral("end"));
    EXPECT_FALSE(subscription.isActive());
    EXPECT_EQ(stops, 0) << "a stream that ended by itself is not stopped";
}

TEST_F(EventChannelTest, anErrorEndsTheStreamWithItsCodeMessageAndDetails)
{
    std::optional<StreamEvent> last;
    // Only the last event is kept, so anything delivered after the error would overwrite it.
    EventSubscription subscription = channel.listen({}, [&](StreamEvent event) { last = std::move(event); });
    ASSERT_TRUE(waitForSinks(1));
    sinks.front()->error(QStringLiteral("cut"), QStringLiteral("the peer went"), ValueMap{{QStringLiteral("after"), 3}});
    // An end after an error must be ignored; the check after roundTrip shows the error is still
    // the last event.
    sinks.front()->endOfStream();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.has_value(); }));
    EXPECT_EQ(last->kind, StreamEvent::Kind::Error);
    EXPECT_EQ(last->errorCode, QStringLiteral("cut"));
    EXPECT_EQ(last->errorMessage, QStringLiteral("the peer went"));
    EXPECT_EQ(last->errorDetails, Value(ValueMap{{QStringLiteral("after"), 3}}));
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(last->kind, StreamEvent::Kind::Error) << "nothing may follow an error";
}

TEST_F(EventChannelTest, cancellingStopsThePluginAndNothingOfThatStreamArrivesAfterwards)
{
    Seen seen;
    EventSubscription subscription = channel.listen({}, recordInto(seen));
    ASSERT_TRUE(waitForSinks(1));
    sinks.front()->success(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.events.empty(); }));
    // Queued before cancel() but must not be delivered, as the final check shows.
    sinks.front()->success(2);  // already queued when the listener cancels
    subscription.cancel();
    // The stop function runs asynchronously, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops == 1; }));
    EXPECT_FALSE(sinks.front()->isOpen());
    // Sent on the closed sink after the stop, so it must be dropped.
    sinks.front()->success(3);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("1")});
}

TEST_F(EventChannelTest, droppingTheHandleCancelsToo)
{
    {
        Seen seen;
        EventSubscription subscription = channel.listen({}, recordInto(seen));
        ASSERT_TRUE(waitForSinks(1));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 1; }));
}

TEST_F(EventChannelTest, streamsOnOneChannelStayApart)
{
    Seen first;
    Seen second;
    // Different arguments for the two streams; the test relies on sinks arriving in listen order,
    // so sinks[0] belongs to a.
    EventSubscription a = channel.listen(1, recordInto(first));
    EventSubscription b = channel.listen(2, recordInto(second));
    ASSERT_TRUE(waitForSinks(2));
    sinks[1]->success("b1");
    sinks[0]->success("a1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.events.empty(); }));
    // Only a is cancelled: "a2" must not reach first, while b's stream keeps going until its own
    // end.
    a.cancel();
    sinks[0]->success("a2");
    sinks[1]->endOfStream();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.ended(); }));
    EXPECT_EQ(first.events, std::vector<QString>{QStringLiteral(R"("a1")")});
    EXPECT_EQ(second.events, (std::vector<QString>{QStringLiteral(R"("b1")"), QStringLiteral("end")}));
    // Only the cancelled stream was stopped; b ended by itself.
    EXPECT_EQ(stops, 1);
}

TEST_F(EventChannelTest, aValueTheCodecCannotCarryEndsTheStreamWithAnError)
{
    Seen seen;
    EventSubscription subscription = channel.listen({}, recordInto(seen));
    ASSERT_TRUE(waitForSinks(1));
    // One level too deep to encode: the sink closes at once and the listener gets a single
    // encode-error.
    sinks.front()->success(nestedLists(maxValueNesting + 1));
    EXPECT_FALSE(sinks.front()->isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); }));
    EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("error:encode-error")});
}

TEST_F(EventChannelTest, aHandlerThatEndsAtOnceIsHeardAndNeverStopped)
{
    // Replaces the fixture handler with one that ends the stream with an error before it returns.
    channel.setStreamHandler([this](const Value&, std::shared_ptr<EventSink> sink) {
        sink->error(QStringLiteral("bad-arguments"));
        return [this] { ++stops; };
    });
    Seen seen;
    EventSubscription subscription = channel.listen({}, recordInto(seen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); }));
    EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("error:bad-arguments")});
    // Cancelling a subscription that has already ended must not reach the stop function.
    subscription.cancel();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(stops, 0);
}

// Whatever a handler throws ends that stream with an error, not the program.
TEST_F(EventChannelTest, aHandlerThatThrowsEndsTheStreamWithAnError)
{
    // Runs once throwing a std::exception and once throwing an int, to cover non-standard throws.
    for (const bool standard : {true, false}) {
        // The explicit return type is needed because the lambda's body has only throw statements.
        channel.setStreamHandler([standard](const Value&, std::shared_ptr<EventSink>) -> std::function<void()> {
            if (standard)
                throw std::runtime_error("no stream today");
            throw 42;
        });
        Seen seen;
        EventSubscription subscription = channel.listen({}, recordInto(seen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); })) << standard;
        EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("error:handler-failed")}) << standard;
    }
}

TEST(EventChannelWithoutHandler, endsWithNoHandlerAndNeverInsideListen)
{
    BinaryMessenger messenger;
    // listen() is called on a const channel.
    const EventChannel channel(QStringLiteral("test/nobody"), &messenger);
    Seen seen;
    EventSubscription subscription = channel.listen({}, recordInto(seen));
    EXPECT_TRUE(seen.events.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); }));
    EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("error:no-handler")});
}

TEST(EventChannelArguments, argumentsTooDeepToEncodeEndTheStreamLater)
{
    BinaryMessenger messenger;
    const EventChannel channel(QStringLiteral("test/deep"), &messenger);
    Seen seen;
    // Arguments too deep to encode neither throw nor report inside listen(); the encode-error
    // arrives later.
    EventSubscription subscription = channel.listen(nestedLists(maxValueNesting + 5), recordInto(seen));
    EXPECT_TRUE(seen.events.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.ended(); }));
    EXPECT_EQ(seen.events, std::vector<QString>{QStringLiteral("error:encode-error")});
}

TEST(EventChannelProtocol, undecodableStreamCallsGetAnErrorAnswer)
{
    BinaryMessenger messenger;
    const EventChannel channel(QStringLiteral("test/raw"), &messenger);
    // Never reached; the call below is rejected before any handler could run.
    channel.setStreamHandler([](const Value&, std::shared_ptr<EventSink>) { return std::function<void()>(); });
    std::optional<QByteArray> reply;
    // A well-formed call that names no stream.
    messenger.send(channel.name(), StandardMethodCodec::encodeMethodCall({QStringLiteral("listen"), Value(1)}),
                   [&](const QByteArray& bytes) { reply = bytes; });
    // The channel answers with an error envelope instead of calling the handler.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(*reply).errorCode, QStringLiteral("decode-error"));
}

}  // namespace
