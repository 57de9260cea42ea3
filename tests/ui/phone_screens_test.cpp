/*
 * Drives the phone layout of the app through one shared harness. Each test taps, swipes,
 * long-presses and types on the live window, then checks what the scene shows, what the home page
 * controller holds, what the scripted server received and what the history store kept. The
 * PhoneScreens fixture resets the harness before each test and wraps the lookups the tests repeat:
 * visible items by object name, the conversation page once the stack has stopped moving, and the
 * bar title. The store helpers block on coroutines so a test can read the history box in line.
 * Most checks poll with EVENTUALLY because pages, animations and storage settle only after the
 * event loop runs. PhoneRefusal reuses the fixture with parameters for three inputs that a send
 * refuses.
 */
#include "app_harness.h"
#include "app_harness_environment.h"
#include "long_conversation.h"

#include <conversation_export.h>
#include <conversation_markdown.h>
#include <export_fixture.h>

#include <common_home_page_controller.h>
#include <global_store_collection.h>
#include <history_store_names.h>
#include <conversation_page_state.h>
#include <ios_home_page.h>

#include <navigator.h>
#include <posted_events.h>

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The refusal cases expect these toast texts, and they must match exactly: this one ends in an
// ASCII tilde, the next in a full-width one.
const QString sayingSomething = u"say something~"_s;
const QString waiting = u"Waiting for CHAT GPT response ,Please try again later～"_s;

// Blocks on a coroutine that opens the history box from the global store collection and returns
// all its keys. Tests use it to see a conversation's uuid arrive in the store or leave it.
QStringList storedKeys()
{
    return QCoro::waitFor([]() -> QCoro::Task<QStringList> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(store::historyBoxName);
        co_return co_await box.keys();
    }());
}

// Reads one history record by key and blocks until the coroutine finishes. The key is a by-value
// lambda parameter, so the coroutine frame holds its own copy for the whole wait.
Value storedConversation(const QString& uuid)
{
    return QCoro::waitFor([](QString key) -> QCoro::Task<Value> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(store::historyBoxName);
        co_return co_await box.read(key);
    }(uuid));
}

// The statuses of a stored conversation, in order; empty when it is not stored.
QList<qint64> storedStatuses(const QString& uuid)
{
    QList<qint64> statuses;
    const Value stored = storedConversation(uuid);
    // Anything other than a list gives no statuses. A message that is not a map counts as -1, so
    // it still holds its place in the sequence.
    if (const ValueList* messages = stored.list()) {
        for (const Value& message : *messages)
            statuses.append(message.map() ? (*message.map())[u"status"].toInt() : -1);
    }
    return statuses;
}

class PhoneScreens : public ::testing::Test {
protected:
    // AppHarness::instance hands out one harness shared by every test, so whatever a previous test
    // left is cleared before each one.
    void SetUp() override { app.reset(); }

    // Phone layout. The tests below measure against a 390 by 844 scene.
    AppHarness& app = AppHarness::instance(AppHarness::Layout::Phone);

    QStringList rowTitles() const
    {
        QStringList titles;
        for (QQuickItem* title : app.visibleItems(u"iosConversationRowTitle"_s))
            titles.append(title->property("text").toString());
        return titles;
    }
    QQuickItem* row(int index) const
    {
        const auto rows = app.visibleItems(u"iosConversationRow"_s);
        // Only rows the list has made and shows are counted. An index past them gives nullptr
        // rather than an out-of-range access.
        return index < rows.size() ? rows.at(index) : nullptr;
    }
    // The conversation page once it has slid in: taps before that land beside their target.
    QQuickItem* conversationPage() const
    {
        const auto pages = app.visibleItems(u"iosConversationPage"_s);
        // The stack's busy flag is checked too, so this returns nullptr while a push transition
        // runs and EVENTUALLY keeps waiting until the page is in place.
        return pages.isEmpty() || app.item(u"myApp"_s)->property("busy").toBool() ? nullptr : pages.first();
    }
    QString barTitle() const
    {
        const auto titles = app.visibleItems(u"iosAppBarTitle"_s);
        // An empty string when no bar title is visible.
        return titles.isEmpty() ? QString() : titles.first()->property("text").toString();
    }
    // Conversations added as the list would hold them after loading.
    void addConversations(const QList<QList<Message>>& conversations)
    {
        for (const auto& messages : conversations) {
            // addConversation returns the new conversation's index in iOSConversationList. The
            // messages are appended there directly, so nothing is sent to the server.
            const int at = app.home().addConversation();
            app.home().iOSConversationList.at(at)->messages.append(messages);
        }
        // Every row is listed and the first ones are made; how many are made depends on the height.
        auto* list = app.item(u"iosConversationList"_s);
        // For 20 conversations this waits for a count of 20 and at least 8 made rows; for 3 it
        // waits for 3 of each.
        ASSERT_TRUE(EVENTUALLY(list->property("count").toInt() == conversations.size() &&
                               app.visibleItems(u"iosConversationRow"_s).size() >= qMin(conversations.size(), qsizetype(8))));
    }
    bool onHomePage() const
    {
        // Depth 1 means only the home page is on the navigator. The busy and visible-page checks
        // also exclude the moment a popped page is still sliding out.
        return state::Navigator::global().depth() == 1 && !app.item(u"myApp"_s)->property("busy").toBool() &&
               app.visibleItems(u"iosConversationPage"_s).isEmpty();
    }
    void goBack()
    {
        // Taps the first visible back control, then waits until the home page stands alone and
        // settled, so the next step never races the pop.
        app.tap(app.visibleItems(u"iosBackControl"_s).first());
        ASSERT_TRUE(EVENTUALLY(onHomePage()));
    }
    app::ConversationPageState* pageState() const
    {
        QQuickItem* page = conversationPage();
        return page ? qvariant_cast<app::ConversationPageState*>(page->property("pageState")) : nullptr;
    }
    // value(0) yields nullptr when no editor is visible, so callers that use the result need an
    // open conversation page.
    QQuickItem* editor() const { return app.visibleItems(u"inputEditor"_s).value(0); }
    void typeMessage(const QString& text)
    {
        app.tap(editor());
        // Typed text only reaches the editor once it holds focus, hence the wait before typeText.
        ASSERT_TRUE(EVENTUALLY(editor()->hasActiveFocus()));
        app.typeText(text);
    }
};

