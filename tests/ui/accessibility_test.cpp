// What a screen reader gets of the screens, read over the real accessibility bus. Built once per
// layout: VELMORA_TEST_PHONE picks the phone's.
#include "app_harness.h"
#include "app_harness_environment.h"

#include <accessibility_reader.h>
#include <app_locallizations_delegate.h>
#include <common_home_page_controller.h>
#include <ios_home_page.h>
#include <macos_home_page.h>
#include <message.h>
#include <navigator.h>
#include <screen_texts.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr auto layout = testedLayout;

const QString storedKey = u"sk-stored-Secret-4711"_s;
const QString typedKey = u"Typed-0815"_s;

// A key field, how the user reaches it, and how a key comes into it other than by typing (the
// stored key, read when it opens).
struct KeyField {
    const char* name;
    std::function<void(AppHarness&)> open;
    QString objectName;
    std::function<void(AppHarness&, const QString&)> fill;
};

void PrintTo(const KeyField& field, std::ostream* out)
{
    *out << field.name;
}

class SecretKeyFields : public ::testing::TestWithParam<KeyField> {
protected:
    void SetUp() override { app.reset(); }
    void TearDown() override
    {
        QObject* settings = app.object(u"settingsDialog"_s);
        if (settings && settings->property("visible").toBool())
            app.key(Qt::Key_Escape);
        app.reset();
    }

    AppHarness& app = AppHarness::instance(layout);
};

// Whichever way the key came into the field, and however it is read (the tree's texts and names,
// or the notices of its changes), only the mask goes out.
TEST_P(SecretKeyFields, AScreenReaderGetsTheMaskNeverTheKey)
{
    const KeyField& field = GetParam();
    field.open(app);
    QQuickItem* input = nullptr;
    ASSERT_TRUE(EVENTUALLY((input = app.visibleItems(field.objectName).value(0)) != nullptr));

    AccessibilityReader::EventRecording recording;
    ASSERT_TRUE(recording.start());
    field.fill(app, storedKey);
    ASSERT_TRUE(EVENTUALLY(input->property("text").toString() == storedKey));
    if (layout == AppHarness::Layout::Phone)
        app.tap(input);
    else
        app.click(input);
    ASSERT_TRUE(EVENTUALLY(input->hasActiveFocus()));
    app.key(Qt::Key_End);
    app.typeText(typedKey);
    const QJsonArray events = recording.stop();
    const QString shown = input->property("text").toString();
    ASSERT_EQ(shown, storedKey + typedKey);

    const auto mask = [](qsizetype length) { return QString(length, QChar(0x2022)); };
    bool heardTheFill = false;
    for (const QJsonValue& value : events) {
        const QString data = value.toObject().value(u"data"_s).toString();
        EXPECT_FALSE(data.contains(u"Typed"_s) || data.contains(u"Secret"_s)) << data.toStdString();
        heardTheFill = heardTheFill || data == mask(storedKey.size());
    }
    EXPECT_TRUE(heardTheFill) << "no change notice gave the stored key's mask: "
                              << QJsonDocument(events).toJson().toStdString();

    qsizetype passwordFields = 0;
    for (const QJsonObject& node : AccessibilityReader::nodes(AccessibilityReader::tree())) {
        for (const char* part : {"text", "name", "description"}) {
            const QString said = node.value(QLatin1String(part)).toString();
            EXPECT_FALSE(said.contains(u"Typed"_s) || said.contains(u"Secret"_s))
                << node.value(u"role"_s).toString().toStdString() << " " << part << ": " << said.toStdString();
        }
        if (node.value(u"role"_s).toString() == u"password text"_s
            && node.value(u"states"_s).toArray().contains(u"focused"_s)) {
            ++passwordFields;
            EXPECT_EQ(node.value(u"text"_s).toString(), mask(shown.size()));
        }
    }
    EXPECT_EQ(passwordFields, 1);
}

