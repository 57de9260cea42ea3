/*
 * Runs Corvane::streamChatApi against the loopback HTTPS fixture server. Each test scripts a
 * reply, subscribes through listen, spins the event loop until the stream ends, then checks the
 * joined text, the objects passed through and the kind and code of the end event. StreamTest
 * builds a fresh Engine with the plug-in registered for every test. The parameterized suites cut
 * the event stream at many kinds of boundary and cancel at two moments. The other tests cover
 * early ends, the pacing of hand-overs, the size limit, the silence limit and the request bodies
 * sent.
 */
#include "corvane_test_support.h"

#include "corvane.h"
#include "corvane_plugin.h"
#include "engine.h"
#include "stream_hand_over.h"

#include <QElapsedTimer>
#include <QThread>

#include <cctype>
#include <ostream>

using namespace corvane_test;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::engine::Engine;
using velmora::engine::EventSubscription;
using velmora::engine::StreamEvent;
using velmora::testing::ScriptedReply;
using StreamEnd = velmora::testing::ScriptedReply::StreamEnd;

namespace {

// Sent with every request; the split tests check that it never shows up on standard output.
const QString kApiKey = QStringLiteral("sk-stream-5e21d9a0");

// The pieces include UTF-8 sequences of two, three and four bytes (ö, the CJK characters, the
// emoji), so the cuts inside sequences have each length to split.
const QStringList kPieces = {QStringLiteral("Hello"), QStringLiteral(" wörld "), QStringLiteral("你好"),
                             QStringLiteral("🙂"), QStringLiteral("!")};

// One chat-chunk event per piece, in order, plus the closing [DONE] event unless withDone is
// false.
QByteArray wholeStream(bool withDone = true)
{
    QByteArray body;
    for (const QString& piece : kPieces)
        body += ScriptedReply::chatChunkEvent(piece);
    if (withDone)
        body += "data: [DONE]\n\n";
    return body;
}

// Each byte becomes its own piece of the scripted reply, so the parser meets a boundary in every
// state.
QList<QByteArray> everyByte(const QByteArray& body)
{
    QList<QByteArray> pieces;
    for (char c : body)
        pieces.append(QByteArray(1, c));
    return pieces;
}

// Cut wherever `at` says: before each position it returns true for.
QList<QByteArray> cutWhere(const QByteArray& body, const std::function<bool(const QByteArray&, qsizetype)>& at)
{
    // Starts with one empty piece so the first byte has somewhere to go. The i > 0 check keeps a
    // match at position 0 from adding an empty leading piece. For example, "abcd" with a match at
    // 2 gives {"ab", "cd"}.
    QList<QByteArray> pieces{QByteArray()};
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (i > 0 && at(body, i))
            pieces.append(QByteArray());
        pieces.last().append(body[i]);
    }
    return pieces;
}

