/*
 * Checks the conversation sidebar and the text helper its labels use. breakWord is tested on its
 * own: for non-empty text it yields a leading space, then each code point followed by a zero-width
 * space, and it counts an emoji's surrogate pair as one. The Sidebar tests click the create,
 * delete, label and tile items through the harness. They then read back the visible labels, the
 * home controller's selection and how many conversation pages are shown.
 */
#include "app_harness.h"
#include "app_harness_environment.h"

#include <common_home_page_controller.h>
#include <macos_conversation_page.h>
#include <macos_home_page.h>

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// U+200B, the zero-width space the expected strings are built from.
const QChar zw(0x200B);

struct BreakWordCase {
    const char* name;
    QString text;
    QString expected;
};

class BreakWord : public ::testing::TestWithParam<BreakWordCase> {};

TEST_P(BreakWord, PutsAZeroWidthSpaceAfterEveryCodePoint)
{
    EXPECT_EQ(app::breakWord(GetParam().text), GetParam().expected);
}

// Non-empty results start with an ordinary space: "hi" becomes space, h, zero-width space, i,
// zero-width space. A high surrogate with no low one after it still counts as one code point.
INSTANTIATE_TEST_SUITE_P(
    Texts, BreakWord,
    ::testing::Values(
        BreakWordCase{"EmptyStaysEmpty", QString(), QString()},
        BreakWordCase{"Letters", u"hi"_s, u" h"_s + zw + u"i"_s + zw},
        // One emoji is one code point, so one zero-width space, not one per surrogate.
        BreakWordCase{"EmojiCountsOnce", u"a😀"_s, u" a"_s + zw + u"😀"_s + zw},
        BreakWordCase{"LoneSurrogateCountsAlone", QString(QChar(0xD83D)) + u"x"_s,
                      u" "_s + QChar(0xD83D) + zw + u"x"_s + zw}),
    [](const auto& info) { return std::string(info.param.name); });

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override { app.reset(); }

    // Texts of the visible sidebar labels; an empty list means no conversation is listed.
    QStringList labels() const
    {
        QStringList texts;
        for (QQuickItem* label : app.visibleItems(u"sidebarItemLabel"_s))
            texts.append(label->property("text").toString());
        return texts;
    }
    bool deleteShown() const { return !app.visibleItems(u"deleteButton"_s).isEmpty(); }
    int shownPages() const { return int(app.visibleItems(u"macOSConversationPage"_s).size()); }

    AppHarness& app = AppHarness::instance();
};

TEST_F(Sidebar, EmptyListShowsOnlyCreateAndTileWithAnEmptyContentArea)
{
    EXPECT_TRUE(EVENTUALLY(labels().isEmpty()));
    EXPECT_FALSE(deleteShown());
    EXPECT_EQ(app.visibleItems(u"createButton"_s).size(), 1);
    EXPECT_EQ(app.visibleItems(u"appTile"_s).size(), 1);
    EXPECT_EQ(shownPages(), 0);
}

// Each label is "Chat n " with a trailing space. Once a message exists, the label gains breakWord
// of "(hi)". That gives the two spaces before the bracket: one from the label and one that
// breakWord puts in front.
TEST_F(Sidebar, CreateSelectsTheNewConversationAndFirstMessageJoinsItsLabel)
{
    app.click(app.item(u"createButton"_s));
    app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(labels().size() == 2));
    EXPECT_EQ(app.home().currentIndex.value(), 1);
    EXPECT_EQ(labels(), (QStringList{u"Chat 1 "_s, u"Chat 2 "_s}));
    EXPECT_TRUE(deleteShown());
    EXPECT_EQ(shownPages(), 1);

    app.home().conversationAt(1)->messages.append(Message(u"user"_s, u"hi"_s));
    const QString expected = u"Chat 2  ("_s + zw + u"h"_s + zw + u"i"_s + zw + u")"_s + zw;
    EXPECT_TRUE(EVENTUALLY(labels().value(1) == expected)) << labels().value(1).toStdString();
}

