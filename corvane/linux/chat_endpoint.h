#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// Where chat requests go. An empty url means the address was refused; refusal says why when
// the refusal deserves a diagnostic.
struct ChatEndpoint {
    QUrl url;
    QString refusal;
};

// OPENAI_BASE_URL + "/chat/completions" when that variable is set and not empty, else the
// built-in address.
ChatEndpoint resolveChatEndpoint();

// A base address such as "https://host/v1" (one trailing slash tolerated). Only "https" is
// accepted, and "http" for a loopback host, so the key never crosses a network in the clear.
ChatEndpoint chatEndpointFromBase(const QString& base);

bool isLoopbackHost(const QString& host);

}  // namespace corvane
