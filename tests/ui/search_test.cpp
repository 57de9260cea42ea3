/*
 * Tests the sidebar's conversation search in the desktop window through the shared AppHarness.
 * Most tests type a query or set it on the ConversationSearchModel, wait until the model has the
 * query and is no longer searching, then compare the source rows and the snippet it exposes with
 * expectations, and check the sidebar items drawn for them. The Search fixture rebuilds five
 * conversations in a fixed order before each test and clears the query afterwards, because the
 * harness window is one instance shared by every test. Further cases cover the result's context
 * menu, Ctrl+Tab moves, Escape, renaming, messages arriving mid-search and a superseded query.
 */
#include "app_harness.h"
#include "long_conversation.h"

#include <common_home_page_controller.h>
#include <conversation_search_model.h>
#include <macos_home_page.h>
#include <posted_events.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// Fixture for TEST_F and the parameterized cases; app is the singleton harness, so anything a test
// leaves behind reaches the next test unless SetUp's reset or TearDown's clear undoes it.
class Search : public ::testing::Test {
protected:
    // The rows: 0 English, 1 accented, 2 Chinese, 3 the word only in a reply (and "zebra" only in
    // an error entry), 4 long with "needle" in its middle.
    void SetUp() override
    {
        app.reset();
        add({Message(u"user"_s, u"What is the WEATHER in Berlin?"_s), Message(u"assistant"_s, u"Sunny."_s)});
        add({Message(u"user"_s, u"Ich mag äb und Äpfel"_s)});
        add({Message(u"user"_s, u"我们明天去北京旅行"_s), Message(u"assistant"_s, u"好的，祝你旅途愉快"_s)});
        add({Message(u"user"_s, u"Tell me a joke"_s), Message(u"assistant"_s, u"Why did the chicken cross the road?"_s),
             Message(u"assistant"_s, u"zebra: connection failed"_s, MessageStatus::error)});
        QList<Message> long_ = longMarkdownConversation(30);
        // Puts the only occurrence of "needle" in the middle of the long conversation, so the
        // reveal test can tell opening at the match from opening at the end.
        long_[31] = Message(u"assistant"_s, u"Here is the needle you were looking for."_s);
        add(long_);
        // Starts every test with the first conversation current, so selection checks have a known
        // origin.
        app.home().currentIndex.set(0);
    }
    void TearDown() override { search().clear(); }

    void add(const QList<Message>& messages)
    {
        // The new conversation's row is returned and its messages are appended afterwards, so the
        // rows follow the order of the add calls in SetUp.
        const int row = app.home().addConversation();
        app.home().conversationAt(row)->messages.append(messages);
    }
    app::ConversationSearchModel& search() const { return *app.homeState().search(); }
    // The list rows of the conversations the sidebar shows.
    QList<int> shownConversations() const
    {
        QList<int> rows;
        // sourceRow maps a shown result back to its place in the whole list, which lets results be
        // compared with the row numbers given in SetUp.
        for (int row = 0; row < search().rowCount(); ++row)
            rows.append(search().sourceRow(row));
        return rows;
    }
    QString snippet(int row) const
    {
        return search().index(row, 0).data(app::ConversationSearchModel::SnippetRole).toString();
    }
    void typeQuery(const QString& query)
    {
        // Ctrl+A before typing makes the new text replace an earlier query instead of extending
        // it.
        app.click(app.item(u"searchField"_s));
        app.key(Qt::Key_A, Qt::ControlModifier);
        app.typeText(query);
    }
    bool settled() const { return !search().searching(); }

    AppHarness& app = AppHarness::instance();
};

// name becomes the gtest parameter name; conversations lists the expected source rows in list
// order; firstSnippet is only checked when that list is not empty.
struct QueryCase {
    const char* name;
    QString query;
    QList<int> conversations;
    QString firstSnippet;
};

