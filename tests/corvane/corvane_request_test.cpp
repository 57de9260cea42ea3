#include "corvane_test_support.h"

#include "chat_endpoint.h"
#include "corvane_plugin.h"

#include <QLoggingCategory>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <ostream>

using namespace corvane_test;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::testing::ScriptedReply;

namespace {

const QString kApiKey = QStringLiteral("sk-test-3f9a1c77d2e04b58");
const QString kPrompt = QStringLiteral("the private prompt 41d7");

struct RequestOutcome {
    std::optional<ValueMap> answer;
    bool answeredBeforeReturn = false;
};

RequestOutcome requestChat(const QString& apiKey, const ValueList& messages, const QString& model = QStringLiteral("gpt-4o"))
{
    struct State {
        std::promise<std::optional<ValueMap>> promise;
        std::atomic<bool> returned{false};
        std::atomic<bool> answeredBeforeReturn{false};
        std::atomic<int> calls{0};
    };
    auto state = std::make_shared<State>();
    std::future<std::optional<ValueMap>> future = state->promise.get_future();
    CorvanePlugin::requestOpenAiChat(apiKey, messages, model, [state](std::optional<ValueMap> answer) {
        if (state->calls.fetch_add(1) > 0)
            return;  // a second call is reported below
        state->answeredBeforeReturn = !state->returned;
        state->promise.set_value(std::move(answer));
    });
    state->returned = true;
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    RequestOutcome outcome{future.get(), state->answeredBeforeReturn};
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(state->calls, 1) << "the completion must run exactly once";
    return outcome;
}

std::optional<ValueMap> jsonObject(const QByteArray& json)
{
    std::optional<Value> value = Value::fromJson(json);
    if (!value || !value->isMap())
        return std::nullopt;
    return *value->map();
}

// ---- What comes back -----------------------------------------------------------------------

struct AnswerCase {
    std::string name;
    ScriptedReply reply;
    bool passedOn;  // the body's object is the answer; otherwise null
    std::chrono::milliseconds timeout = 20s;
    QByteArray printed = {};  // the one line the plug-in writes; nothing when empty
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerTest : public ChatServerTest, public ::testing::WithParamInterface<AnswerCase> {};

// The answer object carries conversation text, so it is not printed unless the content log is on.
TEST_P(AnswerTest, AnswersTheObjectOrNullAndNeverPrintsTheKeyOrTheRequest)
{
    const AnswerCase& c = GetParam();
    server().setReply(c.reply);
    CorvanePlugin::setRequestTimeoutForTesting(c.timeout);

    StdoutCapture capture;
    const RequestOutcome outcome = requestChat(kApiKey, oneUserMessage(kPrompt));
    const QByteArray printed = capture.text();

    EXPECT_FALSE(outcome.answeredBeforeReturn);
    if (c.passedOn) {
        ASSERT_TRUE(outcome.answer.has_value());
        EXPECT_EQ(*outcome.answer, *jsonObject(c.reply.body));
    } else {
        EXPECT_FALSE(outcome.answer.has_value());
    }
    if (c.printed.isEmpty()) {
        EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    } else {
        EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
        EXPECT_TRUE(printed.startsWith(c.printed)) << printed.toStdString();
    }
    EXPECT_EQ(server().requests().size(), 1);
    EXPECT_FALSE(printed.contains(kApiKey.toUtf8()));
    EXPECT_FALSE(printed.contains("Bearer"));
    EXPECT_FALSE(printed.contains(kPrompt.toUtf8()));
}

std::vector<AnswerCase> answerCases()
{
    QByteArray oversized = R"({"padding":")" + QByteArray(32 * 1024 * 1024, 'a') + R"("})";
    const auto nested = [](int lists) { return "{\"x\":" + QByteArray(lists, '[') + QByteArray(lists, ']') + "}"; };
    return {
        {"ChatCompletion", ScriptedReply::chatCompletion(QStringLiteral("Hi **there**")), true},
        {"ServiceErrorWith401", ScriptedReply::invalidApiKey(), true},
        {"ErrorObjectWith500", ScriptedReply::answer(500, R"({"error":{"message":"The server had an error"}})"), true},
        {"JsonArray", ScriptedReply::answer(200, R"([{"id":"chatcmpl-1"}])"), false},
        {"JsonText", ScriptedReply::answer(200, R"("just text")"), false},
        {"NotJson", ScriptedReply::answer(502, "<html><body>Bad gateway</body></html>", "text/html"), false},
        {"EmptyBody", ScriptedReply::answer(200, {}), false},
        {"TruncatedJson", ScriptedReply::answer(200, R"({"id":"chatcmpl-1","choices":[)"), false},
        {"ClosedConnection", ScriptedReply::closeConnection(), false},
        {"NoAnswerBeforeTheTimeout", ScriptedReply::silent(10s), false, 300ms},
        {"AnswerOver32MB", ScriptedReply::answer(200, oversized), false},
        {"NestedAsDeepAsTheChannelCarries", ScriptedReply::answer(200, nested(velmora::maxValueNesting)), true},
        {"NestedDeeperThanTheChannelCarries", ScriptedReply::answer(200, nested(200)), false, 20s,
         "corvane: the answer could not be carried (arrays or objects nested deeper than 128 levels)"},
        {"NestedAMillionDeep", ScriptedReply::answer(200, QByteArray(1'000'000, '[')), false, 20s,
         "corvane: the answer could not be carried"},
    };
}

INSTANTIATE_TEST_SUITE_P(Replies, AnswerTest, ::testing::ValuesIn(answerCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ChatServerTest, TheAnswerObjectIsPrintedOnlyWhenTheContentLogIsOn)
{
    server().setReply(ScriptedReply::chatCompletion(QStringLiteral("the private reply 5e2")));
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.content.debug=true"));
    StdoutCapture capture;
    const RequestOutcome outcome = requestChat(kApiKey, oneUserMessage(kPrompt));
    const QByteArray printed = capture.text();
    QLoggingCategory::setFilterRules({});

    ASSERT_TRUE(outcome.answer.has_value());
    EXPECT_EQ(printed, Value(*outcome.answer).toJson() + '\n');
    EXPECT_TRUE(printed.contains("the private reply 5e2"));
    EXPECT_FALSE(printed.contains(kApiKey.toUtf8()));
    EXPECT_FALSE(printed.contains(kPrompt.toUtf8()));
}

// ---- What goes out -------------------------------------------------------------------------

using RequestTest = ChatServerTest;

TEST_F(RequestTest, PostsPrettyJsonWithModelThenMessagesAndTheTwoHeadersInOrder)
{
    const ValueList messages = {
        ValueMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("你好 \"there\"")}},
        ValueMap{{QStringLiteral("content"), QStringLiteral("Hi!")}, {QStringLiteral("role"), QStringLiteral("assistant")},
                 {QStringLiteral("name"), QStringLiteral("helper")}, {QStringLiteral("weight"), qint64(2)}},
    };
    ASSERT_TRUE(requestChat(kApiKey, messages, QStringLiteral("gpt-3.5-turbo")).answer.has_value());

