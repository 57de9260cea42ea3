/*
 * Checks that laying out a growing markdown text in steps gives the same rows as laying out the
 * whole text at once. MarkdownIncrementalLayout::grow takes successive texts, each extending the
 * last. Its rows must match layoutMarkdownRows over parseMarkdown of the same text, compared first
 * by shape string and then row by row. The parameterised suite runs every sample document through
 * two-piece growth and through prefix-by-prefix growth. The other tests cover how big blocks are
 * cut into parts and how MarkdownDocument, whose model holds these rows, replaces only the rows
 * that changed, reuses rows another document grew, and lays out anew after any other change.
 */
#include "markdown_block_layout.h"
#include "markdown_document.h"
#include "markdown_incremental_layout.h"
#include "markdown_parser.h"
#include "markdown_shape.h"
#include "markdown_style_sheet.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velmora::markdown;
using velmora::markdown::testing::shape;

namespace {

// Text long enough to be cut into parts.
QString words(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("word%1 ").arg(i);
    // trimmed() drops the final space, so words(3) is "word0 word1 word2".
    return out.trimmed();
}

// Numbered lines, each ending in a newline: lines("x", 2) is "x0\nx1\n".
QString lines(const QString& prefix, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("%1%2\n").arg(prefix).arg(i);
    return out;
}

struct Document {
    const char* name;
    QString markdown;
};

// Lets googletest print a parameter by its name instead of by its bytes.
void PrintTo(const Document& d, std::ostream* os)
{
    *os << d.name;
}

// Every block kind and the ways a block's start or end is only known lines later.
const Document documents[] = {
    {"paragraphsAndHeadings", QStringLiteral("# Title\n\nSome *text* and **bold** `code`.\nSame paragraph.\n\n## Next\nAfter.\n")},
    {"setextHeadings", QStringLiteral("Heading one\n===\n\nHeading two\n---\nText\n\n---\n")},
    {"fencesOfBothKinds", QStringLiteral("Intro\n```cpp\nint x = 1;\n\nint y;\n```\n~~~\ntilde\n~~~~\nafter\n")},
    {"unclosedFence", QStringLiteral("Start\n\n```python\nprint(1)\n\nprint(2)\n")},
    {"indentedCodeAfterBlankLine", QStringLiteral("Para\n\n    code one\n\n    code two\nback\n")},
    {"nestedLists", QStringLiteral("- a\n- b\n  - c\n    1. d\n    2. e\n\n  more b\n- f\n\n3. three\n4. four\n\ntext\n")},
    {"taskList", QStringLiteral("- [x] done\n- [ ] todo\n\nnext\n")},
    {"quoteWithListAndLazyLine", QStringLiteral("> quoted\nlazy\n> - item\n>\n> end\n\nout\n")},
    {"tableAfterParagraph", QStringLiteral("Some text\n| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |\n\nAfter\n")},
    {"htmlBlockAndComment", QStringLiteral("<div>\nhi\n</div>\n\n<!-- note\n\nstill -->\ntext\n")},
    {"crlfLineEnds", QStringLiteral("# One\r\n\r\ntext\r\nmore\r\n\r\n```\r\ncode\r\n```\r\n- a\r\n- b\r\n")},
    {"loneCarriageReturns", QStringLiteral("one\rtwo\r\rthree\r")},
    {"cjkAndEmoji", QStringLiteral("# 标题 🚀\n\n中文段落，**粗体**和`代码`。👍🏽\n\n| 列 | 🎉 |\n|---|---|\n| 值 | 👨‍👩‍👧 |\n")},
    {"thematicBreaksAndEmphasis", QStringLiteral("***\ntext *a\nb* c\n\n* * *\n_x_\n")},
    {"longParagraphInParts", words(900) + QStringLiteral("\n\nend\n")},
    {"longTableInParts", QStringLiteral("| n | name |\n|---|---|\n") + lines(QStringLiteral("| 1 | row "), 300) + QStringLiteral("\nafter\n")},
    {"longCodeInParts", QStringLiteral("```\n") + lines(QStringLiteral("line "), 500) + QStringLiteral("```\ntext\n")},
    {"longListInParts", lines(QStringLiteral("1. item "), 400) + QStringLiteral("\nafter\n")},
};

class IncrementalLayout : public ::testing::TestWithParam<Document> {
protected:
    // Built fresh on each call with the same fonts and colours, so incremental and whole layouts
    // are compared under equal styles.
    static MarkdownStyleSheet style() { return MarkdownStyleSheet(QFont(), Qt::black, QColor(0x00, 0x66, 0xcc)); }

