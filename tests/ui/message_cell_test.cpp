/*
 * These tests drive the app through a shared harness to check how a conversation's text cell
 * renders, copies and lays out replies. The MessageCell fixture resets the app and opens a fresh
 * page before each test. Its exchange helper sends a question and waits until the scripted reply
 * shows with all its Markdown rows made. Some tests append messages straight to the page's
 * conversation; others build standalone QML windows holding a ConversationTextCell, to measure it
 * or to compare against it. The drawnText, plain and shownRows helpers read back geometry and
 * model rows, so streamed and stored cells can be compared by value.
 */
#include "app_harness.h"

#include <common_home_page_controller.h>
#include <macos_home_page.h>

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// Tests read the toast count before and after a click, so a copy that does nothing leaves the
// count unchanged.
const QString copied = u"The content has been copied to the paste board"_s;

// One inline code span, one table and one fenced block, so a cell showing this reply has exactly
// two code boxes.
const QString markdownReply = u"Use `x` here.\n\n"
                               "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                               "```cpp\nint x = 1;\n```\n"_s;

class MessageCell : public ::testing::Test {
protected:
    // The harness is one instance shared by every test, so reset clears what the previous test
    // left. The wait for currentPage lets later calls reach the page's conversation.
    void SetUp() override
    {
        app.reset();
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    }

    // Sends a message and waits for the server's reply to show.
    void exchange(const QString& reply)
    {
        // Set before the question is sent, because the server answers the next request with this
        // reply.
        app.server().setReply(ScriptedReply::chatCompletion(reply));
        auto* editor = app.visibleItems(u"borderedTextAreaEditor"_s).first();
        app.click(editor);
        app.typeText(u"question"_s);
        app.key(Qt::Key_Return);
        // The reply counts as shown only once the request has finished and a copy button is
        // visible, with up to ten seconds allowed.
        ASSERT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value()
                                          && !app.visibleItems(u"copyButton"_s).isEmpty(), 10000));
        // A reply's rows are made a frame's share at a time; these short ones all fit in view.
        ASSERT_TRUE(EVENTUALLY(std::ranges::all_of(app.visibleItems(u"markdownRows"_s), [](QQuickItem* rows) {
            // A rows item with no document or model yet counts as unfinished, so polling continues
            // instead of reading through null.
            auto* document = rows->property("document").value<QObject*>();
            auto* model = document ? document->property("model").value<QAbstractItemModel*>() : nullptr;
            // all_of is true for an empty list, so this also passes when no markdownRows item is
            // visible.
            return model && rows->property("madeRows").toInt() == model->rowCount();
        })));
    }

    // Each test object holds a reference to the single harness, not a copy of it.
    AppHarness& app = AppHarness::instance();
};

TEST_F(MessageCell, CellCopiesTheRawMarkdownAndTheCodeBoxOnlyItsCode)
{
    exchange(markdownReply);
    const qsizetype toasts = AppHarness::toastCount(copied);

    // The cell's own button copies the raw Markdown, not the rendered text, and raises exactly one
    // toast.
    app.click(app.visibleItems(u"copyButton"_s).first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), markdownReply);
    EXPECT_EQ(AppHarness::toastCount(copied), toasts + 1);

    const auto codeButtons = app.visibleItems(u"codeCopyButton"_s);
    ASSERT_EQ(codeButtons.size(), 2);  // the inline span and the block
    // The last button belongs to the fenced block; its copy leaves out the fences and the trailing
    // newline.
    app.click(codeButtons.last());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"int x = 1;"_s);
    // The first button belongs to the inline span and copies it without its backticks.
    app.click(codeButtons.first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"x"_s);
}

TEST_F(MessageCell, InlineCodeIsAFullWidthWhiteBoxAndTheCodeTextIsNotSelectable)
{
    exchange(markdownReply);
    auto* body = app.visibleItems(u"markdownBody"_s).first();
    // Searching only within the body keeps code boxes of other cells out of the count.
    const auto boxes = app.visibleItems(u"codeBox"_s, body);
    ASSERT_EQ(boxes.size(), 2);
    // The first box is the inline span's, and it spans the body's full width rather than the width
    // of its text.
    EXPECT_EQ(boxes.first()->width(), body->width());
    EXPECT_EQ(boxes.first()->property("color").value<QColor>(), QColor(Qt::white));
    auto* codeText = app.visibleItems(u"codeText"_s, body).first();
    // A plain Text item, unlike a TextEdit, offers no selection, so its class name shows the code
    // cannot be selected.
    EXPECT_EQ(QString::fromLatin1(codeText->metaObject()->className()), u"QQuickText"_s);
    EXPECT_EQ(codeText->property("text").toString(), u"x"_s);
}