TEST_F(PhoneScreens, FirstStartWithoutAKeyOpenedThePhoneKeyDialog)
{
    // The harness records whether the key dialog opened while the app started; a fresh start
    // without a key must have opened it.
    EXPECT_TRUE(app.keyDialogOpenedAtStart());
}

TEST_F(PhoneScreens, EmptyListShowsTheTipsUnderTheBarWithTheIconAndNoBack)
{
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"noConversationTips"_s).size() == 1));
    EXPECT_EQ(app.visibleItems(u"noConversationTips"_s).first()->property("text").toString(),
              u"There is no chat session \n Try add it"_s);
    EXPECT_EQ(barTitle(), u"Velmora"_s);
    EXPECT_EQ(app.visibleItems(u"iosAppIcon"_s).size(), 1);
    EXPECT_TRUE(app.visibleItems(u"iosBackControl"_s).isEmpty());
    EXPECT_TRUE(app.visibleItems(u"iosConversationRow"_s).isEmpty());
    // Nothing is cut off on a phone-sized window.
    QQuickItem* create = app.item(u"iosCreateButton"_s);
    const QRectF area = create->mapRectToScene(QRectF(0, 0, create->width(), create->height()));
    // The create button's rectangle in scene coordinates must lie wholly inside the 390 by 844
    // phone window.
    EXPECT_TRUE(QRectF(0, 0, 390, 844).contains(area));
}

// Rows are titled by position alone, whatever their conversations hold.
TEST_F(PhoneScreens, RowsAreTitledByTheirPositionWhateverTheConversationHolds)
{
    addConversations({{Message(u"user"_s, u"😀 first"_s)}, {}, {Message(u"user"_s, u"hello"_s)}});
    EXPECT_EQ(rowTitles(), (QStringList{u"Chat 1"_s, u"Chat 2"_s, u"Chat 3"_s}));
}

TEST_F(PhoneScreens, CreateOpensTheNewConversationTitledByItsNumberAndBackListsIt)
{
    addConversations({{}, {}, {}});
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    EXPECT_TRUE(EVENTUALLY(barTitle() == u"Chat 4"_s));
    // Three rows already exist, so the new conversation lands at index 3 and is titled Chat 4. The
    // page state must hold the very object the home controller holds at that index, and its uuid
    // must reach the store.
    EXPECT_EQ(app.home().currentIndex.value(), 3);
    EXPECT_EQ(app.visibleItems(u"iosBackControl"_s).size(), 1);
    EXPECT_EQ(pageState()->conversation().get(), app.home().conversationAt(3));
    EXPECT_TRUE(EVENTUALLY(storedKeys().contains(app.home().conversationAt(3)->uuid())));

    goBack();
    EXPECT_TRUE(EVENTUALLY(rowTitles().size() == 4));
}

TEST_F(PhoneScreens, TappingTheSecondRowOpensItsConversation)
{
    addConversations({{}, {Message(u"user"_s, u"second"_s)}});
    // Row 1 holds one user message, which the page must show as exactly one userText item.
    app.tap(row(1));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    EXPECT_TRUE(EVENTUALLY(barTitle() == u"Chat 2"_s));
    EXPECT_EQ(app.home().currentIndex.value(), 1);
    EXPECT_EQ(pageState()->conversation().get(), app.home().conversationAt(1));
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"userText"_s).size() == 1));
}

TEST_F(PhoneScreens, LongPressOffersTheRowsActionsWithoutOpeningItAndCopiesItAsMarkdown)
{
    addConversations({{}, exportFixture()});
    // The clipboard is cleared first, so a value left from before cannot satisfy the markdown
    // check.
    QGuiApplication::clipboard()->clear();
    app.longPress(row(1));
    QObject* sheet = nullptr;
    ASSERT_TRUE(EVENTUALLY((sheet = app.object(u"conversationActionSheet"_s)) && sheet->property("opened").toBool()));
    // A long press must not open the conversation: the sheet comes up over the home page.
    EXPECT_TRUE(onHomePage());
    QStringList labels;
    // The labels are read from the first three numbered actions and Cancel, in the order the sheet
    // lists them.
    for (const char* name : {"sheetAction1", "sheetAction2", "sheetAction3", "sheetCancel"})
        labels.append(app.visibleItems(QString::fromLatin1(name)).value(0)->property("text").toString());
    EXPECT_EQ(labels, (QStringList{u"Copy as Markdown"_s, u"Export as Markdown…"_s, u"Export as JSON…"_s, u"Cancel"_s}));

    app.tap(app.visibleItems(u"sheetAction1"_s).first());
    // The expected text comes from history::conversationMarkdown over the same fixture with the
    // labels given here for user, assistant, error and reasoning parts. The copy therefore has to
    // use these labels.
    EXPECT_TRUE(EVENTUALLY(QGuiApplication::clipboard()->text()
                           == history::conversationMarkdown(exportFixture(), {u"User"_s, u"Assistant"_s, u"%1 (error)"_s, u"Reasoning"_s})));
    EXPECT_TRUE(EVENTUALLY(!sheet->property("visible").toBool()));

    // The export actions ask where to save, as on the desktop.
    app.longPress(row(1));
    ASSERT_TRUE(EVENTUALLY(sheet->property("opened").toBool()));
    app.tap(app.visibleItems(u"sheetAction3"_s).first());
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"exportFileDialog"_s)) && dialog->property("visible").toBool()));
    // The suggested file name is the row's title, Chat 2, with a .json extension.
    EXPECT_TRUE(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(u"/Chat 2.json"_s));
    // reject is invoked directly, so no file is written; the dialog must then hide.
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
}

