/*
 * Turns conversations into hits. Each conversation is checked by name first, then message by
 * message, and stops at its first match; each hit carries a one-line snippet cut around that
 * match. The snippet records where the match sits, so toStyledText can bold exactly that range.
 */
#include "conversation_search.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

bool isSearchedMessage(const Message& message)
{
    return message.content && message.status == MessageStatus::success
           && (message.role == u"user"_s || message.role == u"assistant"_s);
}

QString SearchSnippet::toStyledText() const
{
    // Each part is escaped on its own, so the bold tags are the only markup and the match offsets
    // still count units of the unescaped text.
    return text.left(matchStart).toHtmlEscaped() + u"<b>"_s + text.mid(matchStart, matchLength).toHtmlEscaped()
           + u"</b>"_s + text.mid(matchStart + matchLength).toHtmlEscaped();
}

SearchSnippet snippetAround(QStringView text, TextMatch match, qsizetype before, qsizetype after)
{
    // Moves back one unit when the cut would split a surrogate pair: with match.start 30 and
    // before 24, first is 6, and a low surrogate at 6 makes it 5.
    qsizetype first = qMax<qsizetype>(0, match.start - before);
    if (first > 0 && text.at(first).isLowSurrogate())
        --first;
    // Likewise moves forward past a low surrogate so the pair ending the snippet stays whole.
    qsizetype end = qMin(text.size(), match.start + match.length + after);
    if (end < text.size() && text.at(end).isLowSurrogate())
        ++end;

    static const QString ellipsis = QString(QChar(0x2026));
    SearchSnippet snippet;
    if (first > 0)
        snippet.text = ellipsis;
    // Offset of the match inside the snippet: the leading ellipsis is one unit, so first 6 and
    // match.start 30 give 1 + 24 = 25.
    snippet.matchStart = snippet.text.size() + (match.start - first);
    snippet.matchLength = match.length;
    snippet.text += text.mid(first, end - first);
    if (end < text.size())
        snippet.text += ellipsis;
    // Units are replaced one for one, so matchStart and matchLength stay valid.
    for (QChar& unit : snippet.text) {
        if (unit == u'\n' || unit == u'\r' || unit == u'\t')
            unit = u' ';
    }
    return snippet;
}

std::optional<QList<ConversationHit>> searchConversations(const QList<SearchedConversation>& conversations,
                                                           const FoldedTextMatcher& matcher,
                                                           const std::function<bool()>& stillWanted)
{
    QList<ConversationHit> hits;
    // An empty query yields an empty list rather than nullopt.
    if (matcher.isEmpty())
        return hits;
    for (const SearchedConversation& conversation : conversations) {
        if (stillWanted && !stillWanted())
            return std::nullopt;
        // A name match skips the messages entirely and has row -1.
        if (const auto match = matcher.find(conversation.name)) {
            hits.append(ConversationHit{conversation.id, -1, snippetAround(conversation.name, *match)});
            continue;
        }
        for (qsizetype row = 0; row < conversation.messages.size(); ++row) {
            const Message& message = conversation.messages.at(row);
            if (!isSearchedMessage(message))
                continue;
            if (const auto match = matcher.find(*message.content)) {
                hits.append(ConversationHit{conversation.id, int(row), snippetAround(*message.content, *match)});
                // Only the first matching message of a conversation is reported.
                break;
            }
        }
    }
    return hits;
}

}  // namespace velmora::app
