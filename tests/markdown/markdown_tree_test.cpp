/*
 * Tests the Markdown parser and the block layouter end to end. Parameterized GFM cases run source
 * through parseMarkdown and compare the root's children with shape strings. The text-content tests
 * check the plain text gathered from nested elements. A robustness test feeds extreme inputs and
 * checks that a key word survives. The MarkdownLayout fixture runs layoutMarkdown with a set of
 * builder tags and a style sheet, then checks where text blocks are cut around built elements and
 * what HTML those text blocks carry.
 */
#include "markdown_block_layout.h"
#include "markdown_parser.h"
#include "markdown_shape.h"
#include "markdown_style_sheet.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace velmora::markdown;
using velmora::markdown::testing::shape;
using velmora::markdown::testing::shapeOfChildren;

namespace {

// name doubles as the generated test name; tree is the expected shapeOfChildren output for
// markdown.
struct TreeCase {
    const char* name;
    const char* markdown;
    const char* tree;
};

// Makes gtest print only the case name in failure messages, instead of dumping the struct's bytes.
void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkdownTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MarkdownTree, ParsesToTheExpectedShape)
{
    const TreeCase& c = GetParam();
    EXPECT_EQ(shapeOfChildren(parseMarkdown(QString::fromUtf8(c.markdown))).toStdString(), c.tree);
}