// Renamed from the action sheet: the row and the navigation bar show the name; cleared, the
// usual title comes back.
TEST_F(PhoneScreens, RenamedFromTheActionSheetTheRowAndTheBarShowTheName)
{
    addConversations({{}, {}});
    // Opens the sheet on row 1 and picks the fourth action, which must read Rename…. It then sets
    // the field's text directly and confirms with the dialog's right button.
    const auto rename = [this](const QString& name) {
        app.longPress(row(1));
        QObject* sheet = nullptr;
        ASSERT_TRUE(EVENTUALLY((sheet = app.object(u"conversationActionSheet"_s)) && sheet->property("opened").toBool()));
        QQuickItem* action = app.visibleItems(u"sheetAction4"_s).value(0);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->property("text").toString(), u"Rename…"_s);
        app.tap(action);
        QObject* dialog = nullptr;
        ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"renameDialog"_s)) && dialog->property("opened").toBool()));
        QQuickItem* field = app.visibleItems(u"renameField"_s).value(0);
        ASSERT_TRUE(field);
        field->setProperty("text", name);
        app.tap(app.visibleItems(u"alertDialogRightButton"_s).value(0));
        EXPECT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
    };
    // The name holds tags, which the row and the bar must show literally rather than as italics.
    rename(u"Weekend <i>plans</i>"_s);
    EXPECT_TRUE(EVENTUALLY(rowTitles() == (QStringList{u"Chat 1"_s, u"Weekend <i>plans</i>"_s})));
    EXPECT_TRUE(onHomePage());

    app.tap(row(1));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    EXPECT_EQ(barTitle(), u"Weekend <i>plans</i>"_s);
    // The harness must find nothing on the open page drawn as markup, so the tags in the name stay
    // plain text.
    EXPECT_TRUE(app.textsDrawnAsMarkup(conversationPage()).isEmpty());
    goBack();

    // Renaming to an empty string brings back the positional title, Chat 2, on both the row and
    // the bar.
    rename(QString());
    EXPECT_TRUE(EVENTUALLY(rowTitles() == (QStringList{u"Chat 1"_s, u"Chat 2"_s})));
    app.tap(row(1));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    EXPECT_EQ(barTitle(), u"Chat 2"_s);
    goBack();
}

// The navigation bar opens the conversation's instructions, which go first in its requests.
TEST_F(PhoneScreens, InstructionsFromTheNavigationBarGoFirstInTheRequest)
{
    addConversations({{}});
    app.tap(row(0));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    // The search is limited to the conversation page, so a button with the same name elsewhere in
    // the scene cannot match.
    QQuickItem* button = app.visibleItems(u"instructionsButton"_s, conversationPage()).value(0);
    ASSERT_TRUE(button);
    app.tap(button);
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"instructionsDialog"_s)) && dialog->property("opened").toBool()));
    // The editor is the bordered text area's inner item, found within the instructions field.
    QQuickItem* editor = app.visibleItems(u"borderedTextAreaEditor"_s, app.visibleItems(u"instructionsField"_s).value(0)).value(0);
    ASSERT_TRUE(editor);
    editor->setProperty("text", u"Reply in one line."_s);
    // The last visible right button is tapped; the test expects it to be the instructions
    // dialog's.
    app.tap(app.visibleItems(u"alertDialogRightButton"_s).last());
    ASSERT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
    EXPECT_EQ(app.home().conversationAt(0)->instructions(), u"Reply in one line."_s);

    auto* pageState = conversationPage()->property("pageState").value<QObject*>();
    ASSERT_TRUE(pageState);
    // The message is set on the page state and submitted through it, not typed.
    pageState->setProperty("messageText", u"hi"_s);
    QMetaObject::invokeMethod(pageState, "submitMessage");
    // Waits for exactly one request and for the controller to stop requesting, so the request body
    // is complete before it is parsed.
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 1 && !app.home().isRequesting.value()));
    const Value sent = *Value::fromJson(app.server().requests().first().body);
    const ValueList& messages = *(*sent.map())[u"messages"].list();
    // Two messages: the system instruction first, then the user's hi.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.front(), Value(ValueMap{{u"role"_s, u"system"_s}, {u"content"_s, u"Reply in one line."_s}}));
    goBack();
}

TEST_F(PhoneScreens, SwipingTheFirstRowAndTappingDeleteRemovesThatConversationEverywhere)
{
    addConversations({{}, {}, {}});
    const QString first = app.home().conversationAt(0)->uuid();
    const QString second = app.home().conversationAt(1)->uuid();
    // The first uuid must be in the store before the delete, so its later absence shows that the
    // delete removed it.
    ASSERT_TRUE(EVENTUALLY(storedKeys().contains(first)));
    // The last one was opened last; the swipe still removes the first row's conversation.
    app.tap(row(2));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    goBack();

    // A 150-pixel leftward swipe on row 0 brings out its delete action.
    app.swipe(row(0), -150);
    QQuickItem* action = nullptr;
    ASSERT_TRUE(EVENTUALLY((action = app.visibleItems(u"iosDeleteAction"_s).value(0)) != nullptr));
    // The action must start left of 334, which is 390 minus the 16 inset minus 40. Since the card
    // ends at 374, more than 40 pixels of the 80-wide action then lie inside it.
    EXPECT_TRUE(EVENTUALLY(action->mapToScene(QPointF(0, 0)).x() < 390 - 16 - 40));
    EXPECT_EQ(action->width(), 80);
    app.tap(action);

    // The two remaining rows are renumbered Chat 1 and Chat 2. The old second conversation moves
    // to index 0, which becomes current.
    ASSERT_TRUE(EVENTUALLY(rowTitles().size() == 2));
    EXPECT_EQ(rowTitles(), (QStringList{u"Chat 1"_s, u"Chat 2"_s}));
    EXPECT_EQ(app.home().conversationAt(0)->uuid(), second);
    EXPECT_EQ(app.home().currentIndex.value(), 0);
    EXPECT_TRUE(EVENTUALLY(!storedKeys().contains(first)));
}