// The uuid taken before deleting shows that index 0 now holds the conversation that was second,
// while the labels are renumbered from 1.
TEST_F(Sidebar, DeletingTheSelectedFirstOfThreeRenumbersAndKeepsTheFirstSelected)
{
    for (int i = 0; i < 3; ++i)
        app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(labels().size() == 3));
    const QString second = app.home().conversationAt(1)->uuid();
    app.click(app.visibleItems(u"sidebarItemLabel"_s).at(0));
    ASSERT_TRUE(EVENTUALLY(app.home().currentIndex.value() == 0));

    app.click(app.item(u"deleteButton"_s));
    ASSERT_TRUE(EVENTUALLY(labels().size() == 2));
    EXPECT_EQ(labels(), (QStringList{u"Chat 1 "_s, u"Chat 2 "_s}));
    EXPECT_EQ(app.home().currentIndex.value(), 0);
    EXPECT_EQ(app.homeState().currentPage()->uuid(), second);
    EXPECT_EQ(shownPages(), 1);
}

TEST_F(Sidebar, DeletingTheOnlyConversationHidesDeleteAndEmptiesTheContent)
{
    app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(deleteShown()));
    app.click(app.item(u"deleteButton"_s));
    EXPECT_TRUE(EVENTUALLY(!deleteShown()));
    EXPECT_TRUE(EVENTUALLY(labels().isEmpty()));
    EXPECT_TRUE(EVENTUALLY(shownPages() == 0));
}

// The page shown once the stored history is listed is made over several frames; a page the user
// opens is there at once, without a blank frame in between.
TEST_F(Sidebar, ThePageShownAfterListingIsMadeInTheBackgroundAndAChosenOneAtOnce)
{
    // Two stored conversations, each with one user message, are assigned at once, as a listed
    // history would be.
    QList<std::shared_ptr<app::MacOSConversationPageController>> stored;
    for (int i = 0; i < 2; ++i)
        stored.append(std::make_shared<app::MacOSConversationPageController>(
            app::newConversationUuid(), QList<Message>{Message(u"user"_s, u"question %1"_s.arg(i))}));
    app.home().macOSConversationList.assign(stored);
    ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    EXPECT_TRUE(app.homeState().currentPage()->madeInBackground());
    EXPECT_TRUE(EVENTUALLY(shownPages() == 1));

    // Checked without waiting: a chosen page must exist right after the call, and the single shown
    // page item must be bound to it through pageState.
    app.homeState().selectConversation(1);
    ASSERT_NE(app.homeState().currentPage(), nullptr);
    EXPECT_FALSE(app.homeState().currentPage()->madeInBackground());
    const auto shown = app.visibleItems(u"macOSConversationPage"_s);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(qvariant_cast<QObject*>(shown.first()->property("pageState")), app.homeState().currentPage());
}

TEST_F(Sidebar, TileOpensTheKeyDialogEvenWithAKeyAndTheFieldSetsTheKey)
{
    app.click(app.item(u"appTile"_s));
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"apiKeyDialog"_s)) && dialog->property("opened").toBool()));

    // echoMode 2 is the QML TextInput Password mode. The field starts with the existing key, so
    // End then 9 appends to it, and the edit goes straight into apiKey, giving "sk-test9".
    auto* field = app.item(u"apiKeyField"_s);
    EXPECT_EQ(field->property("echoMode").toInt(), 2 /* Password */);
    EXPECT_TRUE(EVENTUALLY(field->hasActiveFocus()));
    app.key(Qt::Key_End);
    app.typeText(u"9"_s);
    EXPECT_EQ(app.home().apiKey.value(), u"sk-test9"_s);

    // A click outside closes it.
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(EVENTUALLY(!dialog->property("visible").toBool()));
}

}  // namespace
}  // namespace velmora::testing

