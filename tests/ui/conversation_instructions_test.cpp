/*
 * Checks per-conversation instructions set in the page's editor, plus the library-wide default
 * instructions and presets set on the settings page, all through the real window. Each test starts
 * from a reset harness and an emptied InstructionsLibrary. TearDown closes a settings dialog left
 * open and empties the library again, so later tests see no default and no presets. Results are
 * read from the controllers, from stored conversation details and saved preferences, and from the
 * messages in requests the scripted server received.
 */
#include "app_harness.h"
#include "stored_details.h"

#include <common_home_page_controller.h>
#include <instructions_library.h>
#include <macos_home_page.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// sync() first, so values the app wrote through its own QSettings are read back rather than served
// from this object's cache.
QVariant saved(const char* key)
{
    QSettings settings(u"Velmora"_s, u"Velmora"_s);
    settings.sync();
    return settings.value(QLatin1String(key));
}

class ConversationInstructions : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        clearLibrary();
    }
    void TearDown() override
    {
        // The settings dialog stays open only when a test stopped part-way; Escape closes it
        // before the library is emptied.
        if (dialogOpen(u"settingsDialog"_s))
            app.key(Qt::Key_Escape);
        clearLibrary();
    }
    static void clearLibrary()
    {
        app::InstructionsLibrary& library = app::InstructionsLibrary::instance();
        // Presets are always removed at index 0, because removing one shifts the rest down until
        // the list is empty.
        library.setDefaultInstructions(QString());
        while (!library.presets().isEmpty())
            library.removePreset(0);
    }

    bool dialogOpen(const QString& name) const
    {
        QObject* dialog = app.object(name);
        return dialog && dialog->property("opened").toBool();
    }
    QQuickItem* field(const QString& name) const { return app.visibleItems(name).value(0); }
    // The text area's editor below an item of that name.
    QQuickItem* editorOf(const QString& name) const { return app.visibleItems(u"borderedTextAreaEditor"_s, field(name)).value(0); }
    void sendFromThePage(const QString& text)
    {
        // The editor is looked for under the input panel, so the instructions editor, which uses
        // the same object name, is never typed into.
        app.click(app.visibleItems(u"borderedTextAreaEditor"_s, app.item(u"inputPanel"_s)).value(0));
        app.typeText(text);
        app.click(field(u"sendButton"_s));
    }
    QJsonArray sentMessages(int request) const
    {
        // An index past the received requests gives an empty array, so a missing request shows up
        // as a failed comparison rather than a crash.
        const auto requests = app.server().requests();
        return request < requests.size()
                   ? QJsonDocument::fromJson(requests.at(request).body).object().value(u"messages"_s).toArray()
                   : QJsonArray();
    }
    // Opens the selected conversation's editor, with what the field shows then.
    QString openEditor()
    {
        // Returns the field's text as it stands when the dialog opens, which tests compare with
        // the stored instructions.
        app.click(field(u"instructionsButton"_s));
        EXPECT_TRUE(EVENTUALLY(dialogOpen(u"instructionsDialog"_s)));
        QQuickItem* editor = editorOf(u"instructionsField"_s);
        EXPECT_TRUE(editor);
        return editor ? editor->property("text").toString() : QString();
    }
    void saveEditor()
    {
        // Passing nullptr searches the whole window, and the last match is taken as the dialog's
        // save button.
        app.click(app.visibleItems(u"alertDialogRightButton"_s, nullptr).last());
        EXPECT_TRUE(EVENTUALLY(!dialogOpen(u"instructionsDialog"_s)));
    }

    AppHarness& app = AppHarness::instance();
};

TEST_F(ConversationInstructions, SetOnThePageTheyGoFirstInEveryRequestAndAreKept)
{
    app.click(app.item(u"createButton"_s));
    // The created conversation is at index 0, and its uuid keys the stored details.
    ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    const QString uuid = app.home().conversationAt(0)->uuid();
    EXPECT_EQ(openEditor(), QString());
    app.click(editorOf(u"instructionsField"_s));
    app.typeText(u"Answer in French."_s);
    saveEditor();
    EXPECT_EQ(app.home().conversationAt(0)->instructions(), u"Answer in French."_s);
    // The stored details hold only the instructions, with no other key.
    EXPECT_TRUE(EVENTUALLY(storedDetails(uuid) == Value(ValueMap{{u"instructions"_s, u"Answer in French."_s}})));

    sendFromThePage(u"hello"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 1 && !app.home().isRequesting.value()));
    // Instructions go out as a system message ahead of the user's message.
    EXPECT_EQ(sentMessages(0), (QJsonArray{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, u"Answer in French."_s}},
                                           QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"hello"_s}}}));

    // Cleared, they are sent no more.
    EXPECT_EQ(openEditor(), u"Answer in French."_s);
    app.click(editorOf(u"instructionsField"_s));
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.key(Qt::Key_Backspace);
    saveEditor();
    // Clearing removes the stored details entirely; they become null rather than holding an empty
    // string.
    EXPECT_TRUE(EVENTUALLY(storedDetails(uuid).isNull()));
    sendFromThePage(u"again"_s);
    ASSERT_TRUE(EVENTUALLY(app.server().requests().size() == 2 && !app.home().isRequesting.value()));
    // With no instructions, the first message is the user's and the body has no system role
    // anywhere.
    EXPECT_EQ(sentMessages(1).first().toObject().value(u"role"_s).toString(), u"user"_s);
    EXPECT_FALSE(app.server().requests().at(1).body.contains("system"));
}

