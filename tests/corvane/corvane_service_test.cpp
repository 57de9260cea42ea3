#include "corvane_test_support.h"

#include "preference_keys.h"
#include "chat_endpoint.h"
#include "corvane.h"
#include "corvane_plugin.h"
#include "engine.h"
#include "models_answer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <ostream>

using namespace corvane_test;
using velmora::Value;
using velmora::ValueMap;
using velmora::engine::Engine;
using velmora::testing::HttpsChatServer;
using velmora::testing::RecordingProxy;
using velmora::testing::ScriptedReply;

namespace {

const QString kApiKey = QStringLiteral("sk-models-5b0d93e1");

// The saved address lives in the preferences file: never the user's own.
const bool temporaryConfig = [] {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    return home.isValid();
}();

void saveAddress(const QString& address)
{
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    if (address.isEmpty())
        settings.remove(QLatin1String(velmora::app::preferences::serviceAddressKey));
    else
        settings.setValue(QLatin1String(velmora::app::preferences::serviceAddressKey), address);
    settings.sync();
}

std::optional<QStringList> requestModels(const QString& apiKey)
{
    auto promise = std::make_shared<std::promise<std::optional<QStringList>>>();
    std::future<std::optional<QStringList>> future = promise->get_future();
    CorvanePlugin::requestModels(apiKey, [promise](const std::optional<QStringList>& ids) { promise->set_value(ids); });
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return std::nullopt;
    }
    return future.get();
}

std::future<std::optional<ValueMap>> sendChat(const QString& apiKey)
{
    auto promise = std::make_shared<std::promise<std::optional<ValueMap>>>();
    CorvanePlugin::requestOpenAiChat(apiKey, oneUserMessage(QStringLiteral("Hello")), QStringLiteral("llama3"),
                                     [promise](std::optional<ValueMap> answer) { promise->set_value(std::move(answer)); });
    return promise->get_future();
}

std::optional<ValueMap> requestChat(const QString& apiKey)
{
    std::future<std::optional<ValueMap>> future = sendChat(apiKey);
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return std::nullopt;
    }
    return future.get();
}

class ServiceTest : public ChatServerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporaryConfig);
        ChatServerTest::SetUp();
    }
    void TearDown() override
    {
        saveAddress(QString());
        ChatServerTest::TearDown();
    }
};

// ---- The model list ------------------------------------------------------------------------

struct ModelsCase {
    std::string name;
    ScriptedReply reply;
    std::optional<QStringList> ids;
    QByteArray diagnostic;  // empty: nothing printed
};

void PrintTo(const ModelsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModelsTest : public ServiceTest, public ::testing::WithParamInterface<ModelsCase> {};

TEST_P(ModelsTest, GetsTheIdsOrNothingWithOneLineThatNeverHoldsTheKey)
{
    const ModelsCase& c = GetParam();
    server().setReply(c.reply);

    StdoutCapture capture;
    const std::optional<QStringList> ids = requestModels(kApiKey);
    const QByteArray printed = capture.text();

    EXPECT_EQ(ids, c.ids);
    const QList<velmora::testing::RecordedRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "GET");
    EXPECT_EQ(requests.first().target, "/v1/models");
    EXPECT_EQ(requests.first().header("Authorization"), "Bearer " + kApiKey.toUtf8());
    EXPECT_TRUE(requests.first().body.isEmpty());
    if (c.diagnostic.isEmpty()) {
        EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    } else {
        EXPECT_TRUE(printed.startsWith(c.diagnostic)) << printed.toStdString();
        EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    }
    EXPECT_FALSE(printed.contains(kApiKey.toUtf8()));
}

