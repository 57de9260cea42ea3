// Saves PNGs of the window: the key dialog of a first start, the empty window, a conversation
// with a Markdown reply holding a table and code, a reply half-streamed with its Stop button, a
// reply with its reasoning opened, a row's context menu and export dialog, the sidebar during a
// search, the settings, and the ring around the control the keyboard is on; with --phone, the phone layout's screens at 390 x 844, with a list of
// conversations, a row half-swiped, a row's action sheet, a reply half-streamed, a reply with its
// reasoning and the settings. The appearance comes
// from VELMORA_APPEARANCE (light or dark).
#include "app_harness.h"

#include <common_home_page_controller.h>
#include <conversation_search_model.h>
#include <macos_home_page.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QRegularExpression>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString markdownReply =
    u"Here are the **numbers** you asked for:\n\n"
    "| Language | Year | Typing |\n|---|---|---|\n| C++ | 1985 | static |\n| Python | 1991 | dynamic |\n\n"
    "A loop in `C++`:\n\n```cpp\nfor (int i = 0; i < 3; ++i)\n    std::cout << i << '\\n';\n```\n\n"
    "- one\n- two\n\n> Quoted advice with a [link](https://example.com)."_s;

bool save(velmora::testing::AppHarness& app, const QDir& folder, const QString& name)
{
    QTest::qWait(600);  // transitions and the last frame
    const QString path = folder.filePath(name + u"-"_s + qEnvironmentVariable("VELMORA_APPEARANCE", u"system"_s) + u".png"_s);
    const bool saved = app.window()->grabWindow().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

using velmora::testing::AppHarness;
using velmora::testing::ScriptedReply;

// The first half of the Markdown reply as server-sent events, word by word, the stream left open.
ScriptedReply halfStreamedReply()
{
    QList<QByteArray> events;
    const QString half = markdownReply.left(markdownReply.indexOf(u"- one"_s));
    for (const QString& word : half.split(u' '))
        events.append(ScriptedReply::chatChunkEvent(word + u' '));
    return ScriptedReply::stream(events, ScriptedReply::StreamEnd::Hold);
}

// Sends with streaming on and saves once the streamed half is drawn; the request stays out.
bool saveHalfStreamed(AppHarness& app, const QDir& folder, const QString& name, const std::function<void()>& send)
{
    app.setStreamReplies(true);
    app.server().setReply(halfStreamedReply());
    send();
    if (!QTest::qWaitFor([&] { return app.home().replyText.value().contains(u"std::cout"_s); }, 15000))
        throw std::runtime_error("the streamed reply never showed");
    const bool saved = save(app, folder, name);
    app.reset();
    return saved;
}

// A reasoning model's answer: its thinking beside a short reply.
ScriptedReply reasoningReply()
{
    return ScriptedReply::answer(
        200, R"({"choices":[{"index":0,"message":{"role":"assistant",)"
             R"("reasoning_content":"The user asks for the boiling point of water at the top of Mount Everest. Air pressure there is about a third of sea level, so water boils lower: roughly 70 °C.",)"
             R"("content":"At the summit of Everest water boils at about **70 °C**, because the air pressure is only a third of that at sea level."},"finish_reason":"stop"}]})");
}

// Asks in a fresh conversation, opens the reply's reasoning and saves; then starts over.
bool saveReasoning(AppHarness& app, const QDir& folder, const QString& name, const std::function<void()>& ask,
                   const std::function<void(QQuickItem*)>& press)
{
    app.server().setReply(reasoningReply());
    ask();
    if (!QTest::qWaitFor([&] { return !app.home().isRequesting.value() && !app.visibleItems(u"reasoningHeader"_s).isEmpty(); }, 15000))
        throw std::runtime_error("the reply with its reasoning never showed");
    press(app.visibleItems(u"reasoningHeader"_s).first());
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"reasoningText"_s).isEmpty(); }))
        throw std::runtime_error("the reasoning did not open");
    const bool saved = save(app, folder, name);
    app.reset();
    return saved;
}

