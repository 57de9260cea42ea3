/*
 * Tests splitLeadingThinking, which separates a <think>…</think> block found at the start of a
 * reply into reasoning and answer, and withReasoning, which merges reasoning sent apart from the
 * text with the reasoning found in it. Each parameter case runs twice. It is split whole with the
 * flag true, and also cut at every length with the flag false, which stands for a reply still
 * arriving. A streamed reply must never show part of a tag, or text that the whole reply would not
 * show.
 */
#include "reply_reasoning.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace Qt::StringLiterals;

// One split case: a name for reports, the input text, and the expected reasoning and answer. An
// empty QString means there is none.
struct ThinkingCase {
    const char* name;
    QString text;
    QString reasoning;
    QString answer;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const ThinkingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeadingThinking : public ::testing::TestWithParam<ThinkingCase> {};

TEST_P(LeadingThinking, IsTakenApartOnlyAtTheStart)
{
    const ThinkingSplit split = splitLeadingThinking(GetParam().text, true);
    EXPECT_EQ(split.reasoning, GetParam().reasoning);
    EXPECT_EQ(split.answer, GetParam().answer);
}

// Every prefix of the reply, as a stream may cut it: what shows is always the start of what the
// whole reply shows, and no piece of the tag ever shows as the answer.
TEST_P(LeadingThinking, ShowsOnlyAStartOfTheFinalSplitAtEveryCutOfTheStream)
{
    const QString& text = GetParam().text;
    const ThinkingSplit whole = splitLeadingThinking(text, true);
    // The cut runs up to and including text.size(), so the full text is also fed as an unfinished
    // reply.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        const ThinkingSplit shown = splitLeadingThinking(text.left(cut), false);
        // While only white space has arrived, the shown answer is allowed to differ, because the
        // whole answer starts after that leading white space.
        EXPECT_TRUE(whole.answer.startsWith(shown.answer) || text.left(cut).trimmed().isEmpty())
            << "cut at " << cut << ": " << shown.answer.toStdString();
        EXPECT_TRUE(whole.reasoning.startsWith(shown.reasoning)) << "cut at " << cut << ": " << shown.reasoning.toStdString();
        // A piece of the tag such as "<thi" may show only when the whole answer also shows it, as
        // in OnlyTheStartOfATag, where no tag ever closes.
        EXPECT_FALSE(shown.answer.contains(u"<thi"_s) && !whole.answer.contains(u"<thi"_s)) << "cut at " << cut;
    }
}

// The cases show that only a tag at the start counts, even after white space, and that both parts
// are trimmed. A text with no tag comes back exactly, and <thinking> is not taken for the tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingThinking,
    ::testing::Values(
        ThinkingCase{"Closed", u"<think>Let me think.\nStep two.</think>\n\nThe answer"_s, u"Let me think.\nStep two."_s,
                     u"The answer"_s},
        ThinkingCase{"AfterWhiteSpace", u"\n <think>Let me think</think>The answer"_s, u"Let me think"_s, u"The answer"_s},
        ThinkingCase{"Empty", u"<think></think>\nThe answer"_s, QString(), u"The answer"_s},
        ThinkingCase{"BlankInside", u"<think>\n\n</think>The answer"_s, QString(), u"The answer"_s},
        // Cut off while thinking: there is no answer yet, and the thinking is kept as such.
        ThinkingCase{"Unclosed", u"<think>Let me think"_s, u"Let me think"_s, QString()},
        ThinkingCase{"NotAtTheStart", u"Use <think>…</think> tags"_s, QString(), u"Use <think>…</think> tags"_s},
        ThinkingCase{"ATagLaterInTheAnswer", u"<think>a</think>b <think>c</think>"_s, u"a"_s, u"b <think>c</think>"_s},
        ThinkingCase{"NoTagKeepsTheTextExactly", u"  **Hello**\n"_s, QString(), u"  **Hello**\n"_s},
        ThinkingCase{"OnlyTheStartOfATag", u"<thi"_s, QString(), u"<thi"_s},
        ThinkingCase{"AnotherTagAlike", u"<thinking>x</thinking>"_s, QString(), u"<thinking>x</thinking>"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// Reasoning sent apart is trimmed and put first, then joined by a blank line to the reasoning
// taken from the text. The content keeps only the answer.
TEST(ReplyReasoning, JoinsWhatCameApartWithWhatWasInTheTextAndLeavesOtherRepliesAlone)
{
    Message reply(u"assistant"_s, u"<think>In the text</think>Answer"_s);
    reply = withReasoning(reply, u" Sent apart \n"_s);
    EXPECT_EQ(reply.reasoning(), u"Sent apart\n\nIn the text"_s);
    EXPECT_EQ(reply.content, u"Answer"_s);

    const Message plain(u"assistant"_s, u"Just an answer"_s);
    // Empty or blank reasoning on a reply with no tag gives back an equal message.
    EXPECT_EQ(withReasoning(plain, QString()), plain);
    EXPECT_EQ(withReasoning(plain, u"  "_s), plain);
    const Message noContent(u"assistant"_s, std::nullopt);
    // With no content, the given reasoning is kept and the content stays absent.
    EXPECT_EQ(withReasoning(noContent, u"thought"_s).reasoning(), u"thought"_s);
    // A tag holding only a space yields empty reasoning.
    EXPECT_TRUE(withReasoning(Message(u"assistant"_s, u"<think> </think>x"_s), QString()).reasoning().isEmpty());
    EXPECT_EQ(withReasoning(noContent, u"thought"_s).content, std::nullopt);
}

}  // namespace
