/*
 * Drives MarkdownBody, an item from the imported QML plugin, inside a shown window. SetUp loads a
 * small QML scene in which the body's builders map the "code" tag to a component that draws code
 * in a padded box. setMarkdown assigns the text and then pumps frames until the "markdownRows"
 * child stops increasing its madeRows count. Helpers find items by objectName in depth-first order
 * and turn text positions into scene points for mouse input. The tests check which code becomes
 * builder items, the style those items get, selection and copy across blocks, links, text colour
 * and natural size.
 */
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <memory>

// Links the statically built plugin into the test, so "import Velmora.Markdown" resolves.
Q_IMPORT_QML_PLUGIN(VelmoraMarkdownPlugin)

namespace {

// A MarkdownBody in a real window, with a "code" builder shaped like the app's code box.
class MarkdownBodyView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Adds the resource root to the import paths, so the Velmora.Markdown import below can be
        // found there.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Each code box is its label's height plus 20 of padding, which lets tests tell an empty
        // box from one showing text; its required element and textStyle properties are what the
        // body passes to a builder.
        component.setData(R"(
            import QtQuick
            import Velmora.Markdown

            Item {
                width: 400
                height: 900
                property alias body: body

                Component {
                    id: codeBox
                    Rectangle {
                        objectName: "codeBox"
                        required property markdownElement element
                        required property markdownTextStyle textStyle
                        property alias text: label.text
                        implicitHeight: label.implicitHeight + 20
                        color: "white"
                        Text { id: label; x: 10; y: 10; text: parent.element.textContent; font: parent.textStyle.font }
                    }
                }

                MarkdownBody {
                    id: body
                    width: parent.width
                    builders: ({ code: codeBox })
                }
            })",
                          QUrl(QStringLiteral("qrc:/markdown_body_test/Main.qml")));
        // The root has no QObject parent; the unique_ptr owns it, and setParentItem below only
        // places it in the window visually.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window.contentItem());
        window.resize(400, 900);
        window.show();
        // Waits until the window is exposed, so layout and mouse input work with real geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Reaches the MarkdownBody through the root's "body" alias.
        body = root->property("body").value<QQuickItem*>();
        ASSERT_TRUE(body);
    }

    // Positioners lay out when the window polishes, before the next frame; the rows are made a
    // few at a time, over as many frames as they need.
    void setMarkdown(const QString& markdown)
    {
        body->setProperty("text", markdown);
        auto* rows = body->findChild<QQuickItem*>(QStringLiteral("markdownRows"));
        ASSERT_TRUE(rows);
        // Starts at -1 so that at least one frame is always waited for.
        int made = -1;
        // Stops after a frame in which no new rows were made; for example, counts of 0, 3, 5, 5
        // end the loop at the second 5.
        while (made != rows->property("madeRows").toInt()) {
            made = rows->property("madeRows").toInt();
            // The spy is attached before update(), so the swap of the requested frame cannot be
            // missed.
            QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
            window.update();
            ASSERT_TRUE(frame.wait(5000));
        }
    }

    // Items in document order (depth first), by objectName.
    static void collect(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& out)
    {
        // Parents are added before their children, so the lists follow the order of the document.
        if (item->objectName() == objectName)
            out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, objectName, out);
    }

    QList<QQuickItem*> items(const QString& objectName) const
    {
        QList<QQuickItem*> out;
        collect(body, objectName, out);
        return out;
    }

    static QString plainText(QQuickItem* textEdit)
    {
        // Reads what a text item shows through its QTextDocument, without the formatting.
        return textEdit->property("textDocument").value<QQuickTextDocument*>()->textDocument()->toPlainText();
    }

    QPointF centreOf(QQuickItem* textEdit, int position) const
    {
        QRectF rect;
        QMetaObject::invokeMethod(textEdit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        // The point is 3 px right of the character's centre, still inside the glyph.
        return textEdit->mapToScene(rect.center() + QPointF(3, 0));
    }

    // Just after the left edge of the character at position: where a press puts the cursor before it.
    QPoint before(QQuickItem* textEdit, int position) const
    {
        QRectF rect;
        QMetaObject::invokeMethod(textEdit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        // Half a pixel inside the character's left edge, rounded to whole pixels as mouse events
        // need.
        return textEdit->mapToScene(QPointF(rect.left() + 0.5, rect.center().y())).toPoint();
    }

    // Members are destroyed in reverse order, so the root goes before the window and before the
    // QML engine that made it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* body = nullptr;
};

TEST_F(MarkdownBodyView, CodeBuilderIsMadeForFencedIndentedAndInlineCode)
{
    setMarkdown(QStringLiteral("Run `make` now\n\n```sh\nmake test\n```\n\nThen:\n\n    ./velmora\n"));

    // Inline, fenced and indented code each give one box, in document order.
    const QList<QQuickItem*> boxes = items(QStringLiteral("codeBox"));
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0]->property("text").toString(), QStringLiteral("make"));
    EXPECT_EQ(boxes[1]->property("text").toString(), QStringLiteral("make test"));
    EXPECT_EQ(boxes[2]->property("text").toString(), QStringLiteral("./velmora"));

    // The inline span is a full-width block splitting its sentence.
    EXPECT_EQ(boxes[0]->width(), body->width());
    // More than the 20 px of padding means the label inside has a height of its own.
    EXPECT_GT(boxes[0]->height(), 20);
    const QList<QQuickItem*> texts = items(QStringLiteral("markdownText"));
    ASSERT_GE(texts.size(), 2);
    // The inline box splits the paragraph into two text items, one before it and one after.
    EXPECT_EQ(plainText(texts[0]).trimmed(), QStringLiteral("Run"));
    EXPECT_EQ(plainText(texts[1]).trimmed(), QStringLiteral("now"));
    // Scene-free comparison in body coordinates: the first text lies above the box, the second
    // below it.
    EXPECT_LT(texts[0]->mapToItem(body, QPointF()).y(), boxes[0]->mapToItem(body, QPointF()).y());
    EXPECT_GT(texts[1]->mapToItem(body, QPointF()).y(), boxes[0]->mapToItem(body, QPointF()).y());
}

