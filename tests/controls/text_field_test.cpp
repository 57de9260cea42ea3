/*
 * Drives the bordered text field and text area in a small inline scene with synthetic key and
 * mouse events. typeInto sends characters one at a time to a focused editor, and openEditMenu
 * right-clicks to create the context menu whose items are then found by objectName. The cases
 * check that an obscured field masks its display text and disables copy and cut. They also check
 * that a plain field keeps its edit actions and copies to the clipboard, and that the area grows
 * per line up to five lines.
 */
#include "qml_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QByteArray scene = R"(
import QtQuick
import Velmora.Controls
Window {
    width: 400; height: 300
    Column {
        BorderedTextField { objectName: "secret"; width: 200; obscured: true; placeholderText: "key" }
        BorderedTextField { objectName: "plain"; width: 200; placeholderText: "model" }
        BorderedTextArea { objectName: "area"; width: 300; placeholderText: "message" }
    }
}
)";

void typeInto(QmlWindow& window, QQuickItem* editor, const QString& text)
{
    // Focus has to move first, because the key events go to the window and reach only the item
    // with active focus.
    editor->forceActiveFocus();
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(window.window(), Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, window.window(), Qt::Key_unknown, c, Qt::NoModifier);
    }
}

// The edit menu is made on the first right-click.
void openEditMenu(QmlWindow& window, QQuickItem* editor)
{
    // Asserting the menu is absent first proves that the right-click below is what creates it.
    ASSERT_EQ(editor->findChild<QObject*>(QStringLiteral("copyItem")), nullptr);
    const QPointF centre = editor->mapToScene(QPointF(editor->width() / 2, editor->height() / 2));
    QTest::mouseClick(window.window(), Qt::RightButton, {}, centre.toPoint());
    ASSERT_NE(editor->findChild<QObject*>(QStringLiteral("copyItem")), nullptr);
}

TEST(BorderedTextField, ObscuredFieldShowsBulletsWhileItsTextHoldsTheKey)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* secret = window.item(QStringLiteral("secret"));
    ASSERT_NE(secret, nullptr);

    typeInto(window, secret, QStringLiteral("sk-Ab1"));
    EXPECT_EQ(secret->property("text").toString(), QStringLiteral("sk-Ab1"));
    // Six typed characters give six bullet characters (U+2022) in displayText, while text keeps
    // the real value.
    EXPECT_EQ(secret->property("displayText").toString(), QString(6, QChar(0x2022)));

    // The key can be replaced, never copied back out.
    QMetaObject::invokeMethod(secret, "selectAll");
    openEditMenu(window, secret);
    auto* copy = secret->findChild<QObject*>(QStringLiteral("copyItem"));
    auto* cut = secret->findChild<QObject*>(QStringLiteral("cutItem"));
    ASSERT_TRUE(copy && cut);
    EXPECT_FALSE(copy->property("enabled").toBool());
    EXPECT_FALSE(cut->property("enabled").toBool());
}

TEST(BorderedTextField, HasTheBorderedLookAndOffersTheEditActions)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* plain = window.item(QStringLiteral("plain"));
    ASSERT_NE(plain, nullptr);
    auto* background = plain->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("radius").toReal(), 7);
    EXPECT_EQ(plain->property("leftPadding").toReal(), 6);
    EXPECT_EQ(plain->property("topPadding").toReal(), 6);
    EXPECT_EQ(plain->property("displayText").toString(), QString());

    typeInto(window, plain, QStringLiteral("gpt-4"));
    EXPECT_EQ(plain->property("displayText").toString(), QStringLiteral("gpt-4"));
    QMetaObject::invokeMethod(plain, "selectAll");
    openEditMenu(window, plain);
    for (const char* action : {"copyItem", "cutItem", "selectAllItem"}) {
        auto* item = plain->findChild<QObject*>(QLatin1String(action));
        ASSERT_NE(item, nullptr) << action;
        EXPECT_TRUE(item->property("enabled").toBool()) << action;
    }
    QMetaObject::invokeMethod(plain, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("gpt-4"));
}

TEST(BorderedTextArea, GrowsLineByLineUpToFiveThenScrolls)
{
    QmlWindow window(scene);
    ASSERT_TRUE(window.errors().isEmpty()) << window.errors().toStdString();
    auto* area = window.item(QStringLiteral("area"));
    auto* editor = window.item(QStringLiteral("borderedTextAreaEditor"));
    ASSERT_TRUE(area && editor);

    QSignalSpy keys(area, SIGNAL(keyPressed(QVariant)));
    QList<qreal> heights;
    // Seven lines are typed: one key for "a", then Return plus a letter for each of the six
    // others, giving 1 + 6 × 2 = 13 key presses.
    for (const char* line : {"a", "\nb", "\nc", "\nd", "\ne", "\nf", "\ng"}) {
        typeInto(window, editor, QString::fromLatin1(line));
        heights.append(area->height());
    }
    EXPECT_EQ(area->property("text").toString(), QStringLiteral("a\nb\nc\nd\ne\nf\ng"));
    EXPECT_EQ(keys.size(), 13); // every key, Return included, is seen before the editor takes it
    // heights[i] is the height after i + 1 lines, so each of lines two to five must be taller than
    // the one before, and lines six and seven keep the fifth line's height.
    for (int lines = 2; lines <= 5; ++lines)
        EXPECT_GT(heights[lines - 1], heights[lines - 2]) << lines << " lines";
    EXPECT_EQ(heights[5], heights[4]);
    EXPECT_EQ(heights[6], heights[4]);
}

} // namespace