// The rows make an inset card. A swipe slides a row's content within the card, which stays where it
// is, rounded corners and all; the action shows only where the content has left.
TEST_F(PhoneScreens, ASwipedRowSlidesItsContentWithinTheCardWhichStays)
{
    addConversations({{}, {}, {}});
    // A middle row and the first row are both checked, each from its own closed state.
    for (int index : {1, 0}) {
        SCOPED_TRACE(index);
        QQuickItem* swiped = row(index);
        const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        auto* card = swiped->findChild<QQuickItem*>(u"iosConversationCard"_s);
        ASSERT_NE(card, nullptr);
        const QRectF cardPlace = sceneRect(card);
        // The card is inset 16 on each side, from 16 to 374 on the 390-wide scene.
        EXPECT_EQ(cardPlace.left(), 16);
        EXPECT_EQ(cardPlace.right(), 390 - 16);
        // Nothing of the row is drawn outside the card.
        EXPECT_TRUE(swiped->clip());
        // The row takes exactly the card's rectangle.
        EXPECT_EQ(sceneRect(swiped), cardPlace);

        app.swipe(swiped, -150);
        // Finds the delete fill that belongs to the swiped row, since fills of other rows may also
        // be listed as visible.
        const auto actionFill = [&] {
            for (QQuickItem* fill : app.visibleItems(u"iosDeleteActionFill"_s)) {
                if (swiped->isAncestorOf(fill))
                    return fill;
            }
            return static_cast<QQuickItem*>(nullptr);
        };
        QQuickItem* fill = nullptr;
        // Once open, the fill is 80 wide and ends at the card's right edge while the card itself
        // has not moved.
        ASSERT_TRUE(EVENTUALLY((fill = actionFill()) && fill->width() == 80));
        EXPECT_EQ(sceneRect(card), cardPlace);
        EXPECT_EQ(sceneRect(fill).right(), cardPlace.right());

        // The swipe's own close is invoked. The fill must shrink to zero width while the card
        // still has not moved.
        QMetaObject::invokeMethod(swiped->property("swipe").value<QObject*>(), "close");
        EXPECT_TRUE(EVENTUALLY(fill->width() == 0));
        EXPECT_EQ(sceneRect(card), cardPlace);
        // The list takes presses again once the row has settled.
        EXPECT_TRUE(EVENTUALLY(!app.item(u"iosSwipedRowShield"_s)->property("enabled").toBool()));
    }
}

// A row's delete action shows on one row at a time, and a tap anywhere on the list (the open row
// included) only puts it away; a tap on the action itself still deletes.
TEST_F(PhoneScreens, ATapPutsAShownDeleteActionAwayAndOnlyOneShowsAtATime)
{
    addConversations({{}, {}, {}});
    // Row 1's uuid is kept to show, at the end, that the tap on the action deleted that row's
    // conversation.
    const QString second = app.home().conversationAt(1)->uuid();
    // The tests expect -1 once a row is fully swiped open and 0 once it is back in place.
    const auto swipePosition = [this](int index) {
        return row(index)->property("swipe").value<QObject*>()->property("position").toReal();
    };
    // A swiped row, put back, takes presses again once it has settled.
    const auto settled = [this] { return !app.item(u"iosSwipedRowShield"_s)->property("enabled").toBool(); };
    const auto openRow = [&](int index) {
        app.swipe(row(index), -150);
        ASSERT_TRUE(EVENTUALLY(swipePosition(index) == -1));
    };
    QQuickItem* list = app.item(u"iosConversationList"_s);
    // Each entry is one way to tap while row 0 is open. The tap on the open row lands at x 40,
    // away from the action at its right end; the last entry swipes another row instead.
    const struct {
        const char* name;
        std::function<void()> tap;
    } taps[] = {
        {"the open row", [&] { app.tap(row(0), QPointF(40, row(0)->height() / 2)); }},
        {"another row", [&] { app.tap(row(2)); }},
        {"the list below the rows", [&] { app.tap(list, QPointF(list->width() / 2, list->height() - 20)); }},
        {"another row, swiped", [&] { app.swipe(row(1), -150); }},
    };
    // Each round starts with row 0 open. After the tap, rows 0 and 1 must be closed, no page
    // opened and all three conversations kept. The shield must be off before the next round swipes
    // again.
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.name);
        openRow(0);
        tap.tap();
        EXPECT_TRUE(EVENTUALLY(swipePosition(0) == 0));
        EXPECT_EQ(swipePosition(1), 0);
        EXPECT_TRUE(onHomePage()) << "the tap opened a conversation";
        EXPECT_EQ(app.home().conversationCount(), 3);
        ASSERT_TRUE(EVENTUALLY(settled()));
    }

    // Among all visible delete actions the one inside row 1 is kept; if several were inside, the
    // last would win.
    openRow(1);
    QQuickItem* action = nullptr;
    for (QQuickItem* shown : app.visibleItems(u"iosDeleteAction"_s))
        action = row(1)->isAncestorOf(shown) ? shown : action;
    ASSERT_NE(action, nullptr);
    app.tap(action);
    EXPECT_TRUE(EVENTUALLY(rowTitles().size() == 2));
    // Row 1 now holds another conversation, so the one deleted was row 1's.
    EXPECT_NE(app.home().conversationAt(1)->uuid(), second);
}

