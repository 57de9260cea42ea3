/*
 * Checks that a conversation's name lives in its own details box beside the history. Each test
 * seeds history through the shared environment, registers a home controller so it loads, then
 * renames, reloads or removes conversations and reads both boxes back. A name is stored trimmed
 * and whitespace-collapsed under the conversation's uuid. Clearing the name or removing the
 * conversation erases that entry, and an unnamed conversation writes nothing. A reader that opens
 * only the history box still sees every conversation as it was stored.
 */
#include "app_test_support.h"

#include <app_platform.h>
#include <common_home_page_controller.h>
#include <history_store_names.h>
#include <registry.h>

#include <QCoroTask>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::app;
using velmora::testing::AppEnvironment;

namespace {

// Seeds history directly in the stored message shape, with status fixed at 1, without going
// through the controller.
ValueMap storedMessage(const char* role, const char* content)
{
    return ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}, {QStringLiteral("status"), 1}};
}

class ConversationDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state::Registry::instance().clear();
        setAppLayout(AppLayout::Desktop);
    }
    void TearDown() override { state::Registry::instance().clear(); }

    std::shared_ptr<CommonHomePageController> startController()
    {
        // Clearing first drops any earlier controller, so a second call in one test loads the
        // store afresh, which is how these tests restart.
        state::Registry::instance().clear();
        auto controller = std::make_shared<CommonHomePageController>();
        // The spy goes on before registering because registering starts the load; a load that
        // already finished leaves the count above zero and skips the wait.
        QSignalSpy loaded(controller->conversationListModel(), &state::ObservableListModel::changed);
        state::Registry::instance().put(controller);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(5000));
        return controller;
    }

    ConversationPageController* find(const CommonHomePageController& controller, const QString& uuid)
    {
        for (int i = 0; i < controller.conversationCount(); ++i) {
            if (controller.conversationAt(i)->uuid() == uuid)
                return controller.conversationAt(i);
        }
        return nullptr;
    }

    QString detailsFile() const
    {
        return environment.store()->dataFilePath(store::conversationDetailsBoxName);
    }

    // A null Value means the box holds nothing for that uuid, which is how the tests tell an
    // unnamed or erased conversation.
    Value readDetails(const QString& uuid)
    {
        auto box = QCoro::waitFor(environment.store()->box(store::conversationDetailsBoxName));
        return QCoro::waitFor(box.read(uuid));
    }

    AppEnvironment& environment = AppEnvironment::get();
};

}  // namespace

// Runs first, on a store where no details were ever kept.
TEST_F(ConversationDetailsTest, UnusedDetailsLeaveNoFileBehind)
{
    auto controller = startController();
    const int row = controller->addConversation();
    controller->conversationAt(row)->messages.append(Message{QStringLiteral("user"), QStringLiteral("hi")});
    controller->storeConversation(*controller->conversationAt(row));
    // Clearing a name that was never set is no use of the box either.
    controller->renameConversation(*controller->conversationAt(row), QStringLiteral("   "));
    controller->currentIndex.set(row);
    controller->removeCurrentConversation();
    // The history removal lands asynchronously; the extra 100 ms lets any store work that trails
    // it finish before the file check.
    QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(environment.historyBox().keys()).isEmpty(), 5000);
    QTest::qWait(100);

    // A fresh load is one more chance to open the details box, and the file must still be absent
    // afterwards.
    startController();
    EXPECT_FALSE(QFileInfo::exists(detailsFile())) << detailsFile().toStdString();
}

