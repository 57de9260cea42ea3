#pragma once

#include "value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// The pretty-printed JSON body {"model", "messages"}, and "stream": true last when streaming,
// followed by "stream_options": {"include_usage": true} only when the token counts are asked for.
// Values without a faithful JSON form (a
// number that is not finite, a byte list, a map key that is not a text) are refused with the
// reason in *error rather than sent altered.
std::optional<QByteArray> chatRequestBody(const QString& model, const velmora::ValueList& messages, QString* error,
                                          bool stream = false, bool includeUsage = false);

}  // namespace corvane
