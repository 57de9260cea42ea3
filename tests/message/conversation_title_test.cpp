/*
 * Table-driven tests for conversationTitleFrom, which picks a title out of a model's answer. It
 * takes the first line that has words, after any leading think block. From that line it strips
 * emphasis, quotes, heading marks, a "Title" label and a final period, keeps a link's text and
 * leaves HTML as characters. Whitespace runs collapse to single spaces, and a long title is cut to
 * sixty units plus an ellipsis.
 */
#include "conversation_title.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace Qt::StringLiterals;

struct TitleCase {
    const char* name;
    QString answer;
    QString title;
};

void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConversationTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ConversationTitle, IsTheFirstLineWithoutItsMarks)
{
    EXPECT_EQ(conversationTitleFrom(GetParam().answer), GetParam().title);
}

// A 63-character sentence: it is cut at the last space within the limit, so "much" is dropped.
const QString sixtyOne = u"Planning a long weekend in Lisbon with friends and far too much"_s;

// Seventy x's come back as sixty plus an ellipsis. With fifty-nine x's, the first emoji's two
// UTF-16 units would cross the sixtieth position, so the cut falls before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationTitle,
    ::testing::Values(
        TitleCase{"Plain", u"Trip to Lisbon"_s, u"Trip to Lisbon"_s},
        TitleCase{"QuotedAndBold", u"**\"Trip to Lisbon\"**"_s, u"Trip to Lisbon"_s},
        TitleCase{"CurlyQuotes", u"“Trip to Lisbon”"_s, u"Trip to Lisbon"_s},
        TitleCase{"CjkQuotes", u"「里斯本之旅」"_s, u"里斯本之旅"_s},
        TitleCase{"HeadingWithLabelAndPeriod", u"## Title: Trip to Lisbon."_s, u"Trip to Lisbon"_s},
        TitleCase{"ChineseLabel", u"标题：里斯本之旅。"_s, u"里斯本之旅"_s},
        TitleCase{"FirstLineThatSaysSomething", u"\n  \n> *Trip* to `Lisbon`\nmore words"_s, u"Trip to Lisbon"_s},
        TitleCase{"LinkKeepsItsText", u"[Trip](https://example.com) plans"_s, u"Trip plans"_s},
        TitleCase{"MarkupStaysCharacters", u"<b>Trip</b>"_s, u"<b>Trip</b>"_s},
        TitleCase{"ThinkingFirst", u"<think>The user wants a title.</think>\nTrip to Lisbon"_s, u"Trip to Lisbon"_s},
        TitleCase{"OnlyThinking", u"<think>Hmm"_s, QString()},
        TitleCase{"Nothing", u"  \"\" \n **  "_s, QString()},
        TitleCase{"TabsAndRunsOfSpaces", u"Trip\t to   Lisbon"_s, u"Trip to Lisbon"_s},
        TitleCase{"LongCutAtASpace", sixtyOne, u"Planning a long weekend in Lisbon with friends and far too…"_s},
        TitleCase{"LongWithoutSpacesCutWhole", QString(70, u'x'), QString(60, u'x') + u"…"_s},
        // A character outside the basic plane is never cut in half.
        TitleCase{"LongNeverHalvesACharacter", QString(59, u'x') + u"😀😀"_s, QString(59, u'x') + u"…"_s}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