TEST_F(MessageCell, AReplyWithoutContentShowsACopyButtonThatCopiesNothing)
{
    // The clipboard is seeded with a known value so the test can see it is left untouched.
    QGuiApplication::clipboard()->setText(u"before"_s);
    // The empty reply, with nullopt content, is appended directly to the conversation without any
    // server exchange.
    app.homeState().currentPage()->conversation()->messages.append(Message(u"assistant"_s, std::nullopt));
    // The page is fresh from SetUp, so the single copy button belongs to the empty reply.
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 1));
    const qsizetype toasts = AppHarness::toastCount(copied);
    app.click(app.visibleItems(u"copyButton"_s).first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);
    EXPECT_EQ(AppHarness::toastCount(copied), toasts);
}

TEST_F(MessageCell, ALongReplyIsAtMost700WideOnTheDesktop)
{
    // 400 repetitions of "word " give 2,000 characters, enough to wrap at any width the cell
    // allows.
    app.homeState().currentPage()->conversation()->messages.append(
        Message(u"assistant"_s, QString(u"word "_s).repeated(400)));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"bubble"_s).size() == 1));
    auto* bubble = app.visibleItems(u"bubble"_s).first();
    // Polled rather than read once, so a width that settles after the first layout still passes.
    EXPECT_TRUE(EVENTUALLY(bubble->width() == 700)) << bubble->width();
    EXPECT_EQ(bubble->x(), 15);
}

TEST_F(MessageCell, OnAPhoneScreen400WideALongReplyIsAtMost300Wide)
{
    // The cell sits in its own 400-wide window with desktopLayout false, so only the cell's own
    // sizing sets the bubble width.
    QQmlComponent component(app.qmlEngine());
    component.setData(R"(
import QtQuick
import Velmora.App
Window {
    width: 400; height: 600
    visible: true
    ConversationTextCell {
        width: parent.width
        content: "word ".repeat(300)
        status: 1
        isUser: false
        desktopLayout: false
    }
})", QUrl(u"qrc:/phone_cell_test.qml"_s));
    // Owning the window with unique_ptr destroys it when the test ends, including when an
    // assertion returns early.
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    // Waiting for exposure lets layout run before the bubble is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickWindow));
    auto* bubble = quickWindow->findChild<QQuickItem*>(u"bubble"_s);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->width(), 300);
}

// The rows of the Markdown body drawn now, top to bottom, and the lowest point of their text.
struct DrawnText {
    QList<QQuickItem*> texts;
    // Stays 0 when no text is visible.
    qreal bottom = 0;  // in the bubble's coordinates
};

// Maps each text's bottom-left corner into bubble coordinates and keeps the largest y, so rows at
// any nesting or offset are treated alike.
DrawnText drawnText(AppHarness& app, QQuickItem* bubble)
{
    DrawnText drawn;
    drawn.texts = app.visibleItems(u"markdownText"_s, bubble);
    for (QQuickItem* text : drawn.texts)
        drawn.bottom = qMax(drawn.bottom, text->mapToItem(bubble, QPointF(0, text->height())).y());
    return drawn;
}