bool desktopScreens(const QDir& folder)
{
    AppHarness& app = AppHarness::instance();
    bool ok = app.keyDialogOpenedAtStart() && save(app, folder, u"key-dialog"_s);
    app.reset();
    ok = save(app, folder, u"empty"_s) && ok;

    app.server().setReply(ScriptedReply::chatCompletion(markdownReply));
    app.click(app.item(u"createButton"_s));
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"borderedTextAreaEditor"_s).isEmpty(); }))
        throw std::runtime_error("no conversation page appeared");
    app.click(app.visibleItems(u"borderedTextAreaEditor"_s).first());
    app.typeText(u"  Show me a table and some code, please.  "_s);
    app.key(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !app.home().isRequesting.value() && !app.visibleItems(u"copyButton"_s).isEmpty(); }, 15000))
        throw std::runtime_error("the reply never showed");
    ok = save(app, folder, u"conversation"_s) && ok;

    ok = saveHalfStreamed(app, folder, u"conversation-streaming"_s, [&] {
        app.click(app.visibleItems(u"borderedTextAreaEditor"_s).first());
        app.typeText(u"The same again, as it is written."_s);
        app.key(Qt::Key_Return);
    }) && ok;
    ok = saveReasoning(
             app, folder, u"conversation-reasoning"_s,
             [&] {
                 app.click(app.item(u"createButton"_s));
                 if (!QTest::qWaitFor([&] { return !app.visibleItems(u"borderedTextAreaEditor"_s).isEmpty(); }))
                     throw std::runtime_error("no conversation page appeared");
                 app.click(app.visibleItems(u"borderedTextAreaEditor"_s).first());
                 app.typeText(u"At what temperature does water boil on Everest?"_s);
                 app.key(Qt::Key_Return);
             },
             [&](QQuickItem* header) { app.click(header); })
         && ok;

    // The row's context menu, from the context-menu plug-in, on a conversation made anew (the
    // streamed one has gone with the reset).
    app.click(app.item(u"createButton"_s));
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"sidebarItemLabel"_s).isEmpty(); }))
        throw std::runtime_error("no sidebar row appeared");
    app.click(app.visibleItems(u"sidebarItemLabel"_s).first(), QPointF(40, 10), Qt::RightButton);
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"contextMenuItem1"_s).isEmpty(); }))
        throw std::runtime_error("the row's context menu never showed");
    ok = save(app, folder, u"context-menu"_s) && ok;

    // Export as JSON…: the save dialog, at the suggested name.
    app.click(app.visibleItems(u"contextMenuItem3"_s).first());
    QObject* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = app.object(u"exportFileDialog"_s)) && dialog->property("visible").toBool(); }))
        throw std::runtime_error("the export's save dialog never showed");
    ok = save(app, folder, u"export-dialog"_s) && ok;
    QMetaObject::invokeMethod(dialog, "reject");

    // The sidebar during a search: the matching conversations with their snippets.
    const QList<QList<Message>> more{
        {Message(u"user"_s, u"Plan a weekend in Berlin"_s), Message(u"assistant"_s, u"Start at the **Museum Island**, then a walk along the Spree."_s)},
        {Message(u"user"_s, u"What should I pack?"_s), Message(u"assistant"_s, u"For Berlin in spring: a light jacket and an umbrella."_s)},
        {Message(u"user"_s, u"我们明天去北京旅行"_s), Message(u"assistant"_s, u"好的，祝你旅途愉快"_s)},
    };
    for (const auto& messages : more)
        app.home().conversationAt(app.home().addConversation())->messages.append(messages);
    app.key(Qt::Key_F, Qt::ControlModifier);
    app.typeText(u"berlin"_s);
    if (!QTest::qWaitFor([&] { return app.visibleItems(u"sidebarItemDetail"_s).size() == 2; }))
        throw std::runtime_error("the search showed no results");
    ok = save(app, folder, u"search"_s) && ok;

    app.key(Qt::Key_Comma, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"addressField"_s).isEmpty(); }))
        throw std::runtime_error("Ctrl+, showed no settings");
    ok = save(app, folder, u"settings"_s) && ok;

    // A renamed conversation with instructions, and their editor.
    app.key(Qt::Key_Escape);
    app.homeState().search()->clear();
    app.reset();
    app.click(app.item(u"createButton"_s));
    if (!QTest::qWaitFor([&] { return app.homeState().currentPage() != nullptr && app.item(u"instructionsButton"_s); }))
        throw std::runtime_error("the new conversation was not shown");
    app.home().changeDetails(*app.home().conversationAt(0), {u"Trip to Lisbon"_s, u"Answer briefly, in plain words."_s});
    ok = save(app, folder, u"renamed"_s) && ok;
    app.click(app.item(u"instructionsButton"_s));
    if (!QTest::qWaitFor([&] { return app.object(u"instructionsDialog"_s) && app.object(u"instructionsDialog"_s)->property("opened").toBool(); }))
        throw std::runtime_error("the instructions editor did not open");
    ok = save(app, folder, u"instructions-editor"_s) && ok;

    // The keyboard on the send button: the ring that marks where it is.
    app.key(Qt::Key_Escape);
    for (int presses = 0; presses < 40 && app.window()->activeFocusItem() != app.item(u"sendButton"_s); ++presses)
        app.key(Qt::Key_Tab);
    if (app.window()->activeFocusItem() != app.item(u"sendButton"_s))
        throw std::runtime_error("Tab never reached the send button");
    ok = save(app, folder, u"focus-ring"_s) && ok;
    return ok;
}

