/*
 * Drives the home page controller against a real history store. Tests seed history through the
 * shared environment, register a controller in the registry (which starts the load) and wait for a
 * list model's changed signal. They then check the listing, the selection index, key handling and
 * the stored records. The layout is set before a controller starts; desktop conversations are
 * checked in macOSConversationList and phone ones in iOSConversationList. SetUp clears history and
 * the registry but not preferences or the keyring, so what one test saves there is seen by later
 * ones.
 */
#include "app_test_support.h"

#include <app_platform.h>
#include <app_shell.h>
#include <common_home_page_controller.h>
#include <posted_events.h>
#include <registry.h>
#include <share_preferences_util.h>
#include <velmora_config.h>

#include <QCoroTask>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::app;
using velmora::testing::AppEnvironment;
using velmora::testing::StdoutCapture;

namespace {

// A null content is stored as an empty Value rather than as text, the form used below for an
// assistant entry that never got a reply.
ValueMap storedMessage(const char* role, const char* content, int status)
{
    return ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content ? Value(content) : Value()},
                    {QStringLiteral("status"), status}};
}

class HomeControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.clearHistory();
        state::Registry::instance().clear();
        setAppLayout(AppLayout::Desktop);
    }
    void TearDown() override { state::Registry::instance().clear(); }

    // Registers a new home controller (which loads the store) and waits for the load.
    std::shared_ptr<CommonHomePageController> startController()
    {
        // The registry is not cleared here, so tests that start a second controller clear it
        // themselves first.
        auto controller = std::make_shared<CommonHomePageController>();
        // The spy goes on first; a load that already emitted leaves the count above zero and skips
        // the wait.
        QSignalSpy loaded(controller->conversationListModel(), &state::ObservableListModel::changed);
        state::Registry::instance().put(controller);
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(5000));
        return controller;
    }

    QStringList uuids(const CommonHomePageController& controller)
    {
        QStringList list;
        for (int i = 0; i < controller.conversationCount(); ++i)
            list.append(controller.conversationAt(i)->uuid());
        return list;
    }

    AppEnvironment& environment = AppEnvironment::get();
};

}  // namespace

// Runs first: the preferences and the keyring are still empty.
TEST_F(HomeControllerTest, FirstStartHasNothingAndAsksForTheKey)
{
    // Started through the shell rather than the helper; the registry check below shows the shell
    // registered that same controller.
    auto* controller = AppShell::instance().startHomeController(nullptr);
    QSignalSpy dialog(controller, &CommonHomePageController::keyDialogRequested);
    ASSERT_TRUE(dialog.wait(5000));
    // Posted events run after the first request so that a second dialog request would show in the
    // count.
    ASSERT_TRUE(velmora::testing::handlePostedEvents());
    EXPECT_EQ(dialog.count(), 1);
    EXPECT_EQ(controller->macOSConversationList.size(), 0);
    EXPECT_EQ(controller->iOSConversationList.size(), 0);
    EXPECT_EQ(controller->currentIndex.value(), 0);
    // The model name when preferences hold none.
    EXPECT_EQ(controller->modelName.value(), QStringLiteral("gpt-3.5-turbo"));
    EXPECT_FALSE(controller->checkHaveApiKey());
    EXPECT_EQ(state::Registry::instance().find<CommonHomePageController>().get(), controller);
}

