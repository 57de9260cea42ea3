#pragma once

#include "conversation_details.h"
#include "message.h"

#include <QList>
#include <QString>

namespace velmora::history {

// The headings of the Markdown form, in the reader's language.
struct MarkdownSpeakers {
    QString user;
    QString assistant;
    QString error;  // "%1" where the speaker goes
    QString reasoning = {};  // the title of a reply's thinking
    QString instructions = {};
};

// Each message under a heading naming its speaker, its content as written; an error entry's
// heading says so; a loading placeholder is left out. A reply's thinking comes before its
// content as a block quote under its title. A code fence a reply leaves open (one cut short) is
// closed, so the headings after it stay headings. A name comes first as the title, then the
// instructions under their own heading.
QString conversationMarkdown(const QList<Message>& messages, const MarkdownSpeakers& speakers,
                             const app::ConversationDetails& details = {});

}  // namespace velmora::history
