#pragma once

#include "value.h"

#include <QByteArray>

#include <optional>

namespace corvane {

// What the channel carries for an answer body: its top-level JSON object, or nothing when the
// body is not JSON or not an object. An object nested deeper than a channel value may be is
// nothing too, said in one diagnostic line. The object itself goes to the content log.
std::optional<velmora::ValueMap> chatAnswer(const QByteArray& body);

}  // namespace corvane