// Once a swiped row is back in its place, a long press on another row offers that row's actions,
// however the swiped one was put back.
TEST_F(PhoneScreens, ALongPressAfterASwipeWasPutBackOpensTheRowsSheet)
{
    addConversations({{}, {}, {}});
    const auto swipePosition = [this](int index) {
        return row(index)->property("swipe").value<QObject*>()->property("position").toReal();
    };
    const struct {
        const char* name;
        std::function<void()> putBack;
    } ways[] = {
        {"a tap on another row", [&] { app.tap(row(0)); }},
        {"its own close", [&] { QMetaObject::invokeMethod(row(1)->property("swipe").value<QObject*>(), "close"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // A 120-pixel swipe still opens the row fully, as the wait for -1 requires.
        app.swipe(row(1), -120);
        ASSERT_TRUE(EVENTUALLY(swipePosition(1) == -1));
        way.putBack();
        ASSERT_TRUE(EVENTUALLY(swipePosition(1) == 0));
        // Only once the shield is off does the list take presses, so the long press is sent to row
        // 2 only after that.
        ASSERT_TRUE(EVENTUALLY(!app.item(u"iosSwipedRowShield"_s)->property("enabled").toBool()));
        app.longPress(row(2));
        QObject* sheet = nullptr;
        ASSERT_TRUE(EVENTUALLY((sheet = app.object(u"conversationActionSheet"_s)) && sheet->property("opened").toBool()));
        EXPECT_TRUE(onHomePage());
        app.tap(app.visibleItems(u"sheetCancel"_s).first());
        ASSERT_TRUE(EVENTUALLY(!sheet->property("visible").toBool()));
    }
}

TEST_F(PhoneScreens, GoingBackKeepsTheListWhereItWas)
{
    // Twenty empty conversations make the list taller than the window, so it can scroll.
    addConversations(QList<QList<Message>>(20));
    auto* list = app.item(u"iosConversationList"_s);
    // Scrolled to the end; the contentY recorded here must come back after the round trip.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_GT(scrolled, 0);
    const auto rows = app.visibleItems(u"iosConversationRow"_s);
    app.tap(rows.last());
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    goBack();
    // The compare is exact, so a re-layout that moves the list by even a fraction fails.
    EXPECT_EQ(list->property("contentY").toReal(), scrolled);
    EXPECT_EQ(list->property("count").toInt(), 20);
}

// The stack's own slide: a pushed page comes in over the home page, which drifts out and is hidden
// once the page is in place; going back brings the home page back in place and drops the page.
TEST_F(PhoneScreens, APushedPageSlidesOverTheHomePageAndGoingBackDropsIt)
{
    QQuickItem* stack = app.item(u"myApp"_s);
    QQuickItem* home = app.item(u"iosHomePage"_s);
    const auto currentPage = [stack] { return qvariant_cast<QQuickItem*>(stack->property("currentItem")); };
    ASSERT_EQ(currentPage(), home);
    // watcher is the context of both connections, so they end with it at the close of the test.
    // homeLeftmost keeps the smallest x the home page reaches during the push.
    QObject watcher;
    qreal homeLeftmost = 0;
    QObject::connect(home, &QQuickItem::xChanged, &watcher, [&] { homeLeftmost = qMin(homeLeftmost, home->x()); });

    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    // A QPointer, so the page's deletion after the pop shows as null rather than as a dangling
    // pointer.
    QPointer<QQuickItem> pushed = conversationPage();
    EXPECT_EQ(currentPage(), pushed.data());
    EXPECT_EQ(pushed->x(), 0);
    EXPECT_LT(homeLeftmost, 0) << "the home page drifts out under the pushed one";
    EXPECT_FALSE(home->isVisible());

    qreal pushedRightmost = 0;
    // Keeps the largest x the pushed page reaches while it leaves.
    QObject::connect(pushed, &QQuickItem::xChanged, &watcher, [&] { pushedRightmost = qMax(pushedRightmost, pushed->x()); });
    goBack();
    // The page must reach x equal to the stack's width, fully past the trailing edge.
    EXPECT_EQ(pushedRightmost, stack->width()) << "the page leaves by the trailing edge";
    EXPECT_TRUE(EVENTUALLY(pushed.isNull()));
    EXPECT_EQ(currentPage(), home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(home->x(), 0);
}

// The create button's tip is made when first shown, long after the page: holding the button
// shows it; sliding off before letting go hides it and creates nothing.
TEST_F(PhoneScreens, HoldingTheCreateButtonShowsItsTip)
{
    QQuickItem* create = app.item(u"iosCreateButton"_s);
    const auto tipShown = [this] {
        // Walks the item tree from the content item and skips hidden or fully transparent items.
        // It reports whether any shown item reads New conversation. std::function lets the lambda
        // call itself.
        std::function<bool(QQuickItem*)> shows = [&shows](QQuickItem* item) {
            if (!item->isVisible() || item->opacity() == 0)
                return false;
            if (item->property("text").toString() == u"New conversation"_s)
                return true;
            const auto children = item->childItems();
            return std::any_of(children.begin(), children.end(), shows);
        };
        return shows(app.window()->contentItem());
    };
    ASSERT_FALSE(tipShown());
    // The press lands at (28,28) in the button's own coordinates; (5,400) is well away from it.
    const QPoint on = create->mapToScene(QPointF(28, 28)).toPoint();
    const QPoint off(5, 400);
    QTest::mousePress(app.window(), Qt::LeftButton, Qt::NoModifier, on);
    EXPECT_TRUE(EVENTUALLY(tipShown()));
    // Moving off before the release means the button is never clicked, so nothing is created.
    QTest::mouseMove(app.window(), off);
    QTest::mouseRelease(app.window(), Qt::LeftButton, Qt::NoModifier, off);
    EXPECT_TRUE(EVENTUALLY(!tipShown()));
    EXPECT_TRUE(onHomePage());
    EXPECT_EQ(app.home().conversationCount(), 0);
}

// The search field's placeholder shows only while the field holds nothing, text being composed
// included; Escape and the clear control bring it back.
TEST_F(PhoneScreens, TheSearchPlaceholderShowsOnlyWhileTheFieldIsEmpty)
{
    addConversations({{Message(u"user"_s, u"hello"_s)}});
    QQuickItem* field = app.item(u"iosSearchField"_s);
    const auto placeholderShown = [this] { return !app.visibleItems(u"iosSearchPlaceholder"_s).isEmpty(); };
    ASSERT_TRUE(placeholderShown());
    EXPECT_EQ(app.item(u"iosSearchPlaceholder"_s)->property("text").toString(), u"Search"_s);
    EXPECT_TRUE(app.visibleItems(u"iosSearchClear"_s).isEmpty());

    app.tap(field);
    ASSERT_TRUE(EVENTUALLY(field->hasActiveFocus()));
    // An event with only a preedit string: text still being composed must already hide the
    // placeholder.
    QInputMethodEvent composing(u"bei"_s, {});
    QCoreApplication::sendEvent(field, &composing);
    EXPECT_FALSE(placeholderShown());
    // Committing replaces the preedit, leaving the committed character as the field's text.
    QInputMethodEvent committed;
    committed.setCommitString(u"北"_s);
    QCoreApplication::sendEvent(field, &committed);
    EXPECT_EQ(field->property("text").toString(), u"北"_s);
    EXPECT_FALSE(placeholderShown());

    // Escape empties the field, so the placeholder returns.
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(EVENTUALLY(placeholderShown()));
    EXPECT_EQ(field->property("text").toString(), QString());

    app.typeText(u"he"_s);
    EXPECT_FALSE(placeholderShown());
    app.tap(app.visibleItems(u"iosSearchClear"_s).value(0));
    EXPECT_TRUE(EVENTUALLY(placeholderShown()));
}

TEST_F(PhoneScreens, TheGearOnTheBarOpensTheSettingsPageAndBackLeavesIt)
{
    app.tap(app.visibleItems(u"iosSettingsButton"_s).first());
    ASSERT_TRUE(EVENTUALLY(!app.visibleItems(u"addressField"_s).isEmpty() && !app.item(u"myApp"_s)->property("busy").toBool()));
    EXPECT_EQ(barTitle(), u"Settings"_s);
    // OPENAI_BASE_URL (the harness's server) decides, and the page says so.
    EXPECT_TRUE(EVENTUALLY(!app.visibleItems(u"environmentNotice"_s).isEmpty()));
    const QQuickItem* field = app.visibleItems(u"addressField"_s).first();
    const QRectF area = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    // The address field must lie wholly inside the 390 by 844 window.
    EXPECT_TRUE(QRectF(0, 0, 390, 844).contains(area));
    goBack();
}

TEST_F(PhoneScreens, AppIconOpensTheKeyDialogEvenWithAKeyAndItsFieldSetsTheKey)
{
    app.tap(app.visibleItems(u"iosAppIcon"_s).first());
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"apiKeyDialog"_s)) && dialog->property("opened").toBool()));
    EXPECT_EQ(app.item(u"iosDialogTitle"_s)->property("text").toString(), u"Velmora for ChatGPT"_s);
    EXPECT_TRUE(app.item(u"iosDialogContent"_s)->property("text").toString().startsWith(u"This App is a client powered by ChatGPT."_s));
    auto* field = app.item(u"apiKeyField"_s);
    EXPECT_EQ(field->property("echoMode").toInt(), 2 /* Password */);
    EXPECT_TRUE(EVENTUALLY(field->hasActiveFocus()));
    // End moves the cursor past the prefilled key, sk-test, so typing 7 appends to it. The
    // controller then holds sk-test7 at once, with no confirm.
    app.key(Qt::Key_End);
    app.typeText(u"7"_s);
    EXPECT_EQ(app.home().apiKey.value(), u"sk-test7"_s);

    // Only its own confirm action closes it.
    app.tap(app.window()->contentItem(), QPointF(5, 5));
    EXPECT_TRUE(dialog->property("visible").toBool());
    app.tap(app.item(u"iosDialogConfirm"_s));
    EXPECT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
}

