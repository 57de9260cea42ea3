#include "app_harness.h"

#include <chosen_service.h>
#include <common_home_page_controller.h>
#include <macos_home_page.h>
#include <model_catalog.h>
#include <preference_keys.h>
#include <share_preferences_util.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

QVariant savedAddress()
{
    QSettings settings(u"Velmora"_s, u"Velmora"_s);
    settings.sync();
    return settings.value(QLatin1String(app::preferences::serviceAddressKey));
}

// The credential store's daemon held still, as a busy or slow one is, until resumed.
class PausedKeyring {
public:
    PausedKeyring()
    {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(u"org.freedesktop.secrets"_s);
        if (pid.isValid() && ::kill(pid_t(pid.value()), SIGSTOP) == 0)
            pid_ = pid_t(pid.value());
    }
    ~PausedKeyring() { resume(); }
    PausedKeyring(const PausedKeyring&) = delete;
    PausedKeyring& operator=(const PausedKeyring&) = delete;

    bool paused() const { return pid_ != 0; }
    void resume()
    {
        if (pid_ != 0)
            ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// The settings dialog opened with Ctrl+, and filled from what is saved. The chat endpoint is
// what the page saves: OPENAI_BASE_URL, which the harness sets, is out of the way meanwhile.
class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        environment_ = app.server().baseUrl().toUtf8();
        app.useService(AppHarness::Service::NeedingAKey);
        open();
        ASSERT_EQ(shownText(u"addressField"_s), u"https://api.openai.com/v1"_s);
    }

    void TearDown() override
    {
        // Back to the default service (nothing saved) and the harness's endpoint.
        if (dialogOpen())
            waitUntilLoaded();
        else
            open();
        setAddress(QString());
        save();
        EXPECT_FALSE(savedAddress().isValid());
        closeDialog();
        app.useService(AppHarness::Service::Local);
    }

    bool dialogOpen() const
    {
        QObject* dialog = app.object(u"settingsDialog"_s);
        return dialog && dialog->property("opened").toBool();
    }
    void open()
    {
        app.key(Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(EVENTUALLY(dialogOpen()));
        waitUntilLoaded();
    }
    // The fields take input once the page has read what is saved.
    void waitUntilLoaded() { ASSERT_TRUE(EVENTUALLY(field(u"addressField"_s)->property("enabled").toBool())); }
    void closeDialog()
    {
        app.key(Qt::Key_Escape);
        ASSERT_TRUE(EVENTUALLY(!app.object(u"settingsDialog"_s)->property("visible").toBool()));
    }
    QQuickItem* field(const QString& name) const
    {
        const auto items = app.visibleItems(name);
        return items.isEmpty() ? nullptr : items.first();
    }
    QString shownText(const QString& name) const
    {
        QQuickItem* item = field(name);
        return item ? item->property("text").toString() : QString();
    }
    void replaceText(const QString& name, const QString& text)
    {
        app.click(field(name));
        app.key(Qt::Key_A, Qt::ControlModifier);
        app.key(Qt::Key_Backspace);
        app.typeText(text);
    }
    void setAddress(const QString& address) { replaceText(u"addressField"_s, address); }
    // Saves and waits until the page has done so, or has refused.
    void save()
    {
        app.click(field(u"settingsSaveButton"_s));
        ASSERT_TRUE(EVENTUALLY(!shownText(u"settingsStatus"_s).isEmpty() || !shownText(u"addressError"_s).isEmpty()));
    }
    // The chat requests' Authorization headers; a model list asked for after the service
    // changed may come between.
    QStringList chatAuthorizations() const { return chatAuthorizations(app.server()); }
    static QStringList chatAuthorizations(const HttpsChatServer& server)
    {
        QStringList values;
        for (const RecordedRequest& request : server.requests()) {
            if (request.target != "/v1/chat/completions")
                continue;
            values.append(request.headerNames().contains("authorization") ? QString::fromUtf8(request.header("Authorization"))
                                                                           : u"(none)"_s);
        }
        return values;
    }
    // Sends one message from a new conversation's page, as the user would.
    void sendMessage()
    {
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
        app.click(field(u"borderedTextAreaEditor"_s));
        app.typeText(u"hello"_s);
        app.click(field(u"sendButton"_s));
    }
    bool keyDialogOpen() const
    {
        QObject* dialog = app.object(u"apiKeyDialog"_s);
        return dialog && dialog->property("opened").toBool();
    }

    AppHarness& app = AppHarness::instance();
    QByteArray environment_;
};

TEST_F(SettingsPage, TheGearBesideTheApplicationTileOpensIt)
{
    closeDialog();
    app.click(app.item(u"settingsButton"_s));
    EXPECT_TRUE(EVENTUALLY(dialogOpen()));
    waitUntilLoaded();
}

TEST_F(SettingsPage, OffersTheDefaultServiceAndTheUsualLocalServers)
{
    app.click(field(u"addressChoicesButton"_s));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"suggestion"_s).size() == 4));
    QStringList offered;
    for (QQuickItem* choice : app.visibleItems(u"suggestion"_s))
        offered.append(choice->property("modelData").toString());
    EXPECT_EQ(offered, (QStringList{u"https://api.openai.com/v1"_s, u"http://127.0.0.1:11434/v1"_s, u"http://127.0.0.1:1234/v1"_s,
                                    u"http://127.0.0.1:8080/v1"_s}));
    app.click(app.visibleItems(u"suggestion"_s).at(1));
    EXPECT_EQ(shownText(u"addressField"_s), u"http://127.0.0.1:11434/v1"_s);
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"suggestion"_s).isEmpty()));
    EXPECT_TRUE(field(u"settingsKeyField"_s)->hasActiveFocus());
}

