#include "app_harness.h"

#include <common_home_page_controller.h>
#include <macos_home_page.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

const QString copied = u"The content has been copied to the paste board"_s;

const QString markdownReply = u"Use `x` here.\n\n"
                               "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                               "```cpp\nint x = 1;\n```\n"_s;

class MessageCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.click(app.item(u"createButton"_s));
        ASSERT_TRUE(EVENTUALLY(app.homeState().currentPage() != nullptr));
    }

    // Sends a message and waits for the server's reply to show.
    void exchange(const QString& reply)
    {
        app.server().setReply(ScriptedReply::chatCompletion(reply));
        auto* editor = app.visibleItems(u"borderedTextAreaEditor"_s).first();
        app.click(editor);
        app.typeText(u"question"_s);
        app.key(Qt::Key_Return);
        ASSERT_TRUE(EVENTUALLY_WITHIN(!app.home().isRequesting.value()
                                          && !app.visibleItems(u"copyButton"_s).isEmpty(), 10000));
    }

    AppHarness& app = AppHarness::instance();
};

TEST_F(MessageCell, CellCopiesTheRawMarkdownAndTheCodeBoxOnlyItsCode)
{
    exchange(markdownReply);
    const qsizetype toasts = AppHarness::toastCount(copied);

    app.click(app.visibleItems(u"copyButton"_s).first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), markdownReply);
    EXPECT_EQ(AppHarness::toastCount(copied), toasts + 1);

    const auto codeButtons = app.visibleItems(u"codeCopyButton"_s);
    ASSERT_EQ(codeButtons.size(), 2);  // the inline span and the block
    app.click(codeButtons.last());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"int x = 1;"_s);
    app.click(codeButtons.first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"x"_s);
}

TEST_F(MessageCell, InlineCodeIsAFullWidthWhiteBoxAndTheCodeTextIsNotSelectable)
{
    exchange(markdownReply);
    auto* body = app.visibleItems(u"markdownBody"_s).first();
    const auto boxes = app.visibleItems(u"codeBox"_s, body);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.first()->width(), body->width());
    EXPECT_EQ(boxes.first()->property("color").value<QColor>(), QColor(Qt::white));
    auto* codeText = app.visibleItems(u"codeText"_s, body).first();
    EXPECT_EQ(QString::fromLatin1(codeText->metaObject()->className()), u"QQuickText"_s);
    EXPECT_EQ(codeText->property("text").toString(), u"x"_s);
}

TEST_F(MessageCell, AReplyWithoutContentShowsACopyButtonThatCopiesNothing)
{
    QGuiApplication::clipboard()->setText(u"before"_s);
    app.homeState().currentPage()->conversation()->messages.append(Message(u"assistant"_s, std::nullopt));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"copyButton"_s).size() == 1));
    const qsizetype toasts = AppHarness::toastCount(copied);
    app.click(app.visibleItems(u"copyButton"_s).first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);
    EXPECT_EQ(AppHarness::toastCount(copied), toasts);
}

TEST_F(MessageCell, ALongReplyIsAtMost700WideOnTheDesktop)
{
    app.homeState().currentPage()->conversation()->messages.append(
        Message(u"assistant"_s, QString(u"word "_s).repeated(400)));
    ASSERT_TRUE(EVENTUALLY(app.visibleItems(u"bubble"_s).size() == 1));
    auto* bubble = app.visibleItems(u"bubble"_s).first();
    EXPECT_TRUE(EVENTUALLY(bubble->width() == 700)) << bubble->width();
    EXPECT_EQ(bubble->x(), 15);
}

TEST_F(MessageCell, OnAPhoneScreen400WideALongReplyIsAtMost300Wide)
{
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
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickWindow));
    auto* bubble = quickWindow->findChild<QQuickItem*>(u"bubble"_s);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->width(), 300);
}

}  // namespace
}  // namespace velmora::testing