// "one byte per write" -> "OneBytePerWrite", for gtest's case names.
std::string caseName(const std::string& words)
{
    std::string name;
    bool upper = true;
    for (char c : words) {
        // The cast keeps std::isalnum away from negative char values. Every non-alphanumeric
        // character is dropped and capitalises the next one, so "CRLF line ends, cut between CR
        // and LF" becomes "CRLFLineEndsCutBetweenCRAndLF".
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

// What one listener of the stream saw.
struct Streamed {
    QString text;
    int texts = 0;  // the values that carried text
    QList<ValueMap> others;  // the service's objects
    // Set by the first ending event; the listener flags any event that comes after it.
    std::optional<StreamEvent> end;
};

class StreamTest : public ChatServerTest {
protected:
    void SetUp() override
    {
        ChatServerTest::SetUp();
        // A fresh Engine per test, after the base fixture has pointed the plug-in at the fixture
        // server.
        engine_ = std::make_unique<Engine>(nullptr);
        CorvanePlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("CorvanePlugin")));
    }
    void TearDown() override
    {
        // Sets back to 0 the value that the hand-over test lowers, so it does not carry into later
        // tests.
        CorvanePlugin::setStreamWaitingBytesForTesting(0);
        ChatServerTest::TearDown();
    }

    // Streams one user message "Hi". The callback sorts each event: an ending event goes to end, a
    // text value is appended and counted, and a map is kept in others. Anything else fails the
    // test.
    EventSubscription listen(std::shared_ptr<Streamed> seen)
    {
        return Corvane::streamChatApi(oneUserMessage(QStringLiteral("Hi")), kApiKey, QStringLiteral("gpt-4o"),
                                      [seen](StreamEvent event) {
                                          EXPECT_FALSE(seen->end) << "a value after the end";
                                          if (event.ends()) {
                                              seen->end = std::move(event);
                                              return;
                                          }
                                          if (const std::optional<QString> text = event.value.text()) {
                                              seen->text += *text;
                                              ++seen->texts;
                                          } else if (const ValueMap* object = event.value.map()) {
                                              seen->others.append(*object);
                                          } else {
                                              ADD_FAILURE() << "neither a text nor an object";
                                          }
                                      });
    }

    // The subscription lives only until the end arrives or the limit passes. When the limit passes
    // first, end stays empty and the test gets only what arrived.
    std::shared_ptr<Streamed> streamWhole(std::chrono::milliseconds limit = 20s)
    {
        auto seen = std::make_shared<Streamed>();
        EventSubscription subscription = listen(seen);
        EXPECT_TRUE(spinUntil([&] { return seen->end.has_value(); }, limit)) << "the stream did not end";
        return seen;
    }

    std::unique_ptr<Engine> engine_;
};

// ---- Events cut at every kind of boundary --------------------------------------------------

struct SplitCase {
    std::string name;
    QList<QByteArray> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<SplitCase> splitCases()
{
    const QByteArray body = wholeStream();
    // replace works in place, so it runs on a copy and body keeps its LF line ends.
    const QByteArray crlf = QByteArray(body).replace("\n", "\r\n");
    QByteArray withComments;
    for (const QString& piece : kPieces)
        withComments += ": keep-alive\n\nevent: message\nid: 7\nretry: 1000\n" + ScriptedReply::chatChunkEvent(piece) + ":\n";
    withComments += "data: [DONE]\n\n";
    // The cases cut before each "data:"; before each UTF-8 continuation byte (top bits 10), so
    // every multi-byte character is split after each of its bytes but the last; and before each
    // LF, which parts CR from LF. The BOM case puts two of its three bytes in the first write.
    return {
        {"one event per write", cutWhere(body, [](const QByteArray& b, qsizetype i) { return b.mid(i).startsWith("data:"); })},
        {"one byte per write", everyByte(body)},
        {"inside every UTF-8 sequence",
         cutWhere(body, [](const QByteArray& b, qsizetype i) { return (quint8(b[i]) & 0xC0) == 0x80; })},
        {"CRLF line ends, cut between CR and LF", cutWhere(crlf, [](const QByteArray& b, qsizetype i) { return b[i] == '\n'; })},
        {"CR line ends", {QByteArray(body).replace("\n", "\r")}},
        {"comments, keep-alive lines and other fields", everyByte(withComments)},
        {"several events per write", {body.left(body.size() / 2), body.mid(body.size() / 2)}},
        {"all in one write", {body}},
        {"without the final [DONE]", {wholeStream(false)}},
        {"a byte-order mark cut in two first", {"\xEF\xBB", "\xBF" + body}},
    };
}

class SplitTest : public StreamTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, GivesTheWholeTextInOrderThenTheEndAndPrintsNoKey)
{
    server().setReply(ScriptedReply::stream(GetParam().pieces));
    // Captures standard output for the whole stream, so neither the key nor the Authorization
    // header may be printed along the way.
    StdoutCapture capture;
    const std::shared_ptr<Streamed> seen = streamWhole();
    const QByteArray printed = capture.text();

    EXPECT_EQ(seen->text, kPieces.join(QString()));
    EXPECT_TRUE(seen->others.isEmpty());
    ASSERT_TRUE(seen->end);
    // The error code is printed on failure to show why the stream ended as it did.
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::End) << seen->end->errorCode.toStdString();
    EXPECT_FALSE(printed.contains(kApiKey.toUtf8()));
    EXPECT_FALSE(printed.contains("Authorization"));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SplitTest, ::testing::ValuesIn(splitCases()),
                         [](const auto& info) { return caseName(info.param.name); });