void openKeyDialog(AppHarness& app)
{
    app.home().showCheckKeyDialog();
}

void openSettings(AppHarness& app)
{
    if (layout == AppHarness::Layout::Phone)
        app.phoneHomeState().openSettings();
    else
        app.key(Qt::Key_Comma, Qt::ControlModifier);
    // The key field takes input once the page has read what is saved (and, on the phone, has
    // slid in: taps before that land beside it).
    QQuickItem* pages = app.item(u"myApp"_s);
    ASSERT_TRUE(EVENTUALLY(!app.visibleItems(u"settingsKeyField"_s).isEmpty()
                           && app.visibleItems(u"settingsKeyField"_s).first()->isEnabled()
                           && !(pages && pages->property("busy").toBool())));
}

void fillKeyDialog(AppHarness& app, const QString& key)
{
    app.home().keyTextController.set(key);
}

void fillSettings(AppHarness& app, const QString& key)
{
    app.object(u"settingsPage"_s)->property("settings").value<QObject*>()->setProperty("keyText", key);
}

INSTANTIATE_TEST_SUITE_P(BothKeyFields, SecretKeyFields,
                         ::testing::Values(KeyField{"keyDialog", openKeyDialog, u"apiKeyField"_s, fillKeyDialog},
                                           KeyField{"settings", openSettings, u"settingsKeyField"_s, fillSettings}),
                         [](const auto& info) { return std::string(info.param.name); });


// A reply with each kind of block a screen reader must be able to read.
const QString markdownReply = u"First paragraph of the answer.\n\n"
                               "```\nint answer = 42;\n```\n\n"
                               "| left | right |\n|---|---|\n| cellA | cellB |\n"_s;

QString text(const char* key)
{
    return app::ScreenTexts::instance().text(QString::fromLatin1(key));
}

bool has(const QJsonObject& node, const QString& state)
{
    return node.value(u"states"_s).toArray().contains(state);
}

QString roleOf(const QJsonObject& node)
{
    return node.value(u"role"_s).toString();
}

QString nameOf(const QJsonObject& node)
{
    return node.value(u"name"_s).toString();
}

// What a reader heard, one node a line, for a failure's message.
std::string said(const QList<QJsonObject>& nodes)
{
    std::string lines;
    for (const QJsonObject& node : nodes) {
        lines += roleOf(node).toStdString() + " \"" + nameOf(node).toStdString() + "\"";
        if (const QString text = node.value(u"text"_s).toString(); !text.isEmpty())
            lines += " text \"" + text.left(60).toStdString() + "\"";
        lines += "\n";
    }
    return lines;
}

// Creates a conversation, shows it and types "question" into its message field.
void typeInNewConversation(AppHarness& app)
{
    if (layout == AppHarness::Layout::Phone)
        app.phoneHomeState().createConversation();
    else
        app.homeState().createConversation();
    const QString editorName = layout == AppHarness::Layout::Phone ? u"inputEditor"_s : u"borderedTextAreaEditor"_s;
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(EVENTUALLY((editor = app.visibleItems(editorName).value(0)) != nullptr));
    QQuickItem* pages = app.item(u"myApp"_s);
    ASSERT_TRUE(EVENTUALLY(!(pages && pages->property("busy").toBool())));
    editor->forceActiveFocus();
    ASSERT_TRUE(EVENTUALLY(editor->hasActiveFocus()));
    app.typeText(u"question"_s);
}

struct Language {
    const char* name;
    QLocale locale;
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

// The screens with a conversation holding a sent message and a reply, read as a screen reader
// reads them.
class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override { app.reset(); }
    void TearDown() override
    {
        app.key(Qt::Key_Escape);
        app::LocalizationScope::instance().load(QLocale(QLocale::English, QLocale::UnitedStates));
        app.reset();
    }