// One refused send: the text typed, the key set on the controller, whether a request is already
// out, and the toast expected.
struct Refusal {
    const char* name;
    QString text;
    QString apiKey;
    bool requesting;
    QString toast;  // empty: the key dialog opens instead
};

class PhoneRefusal : public PhoneScreens, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PhoneRefusal, LeavesTheConversationAndTheInputAsTheyWere)
{
    const Refusal& refusal = GetParam();
    // With no key, the harness is switched to the service that needs one before the key is
    // cleared.
    if (refusal.apiKey.isEmpty())
        app.useService(AppHarness::Service::NeedingAKey);
    app.home().apiKey.set(refusal.apiKey);
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    if (!refusal.text.isEmpty())
        typeMessage(refusal.text);
    app.home().isRequesting.set(refusal.requesting);
    // Toasts are counted before the send, so the check afterwards sees exactly one more.
    const qsizetype before = refusal.toast.isEmpty() ? 0 : AppHarness::toastCount(refusal.toast);

    // Return in the focused editor is what asks to send.
    app.tap(editor());
    app.key(Qt::Key_Return);

    if (refusal.toast.isEmpty()) {
        QObject* dialog = nullptr;
        EXPECT_TRUE(EVENTUALLY((dialog = app.object(u"apiKeyDialog"_s)) && dialog->property("opened").toBool()));
    } else {
        EXPECT_EQ(AppHarness::toastCount(refusal.toast), before + 1);
    }
    // Refused, the typed text stays, no message is added and the editor loses focus.
    EXPECT_EQ(pageState()->messageText(), refusal.text);
    EXPECT_TRUE(pageState()->conversation()->messages.isEmpty());
    EXPECT_FALSE(editor()->hasActiveFocus());
    // isRequesting is cleared so that a case which set it does not leave the shared controller
    // busy.
    app.home().isRequesting.set(false);
}