TEST_F(SettingsPage, AWrongAddressIsRefusedBesideTheFieldAndNotSaved)
{
    setAddress(u"http://api.example.com/v1"_s);
    save();
    EXPECT_TRUE(shownText(u"addressError"_s).startsWith(u"This address cannot be used"_s)) << shownText(u"addressError"_s).toStdString();
    EXPECT_TRUE(shownText(u"settingsStatus"_s).isEmpty());
    EXPECT_FALSE(savedAddress().isValid());

    // Editing the address takes the message away.
    app.click(field(u"addressField"_s));
    app.typeText(u"x"_s);
    EXPECT_TRUE(shownText(u"addressError"_s).isEmpty());
}

TEST_F(SettingsPage, ASavedAddressAndKeyAreUsedByTheNextRequest)
{
    setAddress(app.server().baseUrl() + u"/"_s);
    replaceText(u"settingsKeyField"_s, u"sk-local-4c1f"_s);
    save();
    EXPECT_EQ(savedAddress().toString(), app.server().baseUrl());
    EXPECT_EQ(shownText(u"addressField"_s), app.server().baseUrl());
    closeDialog();

    sendMessage();
    ASSERT_TRUE(EVENTUALLY_WITHIN(!chatAuthorizations().isEmpty(), 10000));
    EXPECT_EQ(chatAuthorizations(), QStringList{u"Bearer sk-local-4c1f"_s});

    // The page shows what was saved; the default service's key is its own: going back to it
    // does not carry the local key along.
    open();
    EXPECT_EQ(shownText(u"addressField"_s), app.server().baseUrl());
    EXPECT_EQ(shownText(u"settingsKeyField"_s), u"sk-local-4c1f"_s);
    setAddress(QString());
    save();
    EXPECT_NE(app.home().apiKey.value(), u"sk-local-4c1f"_s);

    // Choosing the local service again, without typing its key, keeps the key it has; emptying
    // the field by hand removes it.
    setAddress(app.server().baseUrl());
    save();
    EXPECT_EQ(app.home().apiKey.value(), u"sk-local-4c1f"_s);
    closeDialog();
    open();
    EXPECT_EQ(shownText(u"settingsKeyField"_s), u"sk-local-4c1f"_s);
    replaceText(u"settingsKeyField"_s, QString());
    save();
    EXPECT_TRUE(app.home().apiKey.value().isEmpty());
}

