/*
 * Turns a model-list answer into its ids. It parses the body as JSON and rejects a non-object, an
 * error object or a missing data list, with a reason in *why; otherwise it collects the text ids
 * of the data entries.
 */
#include "models_answer.h"

#include "value.h"

#include <diagnostics.h>

#include <QSet>

namespace corvane {

using velmora::Value;

std::optional<QStringList> modelIds(const QByteArray& body, QString* why)
{
    // why is written without a null check, so every caller must pass one.
    auto fail = [why](const QString& reason) -> std::optional<QStringList> {
        *why = reason;
        return std::nullopt;
    };
    QString parseError;
    const std::optional<Value> parsed = Value::fromJson(body, &parseError);
    if (!parsed)
        return fail(QStringLiteral("the answer is not JSON (") + parseError + QLatin1Char(')'));
    const velmora::ValueMap* object = parsed->map();
    if (!object)
        return fail(QStringLiteral("the answer is not an object"));
    // An error member that is an object wins even when a data list is also present.
    if (const velmora::ValueMap* error = (*object)[u"error"].map()) {
        // Only the error's code: services quote the key they were given in the message.
        return fail(QStringLiteral("the service answered an error (%1)")
                        .arg((*error)[u"code"].text().value_or(QStringLiteral("no code"))));
    }
    const velmora::ValueList* data = (*object)[u"data"].list();
    if (!data)
        return fail(QStringLiteral("the answer has no \"data\" list"));
    QStringList ids;
    QSet<QString> seen;
    for (const Value& entry : *data) {
        const velmora::ValueMap* model = entry.map();
        const std::optional<QString> id = model ? (*model)[u"id"].text() : std::nullopt;
        // Entries that are not objects, have no text id, have an empty id or repeat an earlier id
        // are skipped without error and do not count toward the cap.
        if (!id || id->isEmpty() || seen.contains(*id))
            continue;
        // Checked before inserting, so a list with exactly maxModelIds distinct ids logs nothing.
        // Only one more new id logs the message and stops the scan.
        if (ids.size() == maxModelIds) {
            velmora::debugPrint(QStringLiteral("corvane: the service lists more than %1 models; the first %1 are offered").arg(maxModelIds));
            break;
        }
        seen.insert(*id);
        ids.append(*id);
    }
    return ids;
}

}  // namespace corvane