// Fed to the page as the network hands it over: a reply of about 3,500 characters, ten at a time.
TEST_F(MessageCell, AReplyFedPieceByPieceKeepsTheBubbleAsTallAsItsTextAndTheNewestTextInView)
{
    // The stream is held open after "Start", so the test feeds the rest of the reply itself
    // through replyText.
    app.setStreamReplies(true);
    app.server().setReply(ScriptedReply::stream({ScriptedReply::chatChunkEvent(u"Start"_s)},
                                                ScriptedReply::StreamEnd::Hold));
    auto* editor = app.visibleItems(u"borderedTextAreaEditor"_s).first();
    app.click(editor);
    app.typeText(u"question"_s);
    app.key(Qt::Key_Return);
    // Waiting for the first chunk ensures the streaming cell exists before its text is replaced.
    ASSERT_TRUE(EVENTUALLY(app.home().replyText.value() == u"Start"_s));

    QString reply = u"Start"_s;
    // Every 40th piece (i = 39, 79, …) is a paragraph break, so the growing reply keeps adding new
    // paragraphs and rows.
    for (int i = 0; reply.size() < 3500; ++i)
        reply += (i % 40 == 39) ? u"\n\n"_s : u" word%1 is"_s.arg(i);
    auto* list = app.visibleItems(u"messageList"_s).first();
    // end starts at 5, the length of "Start", and grows by 10 characters per step.
    for (qsizetype end = 5; end <= reply.size(); end += 10) {
        app.home().replyText.set(reply.left(end));
        app.nextFrame();
        // Only steps near each multiple of 500, plus the final step, are measured. For example,
        // end 505 gives 505 % 500 = 5 and is checked, while 515 gives 15 and is skipped. A second
        // frame lets the layout settle first.
        if (end % 500 > 10 && end + 10 <= reply.size())
            continue;
        app.nextFrame();
        auto* bubble = app.visibleItems(u"bubble"_s).last();
        const DrawnText drawn = drawnText(app, bubble);
        ASSERT_FALSE(drawn.texts.isEmpty());
        // The text ends where the bubble's padding begins: no empty bubble below it.
        EXPECT_NEAR(drawn.bottom, bubble->height() - 12, 1.0) << "after " << end << " characters";
        // And its newest character is inside the list's viewport.
        QQuickItem* last = drawn.texts.last();
        // The caret rectangle at position length marks the spot just after the newest character.
        const int length = last->property("length").toInt();
        QRectF caret;
        QMetaObject::invokeMethod(last, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, length));
        // A caret bottom inside 0 to the list's height, with half a pixel of slack, means the
        // newest text is in view.
        const QPointF inList = last->mapToItem(list, caret.bottomLeft());
        EXPECT_GE(inList.y(), 0);
        EXPECT_LE(inList.y(), list->height() + 0.5) << "after " << end << " characters";
    }
    // The loop's last end can fall short of the full size; with 3,503 characters, for instance, it
    // stops at 3,495, so the whole reply is set here.
    app.home().replyText.set(reply);
}

// A value with what its gadgets hold (an element's tag, text and attributes) in place of the
// gadgets, which compare by identity.
QVariant plain(const QVariant& value)
{
    // Maps and lists are rebuilt entry by entry, so gadgets nested at any depth are also
    // converted.
    if (value.metaType().id() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (QVariant& entry : map)
            entry = plain(entry);
        return map;
    }
    if (value.metaType().id() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& entry : list)
            entry = plain(entry);
        return list;
    }
    // A gadget type has a metaObject but is not a QObject pointer. It becomes a map of its own
    // properties, and starting at propertyOffset leaves out inherited ones.
    if (const QMetaObject* gadget = value.metaType().metaObject(); gadget && !(value.metaType().flags() & QMetaType::PointerToQObject)) {
        QVariantMap properties;
        for (int i = gadget->propertyOffset(); i < gadget->propertyCount(); ++i)
            properties.insert(QString::fromLatin1(gadget->property(i).name()), gadget->property(i).readOnGadget(value.constData()));
        return properties;
    }
    // Every other value, QObject pointers included, comes back unchanged.
    return value;
}

// The rows a Markdown body shows, as its views read them.
QVariantList shownRows(QQuickItem* rows)
{
    // There are no null checks on the document or model, so this must only be called once the rows
    // item has both.
    auto* model = rows->property("document").value<QObject*>()->property("model").value<QAbstractItemModel*>();
    // If no role is named "block", key returns 0 and that role is read instead.
    const int role = model->roleNames().key("block");
    QVariantList shown;
    for (int i = 0; i < model->rowCount(); ++i)
        shown << plain(model->data(model->index(i, 0), role));
    return shown;
}

