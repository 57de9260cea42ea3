#pragma once

#include <message.h>

#include <QList>

// A conversation with everything its export forms treat apart: Chinese text, a reply whose
// Markdown holds a code fence and a heading of its own, an error entry, and the loading
// placeholder of a request still out.
inline QList<Message> exportFixture()
{
    using namespace Qt::StringLiterals;
    return {
        Message(u"user"_s, u"用中文解释 `std::move`"_s),
        Message(u"assistant"_s, u"好的：\n\n```cpp\nauto b = std::move(a);\n```\n\n## 注意\n\n- a 之后不再可用\n"_s),
        Message(u"user"_s, u"And ÄB?"_s),
        Message(u"assistant"_s, u"Rate limit reached"_s, MessageStatus::error),
        Message(u"assistant"_s, std::nullopt, MessageStatus::loading),
    };
}