TEST_F(HomeControllerTest, KeyFieldSetsTheKeyOnEveryChangeAndNeverPrintsIt)
{
    auto controller = startController();
    // Each edit sets the key at once, before anything is submitted.
    controller->updateKeyText(QStringLiteral("sk-t"));
    EXPECT_EQ(controller->apiKey.value(), QStringLiteral("sk-t"));
    controller->submitKeyText(QStringLiteral("sk-test-key"));
    EXPECT_EQ(controller->apiKey.value(), QStringLiteral("sk-test-key"));
    EXPECT_TRUE(controller->checkHaveApiKey());

    // Saves a model name for the restarted controller to read back.
    SharePreferencesUtil::saveData(QStringLiteral("K_OpenAI_Model_key"), QStringLiteral("gpt-4o"));
    // Not registered: the key and model are read by calling the controller directly, with stdout
    // captured to check what the reads print.
    auto restarted = std::make_shared<CommonHomePageController>();
    StdoutCapture output;
    // The keyring write may still be on its way; the key is read back once it has landed.
    std::optional<QString> key;
    // At most 50 tries with 50 ms between them, about 2.5 s in all.
    for (int attempt = 0; attempt < 50 && key != QStringLiteral("sk-test-key"); ++attempt) {
        key = QCoro::waitFor(restarted->requestApiKey());
        if (key != QStringLiteral("sk-test-key"))
            QTest::qWait(50);
    }
    const auto model = QCoro::waitFor(restarted->requestModelName());
    const QByteArray printed = output.text();

    EXPECT_EQ(key, QStringLiteral("sk-test-key"));
    EXPECT_EQ(restarted->apiKey.value(), QStringLiteral("sk-test-key"));
    EXPECT_EQ(restarted->keyTextController.value(), QStringLiteral("sk-test-key"));
    EXPECT_EQ(model, QStringLiteral("gpt-4o"));
    // The model's length 6 and the key's length 11 are printed, never the key itself:
    // "sk-test-key" has 11 characters.
    EXPECT_TRUE(printed.contains("gpt-4o: length: 6")) << printed.constData();
    EXPECT_TRUE(printed.contains("apiKey length: 11")) << printed.constData();
    EXPECT_FALSE(printed.contains("sk-test-key")) << printed.constData();
}

TEST_F(HomeControllerTest, AddConversationAppendsAndStoresAnEmptyList)
{
    auto controller = startController();
    controller->addConversation();
    controller->addConversation();
    // addConversation returns the new row; three adds on an empty list give rows 0, 1 and 2 while
    // the selection stays at 0.
    const int position = controller->addConversation();

    EXPECT_EQ(position, 2);
    EXPECT_EQ(controller->currentIndex.value(), 0);
    const QString uuid = controller->conversationAt(2)->uuid();
    // 36 lowercase characters, the dashed text form of a uuid.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toLower());
    Value stored;
    // A new conversation is stored as an empty list, asynchronously, so the read is polled.
    QTRY_VERIFY_WITH_TIMEOUT((stored = environment.readHistory(uuid)).isList(), 5000);
    EXPECT_TRUE(stored.list()->empty());
}

// One row of the removal table; indexAfter is the selection expected once removal is done.
struct RemoveCase {
    const char* name;
    int conversations;
    int currentIndex;
    int removed;  // -1: nothing
    int indexAfter;
};

class RemoveCurrentConversation : public HomeControllerTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveCurrentConversation, RemovesTheSelectedOneAndSelectsTheOneBefore)
{
    const RemoveCase c = GetParam();
    // Each case runs in both layouts, each with cleared history and its own controller.
    for (AppLayout layout : {AppLayout::Desktop, AppLayout::Phone}) {
        SCOPED_TRACE(layout == AppLayout::Desktop ? "desktop" : "phone");
        environment.clearHistory();
        setAppLayout(layout);
        auto controller = startController();
        for (int i = 0; i < c.conversations; ++i)
            controller->addConversation();
        QStringList before = uuids(*controller);
        std::shared_ptr<ConversationPageController> removedController;
        // The removed controller is taken before removal so its closed state can be checked
        // afterwards; each layout keeps its own list.
        if (c.removed >= 0 && layout == AppLayout::Desktop)
            removedController = controller->macOSConversationList.at(c.removed);
        else if (c.removed >= 0)
            removedController = controller->iOSConversationList.at(c.removed);
        controller->currentIndex.set(c.currentIndex);

        controller->removeCurrentConversation();

        if (c.removed >= 0) {
            const QString removed = before.takeAt(c.removed);
            QTRY_VERIFY_WITH_TIMEOUT(environment.readHistory(removed).isNull(), 5000);
            // Only the phone layout closes what it removed.
            EXPECT_EQ(removedController->isClosed(), layout == AppLayout::Phone);
        }
        EXPECT_EQ(uuids(*controller), before);
        EXPECT_EQ(controller->currentIndex.value(), c.indexAfter);
        // Emptied before the next layout registers its own controller.
        state::Registry::instance().clear();
    }
}

