#include <conversation_search.h>
#include <folded_text_matcher.h>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using namespace Qt::StringLiterals;

struct FoldCase {
    const char* name;
    QString query;
    QString found;  // how the text spells it
};

class FoldedMatch : public ::testing::TestWithParam<FoldCase> {};

// The text is scanned in blocks of eight units with a scalar tail: the match is put at every
// position of a text longer than two blocks, so it sits at the start, across a block's edge,
// in the tail and at the very end.
TEST_P(FoldedMatch, FindsTheTextsSpellingAtEveryPosition)
{
    const QString& found = GetParam().found;
    const FoldedTextMatcher matcher(GetParam().query);
    for (qsizetype at = 0; at + found.size() <= 40; ++at) {
        QString text = u"."_s.repeated(40);
        text.replace(at, found.size(), found);
        const auto match = matcher.find(text);
        ASSERT_TRUE(match.has_value()) << "at " << at;
        EXPECT_EQ(match->start, at);
        EXPECT_EQ(match->length, found.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, FoldedMatch,
    ::testing::Values(FoldCase{"OneLetter", u"X"_s, u"x"_s},
                      FoldCase{"AccentedCapitals", u"ÄB"_s, u"äb"_s},
                      FoldCase{"KelvinSignIsK", u"k"_s, u"\u212A"_s},
                      FoldCase{"LongSIsS", u"Sun"_s, u"\u017Fun"_s},
                      FoldCase{"Greek", u"ΣΟΦΊΑ"_s, u"σοφία"_s},
                      FoldCase{"Chinese", u"北京"_s, u"北京"_s},
                      // Supplementary letters fold as pairs: Deseret capital and small.
                      FoldCase{"SurrogatePairs", u"\U00010400"_s, u"\U00010428"_s},
                      FoldCase{"LetterThenPair", u"a\U00010400"_s, u"A\U00010428"_s},
                      FoldCase{"EmojiOnly", u"😀"_s, u"😀"_s}),
    [](const auto& info) { return std::string(info.param.name); });

struct MissCase {
    const char* name;
    QString query;
    QString text;
};

class FoldedMiss : public ::testing::TestWithParam<MissCase> {};

TEST_P(FoldedMiss, FindsNothing)
{
    EXPECT_FALSE(FoldedTextMatcher(GetParam().query).find(GetParam().text).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FoldedMiss,
    ::testing::Values(MissCase{"AccentsCount", u"ab"_s, u"äb Äb"_s},
                      MissCase{"QueryLongerThanText", u"weather"_s, u"weat"_s},
                      MissCase{"CutAtTheEnd", u"weather"_s, u"........................weathe"_s},
                      MissCase{"EmptyQuery", QString(), u"anything"_s},
                      MissCase{"HalfAPair", u"\U00010400"_s, QString(QChar(0xD801)) + u"x"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Snippet, CutsAroundTheMatchOnOneLineWithoutSplittingAPair)
{
    const QString text = u"😀"_s + u"a"_s.repeated(23) + u"line\nNEEDLE here"_s + u"b"_s.repeated(80);
    const auto match = FoldedTextMatcher(u"needle"_s).find(text);
    ASSERT_TRUE(match.has_value());
    const SearchSnippet snippet = snippetAround(text, *match, 29, 10);
    // 29 units before would start inside the emoji: it is kept whole, so nothing is cut at the start.
    EXPECT_TRUE(snippet.text.startsWith(u"😀"_s));
    EXPECT_EQ(snippet.text.mid(snippet.matchStart, snippet.matchLength), u"NEEDLE"_s);
    EXPECT_FALSE(snippet.text.contains(u'\n'));
    EXPECT_TRUE(snippet.text.endsWith(QChar(0x2026)));
    const SearchSnippet markup{u"<a> & b"_s, 4, 1};
    EXPECT_EQ(markup.toStyledText(), u"&lt;a&gt; <b>&amp;</b> b"_s);
}

// A search no longer wanted stops at the next conversation and gives no answer at all, not the
// hits found so far.
TEST(SearchConversations, StopsWhenNoLongerWanted)
{
    const QList<SearchedConversation> conversations = {{u"a"_s, {Message(u"user"_s, u"needle"_s)}},
                                                       {u"b"_s, {Message(u"user"_s, u"needle"_s)}}};
    const FoldedTextMatcher matcher(u"needle"_s);
    const auto all = searchConversations(conversations, matcher, [] { return true; });
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 2);
    int asked = 0;
    EXPECT_FALSE(searchConversations(conversations, matcher, [&asked] { return asked++ == 0; }).has_value());
    EXPECT_FALSE(searchConversations(conversations, matcher, [] { return false; }).has_value());
}

}  // namespace
}  // namespace velmora::app
