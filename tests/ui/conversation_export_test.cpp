/*
 * Drives the real window through the harness to check a sidebar row's context menu: its three
 * export entries, copying the conversation as Markdown, and saving it as JSON or Markdown through
 * the save dialog. SetUp adds two conversations and fills the second with the export fixture's
 * messages, and every test right-clicks that second row. menuEntry opens the menu, saveDialogFor
 * picks an entry and waits for the dialog, and accept types a name inside the fixture's temporary
 * folder. Results are judged by toasts, by the written file's bytes and mode, and by the
 * conversation staying unchanged.
 */
#include "app_harness.h"
#include "app_harness_environment.h"

#include <common_home_page_controller.h>
#include <conversation_export.h>
#include <conversation_markdown.h>
#include <conversation_export_actions.h>
#include <export_fixture.h>
#include <toast_controller.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using Action = app::ConversationExportActions::Action;

// A sidebar row's right-click, through the context-menu plug-in, on the real window.
class ConversationExportMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first so the two conversations added next are the only ones, which is what
        // the wait for two sidebar labels relies on.
        app.reset();
        app.home().addConversation();
        app.home().addConversation();
        // Index 1 is the row that menuEntry right-clicks; the pointer is kept so tests can compare
        // against its uuid and its messages.
        conversation = app.home().conversationAt(1);
        conversation->messages.append(exportFixture());
        ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"sidebarItemLabel"_s).size() == 2));
    }

    // Right-clicks the second row and returns the menu's entry for `action` once the menu shows.
    QQuickItem* menuEntry(Action action)
    {
        QQuickItem* row = app.visibleItems(u"sidebarItemLabel"_s).at(1);
        // The click point in scene coordinates, taken before the menu opens, so the menu's corner
        // can be compared with it later.
        const QPointF clicked = row->mapToScene(QPointF(20, row->height() / 2));
        app.click(row, QPointF(20, row->height() / 2), Qt::RightButton);
        QQuickItem* entry = nullptr;
        // The assignment inside EVENTUALLY keeps the found item; value(0) gives nullptr while no
        // entry shows, so polling goes on until the object named after the action's integer value
        // appears.
        EXPECT_TRUE(EVENTUALLY((entry = app.visibleItems(u"contextMenuItem%1"_s.arg(int(action))).value(0))));
        if (entry) {
            // The menu opens where the row was clicked, not somewhere of the row's own.
            app.nextFrame();
            // Entry 1 serves as the menu's corner whatever action was asked for. A click at (20,
            // 10) with the corner at (30, 15) gives a Manhattan distance of 15, under the 20
            // allowed.
            const QPointF menuCorner = app.visibleItems(u"contextMenuItem1"_s).value(0)->mapToScene(QPointF(0, 0));
            EXPECT_LT((menuCorner - clicked).manhattanLength(), 20) << menuCorner.x() << "," << menuCorner.y();
        }
        return entry;
    }

    // The save dialog, once it is open at the suggested name, after the menu's export entry for
    // `action` was chosen.
    QObject* saveDialogFor(Action action, const QString& suggestedName)
    {
        QQuickItem* entry = menuEntry(action);
        if (!entry)
            return nullptr;
        app.click(entry);
        QObject* dialog = nullptr;
        // The dialog must both exist and be visible; an existing but hidden dialog keeps the poll
        // going.
        EXPECT_TRUE(EVENTUALLY((dialog = app.object(u"exportFileDialog"_s)) && dialog->property("visible").toBool()));
        if (dialog) {
            // The suggested file name comes from the conversation's label, "Chat 2" for the second
            // row, plus the format's extension.
            EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), suggestedName);
        }
        return dialog;
    }

    // Types `name` into the save dialog's own field, in the test's folder, and accepts it.
    void accept(QObject* dialog, const QString& name)
    {
        // The folder is set before typing, so the bare name typed next lands inside the temporary
        // folder.
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
        QQuickItem* field = app.visibleItems(u"fileNameTextField"_s).value(0);
        ASSERT_TRUE(field);
        app.click(field);
        // Ctrl+A selects the suggested name so the typed name replaces it rather than being
        // appended.
        app.key(Qt::Key_A, Qt::ControlModifier);
        app.typeText(name);
        app.key(Qt::Key_Return);
        QMetaObject::invokeMethod(dialog, "accept");
    }

    // The harness is one shared instance across all tests; isolation comes from reset() in SetUp.
    AppHarness& app = AppHarness::instance();
    app::ConversationPageController* conversation = nullptr;
    // QTemporaryDir deletes its folder and contents when the fixture is destroyed, so each test
    // starts with an empty folder.
    QTemporaryDir folder;
};

TEST_F(ConversationExportMenu, OffersTheActionsAndCopiesTheConversationAsMarkdown)
{
    QStringList labels;
    // Escape closes each menu before the next right-click opens one. A missing entry adds no
    // label, so the list compared afterwards comes out shorter.
    for (Action action : {Action::CopyMarkdown, Action::ExportMarkdown, Action::ExportJson}) {
        if (QQuickItem* entry = menuEntry(action))
            labels.append(entry->property("text").toString());
        app.key(Qt::Key_Escape);
    }
    EXPECT_EQ(labels, (QStringList{u"Copy as Markdown"_s, u"Export as Markdown…"_s, u"Export as JSON…"_s}));

    // Emptying the clipboard first keeps the poll from passing on text left by an earlier copy.
    QGuiApplication::clipboard()->clear();
    QQuickItem* copy = menuEntry(Action::CopyMarkdown);
    ASSERT_TRUE(copy);
    app.click(copy);
    // The expected text comes from the same Markdown function, given the role labels, so the test
    // checks what the menu copies rather than the format itself.
    EXPECT_TRUE(EVENTUALLY(QGuiApplication::clipboard()->text()
                           == history::conversationMarkdown(exportFixture(), {u"User"_s, u"Assistant"_s, u"%1 (error)"_s, u"Reasoning"_s})));
}

