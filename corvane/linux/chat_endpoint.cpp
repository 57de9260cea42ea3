/*
 * Decides which base address requests go to and turns it into the chat and models endpoints.
 * resolveServiceAddress prefers OPENAI_BASE_URL, then the saved preference, then the built-in
 * base, reading both sources again on every call. The first two go through serviceBaseFromText,
 * which either normalises or refuses. withPath then appends the endpoint path, passes a refusal on
 * as an empty url, and refuses when the caller's key was read for a base whose string differs.
 */
#include "chat_endpoint.h"

#include <preference_names.h>
#include <preferences_file.h>

#include <QHostAddress>

namespace corvane {

namespace {

QString sourceName(ServiceAddress::Source source)
{
    // Default breaks out to the shared return, so any value not named above also reads as the
    // built-in address.
    switch (source) {
    case ServiceAddress::Source::Environment:
        return QStringLiteral("OPENAI_BASE_URL");
    case ServiceAddress::Source::Saved:
        return QStringLiteral("the saved service address");
    case ServiceAddress::Source::Default:
        break;
    }
    return QStringLiteral("the built-in service address");
}

ServiceAddress refused(ServiceAddress::Source source, const QString& reason)
{
    return {QUrl(), source, QStringLiteral("corvane: %1 refused: %2").arg(sourceName(source), reason)};
}

// The address the settings page saved, read through the preferences plug-in, which owns the
// file; a save is seen by the next request.
QString savedServiceAddress()
{
    return velmora::plugins::savedPreference(velmora::preferences::serviceAddressKey);
}

ChatEndpoint withPath(const ServiceAddress& address, const QString& path, const std::optional<QString>& keyAddress)
{
    // A refused address keeps its own refusal text, so the diagnostic names the source that chose
    // it.
    if (address.base.isEmpty())
        return {QUrl(), address.refusal};
    // The address changed between reading the key and sending: the key is not this address's.
    if (keyAddress && *keyAddress != address.base.toString())
        return {QUrl(), QStringLiteral("corvane: the service changed since its key was read; nothing sent with that key")};
    QUrl url = address.base;
    url.setPath(url.path() + path);
    return {url, {}};
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ServiceAddress serviceBaseFromText(const QString& base, ServiceAddress::Source source)
{
    const QUrl url(base.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return refused(source, QStringLiteral("not an absolute address"));
    if (url.hasQuery() || url.hasFragment())
        return refused(source, QStringLiteral("a base address has no query or fragment"));
    // A password in an address would be shown wherever the address is, and a saved one would sit
    // in the preferences file in the clear.
    if (!url.userInfo().isEmpty())
        return refused(source, QStringLiteral("an address carries no user name or password"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(url.host()))
            return refused(source, QStringLiteral("\"http\" is only allowed for a loopback host; use \"https\""));
    } else if (scheme != QLatin1String("https")) {
        return refused(source, QStringLiteral("the scheme must be \"https\""));
    }

    QUrl normalised = url;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    normalised.setPath(path);
    return {normalised, source, {}};
}

QUrl defaultServiceBase()
{
    return QUrl(QStringLiteral("https://" VELMORA_CHAT_API_HOST "/v1"), QUrl::StrictMode);
}

ServiceAddress resolveServiceAddress()
{
    // An empty variable counts as unset, so the search falls through to the saved address.
    const QString environment = qEnvironmentVariable("OPENAI_BASE_URL");
    if (!environment.isEmpty())
        return serviceBaseFromText(environment, ServiceAddress::Source::Environment);
    const QString saved = savedServiceAddress();
    if (!saved.isEmpty())
        return serviceBaseFromText(saved, ServiceAddress::Source::Saved);
    return {defaultServiceBase(), ServiceAddress::Source::Default, {}};
}

ChatEndpoint resolveChatEndpoint(const std::optional<QString>& keyAddress)
{
    return withPath(resolveServiceAddress(), QStringLiteral("/chat/completions"), keyAddress);
}

ChatEndpoint resolveModelsEndpoint(const std::optional<QString>& keyAddress)
{
    return withPath(resolveServiceAddress(), QStringLiteral("/models"), keyAddress);
}

}  // namespace corvane