TEST_F(SettingsPage, ANewAddressAndItsKeyTakeEffectTogetherWhileTheCredentialStoreIsSlow)
{
    setAddress(app.server().baseUrl());
    replaceText(u"settingsKeyField"_s, u"sk-for-the-first"_s);
    save();
    ASSERT_EQ(app.home().keyAddress(), app.server().baseUrl());

    // A second service, trusted beside the first.
    HttpsChatServer second;
    ASSERT_TRUE(second.isListening()) << second.errorString().toStdString();
    QTemporaryFile bothCertificates;
    QFile first(app.server().caFile());
    QFile other(second.caFile());
    ASSERT_TRUE(bothCertificates.open() && first.open(QIODevice::ReadOnly) && other.open(QIODevice::ReadOnly));
    bothCertificates.write(first.readAll() + other.readAll());
    bothCertificates.close();
    const QByteArray certificates = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(bothCertificates.fileName()));

    setAddress(second.baseUrl());
    replaceText(u"settingsKeyField"_s, u"sk-for-the-second"_s);
    {
        PausedKeyring keyring;
        ASSERT_TRUE(keyring.paused());
        app.click(field(u"settingsSaveButton"_s));
        QTest::qWait(500);
        closeDialog();
        // Meanwhile requests go on to the first service with its own key.
        sendMessage();
        EXPECT_TRUE(EVENTUALLY_WITHIN(chatAuthorizations() == QStringList{u"Bearer sk-for-the-first"_s}, 10000))
            << chatAuthorizations().join(u", "_s).toStdString();
        EXPECT_TRUE(second.requests().isEmpty()) << chatAuthorizations(second).join(u", "_s).toStdString();
    }
    // Once the key is kept, the address and the key take effect together.
    ASSERT_TRUE(EVENTUALLY_WITHIN(app.home().keyAddress() == second.baseUrl(), 30000));
    EXPECT_EQ(app.home().apiKey.value(), u"sk-for-the-second"_s);
    sendMessage();
    EXPECT_TRUE(EVENTUALLY_WITHIN(!chatAuthorizations(second).isEmpty(), 10000));
    EXPECT_EQ(chatAuthorizations(second), QStringList{u"Bearer sk-for-the-second"_s});
    qputenv("SSL_CERT_FILE", certificates);
}

// However the local server was chosen, it is asked for no key, at start or on Send, and takes
// requests without one.
class KeylessLocalService : public SettingsPage, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeylessLocalService, GetsNoKeyDialogAndNoAuthorizationHeader)
{
    const QString address = app.server().baseUrl();
    QCoro::waitFor(SharePreferencesUtil::save(QString::fromLatin1(app::preferences::apiKey), QString()));
    QCoro::waitFor(SharePreferencesUtil::save(app::credentialNameFor(address, u"https://api.openai.com/v1"_s), QString()));
    if (QByteArrayView(GetParam()) == "saved") {
        setAddress(address);
        save();
        ASSERT_TRUE(shownText(u"addressError"_s).isEmpty());
    } else {
        qputenv("OPENAI_BASE_URL", address.toUtf8());
    }
    closeDialog();

    // As at start.
    app.home().requestSettings();
    ASSERT_TRUE(EVENTUALLY(app.home().keyAddress() == address));
    QTest::qWait(300);
    EXPECT_FALSE(keyDialogOpen());
    EXPECT_TRUE(app.home().apiKey.value().isEmpty());

    sendMessage();
    ASSERT_TRUE(EVENTUALLY_WITHIN(!chatAuthorizations().isEmpty(), 10000));
    EXPECT_EQ(chatAuthorizations(), QStringList{u"(none)"_s});
    EXPECT_FALSE(keyDialogOpen());
}