// The settings page's default instructions and presets: each change saved in the preferences at
// once, new conversations starting with the default, and a preset picked in the editor.
TEST_F(ConversationInstructions, DefaultAndPresetsFromTheSettingsPage)
{
    // Ctrl+comma opens the settings dialog.
    app.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(EVENTUALLY(dialogOpen(u"settingsDialog"_s)));
    QQuickItem* page = app.item(u"settingsPage"_s);
    // Scrolls the page to its end and lets a frame pass on either side, so sizes are settled
    // before and the scroll is drawn after. With a content height of 1200 and a page of 500,
    // contentY becomes 700; qMax keeps it at 0 when the content is shorter than the page.
    const auto showEnd = [&] {
        app.nextFrame();
        page->setProperty("contentY", qMax(0.0, page->property("contentHeight").toReal() - page->height()));
        app.nextFrame();
    };
    showEnd();
    app.click(editorOf(u"defaultInstructionsField"_s));
    app.typeText(u"Be kind."_s);

    app.click(field(u"presetAdd"_s));
    ASSERT_TRUE(EVENTUALLY(field(u"presetName0"_s) != nullptr));
    // A new preset is named "Preset 1" until renamed.
    EXPECT_EQ(field(u"presetName0"_s)->property("text").toString(), u"Preset 1"_s);
    // The default typed earlier is already in the library once focus moved to the add button.
    EXPECT_EQ(app::InstructionsLibrary::instance().defaultInstructions(), u"Be kind."_s);
    // Adding a row makes the page taller, so it is scrolled to the end again before the next
    // click.
    showEnd();
    app.click(field(u"presetName0"_s));
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.typeText(u"Terse"_s);
    // Return commits the new name, which the poll then waits to see.
    app.key(Qt::Key_Return);
    ASSERT_TRUE(EVENTUALLY(field(u"presetName0"_s) && field(u"presetName0"_s)->property("text").toString() == u"Terse"_s));
    showEnd();
    app.click(editorOf(u"presetInstructions0"_s));
    app.typeText(u"Be terse."_s);
    // A second preset is added only so that removing index 1 can be shown to leave the first
    // untouched.
    app.click(field(u"presetAdd"_s));
    ASSERT_TRUE(EVENTUALLY(app::InstructionsLibrary::instance().presets().size() == 2));
    showEnd();
    app.click(field(u"presetRemove1"_s));
    ASSERT_TRUE(EVENTUALLY(app::InstructionsLibrary::instance().presets().size() == 1));
    EXPECT_EQ(app::InstructionsLibrary::instance().presets().first(), (app::InstructionsPreset{u"Terse"_s, u"Be terse."_s}));
    EXPECT_TRUE(EVENTUALLY(saved(app::InstructionsLibrary::defaultInstructionsKey) == QVariant(u"Be kind."_s)));
    // Presets are saved as one JSON array of name and instructions objects under their key.
    EXPECT_TRUE(EVENTUALLY(saved(app::InstructionsLibrary::instructionPresetsKey)
                           == QVariant(uR"([{"name":"Terse","instructions":"Be terse."}])"_s)));
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(!dialogOpen(u"settingsDialog"_s)));

    // A new conversation starts with the default; a preset replaces it in the editor.
    app.click(app.item(u"createButton"_s));
    ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    // A new conversation copies the default into its own instructions.
    EXPECT_EQ(app.home().conversationAt(0)->instructions(), u"Be kind."_s);
    EXPECT_EQ(openEditor(), u"Be kind."_s);
    // Choosing a preset replaces the editor's text; the save after it stores that text.
    app.click(field(u"presetChoice0"_s));
    EXPECT_EQ(editorOf(u"instructionsField"_s)->property("text").toString(), u"Be terse."_s);
    saveEditor();
    EXPECT_EQ(app.home().conversationAt(0)->instructions(), u"Be terse."_s);

    // Read back as a new process reads them.
    clearLibrary();
    // An invalid QVariant means the key is absent, so emptying the library removes both keys from
    // the preferences, not just their values.
    EXPECT_TRUE(EVENTUALLY(!saved(app::InstructionsLibrary::instructionPresetsKey).isValid()
                           && !saved(app::InstructionsLibrary::defaultInstructionsKey).isValid()));
}

}  // namespace
}  // namespace velmora::testing