std::vector<ModelsCase> modelsCases()
{
    const QByteArray keyEchoed = R"({"error":{"message":"Incorrect API key provided: sk-models-5b0d93e1","code":"invalid_api_key"}})";
    return {
        {"AList",
         ScriptedReply::answer(200, R"({"object":"list","data":[{"id":"gpt-4o","object":"model"},)"
                                    R"({"id":"llama3:8b","object":"model"},{"object":"model"},{"id":"gpt-4o"}]})"),
         QStringList{QStringLiteral("gpt-4o"), QStringLiteral("llama3:8b")}, {}},
        {"AnEmptyList", ScriptedReply::answer(200, R"({"object":"list","data":[]})"), QStringList{}, {}},
        {"AWrongKey", ScriptedReply::invalidApiKey(), std::nullopt,
         "corvane: no model list: the service answered an error (invalid_api_key)"},
        {"AnErrorThatQuotesTheKey", ScriptedReply::answer(401, keyEchoed), std::nullopt,
         "corvane: no model list: the service answered an error"},
        {"ABodyThatIsNotJson", ScriptedReply::answer(502, "<html>Bad gateway</html>", "text/html"), std::nullopt,
         "corvane: no model list: the answer is not JSON"},
        {"AnObjectWithoutData", ScriptedReply::answer(200, R"({"models":["a"]})"), std::nullopt,
         "corvane: no model list: the answer has no \"data\" list"},
        {"NoAnswerAtAll", ScriptedReply::closeConnection(), std::nullopt,
         "corvane: no model list: the service could not be reached"},
    };
}

INSTANTIATE_TEST_SUITE_P(Answers, ModelsTest, ::testing::ValuesIn(modelsCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Which service, with which key ---------------------------------------------------------

TEST_F(ServiceTest, AnEmptyKeySendsNoAuthorizationHeaderAtAll)
{
    server().setReply(ScriptedReply::answer(200, R"({"data":[{"id":"llama3"}]})"));
    ASSERT_EQ(requestModels(QString()), QStringList{QStringLiteral("llama3")});
    server().setReply(ScriptedReply::chatCompletion(QStringLiteral("Hi")));
    ASSERT_TRUE(requestChat(QString()).has_value());

    const QList<velmora::testing::RecordedRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    for (const velmora::testing::RecordedRequest& request : requests)
        EXPECT_FALSE(request.headerNames().contains("authorization")) << request.target.toStdString();
}

TEST_F(ServiceTest, TheSavedAddressIsUsedWhenNoEnvironmentVariableIsSet)
{
    qunsetenv("OPENAI_BASE_URL");
    saveAddress(server().baseUrl() + QLatin1Char('/'));
    ASSERT_TRUE(requestChat(kApiKey).has_value());
    ASSERT_EQ(server().requests().size(), 1);
    EXPECT_EQ(server().requests().first().target, "/v1/chat/completions");
}

TEST_F(ServiceTest, TheEnvironmentVariableWinsOverTheSavedAddress)
{
    saveAddress(QStringLiteral("https://127.0.0.1:1/v1"));
    ASSERT_TRUE(requestChat(kApiKey).has_value());
    EXPECT_EQ(server().requests().size(), 1);
}

TEST_F(ServiceTest, ARefusedSavedAddressSendsNothingAnywhere)
{
    qunsetenv("OPENAI_BASE_URL");
    saveAddress(QStringLiteral("http://api.example.com/v1"));
    StdoutCapture capture;
    EXPECT_FALSE(requestChat(kApiKey).has_value());
    EXPECT_TRUE(capture.text().startsWith("corvane: the saved service address refused"));
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(ServiceTest, AVeryLongModelListIsCutAndHoldsUpNoChatRequest)
{
    // Inside the list's 4 MiB.
    QByteArray body = R"({"data":[{"id":"m0"})";
    for (int i = 0; i < 150'000; ++i)
        body += R"(,{"id":"m)" + QByteArray::number(i) + R"("})";
    body += "]}";
    server().setReply(ScriptedReply::answer(200, body));
    auto listed = std::make_shared<std::promise<std::optional<QStringList>>>();
    std::future<std::optional<QStringList>> ids = listed->get_future();
    CorvanePlugin::requestModels(kApiKey, [listed](const std::optional<QStringList>& ids) { listed->set_value(ids); });
    ASSERT_TRUE(server().waitForRequests(1, 10s));
    server().setReply(ScriptedReply::chatCompletion(QStringLiteral("Hi")));
    // The list has arrived and is being read when the chat request goes out.
    QThread::msleep(1000);
    std::future<std::optional<ValueMap>> chat = sendChat(kApiKey);
    ASSERT_EQ(chat.wait_for(15s), std::future_status::ready) << "the chat request waited for the model list";
    EXPECT_TRUE(chat.get().has_value());

    ASSERT_EQ(ids.wait_for(120s), std::future_status::ready);
    const std::optional<QStringList> kept = ids.get();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), corvane::maxModelIds);
    EXPECT_EQ(kept->at(0), QStringLiteral("m0"));
    EXPECT_EQ(kept->at(1), QStringLiteral("m1"));
    EXPECT_EQ(kept->last(), QStringLiteral("m%1").arg(corvane::maxModelIds - 1));
}

// ---- Proxies ---------------------------------------------------------------------------------

// The proxy variables point at a recording proxy, with no exception for this machine, for as
// long as this lives; then they are as they were.
class ProxyVariables {
public:
    explicit ProxyVariables(const QString& proxy)
    {
        for (const char* name : kNames)
            saved_.append(qgetenv(name));
        qputenv("http_proxy", proxy.toUtf8());
        qputenv("https_proxy", proxy.toUtf8());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
    }
    ~ProxyVariables()
    {
        for (qsizetype i = 0; i < qsizetype(std::size(kNames)); ++i) {
            if (saved_.at(i).isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], saved_.at(i));
        }
    }
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

private:
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "no_proxy", "NO_PROXY"};
    QList<QByteArray> saved_;
};