INSTANTIATE_TEST_SUITE_P(ChosenBy, KeylessLocalService, ::testing::Values("saved", "environment"),
                         [](const auto& info) { return std::string(info.param); });

// Each switch of the page, by the name of its control and of the preference it is kept under.
struct SwitchCase {
    const char* control;
    const char* preference;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.control;
}

class SettingsSwitch : public SettingsPage, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SettingsSwitch, IsOffUntilTurnedOnAndThenSaved)
{
    QQuickItem* toggle = field(QString::fromLatin1(GetParam().control));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->property("checked").toBool());
    // The knob shows the state: at the track's left end when off, at its right end when on.
    auto* track = toggle->findChild<QQuickItem*>(u"toggleSwitchTrack"_s);
    auto* knob = toggle->findChild<QQuickItem*>(u"toggleSwitchKnob"_s);
    ASSERT_TRUE(track && knob);
    const auto knobAtTheEnd = [&] { return knob->x() + knob->width() + 2 == track->width(); };
    EXPECT_EQ(knob->x(), 2);
    app.click(toggle);
    QSettings settings(u"Velmora"_s, u"Velmora"_s);
    const QString key = QLatin1String(GetParam().preference);
    EXPECT_TRUE(EVENTUALLY(settings.value(key).toString() == u"true"_s));
    EXPECT_TRUE(EVENTUALLY(knobAtTheEnd()));
    app.click(toggle);
    EXPECT_TRUE(EVENTUALLY(settings.value(key).toString() == u"false"_s));
    EXPECT_TRUE(EVENTUALLY(knob->x() == 2));
}

INSTANTIATE_TEST_SUITE_P(Switches, SettingsSwitch,
                         ::testing::Values(SwitchCase{"streamSwitch", app::preferences::streamRepliesKey},
                                           SwitchCase{"tokenUsageSwitch", app::preferences::showTokenUsageKey},
                                           SwitchCase{"nameConversationsSwitch", app::preferences::nameConversationsKey}),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(SettingsPage, SaysWhenOpenAiBaseUrlDecidesTheServiceAndWithWhichKey)
{
    EXPECT_TRUE(field(u"environmentNotice"_s) == nullptr);
    closeDialog();
    qputenv("OPENAI_BASE_URL", environment_);
    open();
    EXPECT_TRUE(EVENTUALLY(shownText(u"environmentNotice"_s).contains(app.server().baseUrl())));
    EXPECT_TRUE(shownText(u"environmentNotice"_s).contains(u"with your OpenAI API key"_s))
        << shownText(u"environmentNotice"_s).toStdString();
    // What is saved meanwhile waits for the variable to go, and the page says so.
    save();
    EXPECT_TRUE(shownText(u"settingsStatus"_s).contains(u"OPENAI_BASE_URL"_s)) << shownText(u"settingsStatus"_s).toStdString();

    // A user name and password in it: refused, and shown nowhere.
    closeDialog();
    QString withPassword = app.server().baseUrl();
    withPassword.insert(withPassword.indexOf(u"127.0.0.1"_s), u"alice:S3cretPw@"_s);
    qputenv("OPENAI_BASE_URL", withPassword.toUtf8());
    open();
    EXPECT_TRUE(EVENTUALLY(shownText(u"environmentNotice"_s).startsWith(u"OPENAI_BASE_URL is set but cannot be used"_s)))
        << shownText(u"environmentNotice"_s).toStdString();
    EXPECT_FALSE(shownText(u"environmentNotice"_s).contains(u"S3cretPw"_s));
    EXPECT_FALSE(shownText(u"environmentNotice"_s).contains(u"alice"_s));
    qunsetenv("OPENAI_BASE_URL");
}

// The model field offers the service's ids, fetched once for the session.
class ModelSuggestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    }

    // The session's list starts afresh against this reply (fetched now if it had been wanted).
    void freshList(ScriptedReply reply)
    {
        app.server().setReply(std::move(reply));
        app::ModelCatalog::instance().serviceChanged();
    }

    QList<QQuickItem*> suggestions() const { return app.visibleItems(u"suggestion"_s); }

    AppHarness& app = AppHarness::instance();
};