    static MarkdownRows whole(const QString& text, const QSet<QString>& builders)
    {
        // The reference: the whole text parsed and laid out in one pass.
        return layoutMarkdownRows(parseMarkdown(text), builders, style());
    }

    static void expectSame(const MarkdownRows& actual, const MarkdownRows& expected,
                           const QString& text)
    {
        // Comparing the shapes first gives a readable difference in structure before any
        // comparison of HTML.
        ASSERT_EQ(shape(actual).toStdString(), shape(expected).toStdString()) << text.toStdString();
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(actual[i] == expected[i]) << "row " << i << " of\n" << text.toStdString() << "\nis\n"
                                                  << actual[i].html.toStdString() << "\ninstead of\n"
                                                  << expected[i].html.toStdString();
    }
};

// Split once at every position (at 150 or so in the long texts): the rows of the first piece,
// then of the whole text.
TEST_P(IncrementalLayout, TwoPiecesGiveTheWholeTextsRows)
{
    const QString text = GetParam().markdown;
    // Texts over 1000 characters are cut about 150 times; for example, 6000 characters give a step
    // of 41 and cuts at 0, 41, 82 and so on.
    const qsizetype step = text.size() > 1000 ? text.size() / 150 + 1 : 1;
    // Each document is run once with no builder tags and once with "code" given a builder.
    for (const QSet<QString>& builders : {QSet<QString>{}, QSet<QString>{QStringLiteral("code")}}) {
        const MarkdownRows expected = whole(text, builders);
        for (qsizetype cut = 0; cut <= text.size(); cut += step) {
            // A fresh layout for every cut, so each case is exactly one grow with the first piece
            // and one with the whole text.
            MarkdownIncrementalLayout layout(builders, style());
            layout.grow(text.left(cut));
            layout.grow(text);
            // The failure message marks the cut with a "|" inside the text.
            expectSame(layout.rows(), expected, text.left(cut) + QStringLiteral("|") + text.mid(cut));
            // Stops at the first mismatch instead of reporting one for every later cut.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Grown a character at a time, as a stream: after every step the rows are the whole prefix's.
TEST_P(IncrementalLayout, EveryPrefixShowsAsItWouldWhole)
{
    const QString text = GetParam().markdown;
    const QSet<QString> builders{QStringLiteral("code")};
    MarkdownIncrementalLayout layout(builders, style());
    // About 200 prefixes per document, with a step of at least one character.
    const qsizetype step = qMax<qsizetype>(1, text.size() / 200);
    // The step is clamped to the text's size, so the whole text is always checked; for example,
    // size 1003 with step 5 goes ..., 1000, 1003, then 1004 ends the loop.
    for (qsizetype end = 0; end <= text.size(); end = end == text.size() ? end + 1 : qMin(text.size(), end + step)) {
        // The same layout grows across iterations, as it would while a reply streams in.
        layout.grow(text.left(end));
        expectSame(layout.rows(), whole(text.left(end), builders), text.left(end));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Test names come from each document's name field.
INSTANTIATE_TEST_SUITE_P(Documents, IncrementalLayout, ::testing::ValuesIn(documents),
                         [](const ::testing::TestParamInfo<Document>& info) { return std::string(info.param.name); });

TEST(IncrementalLayoutParts, BigBlocksAreCutAndCodePartsKeepTheWholeElement)
{
    const MarkdownStyleSheet style(QFont(), Qt::black, Qt::blue);
    const QString code = lines(QStringLiteral("line "), 2000);
    const auto rows = layoutMarkdownRows(parseMarkdown(QStringLiteral("```\n") + code + QStringLiteral("```\n")),
                                         {QStringLiteral("code")}, style);
    ASSERT_GT(rows.size(), 4u);
    QString joined;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each row holds one part of the code block as its first child.
        const MarkdownBlock& part = rows[i].children.at(0);
        // Every part refers to the whole code element; its textContent lacks the final newline
        // that code has.
        EXPECT_EQ(part.element()->textContent() + QLatin1Char('\n'), code);
        // continued is set on every row except the last.
        EXPECT_EQ(rows[i].continued, i + 1 < rows.size());
        EXPECT_EQ(part.partIndex, int(i));
        joined += (i ? QStringLiteral("\n") : QString()) + part.partText();
    }
    EXPECT_EQ(joined + QLatin1Char('\n'), code) << "the parts hold every line once, in order";

    const auto paragraph = layoutMarkdownRows(parseMarkdown(words(3000)), {}, style);
    ASSERT_GT(paragraph.size(), 4u);
    // Each paragraph part's HTML stays under 8 KiB.
    for (const MarkdownBlock& row : paragraph)
        EXPECT_LT(row.html.size(), 8 * 1024);
    // Cut at word boundaries: no word is split between two parts.
    EXPECT_TRUE(paragraph[0].html.contains(QRegularExpression(QStringLiteral("word\\d+ </p>$"))))
        << paragraph[0].html.right(40).toStdString();
}

// A reply that ends with a link definition for a link above it: the whole pass mends the
// link, and only the rows that differ are replaced.
TEST(MarkdownDocumentRows, DoneGrowingReplacesOnlyTheRowsThatDiffer)
{
    // The reference link sits high in the text while its definition comes only at the end, so rows
    // streamed before the end cannot resolve it.
    const QString text = words(900) + QStringLiteral("\n\nSee [the docs][d].\n\n") + words(900)
                         + QStringLiteral("\n\n[d]: https://example.com/docs\n");
    MarkdownDocument document;
    // Fatal mode aborts on the first break of the model's rules during any update below.
    QAbstractItemModelTester tester(document.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    document.setGrowing(true);
    // Streams the text in 37-character steps, growing as it goes.
    for (qsizetype end = 0; end <= text.size(); end += 37) {
        document.setMarkdown(text.left(end));
        document.update();
    }
    document.setMarkdown(text);
    document.update();
    const auto streamed = document.model()->rows();
    ASSERT_GT(streamed.size(), 4u);

    // Spies are attached after streaming, so only the signals of the final pass are counted.
    QSignalSpy changed(document.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(document.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(document.model(), &QAbstractItemModel::rowsRemoved);
    // Leaving growing mode makes the next update a full pass over the whole text.
    document.setGrowing(false);
    document.update();

    const auto mended = layoutMarkdownRows(parseMarkdown(text), {}, MarkdownStyleSheet(document.font(),
                                                                                        document.textColor(),
                                                                                        document.linkColor()));
    ASSERT_EQ(document.model()->rows().size(), mended.size());
    for (size_t i = 0; i < mended.size(); ++i)
        EXPECT_TRUE(document.model()->rows()[i] == mended[i]) << i;
    // Exactly one dataChanged, covering a single row.
    ASSERT_EQ(changed.size(), 1);
    const int row = changed[0][0].toModelIndex().row();
    EXPECT_EQ(row, changed[0][1].toModelIndex().row());
    // The one replaced row is the paragraph whose link has now been resolved.
    EXPECT_TRUE(mended[size_t(row)].html.contains(QStringLiteral("https://example.com/docs")));
    // No rows were inserted or removed, so the row count did not change.
    EXPECT_EQ(inserted.size() + removed.size(), 0);
}

// A document made for a complete text that another one has grown (the stored reply in place of
// the streamed one) takes the grown rows: it lays out only what the other had not grown yet, and
// all of the text when something in it reaches backwards or its style is another.
TEST(MarkdownDocumentRows, ACompleteTextTakesTheRowsAnotherDocumentGrew)
{
    const QString reply = QStringLiteral("# Reply\n\nSome **bold**, `code` and [a link](https://example.com).\n\n")
                          + lines(QStringLiteral("- item "), 40)
                          + QStringLiteral("\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint x;\n```\n\n"
                                           "> quoted 中文 🚀\n\nLast words.\n");
    const QString referring = QStringLiteral("See [the docs][d].\n\n") + reply + QStringLiteral("\n[d]: https://example.com/d\n");
    // Offset of the last blocks, where the growing document in the second case stops.
    const qsizetype lastBlocks = reply.indexOf(QStringLiteral("> quoted"));
    // What the stored document lays out: nothing, the end the other had not grown with the block
    // that was still open there (the code), or all of it.
    const qsizetype openCode = reply.size() - reply.indexOf(QStringLiteral("```cpp"));
    // One scenario: the text, how much of it another document grew first, whether the stored
    // document uses another font, and the most it may lay out itself.
    struct Case {
        const char* name;
        QString text;
        qsizetype grown;  // how much of it the other document grew
        bool otherFont;
        // Equal to the text's size means all of it must be laid out; anything less is an upper
        // bound.
        qsizetype laidOutAtMost;
    };
    const Case cases[] = {
        {"all of it grown", reply, reply.size(), false, 0},
        {"its end not grown yet", reply, lastBlocks, false, openCode},
        {"a link definition below its use", referring, referring.size(), false, referring.size()},
        {"another font", reply, reply.size(), true, reply.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownDocument streamed;
        streamed.setBuilderTags({QStringLiteral("code")});
        streamed.setGrowing(true);
        // Grows in 23-character steps that stay below grown, then grows to exactly grown.
        for (qsizetype end = 0; end < c.grown; end += 23) {
            streamed.setMarkdown(c.text.left(end));
            streamed.update();
        }
        streamed.setMarkdown(c.text.left(c.grown));
        streamed.update();

        MarkdownDocument stored;
        stored.setBuilderTags({QStringLiteral("code")});
        // A different font makes the grown rows unusable, so the stored document must lay out
        // everything.
        if (c.otherFont)
            stored.setFont(QFont(QStringLiteral("Noto Sans"), 21));
        stored.setMarkdown(c.text);
        stored.update();

        // An exact check when a full layout is required, an upper bound otherwise.
        if (c.laidOutAtMost == c.text.size()) {
            EXPECT_EQ(stored.laidOutLength(), c.text.size());
        } else {
            EXPECT_LE(stored.laidOutLength(), c.laidOutAtMost);
        }
        // The reference uses the stored document's own style, so the font case is compared under
        // its new font.
        const MarkdownRows expected = layoutMarkdownRows(
            parseMarkdown(c.text), {QStringLiteral("code")},
            MarkdownStyleSheet(stored.font(), stored.textColor(), stored.linkColor()));
        ASSERT_EQ(shape(stored.model()->rows()).toStdString(), shape(expected).toStdString());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(stored.model()->rows()[i] == expected[i]) << i;
    }
}

// A text that does not extend the last one (a new reply, an edit) is laid out anew.
TEST(MarkdownDocumentRows, AnyOtherChangeIsLaidOutAnew)
{
    MarkdownDocument document;
    QAbstractItemModelTester tester(document.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    document.setGrowing(true);
    document.setMarkdown(QStringLiteral("# One\n\nfirst paragraph\n\nsecond"));
    document.update();
    // A text that does not extend the previous one replaces all rows; the list becomes the single
    // row.
    document.setMarkdown(QStringLiteral("- other\n- text"));
    document.update();
    ASSERT_EQ(document.model()->rowCount(), 1);
    EXPECT_TRUE(document.model()->rows()[0].html.contains(QStringLiteral("other")));
    EXPECT_FALSE(document.model()->rows()[0].html.contains(QStringLiteral("One")));
    // An empty text leaves the model with no rows.
    document.setMarkdown(QString());
    document.update();
    EXPECT_EQ(document.model()->rowCount(), 0);
}

}  // namespace
