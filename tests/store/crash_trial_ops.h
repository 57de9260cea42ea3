#pragma once

#include <value.h>

#include <QString>

#include <optional>

namespace velmora::store::testing {

// The crash trial's writer and checker agree on every operation from its number alone: op n of
// run r writes or erases one of a few keys, so keys are rewritten often and compactions happen.
struct CrashTrialOp {
    QString key;
    std::optional<velmora::Value> written;  // none: an erase
};

inline CrashTrialOp crashTrialOp(int run, qint64 n)
{
    CrashTrialOp op;
    op.key = QStringLiteral("conversation-%1").arg(n % 12);
    if (n % 9 == 8)
        return op;
    velmora::ValueList messages;
    for (qint64 i = 0; i <= n % 5; ++i) {
        const QString content = QStringLiteral("run %1 op %2 message %3 ").arg(run).arg(n).arg(i)
                                + QString(int(n * 37 % 300), QChar(u'é'));
        messages.push_back(velmora::ValueMap{{"role", velmora::Value(i % 2 ? "assistant" : "user")},
                                             {"content", velmora::Value(content)},
                                             {"status", velmora::Value(qint64(1))}});
    }
    op.written = velmora::Value(std::move(messages));
    return op;
}

}  // namespace velmora::store::testing