class LoopbackProxyTest : public ServiceTest, public ::testing::WithParamInterface<HttpsChatServer::Scheme> {};

TEST_P(LoopbackProxyTest, AServiceOnThisMachineIsReachedDirectlyWhateverTheProxyVariablesSay)
{
    HttpsChatServer plain(HttpsChatServer::Scheme::Plain);
    HttpsChatServer& service = GetParam() == HttpsChatServer::Scheme::Plain ? plain : server();
    ASSERT_TRUE(service.isListening());
    qputenv("OPENAI_BASE_URL", service.baseUrl().toUtf8());
    RecordingProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    const ProxyVariables variables(proxy.address());

    service.setReply(ScriptedReply::chatCompletion(QStringLiteral("Hi")));
    EXPECT_TRUE(requestChat(kApiKey).has_value());
    service.setReply(ScriptedReply::answer(200, R"({"data":[{"id":"llama3"}]})"));
    EXPECT_EQ(requestModels(kApiKey), QStringList{QStringLiteral("llama3")});

    EXPECT_TRUE(proxy.received().isEmpty()) << proxy.received().toStdString();
    const QList<velmora::testing::RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.first().header("Authorization"), "Bearer " + kApiKey.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Schemes, LoopbackProxyTest,
                         ::testing::Values(HttpsChatServer::Scheme::Https, HttpsChatServer::Scheme::Plain),
                         [](const auto& info) { return info.param == HttpsChatServer::Scheme::Https ? "Https" : "Http"; });

TEST_F(ServiceTest, AServiceElsewhereStillGoesThroughTheProxy)
{
    RecordingProxy proxy;
    const ProxyVariables variables(proxy.address());
    qputenv("OPENAI_BASE_URL", "https://api.example.test/v1");
    EXPECT_FALSE(requestChat(kApiKey).has_value());
    EXPECT_TRUE(proxy.received().startsWith("CONNECT api.example.test:443")) << proxy.received().toStdString();
    EXPECT_FALSE(proxy.received().contains(kApiKey.toUtf8()));
}