    // Creates a conversation and sends a message from the keyboard; the reply is `markdownReply`.
    void exchange()
    {
        app.server().setReply(ScriptedReply::chatCompletion(markdownReply));
        ASSERT_NO_FATAL_FAILURE(typeInNewConversation(app));
        app.key(Qt::Key_Return);
        ASSERT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value()
                                          && !app.visibleItems(u"codeText"_s).isEmpty(), 10000));
        app.nextFrame();
    }

    QList<QJsonObject> read() { return AccessibilityReader::nodes(AccessibilityReader::tree()); }

    AppHarness& app = AppHarness::instance(layout);
};

class ScreenReaderInEachLanguage : public ScreenReader, public ::testing::WithParamInterface<Language> {
protected:
    void SetUp() override
    {
        ScreenReader::SetUp();
        app::LocalizationScope::instance().load(GetParam().locale);
        app.nextFrame();
    }
};

// Every control the keyboard can reach says what it is and what it does, in the running language.
TEST_P(ScreenReaderInEachLanguage, EveryFocusableControlHasARoleAndAName)
{
    ASSERT_NO_FATAL_FAILURE(exchange());
    const QList<QJsonObject> nodes = read();
    QStringList unnamed;
    qsizetype focusable = 0;
    for (const QJsonObject& node : nodes) {
        // Scroll bars are said by their role and place, and Tab does not stop at them.
        if (!has(node, u"focusable"_s) || !has(node, u"showing"_s) || roleOf(node) == u"scroll bar"_s)
            continue;
        ++focusable;
        const QString role = roleOf(node);
        if (nameOf(node).trimmed().isEmpty() || role == u"unknown"_s || role == u"filler"_s || role == u"panel"_s)
            unnamed.append(role + u" \""_s + nameOf(node) + u"\""_s);
    }
    EXPECT_GT(focusable, 3) << said(nodes);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u"\n"_s).toStdString() << "\n\nall of it:\n" << said(nodes);

    // The controls that show only an icon, a glyph or a word that does not say what it acts on.
    QStringList expected{text("copyMessage"), text("copyCode"), text("settingsTitle"), text("create")};
    expected.append(layout == AppHarness::Layout::Phone ? text("back") : text("modelField"));
    for (const QString& name : expected) {
        EXPECT_TRUE(std::ranges::any_of(nodes, [&](const QJsonObject& node) {
            return has(node, u"focusable"_s) && nameOf(node) == name;
        })) << "no control named " << name.toStdString() << "\n" << said(nodes);
    }

    // A dialog is a dialog with its title, its close cross a button.
    const auto dialogNamed = [this](const QString& title) {
        const QList<QJsonObject> shown = read();
        return std::ranges::any_of(shown, [&](const QJsonObject& node) {
            return roleOf(node) == u"dialog"_s && nameOf(node) == title && has(node, u"showing"_s);
        });
    };
    app.home().showCheckKeyDialog();
    ASSERT_TRUE(EVENTUALLY(app.object(u"apiKeyDialog"_s) && app.object(u"apiKeyDialog"_s)->property("opened").toBool()));
    EXPECT_TRUE(dialogNamed(u"Velmora for ChatGPT"_s)) << said(read());
    app.reset();
    if (layout == AppHarness::Layout::Desktop) {
        app.key(Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(EVENTUALLY(app.object(u"settingsDialog"_s) && app.object(u"settingsDialog"_s)->property("opened").toBool()));
        EXPECT_TRUE(dialogNamed(text("settingsTitle"))) << said(read());
        const QList<QJsonObject> shown = read();
        EXPECT_TRUE(std::ranges::any_of(shown, [](const QJsonObject& node) {
            return roleOf(node) == u"push button"_s && nameOf(node) == text("close") && has(node, u"showing"_s);
        })) << said(shown);
        app.key(Qt::Key_Escape);
        ASSERT_TRUE(EVENTUALLY(!app.object(u"settingsDialog"_s)->property("visible").toBool()));
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ScreenReaderInEachLanguage,
                         ::testing::Values(Language{"English", QLocale(QLocale::English, QLocale::UnitedStates)},
                                           Language{"Chinese", QLocale(QLocale::Chinese, QLocale::China)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reply's text as a reader gets it: each paragraph, a code block's code and a table's cells,
// the user's message, and each conversation's row by its label as it reads.
TEST_F(ScreenReader, TheMessagesAndTheRowsReadAsTheyShow)
{
    ASSERT_NO_FATAL_FAILURE(exchange());
    const QList<QJsonObject> nodes = read();
    const auto reads = [&nodes](const QString& wanted) {
        return std::ranges::any_of(nodes, [&wanted](const QJsonObject& node) {
            return nameOf(node).trimmed() == wanted || node.value(u"text"_s).toString().trimmed() == wanted;
        });
    };
    for (const QString& wanted : {u"question"_s, u"First paragraph of the answer."_s, u"int answer = 42;"_s,
                                  text("replyArrived")})
        EXPECT_TRUE(reads(wanted)) << "nothing reads \"" << wanted.toStdString() << "\"\n" << said(nodes);
    // The table's cells, row by row, as words apart (however the table is laid out).
    QStringList names;
    for (const QJsonObject& node : nodes)
        names.append(nameOf(node));
    EXPECT_TRUE(names.join(u' ').contains(u"left right cellA cellB"_s)) << said(nodes);

    QList<QJsonObject> rows;
    if (layout == AppHarness::Layout::Phone) {
        state::Navigator::global().pop();
        ASSERT_TRUE(EVENTUALLY(!app.visibleItems(u"iosConversationRow"_s).isEmpty()));
        app.nextFrame();
        // The row, and inside it its Delete for a reader who cannot swipe.
        for (const QJsonObject& node : read()) {
            if (roleOf(node) == u"list item"_s && has(node, u"showing"_s))
                rows.append(node);
        }
        ASSERT_EQ(rows.size(), 1) << said(rows);
        EXPECT_EQ(nameOf(rows.first()), u"Chat 1"_s);
        const QList<QJsonObject> inRow = AccessibilityReader::nodes(rows.first());
        EXPECT_TRUE(std::ranges::any_of(inRow, [](const QJsonObject& node) {
            return roleOf(node) == u"push button"_s && nameOf(node) == text("iosDelete");
        })) << said(inRow);
    } else {
        // The rows of the conversation list.
        for (const QJsonObject& list : nodes) {
            if (roleOf(list) != u"list"_s || nameOf(list) != text("conversationList"))
                continue;
            for (const QJsonObject& node : AccessibilityReader::nodes(list)) {
                if (roleOf(node) == u"list item"_s)
                    rows.append(node);
            }
        }
        ASSERT_EQ(rows.size(), 1) << said(nodes);
        // Not the label as it is laid out, with a break mark after every character.
        EXPECT_EQ(nameOf(rows.first()), u"Chat 1 (question)"_s);
    }
}

struct Reply {
    const char* name;
    ScriptedReply reply;
    bool streamed;
    // What a reader is told: a text key, and the service's error for a failure.
    const char* told;
    QString error;
};

void PrintTo(const Reply& reply, std::ostream* out)
{
    *out << reply.name;
}

class Announcements : public ::testing::TestWithParam<Reply> {
protected:
    void SetUp() override { app.reset(); }
    void TearDown() override { app.reset(); }

    AppHarness& app = AppHarness::instance(layout);
};

// Told once when the reply is there, wherever the keyboard is and however the reply came; never
// a piece of a streamed reply as it comes.
TEST_P(Announcements, AReplyIsToldOnceWhenItEndsWithoutMovingTheFocus)
{
    const Reply& reply = GetParam();
    app.setStreamReplies(reply.streamed);
    app.server().setReply(reply.reply);
    ASSERT_NO_FATAL_FAILURE(typeInNewConversation(app));

    AccessibilityReader::EventRecording recording;
    ASSERT_TRUE(recording.start());
    app.key(Qt::Key_Return);
    const auto& messages = app.home().conversationAt(0)->messages;
    ASSERT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value() && messages.size() >= 2
                                      && messages.at(messages.size() - 1).status != MessageStatus::loading,
                                  10000));
    QQuickItem* const focused = app.window()->activeFocusItem();
    app.nextFrame();
    const QJsonArray events = recording.stop();

    const QString told = reply.error.isEmpty() ? text(reply.told) : text(reply.told).arg(reply.error);
    qsizetype alerts = 0;
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        if (event.value(u"type"_s).toString() == u"object:state-changed:showing"_s
            && event.value(u"role"_s).toString() == u"alert"_s && event.value(u"detail"_s).toInt() == 1) {
            ++alerts;
            EXPECT_EQ(event.value(u"name"_s).toString(), told);
        }
        EXPECT_FALSE(event.value(u"data"_s).toString().contains(u"Streamed"_s))
            << "a piece was sent to the reader: " << event.value(u"data"_s).toString().toStdString();
    }
    EXPECT_EQ(alerts, 1) << QJsonDocument(events).toJson().toStdString();
    EXPECT_EQ(app.window()->activeFocusItem(), focused);
}

INSTANTIATE_TEST_SUITE_P(
    EachWayAReplyEnds, Announcements,
    ::testing::Values(
        Reply{"whole", ScriptedReply::chatCompletion(u"Whole reply"_s), false, "replyArrived", {}},
        Reply{"streamed",
              ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"Streamed "_s), ScriptedReply::chatChunkEvent(u"Streamed again "_s),
                                     ScriptedReply::chatChunkEvent(u"Streamed at last"_s), "data: [DONE]\n\n"}),
              true, "replyArrived", {}},
        Reply{"failed", ScriptedReply::invalidApiKey(), false, "replyFailed", u"Incorrect API key provided."_s}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop from the keyboard alone: no pointer event reaches the window.