TEST_F(MarkdownBodyView, BuilderGetsTheRenderersCodeStyle)
{
    setMarkdown(QStringLiteral("`x`"));
    const QList<QQuickItem*> boxes = items(QStringLiteral("codeBox"));
    ASSERT_EQ(boxes.size(), 1);
    QQuickItem* label = boxes[0]->childItems().value(0);
    ASSERT_TRUE(label);
    const QFont font = label->property("font").value<QFont>();
    // The builder's textStyle carries the renderer's code font, the system's fixed-width family.
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST_F(MarkdownBodyView, WithoutBuildersCodeStaysInTheText)
{
    // An empty builders map means no tag has a builder, so code stays inside the paragraph and
    // block texts.
    body->setProperty("builders", QVariantMap());
    setMarkdown(QStringLiteral("Run `make` now\n\n```\nmake test\n```"));
    EXPECT_TRUE(items(QStringLiteral("codeBox")).isEmpty());
    const QList<QQuickItem*> texts = items(QStringLiteral("markdownText"));
    // One text item for the paragraph with its inline code and one for the fenced block.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(plainText(texts[0]).contains(QStringLiteral("make")));
    EXPECT_TRUE(plainText(texts[1]).contains(QStringLiteral("make test")));
}

// Each block is a text of its own: a drag from one into the next selects in both, and Copy
// takes the whole selection.
TEST_F(MarkdownBodyView, ASelectionDraggedAcrossBlocksIsCopiedWhole)
{
    setMarkdown(QStringLiteral("First paragraph here\n\n## A heading\n\nLast paragraph there"));
    const QList<QQuickItem*> texts = items(QStringLiteral("markdownText"));
    ASSERT_EQ(texts.size(), 3);
    // Position 6 in "First paragraph here" is the "p" of "paragraph", and position 4 in "Last
    // paragraph there" is the space after "Last", so the drag covers the expected parts.
    const QPoint from = before(texts[0], 6);
    const QPoint to = before(texts[2], 4);
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    // Intermediate moves cross the middle block, as a real drag would.
    QTest::mouseMove(&window, before(texts[0], 12));
    QTest::mouseMove(&window, before(texts[1], 2));
    QTest::mouseMove(&window, to);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);

    EXPECT_EQ(texts[0]->property("selectedText").toString(), QStringLiteral("paragraph here"));
    EXPECT_EQ(texts[1]->property("selectedText").toString(), QStringLiteral("A heading"));
    EXPECT_EQ(texts[2]->property("selectedText").toString(), QStringLiteral("Last"));
    // Cleared first, so text left on the clipboard from earlier cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    // The parts of each block are joined with newlines in block order.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("paragraph here\nA heading\nLast"));

    // A press elsewhere starts anew: the other blocks let their part go.
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(texts[1], 3).toPoint());
    EXPECT_TRUE(texts[0]->property("selectedText").toString().isEmpty());
    EXPECT_TRUE(texts[2]->property("selectedText").toString().isEmpty());
}