// The case name becomes the suffix of each parameterised test's name.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PhoneRefusal,
    ::testing::Values(Refusal{"EmptyInput", QString(), u"sk-test"_s, false, sayingSomething},
                      Refusal{"NoKey", u"keep me"_s, QString(), false, QString()},
                      Refusal{"RequestAlreadyOut", u"keep me too"_s, u"sk-test"_s, true, waiting}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneScreens, SendShowsThePlaceholderAtOnceThenExactlyOneReplyAndStoresBoth)
{
    // The reply is held back 600 ms, so the loading placeholder can be seen before it.
    app.server().setReply(ScriptedReply::delayed(600ms, ScriptedReply::chatCompletion(u"**hello**"_s)));
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    typeMessage(u" hi "_s);
    app.key(Qt::Key_Return);

    EXPECT_EQ(pageState()->messageText(), QString());
    EXPECT_FALSE(editor()->hasActiveFocus());
    EXPECT_TRUE(app.home().isRequesting.value());
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).size() == 1));
    // The sent text is trimmed: " hi " is shown as hi.
    EXPECT_EQ(app.visibleItems(u"userText"_s).first()->property("text").toString(), u"hi"_s);

    // Waits up to 10 seconds; a single copy button marks a single reply.
    EXPECT_TRUE(EVENTUALLY_WITHIN(app.visibleItems(u"copyButton"_s).size() == 1, 10000));
    const auto& messages = pageState()->conversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).content, std::optional<QString>(u"**hello**"_s));
    EXPECT_TRUE(app.visibleItems(u"loadingAnimation"_s).isEmpty());
    // The phone keeps its conversations too: the reply is in the store.
    const QString uuid = pageState()->uuid();
    // The store holds the two messages, each with status 1.
    EXPECT_TRUE(EVENTUALLY(storedStatuses(uuid) == (QList<qint64>{1, 1})));
}

TEST_F(PhoneScreens, TheStopButtonKeepsAHalfStreamedReplyAndEscapeDropsAnUnstreamedOne)
{
    // The stream sends one chunk and then holds the connection open, so the reply stays half
    // streamed until the stop button is tapped.
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream(
        {ScriptedReply::chatChunkEvent(u"Half *a* reply"_s)}, ScriptedReply::StreamEnd::Hold));
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    typeMessage(u"hi"_s);
    app.key(Qt::Key_Return);
    QQuickItem* body = nullptr;
    ASSERT_TRUE(EVENTUALLY((body = app.visibleItems(u"markdownBody"_s).value(0)) && body->property("text").toString() == u"Half *a* reply"_s));
    ASSERT_EQ(app.visibleItems(u"stopButton"_s).size(), 1);
    app.tap(app.visibleItems(u"stopButton"_s).first());
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    const auto& messages = pageState()->conversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).content, std::optional<QString>(u"Half *a* reply"_s));
    EXPECT_TRUE(EVENTUALLY(storedStatuses(pageState()->uuid()) == (QList<qint64>{1, 1})));

    app.setStreamReplies(false);
    // A silent reply for 60 seconds: nothing of the response arrives, so the loading animation is
    // all the page shows.
    app.server().setReply(ScriptedReply::silent(60s));
    typeMessage(u"again"_s);
    app.key(Qt::Key_Return);
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"loadingAnimation"_s).size() == 1));
    // Escape drops the request whose reply has not started.
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));
    // The held stream and this silent request are both aborted by the client, so the server counts
    // 2.
    EXPECT_TRUE(EVENTUALLY(app.server().closedByClient() == 2)) << "both transfers are aborted";
    // Three stored messages, the last being the user's again: nothing is added for the dropped
    // reply.
    EXPECT_TRUE(EVENTUALLY(storedStatuses(pageState()->uuid()) == (QList<qint64>{1, 1, 1})));
    EXPECT_EQ(messages.last().content, std::optional<QString>(u"again"_s));
}

TEST_F(PhoneScreens, AReplyArrivingAfterGoingBackStillLandsAndIsStored)
{
    app.server().setReply(ScriptedReply::delayed(800ms, ScriptedReply::chatCompletion(u"late"_s)));
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    typeMessage(u"question"_s);
    app.key(Qt::Key_Return);
    // The conversation is kept from the page state, so it can be checked after the page has gone.
    const auto conversation = pageState()->conversation();
    goBack();

    EXPECT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value(), 10000));
    ASSERT_EQ(conversation->messages.size(), 2);
    EXPECT_EQ(conversation->messages.at(1).content, std::optional<QString>(u"late"_s));
    EXPECT_TRUE(EVENTUALLY(storedStatuses(conversation->uuid()) == (QList<qint64>{1, 1})));
}

// A conversation given with the route stays alive while the page shows it and its request is
// out, even once whoever made it lets it go: the reply lands in it.
TEST_F(PhoneScreens, ARoutesConversationOutlivesItsMakerWhileItsRequestIsOut)
{
    app.server().setReply(ScriptedReply::delayed(800ms, ScriptedReply::chatCompletion(u"late"_s)));
    // Made by the test and handed to the route. The QPointer shows when the object is deleted.
    auto made = std::make_shared<app::IOSConversationPageController>(u"0f3e0b7c-route-made"_s);
    const QPointer<app::ConversationPageController> watched(made.get());
    state::Navigator::global().pushNamed(u"/ios_conversation"_s, QVariant::fromValue<QObject*>(made.get()),
                                         {{u"title"_s, u"Given"_s}});
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    typeMessage(u"question"_s);
    app.key(Qt::Key_Return);
    ASSERT_TRUE(app.home().isRequesting.value());

    // The test drops its own reference while the request is still out.
    made.reset();
    ASSERT_TRUE(watched) << "the conversation went while its request was out";
    EXPECT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value(), 10000));
    ASSERT_TRUE(watched);
    ASSERT_EQ(watched->messages.size(), 2);
    EXPECT_EQ(watched->messages.at(1).content, std::optional<QString>(u"late"_s));
    // Once the page is gone too, nothing holds it any more.
    goBack();
    // With the page gone as well, the conversation must be deleted.
    EXPECT_TRUE(EVENTUALLY(watched.isNull()));
}

TEST_F(PhoneScreens, RouteWithoutAConversationShowsAnEmptyOneOutsideTheList)
{
    struct Case {
        QHash<QString, QString> parameters;
        QString title;
    };
    // With a title parameter the bar shows that title; without one it shows the app name.
    for (const Case& routeCase : {Case{{{u"title"_s, u"Given"_s}}, u"Given"_s}, Case{{}, u"Velmora"_s}}) {
        state::Navigator::global().pushNamed(u"/ios_conversation"_s, QVariant(), routeCase.parameters);
        ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
        EXPECT_TRUE(EVENTUALLY(barTitle() == routeCase.title));
        EXPECT_TRUE(pageState()->conversation()->messages.isEmpty());
        // The route's conversation is not added to the home list.
        EXPECT_EQ(app.home().conversationCount(), 0);
        goBack();
    }
}

