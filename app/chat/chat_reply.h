#pragma once

#include "message.h"

#include <value.h>

#include <QString>

namespace velmora::app {

// The assistant texts shown when an answer gives no reply: the localized networkErrorTips, or
// each case's own fixed text when no localized texts are reachable.
struct ReplyFallbacks {
    QString noAnswer;
    QString noChoice;

    static ReplyFallbacks fixed();
    static ReplyFallbacks localized(const QString& networkErrorTips) { return {networkErrorTips, networkErrorTips}; }
};

// A successful assistant message with this text.
Message assistantText(const QString& text);

// What an answer of the "corvane" channel becomes: the first choice's message (its thinking set
// apart, with the answer's token usage), the service's error text (status error) or a fallback
// text. Reads any value without failing.
Message chatReplyFromAnswer(const Value& answer, const ReplyFallbacks& fallbacks);

}  // namespace velmora::app
