#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Where chat requests go. An empty url means the address was refused; refusal says why when
// the refusal deserves a diagnostic.
struct ChatEndpoint {
    QUrl url;
    QString refusal;
};

// The service's base address ("https://host/v1", no trailing slash) and what chose it.
struct ServiceAddress {
    enum class Source { Environment, Saved, Default };

    QUrl base;  // empty when the chosen address was refused
    Source source = Source::Default;
    QString refusal;
};

// The one place that decides which service every request goes to: OPENAI_BASE_URL when set and
// not empty, else the address saved in the preferences (velmora.serviceAddress), else the
// built-in service.
ServiceAddress resolveServiceAddress();

// resolveServiceAddress() + "/chat/completions". With keyAddress, the base address the caller's
// key was given for: refused unless requests still go exactly there.
ChatEndpoint resolveChatEndpoint(const std::optional<QString>& keyAddress = std::nullopt);
// resolveServiceAddress() + "/models", with keyAddress as above.
ChatEndpoint resolveModelsEndpoint(const std::optional<QString>& keyAddress = std::nullopt);

// The built-in service's base address.
QUrl defaultServiceBase();

// A base address such as "https://host/v1" (one trailing slash tolerated), normalised, or an
// empty url and why. Only "https" is accepted, and "http" for a loopback host, so the key never
// crosses a network in the clear; an address with a user name or password is refused.
ServiceAddress serviceBaseFromText(const QString& base, ServiceAddress::Source source);

bool isLoopbackHost(const QString& host);

}  // namespace corvane
