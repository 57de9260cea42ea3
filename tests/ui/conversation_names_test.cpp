#include "app_harness.h"
#include "stored_details.h"

#include <common_home_page_controller.h>
#include <conversation_export_actions.h>

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// A conversation renamed from its row's context menu and with F2: the sidebar shows the name, as
// plain text, and shows the usual label again once the name is cleared.
class ConversationNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.home().addConversation();
        const int second = app.home().addConversation();
        app.home().conversationAt(second)->messages.append(Message(u"user"_s, u"hello"_s));
        ASSERT_TRUE(EVENTUALLY(labels().size() == 2));
    }

    // The labels as drawn, without the breaks that let them wrap anywhere.
    QStringList labels() const
    {
        QStringList texts;
        for (QQuickItem* label : app.visibleItems(u"sidebarItemLabel"_s))
            texts.append(label->property("text").toString().remove(QChar(0x200B)));
        return texts;
    }
    // The rename dialog once it is open, its field holding `current`.
    QQuickItem* renameField(const QString& current)
    {
        QObject* dialog = nullptr;
        EXPECT_TRUE(EVENTUALLY((dialog = app.object(u"renameDialog"_s)) && dialog->property("opened").toBool()));
        QQuickItem* field = app.visibleItems(u"renameField"_s).value(0);
        EXPECT_TRUE(field);
        if (field) {
            EXPECT_EQ(field->property("text").toString(), current);
            EXPECT_TRUE(EVENTUALLY(field->hasActiveFocus()));
        }
        return field;
    }
    void typeName(const QString& name)
    {
        app.key(Qt::Key_A, Qt::ControlModifier);
        app.key(Qt::Key_Backspace);
        app.typeText(name);
        app.key(Qt::Key_Return);
        EXPECT_TRUE(EVENTUALLY(!app.object(u"renameDialog"_s)->property("visible").toBool()));
    }

    AppHarness& app = AppHarness::instance();
};

TEST_F(ConversationNames, RenamedFromTheMenuAndWithF2ShowsTheNameAndClearedTheLabel)
{
    const QString uuid = app.home().conversationAt(1)->uuid();
    QQuickItem* row = app.visibleItems(u"sidebarItemLabel"_s).at(1);
    app.click(row, QPointF(20, row->height() / 2), Qt::RightButton);
    QQuickItem* rename = nullptr;
    ASSERT_TRUE(EVENTUALLY((rename = app.visibleItems(u"contextMenuItem%1"_s.arg(int(app::ConversationExportActions::Rename))).value(0))));
    EXPECT_EQ(rename->property("text").toString(), u"Rename…"_s);
    app.click(rename);
    ASSERT_TRUE(renameField(QString()));
    // Markup in a name is only characters.
    typeName(u"  <b>Trip</b>   plans "_s);
    EXPECT_TRUE(EVENTUALLY(labels() == (QStringList{u"Chat 1 "_s, u"<b>Trip</b> plans"_s}))) << labels().join(u'|').toStdString();
    EXPECT_TRUE(app.textsDrawnAsMarkup(app.window()->contentItem()).isEmpty());
    EXPECT_TRUE(EVENTUALLY(storedDetails(uuid) == Value(ValueMap{{u"name"_s, u"<b>Trip</b> plans"_s}})));

    // F2 renames the selected conversation; clearing the name brings its label back.
    app.home().currentIndex.set(1);
    app.key(Qt::Key_F2);
    ASSERT_TRUE(renameField(u"<b>Trip</b> plans"_s));
    typeName(QString());
    EXPECT_TRUE(EVENTUALLY(labels() == (QStringList{u"Chat 1 "_s, u"Chat 2  (hello)"_s}))) << labels().join(u'|').toStdString();
    EXPECT_TRUE(EVENTUALLY(storedDetails(uuid).isNull()));
}

TEST_F(ConversationNames, CancelledRenameChangesNothing)
{
    app.home().currentIndex.set(0);
    app.key(Qt::Key_F2);
    ASSERT_TRUE(renameField(QString()));
    app.typeText(u"Never kept"_s);
    app.click(app.visibleItems(u"alertDialogLeftButton"_s).value(0));
    EXPECT_TRUE(EVENTUALLY(!app.object(u"renameDialog"_s)->property("visible").toBool()));
    EXPECT_EQ(app.home().conversationAt(0)->name(), QString());
    EXPECT_EQ(labels(), (QStringList{u"Chat 1 "_s, u"Chat 2  (hello)"_s}));
}

// The conversation's Markdown starts with its name as the title and its instructions.
TEST_F(ConversationNames, CopyAsMarkdownCarriesTheNameAndTheInstructions)
{
    app::ConversationPageController& conversation = *app.home().conversationAt(1);
    app.home().renameConversation(conversation, u"Greetings"_s);
    app.home().changeDetails(conversation, {u"Greetings"_s, u"Answer briefly."_s});
    QGuiApplication::clipboard()->clear();
    app::ConversationExportActions actions;
    actions.setHomeController(&app.home());
    actions.run(1, app::ConversationExportActions::CopyMarkdown);
    EXPECT_TRUE(EVENTUALLY(QGuiApplication::clipboard()->text()
                           == u"# Greetings\n\n## Instructions\n\nAnswer briefly.\n\n## User\n\nhello\n"_s))
        << QGuiApplication::clipboard()->text().toStdString();
}

}  // namespace
}  // namespace velmora::testing