// The expected shapes pin down several parser rules. A soft break stays "\n" inside the text,
// while two trailing spaces give br. Fenced code records its whole info string and its first word
// as language, and keeps one trailing newline; indented code keeps none. An image gets its alt
// text with the emphasis stripped. Inline HTML and HTML blocks stay literal text, and the lines of
// an HTML block are joined by br.
INSTANTIATE_TEST_SUITE_P(
    Gfm, MarkdownTree,
    ::testing::Values(
        TreeCase{"empty", "", ""},
        TreeCase{"paragraphWithEmphasis", "Hello *world* and **bold**",
                 R"(p("Hello " em("world") " and " strong("bold")))"},
        TreeCase{"softBreakKeptInText", "one\ntwo", R"(p("one\ntwo"))"},
        TreeCase{"hardBreak", "one  \ntwo", R"(p("one" br "two"))"},
        TreeCase{"headings", "# Title\n\n###### Small", R"(h1("Title") h6("Small"))"},
        TreeCase{"strikethrough", "~~gone~~ here", R"(p(del("gone") " here"))"},
        TreeCase{"bulletList", "- a\n- b", R"(ul[tight=true](li(p("a")) li(p("b"))))"},
        TreeCase{"looseOrderedListWithStart", "3. x\n\n4. y", R"(ol[start=3,tight=false](li(p("x")) li(p("y"))))"},
        TreeCase{"taskList", "- [x] done\n- [ ] todo",
                 R"(ul[tight=true](li[checked=true](p("done")) li[checked=false](p("todo"))))"},
        TreeCase{"blockQuote", "> quoted\n> more", R"(blockquote(p("quoted\nmore")))"},
        TreeCase{"tableWithAlignment", "| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |",
                 R"(table(thead(tr(th[align=left]("a") th[align=center]("b") th[align=right]("c") th("d"))) )"
                 R"(tbody(tr(td[align=left]("1") td[align=center]("2") td[align=right]("3") td("4")))))"},
        TreeCase{"autolinkUrl", "see https://example.com/x now",
                 R"(p("see " a[href=https://example.com/x]("https://example.com/x") " now"))"},
        TreeCase{"autolinkWww", "www.example.com", R"(p(a[href=http://www.example.com]("www.example.com")))"},
        TreeCase{"linkWithTitle", "[site](https://e.org \"The site\")",
                 R"(p(a[href=https://e.org,title=The site]("site")))"},
        TreeCase{"image", "![an *image*](pic.png)", R"(p(img[alt=an image,src=pic.png]))"},
        TreeCase{"fencedCodeWithInfo", "```python title=x\nprint(1)\n\n```",
                 R"(pre(code[info=python title=x,language=python]("print(1)\n")))"},
        TreeCase{"indentedCode", "    x = 1\n    y = 2\n", R"(pre(code("x = 1\ny = 2")))"},
        TreeCase{"inlineCodeInSentence", "Use `ls -la` here", R"(p("Use " code("ls -la") " here"))"},
        TreeCase{"thematicBreak", "a\n\n---\n\nb", R"(p("a") hr p("b"))"},
        TreeCase{"inlineHtmlStaysText", "a <script>alert(1)</script> b",
                 R"(p("a <script>alert(1)</script> b"))"},
        TreeCase{"htmlBlockStaysTextLineByLine", "<div>\nhi\n</div>", R"(p("<div>" br "hi" br "</div>"))"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The body has two children: a paragraph and a list. Emphasis marks vanish, code text stays, and
// the hard break becomes "\n". The image contributes its alt text "pic". The list items' texts
// join with no separator, so "a" and "b pic" give "ab pic".
TEST(MarkdownTextContent, ConcatenatesTheTextOfNestedElements)
{
    const MarkdownNode body = parseMarkdown(QStringLiteral("**bold _and `code`_** end  \nnext\n\n- a\n  - b ![pic](p.png)"));
    ASSERT_EQ(body.children.size(), 2);
    EXPECT_EQ(body.children[0].textContent(), QStringLiteral("bold and code end\nnext"));
    EXPECT_EQ(body.children[1].textContent(), QStringLiteral("ab pic"));
}

TEST(MarkdownTextContent, KeepsCodeExactlyButTheClosingNewline)
{
    // Leading spaces and the tab inside the fence are kept exactly; only the newline before the
    // closing fence is dropped.
    const MarkdownNode body = parseMarkdown(QStringLiteral("```\n  if (a < b) {\n\treturn;\n  }\n```"));
    EXPECT_EQ(body.children.at(0).textContent(), QStringLiteral("  if (a < b) {\n\treturn;\n  }"));
}

// Whatever a reply holds, it parses, and its words survive.
TEST(MarkdownRobustness, AnyTextGivesATreeThatKeepsItsWords)
{
    // Deep quote and list nesting, thousands of emphasis markers, unclosed brackets, a NUL, a lone
    // surrogate, a row with extra cells and an unclosed fence. Only the word's survival in
    // textContent is checked, not the structure.
    const struct {
        QString markdown;
        QString word;
    } cases[] = {
        {QString(5000, QLatin1Char('>')) + QStringLiteral(" deep"), QStringLiteral("deep")},
        {QString(3000, QLatin1Char('*')) + QStringLiteral("stars") + QString(3000, QLatin1Char('*')),
         QStringLiteral("stars")},
        {QStringLiteral("- ").repeated(2000) + QStringLiteral("nested"), QStringLiteral("nested")},
        {QStringLiteral("[").repeated(5000) + QStringLiteral("open"), QStringLiteral("open")},
        {QStringLiteral("nul\u0000byte"), QStringLiteral("byte")},
        {QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"), QStringLiteral("surrogate")},
        {QStringLiteral("| a |\n|---|\n| x | extra | cells |"), QStringLiteral("x")},
        {QStringLiteral("```\nnever closed"), QStringLiteral("never closed")},
    };
    for (const auto& c : cases) {
        const MarkdownNode tree = parseMarkdown(c.markdown);
        EXPECT_TRUE(tree.textContent().contains(c.word)) << c.word.toStdString();
    }
}

class MarkdownLayout : public ::testing::Test {
protected:
    // The default builder set {"code"} turns code elements into Custom blocks; passing {} leaves
    // everything inside text blocks.
    std::vector<MarkdownBlock> layout(const char* markdown, QSet<QString> builders = {QStringLiteral("code")})
    {
        return layoutMarkdown(parseMarkdown(QString::fromUtf8(markdown)), builders, styleSheet);
    }

    // Built from the application's default font, with black as the first colour and blue as the
    // second.
    MarkdownStyleSheet styleSheet{QGuiApplication::font(), QColor(Qt::black), QColor(Qt::blue)};
};

TEST_F(MarkdownLayout, CodeBuilderTakesFencedIndentedAndInlineCode)
{
    // The inline code cuts the paragraph in three, so "Run" lands in the first text block and
    // "now" only in the third; fenced and indented code each become a frame around a code block.
    const auto blocks = layout("Run `make` now\n\n```sh\nmake test\n```\n\n    indented\n");
    EXPECT_EQ(shape(blocks).toStdString(), "text code<make> text frame(code<make test>) frame(code<indented>)");
    EXPECT_TRUE(blocks[0].html.contains(QStringLiteral("Run")));
    EXPECT_FALSE(blocks[0].html.contains(QStringLiteral("now")));
    EXPECT_TRUE(blocks[2].html.contains(QStringLiteral("now")));
}

TEST_F(MarkdownLayout, TextWithoutBuiltElementsStaysOneBlock)
{
    // With no element matching a builder, headings, lists and quotes all stay in one text block;
    // the second check shows that even code stays text when the builder set is empty.
    EXPECT_EQ(shape(layout("# T\n\npara *x*\n\n- a\n- b\n\n> q")).toStdString(), "text");
    EXPECT_EQ(shape(layout("para `x`\n\n```\ny\n```", {})).toStdString(), "text");
}

TEST_F(MarkdownLayout, SplitParagraphReopensTheEmphasisAroundTheCut)
{
    // Cutting inside bold closes the b tag before the code and opens it again after, so each side
    // stays bold on its own.
    const auto blocks = layout("**bold `c` more**");
    ASSERT_EQ(shape(blocks).toStdString(), "text code<c> text");
    EXPECT_TRUE(blocks[0].html.contains(QStringLiteral("<b>bold </b>")));
    EXPECT_TRUE(blocks[2].html.contains(QStringLiteral("<b> more</b>")));
}

TEST_F(MarkdownLayout, CodeAloneLeavesNoEmptyTextAroundIt)
{
    // A paragraph that holds only the code gives no empty text block before or after it.
    EXPECT_EQ(shape(layout("`only`")).toStdString(), "code<only>");
}

TEST_F(MarkdownLayout, ContainersHoldingCodeAreTakenApartKeepingTheirMarkers)
{
    // Ordered items keep their numbers "3." and "4.", and the checked task item gets a filled
    // checkbox glyph. An item, quote or cell without built elements still appears as a text block
    // inside its container.
    EXPECT_EQ(shape(layout("3. one\n\n   ```\n   c\n   ```\n4. two\n\n- [x] `t`")).toStdString(),
              "list(3.(text frame(code<c>)) 4.(text)) list(\u2611(code<t>))");
    EXPECT_EQ(shape(layout("> say `hi`")).toStdString(), "quote(text code<hi>)");
    EXPECT_EQ(shape(layout("| a | b |\n|---|---|\n| `x` | y |")).toStdString(),
              "table(row(cell(text) cell(text)) row(cell(code<x>) cell(text)))");
}

TEST_F(MarkdownLayout, BuildersForOtherTagsReplaceTheirElements)
{
    // Builders are matched by tag, so a heading and a link become custom blocks, and the text
    // around the link splits into its own blocks.
    EXPECT_EQ(shape(layout("# Title\n\nsee [here](https://e.org).", {QStringLiteral("h1"), QStringLiteral("a")}))
                  .toStdString(),
              "h1<Title> text a<here> text");
}

TEST_F(MarkdownLayout, ReplyTextIsEscapedNeverMarkup)
{
    // With no builders, everything stays in one block, so the assertions check that raw HTML and
    // the link destination reach the HTML only in escaped form.
    const auto blocks = layout("<img src=x onerror=alert(1)> & <b>x</b>\n\n[a](\"><script>x</script>)", {});
    ASSERT_EQ(blocks.size(), 1u);
    const QString& html = blocks[0].html;
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; &lt;b&gt;x&lt;/b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
}

TEST_F(MarkdownLayout, ListsQtCannotNumberGetWrittenMarkers)
{
    // Numbered lists starting at 7 and task lists are written as a table: the marker goes in one
    // cell and the text in the next cell, top-aligned; an unchecked task gets an empty checkbox
    // glyph.
    const QString html = layout("7. seven\n8. eight\n\n- [ ] open", {})[0].html;
    EXPECT_TRUE(html.contains(QStringLiteral(">7.</td><td valign=\"top\">seven<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">8.</td><td valign=\"top\">eight<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">\u2610</td><td valign=\"top\">open<")));
}

}  // namespace