TEST_F(ConversationDetailsTest, NameIsKeptLoadedClearedAndErasedWithItsConversation)
{
    const QString named = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    const QString plain = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    const ValueList namedMessages{storedMessage("user", "hi"), storedMessage("assistant", "hello")};
    environment.writeHistory(named, namedMessages);
    environment.writeHistory(plain, ValueList{storedMessage("user", "other")});

    auto controller = startController();
    ASSERT_EQ(controller->conversationCount(), 2);
    ConversationPageController* conversation = find(*controller, named);
    ASSERT_NE(conversation, nullptr);
    QSignalSpy changed(&ConversationChanges::instance(), &ConversationChanges::detailsChanged);
    // Clearing an already empty name changes nothing, so no detailsChanged is emitted.
    controller->renameConversation(*find(*controller, plain), QString());
    EXPECT_EQ(changed.count(), 0);
    // Leading and trailing whitespace is dropped and inner runs, the newline included, become one
    // space, while markup-like text is kept as is: "  Trip\n to   Lisbon <b>x</b> " gives "Trip to
    // Lisbon <b>x</b>".
    controller->renameConversation(*conversation, QStringLiteral("  Trip\n to   Lisbon <b>x</b> "));
    EXPECT_EQ(conversation->name(), QStringLiteral("Trip to Lisbon <b>x</b>"));
    EXPECT_EQ(changed.count(), 1);
    // The entry is a map with the single key name, written asynchronously, hence the polled
    // comparison.
    QTRY_COMPARE_WITH_TIMEOUT(readDetails(named),
                              Value(ValueMap{{QStringLiteral("name"), QStringLiteral("Trip to Lisbon <b>x</b>")}}), 5000);
    // The messages' stored form is untouched, and the other conversation has no details.
    EXPECT_EQ(environment.readHistory(named), Value(namedMessages));
    EXPECT_TRUE(readDetails(plain).isNull());

    auto restarted = startController();
    ASSERT_NE(find(*restarted, named), nullptr);
    EXPECT_EQ(find(*restarted, named)->name(), QStringLiteral("Trip to Lisbon <b>x</b>"));
    EXPECT_EQ(find(*restarted, plain)->name(), QString());

    // The named row is found before removal, since removeCurrentConversation acts on currentIndex;
    // with two conversations it is 0 or 1.
    const int restartedRow = restarted->conversationAt(0)->uuid() == named ? 0 : 1;
    restarted->renameConversation(*find(*restarted, named), QString());
    EXPECT_EQ(find(*restarted, named)->name(), QString());
    // A cleared name erases the entry rather than storing an empty text.
    QTRY_VERIFY_WITH_TIMEOUT(readDetails(named).isNull(), 5000);

    restarted->renameConversation(*find(*restarted, named), QStringLiteral("Again"));
    QTRY_VERIFY_WITH_TIMEOUT(!readDetails(named).isNull(), 5000);
    restarted->currentIndex.set(restartedRow);
    restarted->removeCurrentConversation();
    QTRY_VERIFY_WITH_TIMEOUT(readDetails(named).isNull(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(environment.readHistory(named).isNull(), 5000);
}

// What an older build does: it opens the collection knowing only the conversations' box. Every
// conversation still lists and reads as it was stored.
TEST_F(ConversationDetailsTest, StoreWithDetailsReadsAsBeforeWithTheConversationsBoxOnly)
{
    environment.clearHistory();
    const QString uuid = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    const ValueList messages{storedMessage("user", "question"), storedMessage("assistant", "answer")};
    environment.writeHistory(uuid, messages);
    auto controller = startController();
    controller->renameConversation(*controller->conversationAt(0), QStringLiteral("Named"));
    QTRY_VERIFY_WITH_TIMEOUT(!readDetails(uuid).isNull(), 5000);

    // Opens the same collection read-only, naming just the history box but with the environment's
    // cipher and base directory.
    const auto older = QCoro::waitFor(store::RecordStore::openReadOnly(
        store::historyCollectionName, {store::historyBoxName}, environment.store()->cipher(),
        environment.store()->baseDirectory()));
    auto box = QCoro::waitFor(older->box(store::historyBoxName));
    EXPECT_EQ(QCoro::waitFor(box.keys()), QStringList{uuid});
    EXPECT_EQ(QCoro::waitFor(box.read(uuid)), Value(messages));
    QCoro::waitFor(older->close());
}
