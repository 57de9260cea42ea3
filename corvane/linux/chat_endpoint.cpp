#include "chat_endpoint.h"

#include <QHostAddress>

namespace corvane {

namespace {

ChatEndpoint refused(const QString& reason)
{
    return {QUrl(), QStringLiteral("corvane: OPENAI_BASE_URL refused: %1").arg(reason)};
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ChatEndpoint chatEndpointFromBase(const QString& base)
{
    const QUrl url(base.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return refused(QStringLiteral("not an absolute address"));
    if (url.hasQuery() || url.hasFragment())
        return refused(QStringLiteral("a base address has no query or fragment"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(url.host()))
            return refused(QStringLiteral("\"http\" is only allowed for a loopback host; use \"https\""));
    } else if (scheme != QLatin1String("https")) {
        return refused(QStringLiteral("the scheme must be \"https\""));
    }

    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl endpoint = url;
    endpoint.setPath(path + QStringLiteral("/chat/completions"));
    return {endpoint, {}};
}

ChatEndpoint resolveChatEndpoint()
{
    const QString base = qEnvironmentVariable("OPENAI_BASE_URL");
    if (!base.isEmpty())
        return chatEndpointFromBase(base);
    return {QUrl(QStringLiteral("https://" VELMORA_CHAT_API_HOST "/v1/chat/completions"), QUrl::StrictMode), {}};
}

}  // namespace corvane
