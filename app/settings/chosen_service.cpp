/*
 * Converts the chat plug-in's answer about where requests go into a ChosenService and derives the
 * credential name of its key. fromAnswer falls back field by field: an answer that is not a map,
 * or missing or non-text entries, keep the defaults, and any source string other than the two
 * known ones stays Default. askChosenService logs any exception from the plug-in and returns the
 * default service.
 */
#include "chosen_service.h"

#include "debug_print.h"
#include "preference_keys.h"

#include <corvane.h>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

ChosenService ChosenService::fromAnswer(const Value& answer)
{
    ChosenService service;
    const ValueMap* map = answer.map();
    if (!map)
        return service;
    // Missing or non-text entries become an empty string.
    service.address = (*map)[u"address"].text().value_or(QString());
    service.refusal = (*map)[u"refusal"].text().value_or(QString());
    service.loopback = (*map)[u"loopback"].toBool();
    service.defaultAddress = (*map)[u"defaultAddress"].text().value_or(QString());
    const QString source = (*map)[u"source"].text().value_or(QString());
    if (source == "environment"_L1)
        service.source = Source::Environment;
    else if (source == "saved"_L1)
        service.source = Source::Saved;
    return service;
}

QString credentialNameFor(const QString& address, const QString& defaultAddress)
{
    // An empty or default address uses the default key name; any other address gets the prefix
    // followed by that address.
    if (address.isEmpty() || address == defaultAddress)
        return QString::fromLatin1(preferences::apiKey);
    return QString::fromLatin1(preferences::serviceApiKeyPrefix) + address;
}

QString ChosenService::credentialName() const
{
    // OPENAI_BASE_URL has always gone with the default service's key.
    if (source != Source::Saved)
        return QString::fromLatin1(preferences::apiKey);
    // Reached only for a saved address.
    return credentialNameFor(address, defaultAddress);
}

QCoro::Task<ChosenService> askChosenService()
{
    try {
        co_return ChosenService::fromAnswer(co_await Corvane::getServiceAddress());
    } catch (const std::exception& error) {
        debugPrint(u"asking for the service address failed: "_s + QString::fromUtf8(error.what()));
    }
    // Reached only after a caught exception.
    co_return ChosenService();
}

}  // namespace velmora::app