class KeyboardAlone : public ScreenReader {
protected:
    void SetUp() override
    {
        if (layout == AppHarness::Layout::Phone)
            GTEST_SKIP() << "a phone is used by touch";
        ScreenReader::SetUp();
        app.window()->installEventFilter(&pointer);
    }
    void TearDown() override
    {
        app.window()->removeEventFilter(&pointer);
        EXPECT_EQ(pointer.events, 0) << "a pointer event reached the window";
        if (layout != AppHarness::Layout::Phone)
            ScreenReader::TearDown();
    }

    QQuickItem* focused() const { return app.window()->activeFocusItem(); }
    // The focused control's name, or that of the nearest named item around it (a list's row is
    // in its list).
    QString focusedName() const
    {
        for (QQuickItem* item = focused(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty())
                return item->objectName();
        }
        return {};
    }
    // Whether the focused control is marked: a field by its caret and border, any other control
    // by the ring around it.
    bool focusMarked() const
    {
        QQuickItem* item = focused();
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return true;
        return std::ranges::any_of(app.visibleItems(u"focusRing"_s, item),
                                   [](QQuickItem* ring) { return ring->isVisible() && ring->opacity() > 0; });
    }

    // Presses Tab until the control of that name has the focus; false when Tab went round
    // without meeting it.
    bool tabTo(const QString& objectName)
    {
        for (int presses = 0; presses < 80; ++presses) {
            if (focusedName() == objectName)
                return true;
            app.key(Qt::Key_Tab);
        }
        return false;
    }