    const QList<velmora::testing::RecordedRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    const velmora::testing::RecordedRequest& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kApiKey.toUtf8());
    const QList<QByteArray> names = request.headerNames();
    EXPECT_LT(names.indexOf("content-type"), names.indexOf("authorization"));
    EXPECT_FALSE(names.contains("expect"));
    EXPECT_EQ(request.body.toStdString(), R"({
  "model": "gpt-3.5-turbo",
  "messages": [
    {
      "role": "user",
      "content": "你好 \"there\""
    },
    {
      "content": "Hi!",
      "role": "assistant",
      "name": "helper",
      "weight": 2
    }
  ]
})");
}

TEST_F(RequestTest, SeveralRequestsMayBeOutAtOnce)
{
    server().setReply(ScriptedReply::chatCompletion(QStringLiteral("same")));
    std::vector<std::future<std::optional<ValueMap>>> answers;
    for (int i = 0; i < 4; ++i) {
        auto promise = std::make_shared<std::promise<std::optional<ValueMap>>>();
        answers.push_back(promise->get_future());
        CorvanePlugin::requestOpenAiChat(kApiKey, oneUserMessage(QString::number(i)), QStringLiteral("gpt-4o"),
                                         [promise](std::optional<ValueMap> answer) { promise->set_value(std::move(answer)); });
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(answer.get().has_value());
    }
    EXPECT_EQ(server().requests().size(), 4);
}

// ---- Requests that must not go out ---------------------------------------------------------

struct RefusalCase {
    std::string name;
    const char* baseUrl;  // null: the fixture
    bool trustFixture;
    QString apiKey;
    ValueList messages;
    bool answeredAtOnce;
    QByteArray diagnostic;  // empty: nothing printed
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusalTest : public ChatServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnswersNullAndSendsNothing)
{
    const RefusalCase& c = GetParam();
    if (c.baseUrl)
        qputenv("OPENAI_BASE_URL", c.baseUrl);
    if (!c.trustFixture)
        qunsetenv("SSL_CERT_FILE");

    StdoutCapture capture;
    const RequestOutcome outcome = requestChat(c.apiKey, c.messages);
    const QByteArray printed = capture.text();

    EXPECT_FALSE(outcome.answer.has_value());
    EXPECT_EQ(outcome.answeredBeforeReturn, c.answeredAtOnce);
    EXPECT_TRUE(server().requests().isEmpty());
    if (c.diagnostic.isEmpty()) {
        EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    } else {
        EXPECT_TRUE(printed.startsWith(c.diagnostic)) << printed.toStdString();
        EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    }
    EXPECT_FALSE(printed.contains(c.apiKey.toUtf8()));
    EXPECT_FALSE(printed.contains(kPrompt.toUtf8()));
}