struct ResolveCase {
    const char* name;
    const char* environment;  // null: unset
    const char* saved;        // null: nothing saved
    const char* base;         // empty: refused
    corvane::ServiceAddress::Source source;
};

class ResolveTest : public ServiceTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, EnvironmentThenSavedThenDefault)
{
    const ResolveCase& c = GetParam();
    if (c.environment)
        qputenv("OPENAI_BASE_URL", c.environment);
    else
        qunsetenv("OPENAI_BASE_URL");
    saveAddress(c.saved ? QString::fromUtf8(c.saved) : QString());

    const corvane::ServiceAddress address = corvane::resolveServiceAddress();
    EXPECT_EQ(address.base.toString().toStdString(), c.base);
    EXPECT_EQ(address.source, c.source);
    EXPECT_EQ(address.refusal.isEmpty(), std::string(c.base).size() > 0);
}

using Source = corvane::ServiceAddress::Source;

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(ResolveCase{"Nothing", nullptr, nullptr, "https://api.openai.com/v1", Source::Default},
                      ResolveCase{"EmptyVariable", "", nullptr, "https://api.openai.com/v1", Source::Default},
                      ResolveCase{"Saved", nullptr, "http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1", Source::Saved},
                      ResolveCase{"VariableOverSaved", "https://proxy.example.com/v1", "http://127.0.0.1:1234/v1",
                                  "https://proxy.example.com/v1", Source::Environment},
                      ResolveCase{"SavedWithAPassword", nullptr, "https://me:secret@api.example.com/v1", "", Source::Saved},
                      ResolveCase{"VariableWithAPassword", "http://alice:S3cretPw@127.0.0.1:8080/v1", nullptr, "",
                                  Source::Environment},
                      ResolveCase{"VariableWithAUserName", "https://alice@api.example.com/v1", nullptr, "", Source::Environment},
                      ResolveCase{"SavedPlainHttpToARemoteHost", nullptr, "http://api.example.com/v1", "", Source::Saved}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The channel ---------------------------------------------------------------------------

class ServiceChannelTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        engine_ = std::make_unique<Engine>(nullptr);
        CorvanePlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("CorvanePlugin")));
    }

    std::unique_ptr<Engine> engine_;
};