    struct PointerCounter : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->isPointerEvent() && event->type() != QEvent::HoverMove && event->type() != QEvent::HoverEnter
                && event->type() != QEvent::HoverLeave)
                ++events;
            return false;
        }
    } pointer;
};

// Where the focus is, a sighted keyboard user sees it: a field shows its caret and focus border,
// every other control the ring around it.
TEST_F(KeyboardAlone, EveryTabStopIsVisiblyMarkedAndTabGoesRound)
{
    app.key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    app.nextFrame();
    QList<QQuickItem*> stops;
    QStringList names;
    QStringList unmarked;
    for (int presses = 0; presses < 80; ++presses) {
        app.key(Qt::Key_Tab);
        QQuickItem* item = focused();
        ASSERT_NE(item, nullptr);
        if (!stops.isEmpty() && item == stops.first())
            break;
        stops.append(item);
        names.append(focusedName());
        app.nextFrame();
        if (!focusMarked())
            unmarked.append(QString::fromLatin1(item->metaObject()->className()) + u" in "_s + focusedName());
    }
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(focused(), stops.first()) << "Tab never came back round";
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(u", "_s).toStdString();
    for (const QString& expected : {u"searchField"_s, u"sidebarList"_s, u"createButton"_s, u"settingsButton"_s,
                                    u"borderedTextAreaEditor"_s, u"modelField"_s, u"sendButton"_s})
        EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " is not on the way: "
                                              << names.join(u", "_s).toStdString();
}