ValueList messageWithContent(Value content)
{
    return {ValueMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), std::move(content)}},
            ValueMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), kPrompt}}};
}

std::vector<RefusalCase> refusalCases()
{
    const ValueList messages = oneUserMessage(kPrompt);
    const QByteArray badBody = "Failed to convert dictionary to JSON string: ";
    return {
        {"UntrustedCertificate", nullptr, false, kApiKey, messages, false, {}},
        {"PlainHttpToARemoteHost", "http://api.example.com/v1", true, kApiKey, messages, true, "corvane: OPENAI_BASE_URL refused"},
        {"PlainHttpToAHostNamedLikeLoopback", "http://127.0.0.1.example.com/v1", true, kApiKey, messages, true,
         "corvane: OPENAI_BASE_URL refused"},
        {"OtherScheme", "ftp://127.0.0.1/v1", true, kApiKey, messages, true, "corvane: OPENAI_BASE_URL refused"},
        {"KeyWithALineBreak", nullptr, true, kApiKey + QStringLiteral("\r\nX-Injected: 1"), messages, true,
         "corvane: the API key holds a control character"},
        {"NumberThatIsNotFinite", nullptr, true, kApiKey, messageWithContent(std::numeric_limits<double>::quiet_NaN()), true,
         badBody},
        {"ByteList", nullptr, true, kApiKey, messageWithContent(QByteArray("\x01\x02")), true, badBody},
        {"NonTextKeyDeepInside", nullptr, true, kApiKey,
         messageWithContent(ValueMap{{QStringLiteral("ok"), ValueList{[] {
                                          ValueMap inner;
                                          inner.insert(Value(qint64(7)), Value(QStringLiteral("seven")));
                                          return Value(inner);
                                      }()}}}),
         true, badBody},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return info.param.name; });

// ---- The endpoint --------------------------------------------------------------------------

struct EndpointCase {
    const char* base;
    const char* endpoint;  // null: refused
};

void PrintTo(const EndpointCase& c, std::ostream* os)
{
    *os << c.base;
}

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

// The base comes from OPENAI_BASE_URL, as it would when the program runs.
TEST_P(EndpointTest, FromBase)
{
    qputenv("OPENAI_BASE_URL", GetParam().base);
    const corvane::ChatEndpoint endpoint = corvane::resolveChatEndpoint();
    qunsetenv("OPENAI_BASE_URL");
    if (GetParam().endpoint) {
        EXPECT_EQ(endpoint.url.toString().toStdString(), GetParam().endpoint);
        EXPECT_TRUE(endpoint.refusal.isEmpty());
    } else {
        EXPECT_FALSE(endpoint.url.isValid()) << endpoint.url.toString().toStdString();
        EXPECT_FALSE(endpoint.refusal.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, EndpointTest,
    ::testing::Values(EndpointCase{"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
                      EndpointCase{"https://api.example.com/v1/", "https://api.example.com/v1/chat/completions"},
                      EndpointCase{"HTTPS://proxy.example.com:8443/openai/v1", "https://proxy.example.com:8443/openai/v1/chat/completions"},
                      EndpointCase{"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions"},
                      EndpointCase{"http://127.9.8.7/v1", "http://127.9.8.7/v1/chat/completions"},
                      EndpointCase{"http://LocalHost:1234/v1", "http://localhost:1234/v1/chat/completions"},
                      EndpointCase{"http://[::1]:1234/v1", "http://[::1]:1234/v1/chat/completions"},
                      EndpointCase{"http://api.example.com/v1", nullptr},
                      EndpointCase{"http://10.0.0.1/v1", nullptr},
                      EndpointCase{"http://[::ffff:10.0.0.1]/v1", nullptr},
                      EndpointCase{"ftp://127.0.0.1/v1", nullptr},
                      EndpointCase{"file:///etc/passwd", nullptr},
                      EndpointCase{"api.example.com/v1", nullptr},
                      EndpointCase{"https://api.example.com/v1?x=1", nullptr},
                      EndpointCase{"https://api.example.com/v1#part", nullptr}));

TEST(DefaultEndpoint, IsTheServiceOverHttpsWhenNoBaseIsSet)
{
    qunsetenv("OPENAI_BASE_URL");
    EXPECT_EQ(corvane::resolveChatEndpoint().url.toString(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
    qputenv("OPENAI_BASE_URL", "");
    EXPECT_EQ(corvane::resolveChatEndpoint().url.toString(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
    qunsetenv("OPENAI_BASE_URL");
}

}  // namespace