TEST_F(ServiceChannelTest, GetModelsAnswersATextListOrNull)
{
    server().setReply(ScriptedReply::answer(200, R"({"data":[{"id":"a"},{"id":"b"}]})"));
    Outcome<Value> listed = runTask(Corvane::getModels(kApiKey));
    ASSERT_TRUE(listed.value.has_value());
    EXPECT_EQ(*listed.value, Value(QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    server().setReply(ScriptedReply::invalidApiKey());
    Outcome<Value> failed = runTask(Corvane::getModels(kApiKey));
    ASSERT_TRUE(failed.value.has_value());
    EXPECT_TRUE(failed.value->isNull());
}

TEST_F(ServiceChannelTest, GetServiceAddressSaysWhereRequestsGoAndWhy)
{
    qunsetenv("OPENAI_BASE_URL");
    saveAddress(QStringLiteral("http://localhost:1234/v1"));
    Outcome<Value> outcome = runTask(Corvane::getServiceAddress());
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(outcome.value->toJson(),
              R"({"address":"http://localhost:1234/v1","loopback":true,"source":"saved","defaultAddress":"https://api.openai.com/v1"})");
}

TEST_F(ServiceChannelTest, AVariableWithAUserNameAndPasswordIsRefusedWithALineThatNeverShowsThem)
{
    QString withPassword = server().baseUrl();
    withPassword.insert(withPassword.indexOf(QLatin1String("127.0.0.1")), QLatin1String("alice:S3cretPw@"));
    qputenv("OPENAI_BASE_URL", withPassword.toUtf8());

    Outcome<Value> outcome = runTask(Corvane::getServiceAddress());
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(outcome.value->toJson(),
              R"({"refusal":"corvane: OPENAI_BASE_URL refused: an address carries no user name or password",)"
              R"("source":"environment","defaultAddress":"https://api.openai.com/v1"})");

    StdoutCapture capture;
    EXPECT_FALSE(requestChat(kApiKey).has_value());
    const QByteArray printed = capture.text();
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_EQ(printed, "corvane: OPENAI_BASE_URL refused: an address carries no user name or password\n");
}

// ---- A key goes only to the address it was read for ----------------------------------------

struct KeyAddressCase {
    const char* name;
    const char* keyAddress;  // "{base}": where requests go now; null: not given
    bool sent;
};

class KeyAddressTest : public ServiceChannelTest, public ::testing::WithParamInterface<KeyAddressCase> {};

TEST_P(KeyAddressTest, ChatStreamAndModelListGoOnlyWhereTheirKeyWasReadFor)
{
    const KeyAddressCase& c = GetParam();
    std::optional<QString> keyAddress;
    if (c.keyAddress)
        keyAddress = QString::fromUtf8(c.keyAddress).replace(QLatin1String("{base}"), server().baseUrl());

    StdoutCapture capture;
    Outcome<Value> chat =
        runTask(Corvane::getChatApi(oneUserMessage(QStringLiteral("Hello")), kApiKey, QStringLiteral("llama3"), keyAddress));
    std::optional<velmora::engine::StreamEvent> end;
    velmora::engine::EventSubscription stream = Corvane::streamChatApi(
        oneUserMessage(QStringLiteral("Hello")), kApiKey, QStringLiteral("llama3"),
        [&end](velmora::engine::StreamEvent event) {
            if (event.ends())
                end = std::move(event);
        },
        keyAddress);
    ASSERT_TRUE(spinUntil([&] { return end.has_value(); }));
    runTask(Corvane::getModels(kApiKey, keyAddress));
    const QByteArray printed = capture.text();

    EXPECT_EQ(server().requests().size(), c.sent ? 3 : 0);
    if (!c.sent) {
        EXPECT_TRUE(chat.value && chat.value->isNull());
        EXPECT_EQ(printed.count("corvane: the service changed since its key was read; nothing sent with that key\n"), 3)
            << printed.toStdString();
    }
    EXPECT_FALSE(printed.contains(kApiKey.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyAddressTest,
                         ::testing::Values(KeyAddressCase{"NotGiven", nullptr, true},
                                           KeyAddressCase{"WhereRequestsGo", "{base}", true},
                                           KeyAddressCase{"AnotherAddress", "https://127.0.0.1:1/v1", false},
                                           KeyAddressCase{"NoneKnown", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* text;
    const char* answer;
};

class CheckAddressTest : public ServiceChannelTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckAddressTest, AcceptsWhatThePlugInWouldSendTo)
{
    Outcome<Value> outcome = runTask(Corvane::checkServiceAddress(QString::fromUtf8(GetParam().text)));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(outcome.value->toJson().toStdString(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CheckAddressTest,
    ::testing::Values(CheckCase{" https://api.example.com/v1/ ", R"({"address":"https://api.example.com/v1","loopback":false})"},
                      CheckCase{"https://127.0.0.1:8443/v1", R"({"address":"https://127.0.0.1:8443/v1","loopback":true})"},
                      CheckCase{"http://[::1]:8080/v1", R"({"address":"http://[::1]:8080/v1","loopback":true})"},
                      CheckCase{"http://api.example.com/v1",
                                R"({"refusal":"corvane: the saved service address refused: \"http\" is only allowed for a loopback host; use \"https\""})"},
                      CheckCase{"ftp://127.0.0.1/v1", R"({"refusal":"corvane: the saved service address refused: the scheme must be \"https\""})"},
                      CheckCase{"", R"({"refusal":"corvane: the saved service address refused: not an absolute address"})"}));

}  // namespace