TEST_F(ConversationExportMenu, ExportAsJsonWritesThePrivateFileOfTheToolsForm)
{
    QObject* dialog = saveDialogFor(Action::ExportJson, u"Chat 2.json"_s);
    ASSERT_TRUE(dialog);

    // A non-ASCII name checks that the path survives the dialog and the write; stat later needs
    // QFile::encodeName for the same path.
    const QString path = folder.filePath(u"会话.json"_s);
    accept(dialog, u"会话.json"_s);
    // The saved toast carries the full path, and exactly one must appear.
    ASSERT_TRUE(EVENTUALLY(AppHarness::toastCount(u"Saved to "_s + path) == 1));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), history::conversationJson(conversation->uuid(), exportFixture()));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means owner read and write, with
    // nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ConversationExportMenu, AWriteThatFailsSaysWhyAndLosesNothing)
{
    QObject* dialog = saveDialogFor(Action::ExportMarkdown, u"Chat 2.md"_s);
    ASSERT_TRUE(dialog);

    // The "gone" subfolder is never created, so writing into it fails.
    const QString path = folder.filePath(u"gone/chat.md"_s);
    accept(dialog, u"gone/chat.md"_s);
    // Only the prefix is fixed; the reason after the colon comes from the failed write, hence the
    // startsWith check.
    const QString failure = u"Could not save "_s + path + u": "_s;
    ASSERT_TRUE(EVENTUALLY(std::ranges::any_of(toast::ToastController::instance()->texts(),
                                               [&](const QString& text) { return text.startsWith(failure); })));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(conversation->messages.items(), exportFixture());
    EXPECT_EQ(app.home().conversationCount(), 2);
}

// A symbolic link at the chosen name would have the export replace the file it points to, in
// another folder, and make it private: refused, and both stay as they were.
TEST_F(ConversationExportMenu, ALinkIsNeverWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(u"notes.md"_s);
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("my notes");
    }
    // The target gets group and other read bits, so the end of the test can show that the export
    // did not narrow them to private.
    ASSERT_TRUE(QFile::setPermissions(precious, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString link = folder.filePath(u"chat.md"_s);
    // The link takes the name the user will choose, in the test's folder, and points at the file
    // in the other folder.
    ASSERT_TRUE(QFile::link(precious, link));

    QObject* dialog = saveDialogFor(Action::ExportMarkdown, u"Chat 2.md"_s);
    ASSERT_TRUE(dialog);
    accept(dialog, u"chat.md"_s);
    const QString refusal = u"Could not save "_s + link + u": it is a symbolic link"_s;
    ASSERT_TRUE(EVENTUALLY(std::ranges::any_of(toast::ToastController::instance()->texts(),
                                               [&](const QString& text) { return text.startsWith(refusal); })));
    // The refusal comes before any replace question, so the replace dialog must not be showing.
    EXPECT_FALSE(app.object(u"replaceFileDialog"_s) && app.object(u"replaceFileDialog"_s)->property("visible").toBool());
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "my notes");
    EXPECT_EQ(QFile::permissions(precious) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
    // The link itself must still be a link, not replaced by a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A file already at the chosen name is written over only once the user says so.
TEST_F(ConversationExportMenu, AnExistingFileIsReplacedOnlyOnceTheUserSaysSo)
{
    const QString path = folder.filePath(u"chat.json"_s);
    // Reads the file as it is now, or an empty array if it cannot be opened.
    const auto contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier export");
    }
    const auto replaceDialogShown = [this] {
        QObject* question = app.object(u"replaceFileDialog"_s);
        return question && question->property("opened").toBool();
    };

    // The left answer comes first: the second pass then checks the contents are still "earlier
    // export", which shows that declining wrote nothing. The right answer then replaces the file.
    for (const char* answer : {"alertDialogLeftButton", "alertDialogRightButton"}) {
        SCOPED_TRACE(answer);
        QObject* dialog = saveDialogFor(Action::ExportJson, u"Chat 2.json"_s);
        ASSERT_TRUE(dialog);
        accept(dialog, u"chat.json"_s);
        ASSERT_TRUE(EVENTUALLY(replaceDialogShown()));
        EXPECT_EQ(app.visibleItems(u"alertDialogTitle"_s).value(0)->property("text").toString(), u"Replace “chat.json”?"_s);
        EXPECT_EQ(contents(), "earlier export");
        app.click(app.visibleItems(QLatin1String(answer)).value(0));
        // Waits for the question to close before the next pass opens another menu.
        ASSERT_TRUE(EVENTUALLY(!replaceDialogShown()));
    }
    // Exactly one saved toast, because the declined pass produced none.
    ASSERT_TRUE(EVENTUALLY(AppHarness::toastCount(u"Saved to "_s + path) == 1));
    EXPECT_EQ(contents(), history::conversationJson(conversation->uuid(), exportFixture()));
}

}  // namespace
}  // namespace velmora::testing
