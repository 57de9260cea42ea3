#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The model ids of a GET {base}/models answer ({"data": [{"id": ...}, ...]}), in the service's
// order, or nothing with the reason in *why: an error object, a body that is not JSON, or a
// list of another shape.
std::optional<QStringList> modelIds(const QByteArray& body, QString* why);

}  // namespace corvane