// Removing row 0 of 3 keeps the selection at 0, and removing the last row 2 moves it back to 1.
// With no conversations, or with index 3 past the end of three, nothing is removed and the index
// is left unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveCurrentConversation,
                         ::testing::Values(RemoveCase{"firstOfThree", 3, 0, 0, 0},
                                           RemoveCase{"lastOfThree", 3, 2, 2, 1},
                                           RemoveCase{"emptyList", 0, 0, -1, 0},
                                           RemoveCase{"indexPastTheEnd", 3, 3, -1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeControllerTest, RestartListsStoredConversationsLastKeyFirst)
{
    const QString a = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000000");
    const QString b = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000000");
    const QString c = QStringLiteral("cccccccc-0000-4000-8000-000000000000");
    const QString damaged = QStringLiteral("dddddddd-0000-4000-8000-000000000000");
    // a ends with an assistant entry of status 2 and no content, and b with an assistant entry of
    // status 0. c holds a plain text between its messages, and the last key holds no list at all.
    environment.writeHistory(a, ValueList{storedMessage("user", "hi", 1), storedMessage("assistant", nullptr, 2)});
    environment.writeHistory(b, ValueList{storedMessage("user", "hi", 1), storedMessage("assistant", "bad key", 0)});
    environment.writeHistory(c, ValueList{storedMessage("user", "one", 1), Value(QStringLiteral("not a message")),
                                          storedMessage("assistant", "two", 1)});
    environment.writeHistory(damaged, Value(QStringLiteral("not a conversation")));

    auto desktop = startController();
    // The listing runs from the last key to the first, and the key without a list is left out.
    ASSERT_EQ(uuids(*desktop), (QStringList{c, b, a}));
    // The trailing placeholder goes; the error entry stays; a stray element is skipped.
    EXPECT_EQ(desktop->macOSConversationList.at(2)->messages.size(), 1);
    ASSERT_EQ(desktop->macOSConversationList.at(1)->messages.size(), 2);
    EXPECT_EQ(desktop->macOSConversationList.at(1)->messages.last().status, MessageStatus::error);
    // Row 0 is c: three elements, less the stray text, leave two messages.
    EXPECT_EQ(desktop->macOSConversationList.at(0)->messages.size(), 2);
    EXPECT_EQ(desktop->currentIndex.value(), 0);

    // Same store, loaded again as a phone.
    state::Registry::instance().clear();
    setAppLayout(AppLayout::Phone);
    auto phone = startController();
    ASSERT_EQ(uuids(*phone), (QStringList{c, b, a}));
    // The phone keeps its conversations as well, so a placeholder left by a cut request goes too.
    ASSERT_EQ(phone->iOSConversationList.at(2)->messages.size(), 1);
    // With a's placeholder gone, its last message is the user's, stored with status 1, which loads
    // as success.
    EXPECT_EQ(phone->iOSConversationList.at(2)->messages.last().status, MessageStatus::success);
    EXPECT_EQ(phone->macOSConversationList.size(), 0);
}

// Stored conversations the app would never write (a damaged or foreign store): what is not a
// message is left out, and the rest of each message still comes through.
TEST_F(HomeControllerTest, StoredMessagesOfEveryShapeLoadAsTheirMapsSay)
{
    // Builds a map Value from arbitrary pairs, so keys that are not texts can be stored too.
    const auto entries = [](std::initializer_list<std::pair<Value, Value>> pairs) {
        ValueMap map;
        for (const auto& [key, value] : pairs)
            map.insert(key, value);
        return Value(map);
    };
    const Value user(QStringLiteral("user"));
    const Value text(QStringLiteral("text"));
    // Each stored value comes with the messages it must load as. A non-text role or content loads
    // as absent. A status of 9, the text "0" or -1.0 leaves the two-argument Message's default
    // status, while the integer 0 in the first case gives error. In a list of mixed elements only
    // the map survives.
    const struct {
        const char* name;
        Value stored;
        std::optional<QList<Message>> loaded;  // nothing: not listed
    } cases[] = {
        {"extra and non-text keys",
         ValueList{entries({{Value(QStringLiteral("role")), user}, {Value(QStringLiteral("model")), Value(QStringLiteral("gpt"))},
                            {Value(qint64(7)), Value(QStringLiteral("seven"))}, {Value(QStringLiteral("content")), text},
                            {Value(QStringLiteral("extra")), entries({{Value(QStringLiteral("deep")), ValueList{Value(qint64(1)), Value()}}})},
                            {Value(QStringLiteral("status")), Value(qint64(0))}})},
         QList<Message>{Message(QStringLiteral("user"), QStringLiteral("text"), MessageStatus::error)}},
        {"role and content that are no texts",
         ValueList{entries({{Value(QStringLiteral("role")), Value(qint64(5))}, {Value(QStringLiteral("content")), ValueList{}}})},
         QList<Message>{Message(std::nullopt, std::nullopt)}},
        {"statuses out of range or of another kind",
         ValueList{entries({{Value(QStringLiteral("role")), user}, {Value(QStringLiteral("status")), Value(qint64(9))}}),
                   entries({{Value(QStringLiteral("role")), user}, {Value(QStringLiteral("status")), Value(QStringLiteral("0"))}}),
                   entries({{Value(QStringLiteral("role")), user}, {Value(QStringLiteral("status")), Value(-1.0)}})},
         QList<Message>{Message(QStringLiteral("user"), std::nullopt), Message(QStringLiteral("user"), std::nullopt),
                        Message(QStringLiteral("user"), std::nullopt)}},
        {"elements that are no maps",
         ValueList{Value(QStringLiteral("stray")), Value(), Value(QList<qint64>{1, 2}), ValueList{text},
                   entries({{Value(QStringLiteral("content")), text}})},
         QList<Message>{Message(std::nullopt, QStringLiteral("text"))}},
        {"no messages", ValueList{}, QList<Message>{}},
        {"a list of texts", Value(QStringList{QStringLiteral("a"), QStringLiteral("b")}), std::nullopt},
        {"a map", entries({{Value(QStringLiteral("role")), user}}), std::nullopt},
    };
    QStringList listed;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The case index zero-padded to eight decimal digits, so key order follows case order.
        const QString key = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
        environment.writeHistory(key, cases[i].stored);
        if (cases[i].loaded)
            listed.prepend(key);
    }

    auto controller = startController();
    ASSERT_EQ(uuids(*controller), listed);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].loaded)
            continue;
        // Looked up by key, as cases that are left out shift the rows.
        const int row = int(listed.indexOf(QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'))));
        EXPECT_EQ(controller->conversationAt(row)->messages.items(), *cases[i].loaded) << cases[i].name;
    }
}