// Create, send, stop, send again and read the reply as a screen reader does, search and open the
// match with the arrows, open and close the settings: Tab, arrows, Space, Return and Escape only.
TEST_F(KeyboardAlone, AConversationFromStartToSearchAndSettings)
{
    ASSERT_TRUE(tabTo(u"createButton"_s));
    app.key(Qt::Key_Space);
    ASSERT_TRUE(EVENTUALLY(app.home().conversationCount() == 1));

    // A reply that never ends: Escape stops it.
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"Never "_s)},
                                                ScriptedReply::StreamEnd::Hold));
    app.setStreamReplies(true);
    ASSERT_TRUE(tabTo(u"borderedTextAreaEditor"_s));
    app.typeText(u"first question"_s);
    app.key(Qt::Key_Return);
    ASSERT_TRUE(EVENTUALLY(app.home().isRequesting.value()));
    ASSERT_TRUE(app.server().waitForRequests(1, std::chrono::seconds(10)));
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(EVENTUALLY(!app.home().isRequesting.value()));

    app.setStreamReplies(false);
    app.server().setReply(ScriptedReply::chatCompletion(markdownReply));
    ASSERT_TRUE(tabTo(u"borderedTextAreaEditor"_s));
    app.typeText(u"second question"_s);
    app.key(Qt::Key_Return);
    ASSERT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value() && !app.visibleItems(u"codeText"_s).isEmpty(), 10000));
    app.nextFrame();
    const QList<QJsonObject> nodes = read();
    EXPECT_TRUE(std::ranges::any_of(nodes, [](const QJsonObject& node) {
        return node.value(u"text"_s).toString().contains(u"First paragraph of the answer."_s)
               || nameOf(node).contains(u"First paragraph of the answer."_s);
    })) << said(nodes);

    // A second conversation, then the search finds the first by its message.
    app.key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(EVENTUALLY(app.home().conversationCount() == 2 && app.homeState().currentIndex() == 1));
    ASSERT_TRUE(tabTo(u"searchField"_s));
    app.typeText(u"second question"_s);
    ASSERT_TRUE(EVENTUALLY(app.homeState().search()->active() && !app.homeState().search()->searching()
                           && app.homeState().search()->count() == 1));
    app.key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), u"sidebarList"_s);
    app.key(Qt::Key_Down);
    EXPECT_TRUE(EVENTUALLY(app.homeState().currentIndex() == 0));

    ASSERT_TRUE(tabTo(u"settingsButton"_s));
    app.key(Qt::Key_Space);
    QObject* settings = nullptr;
    ASSERT_TRUE(EVENTUALLY((settings = app.object(u"settingsDialog"_s)) && settings->property("opened").toBool()));
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(EVENTUALLY(!settings->property("visible").toBool()));
}

}  // namespace
}  // namespace velmora::testing