// ---- How a stream ends otherwise -----------------------------------------------------------

TEST_F(StreamTest, AnErrorObjectMidStreamIsPassedOnInItsPlace)
{
    // An error object in a data line reaches the listener as an object, after the text that came
    // before it.
    const QByteArray error = R"(data: {"error":{"message":"Rate limit reached","type":"requests"}})"
                             "\n\n";
    server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(QStringLiteral("Hel")), error}));
    const std::shared_ptr<Streamed> seen = streamWhole();
    EXPECT_EQ(seen->text, QStringLiteral("Hel"));
    ASSERT_EQ(seen->others.size(), 1);
    EXPECT_EQ(Value(seen->others.first()).toJson(), R"({"error":{"message":"Rate limit reached","type":"requests"}})");
}

TEST_F(StreamTest, AnAnswerThatIsNotAnEventStreamComesWholeAsOneObject)
{
    // A body that parses into an object with an error key passes whole as one object, then a
    // normal End. The HTML answer gives no object and ends with "no-answer".
    server().setReply(ScriptedReply::invalidApiKey());
    const std::shared_ptr<Streamed> seen = streamWhole();
    EXPECT_TRUE(seen->text.isEmpty());
    ASSERT_EQ(seen->others.size(), 1);
    EXPECT_TRUE(seen->others.first().contains(u"error"));
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::End);

    server().setReply(ScriptedReply::answer(502, "<html>bad gateway</html>", "text/html"));
    const std::shared_ptr<Streamed> html = streamWhole();
    EXPECT_TRUE(html->others.isEmpty());
    EXPECT_EQ(html->end->errorCode, QStringLiteral("no-answer"));
}

TEST_F(StreamTest, AConnectionClosedMidStreamKeepsWhatCameAndEndsAsCutOff)
{
    // StreamEnd::Cut drops the connection after both events. What came is kept, and the end is an
    // Error with code "cut-off".
    server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(QStringLiteral("Hel")), ScriptedReply::chatChunkEvent(QStringLiteral("lo"))}, StreamEnd::Cut));
    const std::shared_ptr<Streamed> seen = streamWhole();
    EXPECT_EQ(seen->text, QStringLiteral("Hello"));
    ASSERT_TRUE(seen->end);
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::Error);
    EXPECT_EQ(seen->end->errorCode, QStringLiteral("cut-off"));

    // A connection closed before any answer cut nothing off: there was none.
    server().setReply(ScriptedReply::closeConnection());
    const std::shared_ptr<Streamed> closed = streamWhole();
    EXPECT_TRUE(closed->text.isEmpty());
    ASSERT_TRUE(closed->end);
    EXPECT_EQ(closed->end->errorCode, QStringLiteral("no-answer"));
}

TEST_F(StreamTest, WhatFollowsDoneIsNotRead)
{
    // Hold keeps the connection open, so only [DONE] can end this stream. The "B" event written
    // after it, in the same write, must be dropped.
    server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(QStringLiteral("A")) + "data: [DONE]\n\n" + ScriptedReply::chatChunkEvent(QStringLiteral("B"))},
                                            StreamEnd::Hold));
    const std::shared_ptr<Streamed> seen = streamWhole();
    EXPECT_EQ(seen->text, QStringLiteral("A"));
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::End);
}

// ---- The hand-over to the main thread -------------------------------------------------------