class SearchQuery : public Search, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(SearchQuery, ShowsOnlyTheMatchingConversationsWithTheMatchInTheirSnippet)
{
    typeQuery(GetParam().query);
    // Waiting on the query as well as settled() avoids passing before the typed text has reached
    // the model.
    ASSERT_TRUE(EVENTUALLY(search().query() == GetParam().query && settled()));
    EXPECT_EQ(shownConversations(), GetParam().conversations);
    if (!GetParam().conversations.isEmpty()) {
        EXPECT_EQ(snippet(0), GetParam().firstSnippet);
    }
    // The sidebar draws what the model holds.
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"sidebarItemDetail"_s).size() == GetParam().conversations.size()));
    // The no-results item must show exactly when no conversation is expected.
    EXPECT_EQ(!app.visibleItems(u"searchNoResults"_s).isEmpty(), GetParam().conversations.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SearchQuery,
    ::testing::Values(
        QueryCase{"OtherCase", u"weather"_s, {0}, u"What is the <b>WEATHER</b> in Berlin?"_s},
        QueryCase{"AccentedCapitalsFindSmallLetters", u"ÄB"_s, {1}, u"Ich mag <b>äb</b> und Äpfel"_s},
        QueryCase{"AccentsStillCount", u"ab"_s, {}, {}},
        QueryCase{"ChineseSubstring", u"北京"_s, {2}, u"我们明天去<b>北京</b>旅行"_s},
        QueryCase{"OnlyInAReply", u"CHICKEN"_s, {3}, u"Why did the <b>chicken</b> cross the road?"_s},
        QueryCase{"ErrorEntriesAreNotSearched", u"zebra"_s, {}, {}},
        QueryCase{"SeveralConversationsInListOrder", u"e"_s, {0, 1, 3, 4}, u"What is th<b>e</b> WEATHER in Berlin?"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchSidebar, RowsKeepTheirLabelsWhenALongerQueryDropsTheSelectedFirstResult)
{
    AppHarness& app = AppHarness::instance();
    app.reset();
    // Only the second and third texts contain "berlin" in any letter case, so the full query
    // leaves two rows.
    for (const QString& text : {u"a table of numbers"_s, u"a weekend in Berlin"_s, u"pack for Berlin"_s, u"北京"_s})
        app.home().conversationAt(app.home().addConversation())->messages.append(Message(u"user"_s, text));
    app.home().currentIndex.set(0);
    app.key(Qt::Key_F, Qt::ControlModifier);
    // "b" and "ber" still find the first; "berl" drops it and moves the other two up.
    app.typeText(u"berlin"_s);
    // Keeps the first two words of each label and sorts them, so the check does not depend on the
    // order of the delegates.
    const auto labels = [&app] {
        QStringList texts;
        for (QQuickItem* label : app.visibleItems(u"sidebarItemLabel"_s))
            texts.append(label->property("text").toString().section(u' ', 0, 1));
        texts.sort();
        return texts;
    };
    EXPECT_TRUE(EVENTUALLY(labels() == (QStringList{u"Chat 2"_s, u"Chat 3"_s}))) << labels().join(u'|').toStdString();
    app.homeState().search()->clear();
}

// The menu is given the shown row; it acts on that row's conversation, not the one at that
// position in the whole list.
TEST_F(Search, AResultsContextMenuCopiesThatConversation)
{
    typeQuery(u"chicken"_s);
    ASSERT_TRUE(EVENTUALLY(settled() && app.visibleItems(u"sidebarItemLabel"_s).size() == 1));
    QGuiApplication::clipboard()->clear();
    QQuickItem* row = app.visibleItems(u"sidebarItemLabel"_s).first();
    // Right-clicks 20 px in and halfway down the row.
    app.click(row, QPointF(20, row->height() / 2), Qt::RightButton);
    QQuickItem* copy = nullptr;
    // value(0) gives null until the menu exists, so the assignment also serves as the wait
    // condition.
    ASSERT_TRUE(EVENTUALLY((copy = app.visibleItems(u"contextMenuItem1"_s).value(0))));
    app.click(copy);
    EXPECT_TRUE(EVENTUALLY(QGuiApplication::clipboard()->text().contains(u"Why did the chicken cross the road?"_s)))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(Search, AMessageThatComesDuringASearchIsSearchedToo)
{
    typeQuery(u"umbrella"_s);
    ASSERT_TRUE(EVENTUALLY(settled() && app.visibleItems(u"searchNoResults"_s).size() == 1));
    // A message added to row 2 while "umbrella" finds nothing must trigger the search again.
    app.home().conversationAt(2)->messages.append(Message(u"assistant"_s, u"Bring an umbrella."_s));
    EXPECT_TRUE(EVENTUALLY(shownConversations() == QList<int>{2}));
}

TEST_F(Search, ANewerQueryReplacesOneStillRunning)
{
    // A search of the same list whose first query also has a great deal of text to go through
    // that matches nothing: its answer comes long after the newer query's.
    auto& list = app.home().macOSConversationList;
    // Only the first snapshot adds 20000 long filler messages that match neither query, so the
    // first search ends after the second.
    int snapshots = 0;
    app::ConversationSearchModel model(
        &list, list,
        [&] {
            QList<app::SearchedConversation> conversations;
            for (const auto& conversation : list)
                conversations.append({conversation->uuid(), conversation->messages.items()});
            if (snapshots++ == 0) {
                const QList<Message> filler(20000, Message(u"user"_s, u"lorem ipsum dolor sit amet "_s.repeated(40)));
                conversations.append({u"filler"_s, filler});
            }
            return conversations;
        },
        [&list](int row) { return row >= 0 && row < list.size() ? list.at(row)->uuid() : QString(); });
    // Fatal mode stops the test on the first model signal or structure the tester rejects.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setQuery(u"chicken"_s);
    model.setQuery(u"北京"_s);
    ASSERT_TRUE(EVENTUALLY(!model.searching()));
    // The older answer, whenever it comes, is dropped.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(handlePostedEvents());
    QList<int> shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.sourceRow(row));
    // Row 3 holds "chicken"; seeing it here would mean the older answer replaced the newer one.
    EXPECT_EQ(shown, (QList<int>{2}));
}

TEST_F(Search, EscapeRestoresTheWholeListAndTheEarlierSelection)
{
    app.home().currentIndex.set(2);
    app.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(EVENTUALLY(app.item(u"searchField"_s)->hasActiveFocus()));
    app.typeText(u"chicken"_s);
    ASSERT_TRUE(EVENTUALLY(shownConversations() == QList<int>{3}));
    // The current conversation, row 2, is not among the results, so no sidebar row is selected.
    EXPECT_EQ(app.homeState().sidebarRow(), -1);

    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(search().rowCount() == 5));
    EXPECT_TRUE(search().query().isEmpty());
    EXPECT_TRUE(app.item(u"searchField"_s)->property("text").toString().isEmpty());
    EXPECT_EQ(app.home().currentIndex.value(), 2);
    // With the whole list back, the sidebar row equals the list row again.
    EXPECT_EQ(app.homeState().sidebarRow(), 2);
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"sidebarItemDetail"_s).isEmpty()));
}

