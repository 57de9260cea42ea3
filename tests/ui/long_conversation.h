#pragma once

#include <message.h>

#include <QList>
#include <QString>

namespace velmora::testing {

// A stored conversation long enough that opening it lands short of its end unless the list
// follows its cells' final heights: Markdown replies with tables and code of different lengths.
inline QList<Message> longMarkdownConversation(int exchanges = 18)
{
    QList<Message> messages;
    for (int i = 0; i < exchanges; ++i) {
        messages.append(Message(QStringLiteral("user"), QStringLiteral("Question %1: show me something").arg(i)));
        QString reply = QStringLiteral("## Answer %1\n\nSome **bold** text and a list:\n\n- one\n- two\n\n").arg(i);
        if (i % 3 == 0)
            reply += QStringLiteral("| a | b |\n|---|---|\n| %1 | %2 |\n\n").arg(i).arg(i * i);
        reply += QStringLiteral("```cpp\n");
        for (int line = 0; line <= i % 5; ++line)
            reply += QStringLiteral("int value%1 = %2;\n").arg(line).arg(i);
        reply += QStringLiteral("```\n\nThe end of answer %1.").arg(i);
        messages.append(Message(QStringLiteral("assistant"), reply));
    }
    return messages;
}

}  // namespace velmora::testing