TEST_F(StreamTest, PiecesAreJoinedAtMostOnceAFrameAndABusyMainThreadPausesTheTransferLosingNothing)
{
    // Lowers the byte threshold to 4 KiB, so that while the main thread sleeps, the 20000 queued
    // events go past it and the pause counter must rise.
    CorvanePlugin::setStreamWaitingBytesForTesting(4 * 1024);
    // Numbered words, so that a piece lost, doubled or out of place shows.
    constexpr int writes = 100;
    constexpr int eventsPerWrite = 200;
    QString whole;
    QList<QByteArray> body;
    for (int w = 0; w < writes; ++w) {
        QByteArray write;
        for (int i = 0; i < eventsPerWrite; ++i) {
            // Word k is "w<k> " with k = w * 200 + i, so the expected text runs "w0 w1 ... w19999
            // ".
            const QString word = QStringLiteral("w%1 ").arg(w * eventsPerWrite + i);
            whole += word;
            write += ScriptedReply::chatChunkEvent(word);
        }
        body.append(write);
    }
    body.append("data: [DONE]\n\n");
    server().setReply(ScriptedReply::stream(body));
    // Compared with the count before this test rather than with zero, so pauses from earlier tests
    // do not count.
    const int pausesBefore = corvane::StreamHandOver::pausesSoFar();

    QElapsedTimer clock;
    clock.start();
    auto seen = std::make_shared<Streamed>();
    EventSubscription subscription = listen(seen);
    // Waits for the first text so the sleep falls mid-transfer.
    ASSERT_TRUE(spinUntil([&] { return !seen->text.isEmpty(); }));
    // A main thread that is behind: the network side must hold the rest back.
    QThread::msleep(500);
    ASSERT_TRUE(spinUntil([&] { return seen->end.has_value(); }));

    EXPECT_EQ(seen->text, whole);
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::End) << seen->end->errorCode.toStdString();
    EXPECT_GT(corvane::StreamHandOver::pausesSoFar(), pausesBefore);
    // Each text value is one hand-over. At most one per 15 ms frame, plus 2, means 3000 ms elapsed
    // allows at most 202 values, against 20000 events sent.
    EXPECT_LE(seen->texts, clock.elapsed() / 15 + 2) << "more than one hand-over a frame";
}

TEST_F(StreamTest, AReplyPastTheLimitEndsAsCutOffWithItsTextAndItsConnectionClosed)
{
    const QString word = QStringLiteral("flood ");
    const QByteArray event = ScriptedReply::chatChunkEvent(word);
    // The same event is written over and over for up to 60 s; the stream is given 50 s to end.
    server().setReply(ScriptedReply::flood({event}, 60s));
    const std::shared_ptr<Streamed> seen = streamWhole(50s);

    ASSERT_TRUE(seen->end);
    EXPECT_EQ(seen->end->errorCode, QStringLiteral("cut-off"));
    // Whole events only, up to the last one that fit under the limit.
    constexpr qsizetype limit = 32 * 1024 * 1024;
    const qsizetype events = seen->text.size() / word.size();
    // Text length over word length counts whole words; the equality check rules out a partial word
    // at the end.
    EXPECT_EQ(seen->text, word.repeated(events));
    EXPECT_LE(events, limit / event.size());
    // The count must be no more than the 32 MiB limit allows and at most 64 KiB short of it. With
    // a 100-byte event, that is at most 335544 events and at least 334888.
    EXPECT_GT(events, (limit - 64 * 1024) / event.size() - 1);
    // The client, not the server, must close the connection.
    EXPECT_TRUE(spinUntil([] { return server().closedByClient() == 1; }, 5s));
}

// ---- Stop -----------------------------------------------------------------------------------