TEST_F(Search, CtrlTabAndCtrlShiftTabMoveThroughTheResultsOnly)
{
    app.home().currentIndex.set(1);
    typeQuery(u"the"_s);
    // "the" matches rows 0, 3 and 4; row 1 stays hidden while current.
    ASSERT_TRUE(EVENTUALLY(settled() && shownConversations() == (QList<int>{0, 3, 4})));
    const Qt::KeyboardModifiers shift = Qt::ControlModifier | Qt::ShiftModifier;
    // From a row outside the results, next goes to the first result and previous to the last; from
    // either end the moves wrap around.
    const struct {
        const char* name;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    } moves[] = {
        {"next from a hidden one", 1, Qt::Key_Tab, Qt::ControlModifier, 0},
        {"next", 0, Qt::Key_Tab, Qt::ControlModifier, 3},
        {"next from the last", 4, Qt::Key_Tab, Qt::ControlModifier, 0},
        {"previous", 4, Qt::Key_Backtab, shift, 3},
        {"previous from the first", 0, Qt::Key_Backtab, shift, 4},
        {"previous from a hidden one", 2, Qt::Key_Backtab, shift, 4},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        app.home().currentIndex.set(move.from);
        app.key(move.key, move.modifiers);
        EXPECT_EQ(app.home().currentIndex.value(), move.to);
    }
    // A result reached so stays selected once the search is cleared, as a clicked one does.
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(search().rowCount() == 5));
    // The last move left row 4 current.
    EXPECT_EQ(app.home().currentIndex.value(), 4);
}

