#pragma once

#include "message.h"

#include <QString>
#include <QStringList>

// A reasoning model's thinking, taken apart from its answer. Services send it beside the content
// ("reasoning_content") or at the very start of the content, inside <think>…</think>.
struct ThinkingSplit {
    QString reasoning;  // empty when there is none
    QString answer;
};

// The reply text with a leading <think> block (white space before it allowed) taken out. A tag
// that is never closed holds everything after it: the model was cut off while thinking, so there
// is no answer yet. While the text still grows (finished false), a start that may yet become the
// tag shows nothing. A tag anywhere else is part of the answer, and a text without one is the
// answer exactly as it came.
ThinkingSplit splitLeadingThinking(const QString& text, bool finished);

// The parts that are not blank, one paragraph each: what the service sent apart and what was in
// the text.
QString joinReasoning(const QStringList& parts);

// The reply with its thinking set apart: `separate` is what the service sent beside the content.
// Without any, the message is left as it is.
Message withReasoning(Message reply, const QString& separate, bool finished = true);
