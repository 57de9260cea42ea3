/*
 * Builds the chat request's JSON body and checks it before writing. A recursive walk refuses
 * values the JSON writer could not write faithfully, so the caller gets a reason instead of an
 * altered body.
 */
#include "request_body.h"

#include <cmath>

namespace corvane {

namespace {

// Returns the first fault found depth-first, or an empty string when the value can be written.
// Kinds not named below need no check.
QString jsonFault(const velmora::Value& value)
{
    using Kind = velmora::Value::Kind;
    switch (value.kind()) {
    case Kind::Double:
        return std::isfinite(value.toDouble()) ? QString() : QStringLiteral("Invalid number value (not finite) in JSON write");
    case Kind::DoubleList:
        for (double d : *value.doubleList()) {
            if (!std::isfinite(d))
                return QStringLiteral("Invalid number value (not finite) in JSON write");
        }
        return {};
    case Kind::Bytes:
        // A byte list is refused outright, whatever its length, even empty.
        return QStringLiteral("Invalid type (byte list) in JSON write");
    case Kind::List:
        for (const velmora::Value& element : *value.list()) {
            if (QString fault = jsonFault(element); !fault.isEmpty())
                return fault;
        }
        return {};
    case Kind::Map:
        for (const auto& [key, element] : *value.map()) {
            // A key is checked before its value, so a map whose key is not text reports that fault
            // even when the value is also faulty.
            if (!key.isText())
                return QStringLiteral("Invalid (non-text) key in JSON object");
            if (QString fault = jsonFault(element); !fault.isEmpty())
                return fault;
        }
        return {};
    default:
        return {};
    }
}

}  // namespace

std::optional<QByteArray> chatRequestBody(const QString& model, const velmora::ValueList& messages, QString* error,
                                          bool stream, bool includeUsage)
{
    velmora::ValueMap body;
    body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("messages"), messages);
    if (stream)
        body.insert(QStringLiteral("stream"), true);
    // Some compatible services refuse members they do not know: asked for only when wanted.
    if (stream && includeUsage)
        body.insert(QStringLiteral("stream_options"), velmora::ValueMap{{QStringLiteral("include_usage"), true}});
    // The whole body is checked, not only messages, so a fault anywhere stops the request.
    const velmora::Value value(std::move(body));
    if (QString fault = jsonFault(value); !fault.isEmpty()) {
        // error may be null; the reason is then dropped, but nullopt is still returned.
        if (error)
            *error = fault;
        return std::nullopt;
    }
    return value.toJson(true);
}

}  // namespace corvane