TEST_F(Search, ChoosingAResultOpensItScrolledToTheMatchMarkedAndKeepsItAfterClearing)
{
    typeQuery(u"NEEDLE"_s);
    ASSERT_TRUE(EVENTUALLY(settled() && app.visibleItems(u"sidebarItemLabel"_s).size() == 1));
    app.click(app.visibleItems(u"sidebarItemLabel"_s).first());
    ASSERT_EQ(app.home().currentIndex.value(), 4);
    EXPECT_EQ(app.homeState().sidebarRow(), 0);

    QQuickItem* list = nullptr;
    const auto matchInView = [&] {
        const auto lists = app.visibleItems(u"messageList"_s);
        list = lists.isEmpty() ? nullptr : lists.first();
        return list && AppHarness::cellWholeInView(list, u"needle"_s);
    };
    ASSERT_TRUE(EVENTUALLY(matchInView()));
    // Opened at the match, not at the end.
    EXPECT_FALSE(AppHarness::lastCellWholeInView(list, u"The end of answer 29."_s));
    QQuickItem* mark = nullptr;
    ASSERT_TRUE(EVENTUALLY((mark = app.item(u"revealHighlight"_s)) && mark->opacity() > 0));
    // The match's highlight must fade to zero opacity within 4000 ms.
    EXPECT_TRUE(EVENTUALLY_WITHIN(mark->opacity() == 0, 4000));

    // The chosen conversation stays selected once the search is cleared.
    app.click(app.item(u"searchField"_s));
    // Escape is pressed with the search field focused.
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(search().rowCount() == 5));
    EXPECT_EQ(app.home().currentIndex.value(), 4);
}

// A name is searched before the messages: its match is the snippet, and the row shows the name.
TEST_F(Search, FindsConversationsByTheirNames)
{
    typeQuery(u"lisbon"_s);
    ASSERT_TRUE(EVENTUALLY(settled() && app.visibleItems(u"searchNoResults"_s).size() == 1));
    // Renamed while the search is on: the search runs again.
    app.home().renameConversation(*app.home().conversationAt(3), u"Jokes for Lisbon"_s);
    ASSERT_TRUE(EVENTUALLY(settled() && shownConversations() == QList<int>{3}));
    EXPECT_EQ(snippet(0), u"Jokes for <b>Lisbon</b>"_s);
    // Zero-width spaces (U+200B) are removed from the label text before comparing.
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"sidebarItemLabel"_s).value(0)
                           && app.visibleItems(u"sidebarItemLabel"_s).value(0)->property("text").toString().remove(QChar(0x200B))
                                  == u"Jokes for Lisbon"_s));

    // Choosing a result found by its name opens the conversation without revealing a message.
    app.homeState().chooseSidebarRow(0);
    EXPECT_EQ(app.home().currentIndex.value(), 3);

    // An empty name removes the only match, so the results empty again.
    app.home().renameConversation(*app.home().conversationAt(3), QString());
    EXPECT_TRUE(EVENTUALLY(settled() && shownConversations().isEmpty()));
}

}  // namespace
}  // namespace velmora::testing