struct StopCase {
    std::string name;
    ScriptedReply reply;
    // The text expected at the moment of cancelling.
    QString textBeforeStop;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopTest : public StreamTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, AbortsTheTransferAtOnceAndNothingMoreArrives)
{
    server().setReply(GetParam().reply);
    auto seen = std::make_shared<Streamed>();
    EventSubscription subscription = listen(seen);
    // Cancels only after the request has reached the server and the expected text has arrived, so
    // each case stops at its intended moment.
    ASSERT_TRUE(spinUntil([] { return !server().requests().isEmpty(); }, 10s));
    ASSERT_TRUE(spinUntil([&] { return seen->text == GetParam().textBeforeStop; }, 10s));
    subscription.cancel();
    // Far sooner than the server would end the reply itself.
    EXPECT_TRUE(spinUntil([&] { return server().closedByClient() == 1; }, 5s));
    // A condition that never holds just runs the event loop for 100 ms, giving any late event the
    // chance to be delivered.
    spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(seen->text, GetParam().textBeforeStop);
    EXPECT_FALSE(seen->end) << "a cancelled stream hears nothing more, not even its end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    ::testing::Values(StopCase{"mid-stream", ScriptedReply::stream({ScriptedReply::chatChunkEvent(QStringLiteral("Hel"))}, StreamEnd::Hold),
                               QStringLiteral("Hel")},
                      StopCase{"before the first byte", ScriptedReply::silent(60s), QString()}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(StreamTest, StopDuringAFloodEndsTheTransferAndDropsWhatWaits)
{
    const QByteArray event = ScriptedReply::chatChunkEvent(QStringLiteral("flood "));
    server().setReply(ScriptedReply::flood({event}, 60s));
    auto seen = std::make_shared<Streamed>();
    EventSubscription subscription = listen(seen);
    // More than 100 000 characters means the flood is well under way.
    ASSERT_TRUE(spinUntil([&] { return seen->text.size() > 100'000; }));
    // Behind, so that a hand-over waits when Stop comes.
    QThread::msleep(100);
    subscription.cancel();
    // Hand-overs still waiting at the stop must be dropped, so the text must not grow past this.
    const QString kept = seen->text;
    EXPECT_TRUE(spinUntil([] { return server().closedByClient() == 1; }, 5s));
    spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(seen->text.size(), kept.size());
    EXPECT_FALSE(seen->end);
    // Fewer bytes were sent than the 32 MiB limit, so the stop ended the transfer, not the limit.
    EXPECT_LT(server().bodyBytesSent(), 32 * 1024 * 1024);
}

TEST_F(StreamTest, AnUnstreamedRequestIsAbortedByCancelChatApi)
{
    server().setReply(ScriptedReply::silent(60s));
    auto call = Corvane::getChatApi(oneUserMessage(QStringLiteral("Hi")), kApiKey, QStringLiteral("gpt-4o"));
    ASSERT_TRUE(spinUntil([] { return !server().requests().isEmpty(); }, 10s));
    Corvane::cancelChatApi();
    EXPECT_TRUE(spinUntil([&] { return server().closedByClient() == 1; }, 5s));
    // The aborted task still finishes with a value, a null one, rather than throwing.
    const Outcome<Value> outcome = runTask(std::move(call), 5s);
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(outcome.value->isNull());
}

// ---- Time limits ------------------------------------------------------------------------------

// A stream has no limit on its whole length, only on a silence: a reply written for longer than
// the limit still ends, and a service that says nothing is given up on.
TEST_F(StreamTest, OnlyASilenceLongerThanTheLimitEndsAStream)
{
    CorvanePlugin::setRequestTimeoutForTesting(500ms);
    QList<QByteArray> pieces;
    for (int i = 0; i < 400; ++i)
        pieces.append(ScriptedReply::chatChunkEvent(QStringLiteral("x")));
    // These 400 events must take longer than the 500 ms limit to arrive, yet the stream must end
    // normally.
    server().setReply(ScriptedReply::stream(pieces));
    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<Streamed> slow = streamWhole();
    // A faster reply would not exercise the limit, so this is an assert.
    ASSERT_GT(clock.elapsed(), 500) << "the reply came faster than the limit";
    ASSERT_TRUE(slow->end);
    EXPECT_EQ(slow->end->kind, StreamEvent::Kind::End);
    EXPECT_EQ(slow->text, QStringLiteral("x").repeated(400));

    // libcurl checks a silence in whole seconds, and late: given up on well before the service
    // would have dropped the connection itself.
    server().setReply(ScriptedReply::silent(30s));
    clock.restart();
    const std::shared_ptr<Streamed> silent = streamWhole();
    ASSERT_TRUE(silent->end);
    EXPECT_EQ(silent->end->kind, StreamEvent::Kind::Error);
    EXPECT_LT(clock.elapsed(), 20000);
}

// ---- What goes out ----------------------------------------------------------------------------

TEST_F(StreamTest, TheStreamedBodyIsTheDefaultBodyWithStreamTrueAddedAndNothingElse)
{
    // A non-streamed request goes first, answered by the default completion reply; its body is the
    // reference.
    CorvanePlugin::requestOpenAiChat(kApiKey, oneUserMessage(QStringLiteral("Hi")), QStringLiteral("gpt-4o"));
    ASSERT_TRUE(spinUntil([] { return !server().requests().isEmpty(); }, 10s));
    server().setReply(ScriptedReply::stream({wholeStream()}));
    streamWhole();
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    QByteArray expected = requests.at(0).body;
    ASSERT_TRUE(expected.endsWith("\n}"));
    // The reference is pretty-printed JSON ending "\n}", so inserting two characters from the end
    // adds a last member. `{\n  "model": "gpt-4o"\n}` becomes `{\n  "model": "gpt-4o",\n
    // "stream": true\n}`.
    expected.insert(expected.size() - 2, ",\n  \"stream\": true");
    EXPECT_EQ(requests.at(1).body.toStdString(), expected.toStdString());
    EXPECT_EQ(requests.at(1).headerNames(), requests.at(0).headerNames());
    EXPECT_EQ(requests.at(1).header("Authorization"), requests.at(0).header("Authorization"));
    // The headers must match too, and the plain body must not mention stream at all.
    EXPECT_FALSE(requests.at(0).body.contains("stream"));
}

TEST_F(StreamTest, AskedForCountsTheBodyAddsStreamOptionsAfterStreamAndNothingElse)
{
    server().setReply(ScriptedReply::stream({wholeStream()}));
    // The first request streams without counts, so its body already ends with "stream": true and
    // serves as the reference.
    streamWhole();
    auto seen = std::make_shared<Streamed>();
    EventSubscription subscription = Corvane::streamChatApi(
        oneUserMessage(QStringLiteral("Hi")), kApiKey, QStringLiteral("gpt-4o"),
        [seen](StreamEvent event) {
            if (event.ends())
                seen->end = std::move(event);
        },
        std::nullopt, true);
    ASSERT_TRUE(spinUntil([&] { return seen->end.has_value(); }, 20s));
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    QByteArray expected = requests.at(0).body;
    ASSERT_TRUE(expected.endsWith("\n}"));
    // The insertion lands after "stream": true, with the nested object indented four spaces.
    expected.insert(expected.size() - 2, ",\n  \"stream_options\": {\n    \"include_usage\": true\n  }");
    EXPECT_EQ(requests.at(1).body.toStdString(), expected.toStdString());
}

// A reasoning model's thinking and the token counts, cut at every byte: the thinking comes as
// {"reasoning_content": piece} objects, joined like the text, and the counts as {"usage": ...}.
TEST_F(StreamTest, ThinkingAndCountsComeAsObjectsOfTheirOwnWhereverTheStreamIsCut)
{
    // Builds an event whose delta carries reasoning_content instead of content, the piece
    // JSON-encoded by Value::toJson.
    const auto thinking = [](const QString& piece) {
        return R"(data: {"choices":[{"index":0,"delta":{"role":"assistant","reasoning_content":)"
               + Value(piece).toJson() + "}}]}\n\n";
    };
    const QByteArray body = thinking(QStringLiteral("Let me ")) + thinking(QStringLiteral("thïnk")) +
                            ScriptedReply::chatChunkEvent(QStringLiteral("Hel")) +
                            ScriptedReply::chatChunkEvent(QStringLiteral("lo")) +
                            R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":21}})" "\n\n"
                            "data: [DONE]\n\n";
    server().setReply(ScriptedReply::stream(everyByte(body)));
    const std::shared_ptr<Streamed> seen = streamWhole();

    EXPECT_EQ(seen->text, QStringLiteral("Hello"));
    QString thought;
    // Every object but the last must hold only reasoning_content; joined, they give the thinking
    // text.
    for (qsizetype i = 0; i < seen->others.size() - 1; ++i) {
        ASSERT_EQ(seen->others[i].size(), 1);
        thought += seen->others[i][u"reasoning_content"].toText();
    }
    EXPECT_EQ(thought, QStringLiteral("Let me thïnk"));
    ASSERT_FALSE(seen->others.isEmpty());
    // The usage event comes through reduced to its usage member; its empty choices do not appear.
    EXPECT_EQ(Value(seen->others.last()).toJson(), R"({"usage":{"prompt_tokens":9,"completion_tokens":21}})");
    ASSERT_TRUE(seen->end);
    EXPECT_EQ(seen->end->kind, StreamEvent::Kind::End);
}

}  // namespace