// When a streamed reply ends, the stored message's new cell shows exactly what the finished reply
// renders to, with the rows the streaming cell laid out: laying out nothing again, unless the
// reply's end changes what is above it (a link definition below its use).
TEST_F(MessageCell, TheStoredReplyShowsTheStreamedRowsWithoutLayingThemOutAgain)
{
    // The reply mixes a heading, emphasis, inline code, a link, a nested list, a table with a
    // right-aligned column, a code block and a quote ending in a surrogate-pair character.
    const QString reply = u"# Result\n\nSome **bold**, `inline` and [a link](https://example.com).\n\n"
                          "- one\n- two\n  - nested\n\n| a | b |\n|---|---:|\n| 1 | 2 |\n\n"
                          "```cpp\nint x = 1;\n```\n\n> 引用 🚀\n\nThe end."_s;
    struct Case {
        QString reply;
        bool laidOutAgain;
    };
    // The second case uses a reference link at the top that is defined only at the end. The end
    // therefore changes the first paragraph, so the stored cell lays out the whole reply again and
    // laidOutLength equals the reply's size. The first case expects 0.
    const Case cases[] = {
        {reply, false},
        {u"See [the docs][d].\n\n"_s + reply + u"\n\n[d]: https://example.com/docs\n"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.left(20).toStdString());
        app.setStreamReplies(true);
        QList<QByteArray> pieces;
        for (qsizetype start = 0, size = 7; start < c.reply.size(); start += size) {
            // Pieces are 7 UTF-16 units long, or 8 when the seventh would be a high surrogate, so
            // a surrogate pair is never split across two chunks.
            size = c.reply.at(qMin(c.reply.size(), start + 7) - 1).isHighSurrogate() ? 8 : 7;
            pieces << ScriptedReply::chatChunkEvent(c.reply.mid(start, size));
        }
        app.server().setReply(ScriptedReply::stream(pieces, ScriptedReply::StreamEnd::Hold));
        app.click(app.visibleItems(u"borderedTextAreaEditor"_s).first());
        app.typeText(u"question"_s);
        app.key(Qt::Key_Return);
        ASSERT_TRUE(EVENTUALLY(app.home().replyText.value() == c.reply));
        QPointer<QQuickItem> streamedRows;
        // A QPointer turns null if the streaming item is destroyed, so the later inequality check
        // stays valid. The wait also requires the streaming document to hold the whole reply.
        ASSERT_TRUE(EVENTUALLY((streamedRows = app.visibleItems(u"markdownRows"_s).value(0))
                               && streamedRows->property("document").value<QObject*>()->property("markdown") == c.reply));
        // Two frames let the streaming cell lay out its last rows before the stream is stopped.
        app.nextFrame();
        app.nextFrame();

        // Stopping ends the held stream; the reply is then stored as a message with a new cell.
        app.click(app.visibleItems(u"stopButton"_s).first());
        ASSERT_TRUE(EVENTUALLY(!app.home().isRequesting.value() && !app.visibleItems(u"copyButton"_s).isEmpty()));
        QQuickItem* storedRows = nullptr;
        ASSERT_TRUE(EVENTUALLY((storedRows = app.visibleItems(u"markdownRows"_s).value(0)) && storedRows != streamedRows));
        ASSERT_TRUE(EVENTUALLY(!shownRows(storedRows).isEmpty()));
        // laidOutLength counts the characters the stored document laid out itself, which is 0 when
        // it reused the streamed rows.
        const qint64 laidOut = storedRows->property("document").value<QObject*>()->property("laidOutLength").toLongLong();
        EXPECT_EQ(laidOut, c.laidOutAgain ? c.reply.size() : 0);

        // The finished reply rendered in a cell of its own.
        QQmlComponent component(app.qmlEngine());
        component.setData(R"(
import QtQuick
import Velmora.App
Window {
    width: 800; height: 600
    visible: true
    property string reply
    ConversationTextCell {
        width: parent.width
        content: reply
        status: 1
        isUser: false
    }
})", QUrl(u"qrc:/finished_reply_test.qml"_s));
        // Passing reply as an initial property gives the cell the whole reply from its first
        // binding evaluation.
        std::unique_ptr<QObject> window(component.createWithInitialProperties({{u"reply"_s, c.reply}}));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        QQuickItem* renderedRows = nullptr;
        ASSERT_TRUE(EVENTUALLY(
            (renderedRows = app.visibleItems(u"markdownRows"_s, qobject_cast<QQuickWindow*>(window.get())->contentItem())
                                .value(0))
            && !shownRows(renderedRows).isEmpty()));
        // Rows go through plain, so gadgets are compared by their contents rather than by
        // identity.
        EXPECT_EQ(shownRows(storedRows), shownRows(renderedRows));
        // More than five rows ensures the comparison covers several kinds of block.
        EXPECT_GT(shownRows(storedRows).size(), 5);
        // The next case starts on a fresh page, just as SetUp provides.
        app.reset();
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    }
}

