#pragma once

#include "folded_text_matcher.h"

#include <message.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::app {

// A conversation as a search sees it: the list the controller holds, shared, not copied. Its
// texts are immutable for the search: a change on the main thread detaches from this copy.
struct SearchedConversation {
    QString id;
    QList<Message> messages;
    // The name the user gave it, searched before its messages.
    QString name = {};
};

// A short piece of a message around a match, on one line, with where the match sits in it.
struct SearchSnippet {
    QString text;
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;

    // The snippet as styled text with the match in bold, everything else escaped.
    QString toStyledText() const;
};

// A conversation that matched: its first matching message (its row in the conversation) and the
// snippet around that message's first match; a match in its name has no row (-1) and the name as
// its snippet.
struct ConversationHit {
    QString conversationId;
    int messageRow = -1;
    SearchSnippet snippet;
};

// The message kinds that are searched: what the user wrote and the replies, not error entries
// or a reply still awaited.
bool isSearchedMessage(const Message& message);

// Up to `before` units ahead of the match and `after` behind it, cut at code-point boundaries,
// an ellipsis where something was cut, line breaks as spaces.
SearchSnippet snippetAround(QStringView text, TextMatch match, qsizetype before = 24, qsizetype after = 72);

// The conversations that match, in the order given. Absent when `stillWanted` turned false on the
// way (asked once per conversation), so a stale query stops early.
std::optional<QList<ConversationHit>> searchConversations(const QList<SearchedConversation>& conversations,
                                                           const FoldedTextMatcher& matcher,
                                                           const std::function<bool()>& stillWanted = {});

}  // namespace velmora::app