bool phoneScreens(const QDir& folder)
{
    AppHarness& app = AppHarness::instance(AppHarness::Layout::Phone);
    bool ok = app.keyDialogOpenedAtStart() && save(app, folder, u"phone-key-dialog"_s);
    app.reset();
    for (int i = 0; i < 4; ++i)
        app.home().addConversation();
    if (!QTest::qWaitFor([&] { return app.visibleItems(u"iosConversationRow"_s).size() == 4; }))
        throw std::runtime_error("the phone list did not show its rows");
    ok = save(app, folder, u"phone-home"_s) && ok;

    // Half a swipe: the delete action shows and the row stays open.
    app.swipe(app.visibleItems(u"iosConversationRow"_s).at(1), -120);
    ok = save(app, folder, u"phone-swipe"_s) && ok;

    // A long press: the row's actions in a sheet.
    QMetaObject::invokeMethod(app.visibleItems(u"iosConversationRow"_s).at(1)->property("swipe").value<QObject*>(), "close");
    // Until the row has settled back, a press on the list only puts it away, as for a finger.
    if (!QTest::qWaitFor([&] { return !app.item(u"iosSwipedRowShield"_s)->property("enabled").toBool(); }))
        throw std::runtime_error("the half-swiped row never settled back");
    app.longPress(app.visibleItems(u"iosConversationRow"_s).at(2));
    if (!QTest::qWaitFor([&] { return !app.visibleItems(u"sheetAction1"_s).isEmpty(); }))
        throw std::runtime_error("the row's action sheet never showed");
    ok = save(app, folder, u"phone-action-sheet"_s) && ok;
    app.tap(app.visibleItems(u"sheetCancel"_s).first());
    if (!QTest::qWaitFor([&] { return app.visibleItems(u"sheetAction1"_s).isEmpty(); }))
        throw std::runtime_error("the row's action sheet never closed");

    app.server().setReply(ScriptedReply::chatCompletion(markdownReply));
    app.tap(app.item(u"iosCreateButton"_s));
    if (!QTest::qWaitFor([&] {
            return !app.visibleItems(u"inputEditor"_s).isEmpty() && !app.item(u"myApp"_s)->property("busy").toBool();
        }))
        throw std::runtime_error("no phone conversation page appeared");
    app.tap(app.visibleItems(u"inputEditor"_s).first());
    app.typeText(u"Show me a table and some code, please."_s);
    app.key(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !app.home().isRequesting.value() && !app.visibleItems(u"copyButton"_s).isEmpty(); }, 15000))
        throw std::runtime_error("the phone reply never showed");
    ok = save(app, folder, u"phone-conversation"_s) && ok;

    ok = saveHalfStreamed(app, folder, u"phone-conversation-streaming"_s, [&] {
        app.tap(app.visibleItems(u"inputEditor"_s).first());
        app.typeText(u"The same again, as it is written."_s);
        app.key(Qt::Key_Return);
    }) && ok;
    ok = saveReasoning(
             app, folder, u"phone-conversation-reasoning"_s,
             [&] {
                 app.tap(app.item(u"iosCreateButton"_s));
                 if (!QTest::qWaitFor([&] {
                         return !app.visibleItems(u"inputEditor"_s).isEmpty() && !app.item(u"myApp"_s)->property("busy").toBool();
                     }))
                     throw std::runtime_error("no phone conversation page appeared");
                 app.tap(app.visibleItems(u"inputEditor"_s).first());
                 app.typeText(u"At what temperature does water boil on Everest?"_s);
                 app.key(Qt::Key_Return);
             },
             [&](QQuickItem* header) { app.tap(header); })
         && ok;

    // A renamed conversation with instructions, and their editor from the navigation bar.
    app.reset();
    app.home().addConversation();
    app.home().changeDetails(*app.home().conversationAt(0), {u"Trip to Lisbon"_s, u"Answer briefly, in plain words."_s});
    if (!QTest::qWaitFor([&] { return app.visibleItems(u"iosConversationRow"_s).size() == 1; }))
        throw std::runtime_error("the renamed conversation was not listed");
    ok = save(app, folder, u"phone-renamed"_s) && ok;
    app.tap(app.visibleItems(u"iosConversationRow"_s).first());
    if (!QTest::qWaitFor([&] {
            return !app.visibleItems(u"instructionsButton"_s).isEmpty() && !app.item(u"myApp"_s)->property("busy").toBool();
        }))
        throw std::runtime_error("the renamed conversation did not open");
    app.tap(app.visibleItems(u"instructionsButton"_s).first());
    if (!QTest::qWaitFor([&] { return app.object(u"instructionsDialog"_s) && app.object(u"instructionsDialog"_s)->property("opened").toBool(); }))
        throw std::runtime_error("the instructions editor did not open");
    ok = save(app, folder, u"phone-instructions-editor"_s) && ok;
    QMetaObject::invokeMethod(app.object(u"instructionsDialog"_s), "close");

    app.reset();
    app.tap(app.item(u"iosSettingsButton"_s));
    if (!QTest::qWaitFor([&] {
            return !app.visibleItems(u"addressField"_s).isEmpty() && !app.item(u"myApp"_s)->property("busy").toBool();
        }))
        throw std::runtime_error("the gear showed no settings page");
    return save(app, folder, u"phone-settings"_s) && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QQuickStyle::setStyle(u"Basic"_s);
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const bool phone = arguments.contains(u"--phone"_s);
    const QStringList folders = QStringList(arguments).filter(QRegularExpression(u"^[^-]"_s));
    if (folders.size() != 1) {
        std::fprintf(stderr, "usage: velmora_screenshot [--phone] FOLDER\n");
        return 2;
    }
    try {
        const bool ok = phone ? phoneScreens(QDir(folders.first())) : desktopScreens(QDir(folders.first()));
        AppHarness::shutdown();
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_screenshot: %s\n", error.what());
        // The window goes before the application, as on success.
        AppHarness::shutdown();
        return 1;
    }
}