// More conversations than the reads the loader keeps asked for at once bring (512 a read, four
// ahead), written in another order than their keys' (as random identifiers are), so the file
// is read in another order than the listing's: the order, the diagnostic lines and the one
// replacement of the list hold across them.
TEST_F(HomeControllerTest, ManyConversationsLoadInOrderWithTheirLinesAndOneChange)
{
    QStringList keys;
    // The index in eight hexadecimal digits, so key order matches index order.
    for (int i = 0; i < 2600; ++i)
        keys.append(QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0')));
    const QString damaged = keys.at(1300);
    for (int i = 0; i < keys.size(); ++i) {
        // 7919 shares no factor with 2600 (2³·5²·13), so i × 7919 mod 2600 writes each key exactly
        // once, scattered: i = 1 writes key 119.
        const QString& key = keys.at(qsizetype(i) * 7919 % keys.size());
        environment.writeHistory(key, key == damaged ? Value(QStringLiteral("not a conversation ") + key)
                                                     : Value(ValueList{storedMessage("user", qPrintable(key), 1)}));
    }
    QStringList newestFirst(keys.crbegin(), keys.crend());

    // The "val is" lines carry conversation text, so they are printed only when asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.content.debug=true"));
    // Capture starts before registering, which is what starts the load.
    StdoutCapture output;
    auto controller = std::make_shared<CommonHomePageController>();
    // The spy is on the desktop list itself, so each replacement of the list counts.
    QSignalSpy changes(&controller->macOSConversationList, &state::ObservableListModel::changed);
    state::Registry::instance().put(controller);
    ASSERT_TRUE(changes.wait(10000));
    // Runs posted events so that a later second change would show in the count.
    ASSERT_TRUE(velmora::testing::handlePostedEvents());
    const QList<QByteArray> lines = output.text().split('\n');
    QLoggingCategory::setFilterRules({});

    EXPECT_EQ(changes.count(), 1);
    QStringList listed = newestFirst;
    listed.removeOne(damaged);
    EXPECT_EQ(uuids(*controller), listed);
    QList<QByteArray> loadingLines;
    for (const QByteArray& line : lines) {
        if (line.startsWith("allHistoryList: ") || line.startsWith("val is ") || line.startsWith("cache "))
            loadingLines.append(line);
    }
    // One allHistoryList line, one "val is" line for each of the 2600 keys with the damaged one
    // included, and two cache lines: 2603.
    ASSERT_EQ(loadingLines.size(), 1 + keys.size() + 2);
    // The key list comes in ascending key order, not in write order.
    EXPECT_EQ(loadingLines.first(), "allHistoryList: [" + keys.join(QStringLiteral(", ")).toUtf8() + "]");
    for (qsizetype i = 0; i < newestFirst.size(); ++i) {
        EXPECT_TRUE(loadingLines.at(1 + i).startsWith("val is ")) << loadingLines.at(1 + i).constData();
        EXPECT_TRUE(loadingLines.at(1 + i).contains(newestFirst.at(i).toUtf8())) << i;
    }
    // 2599 desktop conversations, every key but the damaged one.
    EXPECT_EQ(loadingLines.at(keys.size() + 1), "cache macos convertsation count " + QByteArray::number(keys.size() - 1));
    EXPECT_EQ(loadingLines.at(keys.size() + 2), "cache iOS convertsation count 0");
}

TEST_F(HomeControllerTest, ConversationMadeWhileLoadingStays)
{
    const QString stored = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000000");
    environment.writeHistory(stored, ValueList{storedMessage("user", "hi", 1)});
    // A write still on its way keeps the box busy, so the load below waits for it.
    auto box = environment.historyBox();
    // Not awaited until the end, so its task stays pending while the controller loads.
    auto pendingWrite = box.write(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000000"), ValueList{});

    auto controller = std::make_shared<CommonHomePageController>();
    QSignalSpy loaded(&controller->macOSConversationList, &state::ObservableListModel::changed);
    state::Registry::instance().put(controller);
    // Added and selected after registering, while the load still waits behind that write.
    const int position = controller->addConversation();
    controller->currentIndex.set(position);
    const QString made = controller->conversationAt(position)->uuid();
    // Two changes: the add, then the loaded list that replaces it.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 5000);

    const QStringList listed = uuids(*controller);
    // The replacement keeps the new conversation exactly once, and it is still selected.
    EXPECT_EQ(listed.count(made), 1);
    EXPECT_TRUE(listed.contains(stored));
    EXPECT_EQ(controller->conversationAt(controller->currentIndex.value())->uuid(), made);
    QCoro::waitFor(pendingWrite);
}

TEST_F(HomeControllerTest, GenerateOnTheDesktopGivesTheAddressAsTheOpenersOneArgument)
{
    QTemporaryDir directory;
    const QString opener = directory.filePath(QStringLiteral("opener"));
    const QString record = directory.filePath(QStringLiteral("arguments"));
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its argument count, then each argument on its own line, to a temporary
    // file and moves it into place, so the record appears whole or not at all.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" " + record.toUtf8() + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto controller = startController();
    // toGenerate runs this script as the URL opener.
    controller->urlOpenerCommand = opener;
    QSignalSpy closed(controller.get(), &CommonHomePageController::keyDialogCloseRequested);
    controller->toGenerate();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 5000);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // "1" then the configured address: the address came as exactly one argument.
    EXPECT_EQ(written.readAll(), "1\n" + QByteArray(velmora::config::apiKeyPageAddress) + "\n");
    EXPECT_EQ(closed.count(), 0);  // the desktop dialog stays open
}
