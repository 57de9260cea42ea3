/*
 * Parses an answer body into its top-level JSON map and logs that map to the content log; only a
 * too-deep parse gets a diagnostic, while other parse failures and non-map values quietly yield
 * nothing.
 */
#include "chat_answer.h"

#include <diagnostics.h>

namespace corvane {

using velmora::Value;

std::optional<velmora::ValueMap> chatAnswer(const QByteArray& body)
{
    Value::JsonError error;
    std::optional<Value> parsed = Value::fromJson(body, error);
    if (!parsed) {
        if (error.kind == Value::JsonError::Kind::TooDeep)
            velmora::debugPrint(QStringLiteral("corvane: the answer could not be carried (%1); answered null").arg(error.reason));
        return std::nullopt;
    }
    if (!parsed->isMap())
        return std::nullopt;
    velmora::debugPrint(velmora::contentLog(), [&] { return QString::fromUtf8(parsed->toJson()); });
    return std::move(*parsed->map());
}

}  // namespace corvane
