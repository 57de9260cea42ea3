/*
 * Tests the app's keyboard shortcuts through the harness, against three fresh conversations with
 * the first one selected. Parameterized moves check Ctrl+Tab, Ctrl+Shift+Tab and
 * Ctrl+PageUp/PageDown, including the wrap from last to first and back. Other tests check that
 * Ctrl+N creates a conversation and Ctrl+Shift+C copies the last reply. They also check the F1
 * list, its order and its language, and that no shortcut acts while the key dialog is open.
 */
#include "app_harness.h"

#include <app_locallizations_delegate.h>
#include <common_home_page_controller.h>

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// Each test starts from a reset app holding exactly three conversations, so the indices 0 to 2 and
// the count 3 in the tests below rely on this fixture.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        for (int i = 0; i < 3; ++i)
            app.home().addConversation();
        app.home().currentIndex.set(0);
    }

    AppHarness& app = AppHarness::instance();
};

// One shortcut case: the key and modifiers pressed, the index selected before and the index
// expected after. The name becomes the test's suffix through the lambda given to the
// instantiation.
struct Move {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int from;
    int to;
};

class ShortcutMove : public Shortcuts, public ::testing::WithParamInterface<Move> {};

TEST_P(ShortcutMove, SelectsTheNextOrPreviousConversationRoundTheEnds)
{
    app.home().currentIndex.set(GetParam().from);
    app.key(GetParam().key, GetParam().modifiers);
    EXPECT_EQ(app.home().currentIndex.value(), GetParam().to);
}

// With three conversations, Ctrl+Tab from 2 wraps to 0 and Ctrl+Shift+Tab from 0 wraps to 2. The
// Page keys are checked only away from the ends. Shift+Tab is sent as Key_Backtab, as Qt reports
// it.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutMove,
    ::testing::Values(Move{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, 0, 1},
                      Move{"CtrlTabFromTheLast", Qt::Key_Tab, Qt::ControlModifier, 2, 0},
                      Move{"CtrlShiftTab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1, 0},
                      Move{"CtrlShiftTabFromTheFirst", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0, 2},
                      Move{"CtrlPageDown", Qt::Key_PageDown, Qt::ControlModifier, 1, 2},
                      Move{"CtrlPageUp", Qt::Key_PageUp, Qt::ControlModifier, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A fourth conversation is added after the three from SetUp and becomes the selection, so the
// count goes from 3 to 4 and the index to 3.
TEST_F(Shortcuts, CtrlNCreatesAndSelectsAConversation)
{
    app.key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.home().conversationCount(), 4);
    EXPECT_EQ(app.home().currentIndex.value(), 3);
}

TEST_F(Shortcuts, CtrlShiftCCopiesTheLastReplyOfTheSelectedConversation)
{
    // The last message is an assistant reply still loading, with no text, so the expected copy is
    // the last finished one, "second reply". Conversation 1 is selected so that the other, empty
    // ones play no part.
    app.home().conversationAt(1)->messages.append(QList<Message>{
        Message(u"user"_s, u"q"_s), Message(u"assistant"_s, u"first **reply**"_s), Message(u"user"_s, u"again"_s),
        Message(u"assistant"_s, u"second reply"_s), Message(u"assistant"_s, std::nullopt, MessageStatus::loading)});
    app.home().currentIndex.set(1);
    // Clearing first keeps a copy left by an earlier test from passing the check.
    QGuiApplication::clipboard()->clear();
    app.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(EVENTUALLY(QGuiApplication::clipboard()->text() == u"second reply"_s));
}

TEST_F(Shortcuts, F1ListsTheShortcutsAndNoneActsWhileTheKeyDialogIsOpen)
{
    app.key(Qt::Key_F1);
    QObject* list = nullptr;
    ASSERT_TRUE(EVENTUALLY((list = app.object(u"shortcutsDialog"_s)) && list->property("opened").toBool()));
    const auto actions = app.visibleItems(u"shortcutAction"_s);
    const auto keys = app.visibleItems(u"shortcutKeys"_s);
    // The dialog lists twelve rows. Rows 8 to 10 are the conversation page's message keys, in the
    // order of messageKeys.
    ASSERT_EQ(actions.size(), 12);
    ASSERT_EQ(keys.size(), 12);
    EXPECT_EQ(actions.first()->property("text").toString(), u"New conversation"_s);
    EXPECT_EQ(actions.at(4)->property("text").toString(), u"Open the settings"_s);
    EXPECT_EQ(actions.at(5)->property("text").toString(), u"Rename the conversation"_s);
    // The message keys of the conversation page come from the same table.
    const QList<std::pair<QString, QString>> messageKeys{{u"Ctrl+R"_s, u"Ask for the last reply again"_s},
                                                         {u"Ctrl+Shift+Backspace"_s, u"Delete the last message"_s},
                                                         {u"Up"_s, u"Edit your last message (in an empty message field)"_s}};
    for (qsizetype i = 0; i < messageKeys.size(); ++i) {
        EXPECT_EQ(keys.at(8 + i)->property("text").toString(), messageKeys.at(i).first);
        EXPECT_EQ(actions.at(8 + i)->property("text").toString(), messageKeys.at(i).second);
    }
    EXPECT_FALSE(app.visibleItems(u"shortcutKeys"_s).first()->property("text").toString().isEmpty());
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(!list->property("visible").toBool()));

    // With the key dialog open, Ctrl+N and Ctrl+Tab must leave the three conversations, and the
    // selection at 0, as SetUp made them.
    app.home().showCheckKeyDialog();
    QObject* dialog = nullptr;
    ASSERT_TRUE(EVENTUALLY((dialog = app.object(u"apiKeyDialog"_s)) && dialog->property("opened").toBool()));
    app.key(Qt::Key_N, Qt::ControlModifier);
    app.key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(app.home().conversationCount(), 3);
    EXPECT_EQ(app.home().currentIndex.value(), 0);
}

// The list is made from the texts of the moment, also when it was shown before in another language.
TEST_F(Shortcuts, F1ListsTheShortcutsInTheLanguageOfTheMoment)
{
    // Opens and closes the list and returns the first action and the one in row 8. Missing rows
    // give empty strings, so a short list fails the comparison instead of reading past the end.
    const auto showList = [this] {
        app.key(Qt::Key_F1);
        QObject* list = nullptr;
        EXPECT_TRUE(EVENTUALLY((list = app.object(u"shortcutsDialog"_s)) && list->property("opened").toBool()));
        const auto actions = app.visibleItems(u"shortcutAction"_s);
        const QString first = actions.isEmpty() ? QString() : actions.first()->property("text").toString();
        const QString regenerate = actions.size() > 8 ? actions.at(8)->property("text").toString() : QString();
        app.key(Qt::Key_Escape);
        EXPECT_TRUE(list && EVENTUALLY(!list->property("visible").toBool()));
        return QStringList{first, regenerate};
    };
    EXPECT_EQ(showList(), (QStringList{u"New conversation"_s, u"Ask for the last reply again"_s}));
    app::LocalizationScope::instance().load(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(showList(), (QStringList{u"新建会话"_s, u"重新生成最后一条回复"_s}));
    app::LocalizationScope::instance().load(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(showList(), (QStringList{u"New conversation"_s, u"Ask for the last reply again"_s}));
}

}  // namespace
}  // namespace velmora::testing
