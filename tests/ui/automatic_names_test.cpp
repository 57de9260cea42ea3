#include "app_harness.h"
#include "stored_details.h"

#include <common_home_page_controller.h>
#include <macos_home_page.h>
#include <preference_keys.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// How long a request that should not come is given to come anyway. (The server's own wait for
// requests would hold the event loop, and with it the reply, still.)
constexpr int quietMs = 700;

// "Name new conversations automatically" through the real conversation page, with the local
// service answering both the reply and the request for a title.
class AutomaticNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(page() != nullptr));
    }
    void TearDown() override
    {
        app.setNameConversations(false);
        app.home().modelName.set(QString::fromLatin1(app::preferences::defaultModelName));
    }

    app::MacOSConversationPageState* page() const { return app.homeState().currentPage(); }
    app::ConversationPageController& conversation() const { return *page()->conversation(); }
    void send(const QString& text)
    {
        app.click(app.visibleItems(u"borderedTextAreaEditor"_s).value(0));
        app.typeText(text);
        app.click(app.visibleItems(u"sendButton"_s).value(0));
    }
    // The sidebar's labels as drawn, without the breaks that let them wrap anywhere.
    QStringList labels() const
    {
        QStringList texts;
        for (QQuickItem* label : app.visibleItems(u"sidebarItemLabel"_s))
            texts.append(label->property("text").toString().remove(QChar(0x200B)));
        return texts;
    }

    AppHarness& app = AppHarness::instance();
};

TEST_F(AutomaticNames, OneRequestAfterTheFirstReplyNamesTheConversationAsPlainText)
{
    app.setNameConversations(true);
    app.home().modelName.set(u"gpt-4o-mini"_s);
    const QString reply = u"**\"<b>Lisbon</b> in spring\"**\n\nThree days are enough."_s;
    app.server().setReply(ScriptedReply::chatCompletion(reply));
    send(u"Plan a trip to Lisbon"_s);

    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 2)) << app.server().requests().size() << " requests";
    const QList<RecordedRequest> requests = app.server().requests();
    const RecordedRequest& naming = requests.at(1);
    EXPECT_EQ(naming.target, requests.at(0).target);
    EXPECT_EQ(naming.header("authorization"), "Bearer sk-test");
    const QJsonObject body = QJsonDocument::fromJson(naming.body).object();
    EXPECT_EQ(body.value(u"model"_s).toString(), u"gpt-4o-mini"_s);
    EXPECT_FALSE(body.contains(u"stream"_s)) << naming.body.toStdString();
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    ASSERT_EQ(messages.size(), 3) << naming.body.toStdString();
    EXPECT_EQ(messages.at(0).toObject(), (QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Plan a trip to Lisbon"_s}}));
    EXPECT_EQ(messages.at(1).toObject(), (QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, reply}}));
    EXPECT_EQ(messages.at(2).toObject().value(u"role"_s).toString(), u"user"_s);
    EXPECT_TRUE(messages.at(2).toObject().value(u"content"_s).toString().contains(u"title"_s));

    // The answer's first line without its marks, shown and stored as the characters it holds.
    const QString title = u"<b>Lisbon</b> in spring"_s;
    EXPECT_TRUE(EVENTUALLY(conversation().name() == title)) << conversation().name().toStdString();
    EXPECT_TRUE(EVENTUALLY(labels() == QStringList{title})) << labels().join(u'|').toStdString();
    EXPECT_TRUE(app.textsDrawnAsMarkup(app.window()->contentItem()).isEmpty());
    EXPECT_TRUE(EVENTUALLY(storedDetails(conversation().uuid()) == Value(ValueMap{{u"name"_s, title}})));

    // Later replies ask for nothing more, and a name the service gave is one like any other.
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    send(u"And in summer?"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 3));
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    QTest::qWait(quietMs);
    EXPECT_EQ(app.server().requests().size(), 3);
    EXPECT_EQ(conversation().name(), title);
}

TEST_F(AutomaticNames, OffByDefaultNoRequestIsSent)
{
    send(u"Plan a trip to Lisbon"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 1));
    EXPECT_TRUE(EVENTUALLY(conversation().messages.size() == 2 && !app.home().isRequesting.value()));
    QTest::qWait(quietMs);
    EXPECT_EQ(app.server().requests().size(), 1);
    EXPECT_TRUE(conversation().name().isEmpty());
    EXPECT_TRUE(storedDetails(conversation().uuid()).isNull());
}

// The title comes back, but the conversation must stay as it is: the user named it while the
// title was on its way, or the answer holds no title.
struct KeptCase {
    const char* name;
    QString answer;
    QString userName;  // given while the title is on its way; none when empty
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutomaticNameNotUsed : public AutomaticNames, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(AutomaticNameNotUsed, LeavesTheConversationAsItIs)
{
    app.setNameConversations(true);
    app.server().setReply(ScriptedReply::delayed(300ms, ScriptedReply::chatCompletion(GetParam().answer)));
    send(u"Plan a trip to Lisbon"_s);
    // The title is asked for only once the reply is in; its answer is still on its way.
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 2));
    EXPECT_EQ(conversation().messages.size(), 2);
    if (!GetParam().userName.isEmpty())
        app.home().renameConversation(conversation(), GetParam().userName);
    // The title's answer, delayed as the reply was, and then time for it to be read.
    QTest::qWait(300 + quietMs);
    EXPECT_EQ(conversation().name(), GetParam().userName);
    EXPECT_EQ(conversation().messages.size(), 2);
    EXPECT_EQ(app.server().requests().size(), 2);
    const Value expected = GetParam().userName.isEmpty() ? Value() : Value(ValueMap{{u"name"_s, GetParam().userName}});
    EXPECT_TRUE(EVENTUALLY(storedDetails(conversation().uuid()) == expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomaticNameNotUsed,
                         ::testing::Values(KeptCase{"NamedByTheUserMeanwhile", u"Lisbon"_s, u"Mine"_s},
                                           KeptCase{"AnswerWithoutATitle", u"\"\""_s, QString()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
