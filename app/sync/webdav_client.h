#pragma once

#include "webdav_listing.h"
#include "webdav_result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velmora::sync {

// Where the objects live and who may reach them.
struct WebDavAccount {
    QString address;  // a folder: https, or http on this machine only
    QString user;
    QString password;
    QString caFile;  // empty: the system's certificate authorities
};

struct WebDavObject {
    QByteArray body;
    QByteArray etag;  // empty when the server sent none
};

// A blocking WebDAV client for a worker thread: one connection kept open across requests, used by
// one thread at a time. Paths are relative to the account's address. Certificates are always
// verified, redirects are not followed (they would take the password elsewhere), and neither the
// password nor the Authorization header ever reaches an error text or a diagnostic line.
class WebDavClient {
public:
    explicit WebDavClient(WebDavAccount account);
    ~WebDavClient();
    WebDavClient(const WebDavClient&) = delete;
    WebDavClient& operator=(const WebDavClient&) = delete;

    // InsecureAddress for an address that is neither https nor http on this machine.
    static std::optional<WebDavError> checkAddress(const QString& address);

    // The members of a folder ("" for the address itself) with their ETags and sizes.
    WebDavResult<QList<WebDavEntry>> list(const QString& folder);
    WebDavResult<WebDavObject> get(const QString& path);
    // Writes only over the version named by ifMatch, or, without one, only where nothing is
    // (If-None-Match: *): no write replaces a version it has not seen. The answer is the new ETag
    // when the server gave one (many do not; list again for it).
    WebDavResult<QByteArray> put(const QString& path, const QByteArray& body,
                                 const std::optional<QByteArray>& ifMatch);
    // Removes only the version named by ifMatch, when one is given.
    WebDavResult<Done> remove(const QString& path, const std::optional<QByteArray>& ifMatch = std::nullopt);
    WebDavResult<Done> makeFolder(const QString& folder);

    // Bytes of request bodies sent so far, for measuring.
    qint64 bytesSent() const { return bytesSent_; }

private:
    struct Answer {
        long status = 0;
        QByteArray body;
        QByteArray etag;
    };
    struct Connection;

    WebDavResult<Answer> perform(const char* method, const QString& path, const QByteArray& body,
                                 QList<QByteArray> headers);
    QByteArray urlFor(const QString& path) const;

    WebDavAccount account_;
    std::optional<WebDavError> addressError_;
    QString basePath_;
    std::unique_ptr<Connection> connection_;
    qint64 bytesSent_ = 0;
};

}  // namespace velmora::sync