// A tap anywhere on the page outside the input puts the keyboard away: on the messages too,
// which lie above the page's own background.
TEST_F(PhoneScreens, ATapOutsideTheInputPutsTheKeyboardAway)
{
    addConversations({{Message(u"user"_s, u"hello"_s), Message(u"assistant"_s, u"A reply with **some** text."_s)}});
    app.tap(row(0));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(EVENTUALLY((list = app.visibleItems(u"messageList"_s).value(0)) && !app.visibleItems(u"markdownBody"_s).isEmpty()));
    const struct {
        const char* name;
        std::function<QQuickItem*()> target;
    } places[] = {
        {"a message", [this] { return app.visibleItems(u"markdownBody"_s).first(); }},
        {"the list between messages", [list] { return list; }},
        {"the input bar beside the field", [this] { return app.visibleItems(u"inputBar"_s).first(); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        app.tap(editor());
        ASSERT_TRUE(EVENTUALLY(editor()->hasActiveFocus()));
        QQuickItem* target = place.target();
        // The list is tapped 10 pixels above its bottom, where no message lies. The other targets
        // are tapped at (4,4).
        app.tap(target, target == list ? QPointF(list->width() / 2, list->height() - 10) : QPointF(4, 4));
        EXPECT_TRUE(EVENTUALLY(!editor()->hasActiveFocus()));
    }
    // The input itself keeps it.
    app.tap(editor());
    ASSERT_TRUE(EVENTUALLY(editor()->hasActiveFocus()));
    // A second tap on the focused editor. Once posted events are handled it must still have focus.
    app.tap(editor());
    ASSERT_TRUE(handlePostedEvents());
    EXPECT_TRUE(editor()->hasActiveFocus());
}

TEST_F(PhoneScreens, TheInputMovesUpWithTheKeyboardAndNothingIsCutOff)
{
    app.tap(app.item(u"iosCreateButton"_s));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    QQuickItem* bar = app.visibleItems(u"inputBar"_s).first();
    const auto bottom = [bar] { return bar->mapToScene(QPointF(0, bar->height())).y(); };
    EXPECT_LE(bottom(), 844);
    EXPECT_GE(bar->mapToScene(QPointF(0, 0)).x(), 0);
    EXPECT_EQ(bar->width(), 390);

    // keyboardInset is set directly as if a 300-pixel keyboard were up, so the bar's bottom must
    // rise to 544 or above.
    conversationPage()->setProperty("keyboardInset", 300);
    EXPECT_TRUE(EVENTUALLY(bottom() <= 844 - 300));
    // Put back to 0 before the page goes.
    conversationPage()->setProperty("keyboardInset", 0);
}

// Opening a long stored conversation shows its last message whole, once the cells have their
// final heights.
TEST_F(PhoneScreens, ALongStoredConversationOpensWithItsLastMessageWholeInView)
{
    addConversations({longMarkdownConversation()});
    app.tap(row(0));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));

    auto* list = app.visibleItems(u"messageList"_s).first();
    // The last cell is found by its text, the end of answer 17.
    const auto lastCellWhole = [list] { return AppHarness::lastCellWholeInView(list, u"The end of answer 17."_s); };
    EXPECT_TRUE(EVENTUALLY(lastCellWhole()));
    // And it stays there once everything has settled.
    ASSERT_TRUE(app.stillOverFrames(list));
    EXPECT_TRUE(lastCellWhole());
}

// A search narrows the rows to the matching conversation with its snippet; tapping it opens the
// conversation at the match, marked, instead of at its end; clearing brings every row back.
TEST_F(PhoneScreens, ASearchResultOpensAtItsMatch)
{
    QList<Message> long_ = longMarkdownConversation();
    // Message 9 is replaced by one holding the needle, far from the end of the conversation.
    long_[9] = Message(u"assistant"_s, u"Here is the needle you were looking for."_s);
    addConversations({{Message(u"user"_s, u"hello"_s)}, long_, {Message(u"user"_s, u"北京"_s)}});
    app.tap(app.item(u"iosSearchField"_s));
    // Typed with a capital N, while the snippet marks the lower-case needle.
    app.typeText(u"Needle"_s);
    // The answer to the whole query, not to one typed on the way.
    ASSERT_TRUE(EVENTUALLY(!app.phoneHomeState().search()->searching()
                           && app.visibleItems(u"iosConversationRow"_s).size() == 1));
    EXPECT_EQ(rowTitles(), QStringList{u"Chat 2"_s});
    // The snippet wraps the matched word in bold tags.
    EXPECT_EQ(app.visibleItems(u"iosConversationRowSnippet"_s).first()->property("text").toString(),
              u"Here is the <b>needle</b> you were looking for."_s);

    app.tap(row(0));
    ASSERT_TRUE(EVENTUALLY(conversationPage() != nullptr));
    auto* list = app.visibleItems(u"messageList"_s).first();
    EXPECT_TRUE(EVENTUALLY(AppHarness::cellWholeInView(list, u"needle"_s)));
    // Opened at the match, the conversation must not show its last cell whole.
    EXPECT_FALSE(AppHarness::lastCellWholeInView(list, u"The end of answer 17."_s));
    EXPECT_TRUE(EVENTUALLY(!app.visibleItems(u"revealHighlight"_s, list).isEmpty() &&
                           app.visibleItems(u"revealHighlight"_s, list).first()->opacity() > 0));

    goBack();
    // Clearing the search must bring all three rows back.
    app.tap(app.item(u"iosSearchClear"_s));
    EXPECT_TRUE(EVENTUALLY(rowTitles().size() == 3));
}

}  // namespace
}  // namespace velmora::testing

