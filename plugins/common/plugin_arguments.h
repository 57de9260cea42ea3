#pragma once

// Reading a method call's arguments, which arrive as a map. Each reader gives nothing when the
// field is missing or of another kind, so a handler can answer "bad-args" instead of guessing.

#include "method_call.h"
#include "method_channel.h"
#include "value.h"

#include <QString>

#include <cmath>
#include <optional>

namespace velmora::plugins {

inline const ValueMap* argumentMap(const velmora::engine::MethodCall& call)
{
    return call.arguments.map();
}

inline const Value* argument(const velmora::engine::MethodCall& call, QStringView name)
{
    const ValueMap* map = argumentMap(call);
    return map ? map->find(name) : nullptr;
}

inline std::optional<QString> textArgument(const velmora::engine::MethodCall& call, QStringView name)
{
    const Value* value = argument(call, name);
    return value ? value->text() : std::nullopt;
}

inline std::optional<qint64> intArgument(const velmora::engine::MethodCall& call, QStringView name)
{
    const Value* value = argument(call, name);
    return value ? value->integer() : std::nullopt;
}

inline std::optional<bool> boolArgument(const velmora::engine::MethodCall& call, QStringView name)
{
    const Value* value = argument(call, name);
    if (!value || !value->isBool()) {
        return std::nullopt;
    }
    return value->toBool();
}

// A finite number, given as an integer or a double.
inline std::optional<double> numberArgument(const velmora::engine::MethodCall& call, QStringView name)
{
    const Value* value = argument(call, name);
    if (!value) {
        return std::nullopt;
    }
    if (value->isInt()) {
        return double(value->toInt());
    }
    if (value->isDouble() && std::isfinite(value->toDouble())) {
        return value->toDouble();
    }
    return std::nullopt;
}

inline void answerBadArguments(velmora::engine::MethodResult& result, const QString& message)
{
    result.error(QStringLiteral("bad-args"), message);
}

}  // namespace velmora::plugins