// A cell showing a reply far beyond a screen: drawn at once, with items for about a screen.
class HugeReplyCell : public ::testing::TestWithParam<const char*> {
protected:
    // This fixture does no reset, since each test builds its own window instead of using the page.
    AppHarness& app = AppHarness::instance();
};

TEST_P(HugeReplyCell, ShowsAFrameAtOnceAndMakesItemsOnlyNearTheViewWhileScrolled)
{
    QString reply;
    // The reply grows until it reaches at least 512 × 1024 = 524,288 characters: table rows under
    // a four-column header, or else a single paragraph of words.
    if (QString::fromLatin1(GetParam()) == u"table"_s) {
        reply = u"| a | b | c | d |\n|---|---|---|---|\n"_s;
        for (int row = 0; reply.size() < 512 * 1024; ++row)
            reply += u"| %1 | cell | more text | end |\n"_s.arg(row);
    } else {
        for (int word = 0; reply.size() < 512 * 1024; ++word)
            reply += u"word%1 "_s.arg(word);
    }
    QQmlComponent component(app.qmlEngine());
    component.setData(R"(
import QtQuick
import Velmora.App
Window {
    width: 800; height: 600
    visible: true
    property alias list: list
    property string reply
    ListView {
        id: list
        anchors.fill: parent
        model: 1
        delegate: ConversationTextCell {
            width: ListView.view.width
            content: reply
            status: 1
            isUser: false
        }
    }
})", QUrl(u"qrc:/huge_cell_test.qml"_s));
    std::unique_ptr<QObject> window(component.createWithInitialProperties({{u"reply"_s, reply}}));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    // The spy counts swapped frames from the moment of creation, so the first frame proves the
    // window drew.
    QSignalSpy frames(quickWindow, &QQuickWindow::frameSwapped);
    // Today's window took minutes for such a reply; a frame within seconds shows it does not block.
    ASSERT_TRUE(EVENTUALLY_WITHIN(frames.size() > 0, 5000));

    QQuickItem* rows = nullptr;
    ASSERT_TRUE(EVENTUALLY((rows = app.visibleItems(u"markdownRows"_s, quickWindow->contentItem()).value(0))));
    auto* list = window->property("list").value<QQuickItem*>();
    ASSERT_TRUE(EVENTUALLY(rows->property("madeRows").toInt() > 0));
    // Rows more than 20 list heights tall confirm the reply reaches far beyond the screen while
    // few items are made.
    EXPECT_GT(rows->height(), 20 * list->height());
    for (qreal share : {0.5, 1.0}) {
        // contentY = (contentHeight − height) × share, so 0.5 scrolls halfway and 1.0 brings the
        // list's bottom to the end.
        list->setProperty("contentY", (list->property("contentHeight").toReal() - list->height()) * share);
        frames.clear();
        // More than one frame after scrolling allows items for the new position to be made.
        ASSERT_TRUE(EVENTUALLY_WITHIN(frames.size() > 1, 5000));
        // Only rows near the view have items, and the view shows text.
        EXPECT_LT(rows->property("madeRows").toInt(), 40);
        bool textInView = false;
        for (QQuickItem* text : app.visibleItems(u"markdownText"_s, rows)) {
            const QRectF shown = text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
            // A text counts as in view when its rectangle overlaps the list anywhere between 0 and
            // its height.
            textInView = textInView || (shown.bottom() > 0 && shown.top() < list->height());
        }
        EXPECT_TRUE(textInView) << "at " << share;
    }
}

// Runs the huge-reply test once per kind; GetParam yields "table" or "paragraph".
INSTANTIATE_TEST_SUITE_P(Replies, HugeReplyCell, ::testing::Values("table", "paragraph"));

}  // namespace
}  // namespace velmora::testing
