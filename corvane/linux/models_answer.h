#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// More than a person could pick from; a service that lists more gets only its first ones offered.
inline constexpr qsizetype maxModelIds = 5000;

// The model ids of a GET {base}/models answer ({"data": [{"id": ...}, ...]}), in the service's
// order without repeats, at most maxModelIds of them, or nothing with the reason in *why: an
// error object, a body that is not JSON, or a list of another shape.
std::optional<QStringList> modelIds(const QByteArray& body, QString* why);

}  // namespace corvane