TEST_F(ModelSuggestions, OfferAllIdsOnFocusThenThoseMatchingWhatIsTypedAndPickOneOnClick)
{
    freshList(ScriptedReply::answer(200, R"({"data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"},{"id":"llama3"}]})"));
    QQuickItem* field = app.visibleItems(u"modelField"_s).first();
    app.click(field);
    ASSERT_TRUE(EVENTUALLY(suggestions().size() == 3));
    EXPECT_EQ(app.server().requests().size(), 1);
    EXPECT_EQ(app.server().requests().first().target, "/v1/models");

    app.key(Qt::Key_A, Qt::ControlModifier);
    app.typeText(u"MINI"_s);
    ASSERT_TRUE(EVENTUALLY(suggestions().size() == 1));
    app.click(suggestions().first());
    EXPECT_EQ(field->property("text").toString(), u"gpt-4o-mini"_s);
    EXPECT_EQ(app.home().modelName.value(), u"gpt-4o-mini"_s);
    EXPECT_TRUE(EVENTUALLY(suggestions().isEmpty()));
}

// Ids are the service's: each shows as the characters it is, never as markup (big red text or
// an image box in the list).
TEST_F(ModelSuggestions, IdsShowAsTheirCharactersNeverAsMarkup)
{
    const QStringList ids{u"<font color=\"red\" size=\"7\">big</font>"_s, u"<img src=\"file:///x.png\" width=\"300\">"_s,
                          u"<b>bold</b>"_s};
    freshList(ScriptedReply::answer(200, R"({"data":[{"id":"<font color=\"red\" size=\"7\">big</font>"},)"
                                         R"({"id":"<img src=\"file:///x.png\" width=\"300\">"},{"id":"<b>bold</b>"}]})"));
    app.click(app.visibleItems(u"modelField"_s).first());
    ASSERT_TRUE(EVENTUALLY(suggestions().size() == 3));
    app.nextFrame();

    auto* list = app.object(u"modelSuggestions"_s)->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(app.textsDrawnAsMarkup(list), QStringList());
    QStringList shown;
    for (QQuickItem* suggestion : suggestions())
        shown.append(suggestion->childItems().first()->property("text").toString());
    EXPECT_EQ(shown, ids);
}

TEST_F(ModelSuggestions, AFailureOffersNothingAndLeavesTheFieldAsItIs)
{
    freshList(ScriptedReply::invalidApiKey());
    QQuickItem* field = app.visibleItems(u"modelField"_s).first();
    const QString before = field->property("text").toString();
    app.click(field);
    ASSERT_TRUE(app.server().waitForRequests(1, std::chrono::milliseconds(10000)));
    app.nextFrame();
    EXPECT_TRUE(suggestions().isEmpty());
    EXPECT_EQ(field->property("text").toString(), before);

    // Once it has failed, the same key is not tried again; another key is, once.
    QTest::qWait(500);
    app::ModelCatalog::instance().want();
    QTest::qWait(300);
    EXPECT_EQ(app.server().requests().size(), 1);
    const QString key = app.home().apiKey.value();
    app.home().apiKey.set(key + u"-other"_s);
    app::ModelCatalog::instance().want();
    app::ModelCatalog::instance().want();
    EXPECT_TRUE(EVENTUALLY(app.server().requests().size() == 2));
    QTest::qWait(300);
    EXPECT_EQ(app.server().requests().size(), 2);
    app.home().apiKey.set(key);
}

}  // namespace
}  // namespace velmora::testing