TEST_F(MarkdownBodyView, LinksAreColouredUnderlinedAnchors)
{
    setMarkdown(QStringLiteral("Visit [the site](https://example.com/page) today"));
    const QList<QQuickItem*> texts = items(QStringLiteral("markdownText"));
    ASSERT_EQ(texts.size(), 1);
    QTextDocument* document = texts[0]->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    // Two characters into "the site"; if indexOf failed it would return -1 and give 1, which the
    // next check rules out.
    const int position = int(document->toPlainText().indexOf(QStringLiteral("the site"))) + 2;
    ASSERT_GT(position, 1);

    QString link;
    // linkAt takes coordinates local to the item, so the scene point is mapped back.
    const QPointF local = texts[0]->mapFromScene(centreOf(texts[0], position));
    QMetaObject::invokeMethod(texts[0], "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, local.x()),
                              Q_ARG(qreal, local.y()));
    EXPECT_EQ(link, QStringLiteral("https://example.com/page"));

    QTextCursor cursor(document);
    cursor.setPosition(position);
    // The format at this position belongs to a character inside the link text, so it shows the
    // link's styling.
    const QTextCharFormat format = cursor.charFormat();
    EXPECT_TRUE(format.isAnchor());
    EXPECT_TRUE(format.fontUnderline());
    EXPECT_EQ(format.foreground().color(), body->property("linkColor").value<QColor>());
}

TEST_F(MarkdownBodyView, TextCanBeSelectedWithTheMouse)
{
    setMarkdown(QStringLiteral("Some words to select here"));
    QQuickItem* text = items(QStringLiteral("markdownText")).value(0);
    ASSERT_TRUE(text);
    // Read-only, yet the next steps show that it can still be selected.
    EXPECT_TRUE(text->property("readOnly").toBool());

    // Subtracting 3 cancels centreOf's offset, so the press lands on the centre of the first
    // character.
    QTest::mousePress(&window, Qt::LeftButton, {}, centreOf(text, 0).toPoint() - QPoint(3, 0));
    QTest::mouseMove(&window, centreOf(text, 10).toPoint());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, centreOf(text, 10).toPoint());
    EXPECT_TRUE(text->property("selectedText").toString().startsWith(QStringLiteral("Some")));
}

TEST_F(MarkdownBodyView, FollowsTheThemesTextColour)
{
    setMarkdown(QStringLiteral("Plain words"));
    body->setProperty("textColor", QColor(Qt::white));
    // Lets the new colour reach the text items before it is read.
    QCoreApplication::processEvents();
    QQuickItem* text = items(QStringLiteral("markdownText")).value(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
}

TEST_F(MarkdownBodyView, ShortRepliesReportANarrowNaturalWidth)
{
    setMarkdown(QStringLiteral("Hi"));
    // "Hi" needs far less than the 400 px width, so the natural width is small but not zero.
    EXPECT_GT(body->implicitWidth(), 0);
    EXPECT_LT(body->implicitWidth(), 100);
    setMarkdown(QStringLiteral("word ").repeated(200));
    // 200 words are wider than the body as a single line, so the natural width exceeds the width
    // while the wrapped text grows past 100 px high.
    EXPECT_GT(body->implicitWidth(), body->width());
    EXPECT_GT(body->implicitHeight(), 100);
}

}  // namespace
