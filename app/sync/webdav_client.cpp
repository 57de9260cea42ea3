/*
 * Sends WebDAV requests over one libcurl easy handle kept for the client's lifetime. Each public
 * method hands its method, path, body and headers to perform(), which resets the handle, sets
 * every option afresh, gathers the body and the last ETag header through two callbacks and returns
 * the status; the method then turns statuses it does not accept into a WebDavError. The
 * constructor splits the account address into a scheme-and-host part and a base path that every
 * URL is joined from.
 */
#include "webdav_client.h"

#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace velmora::sync {

namespace {

// Far above any sealed conversation or listing; an answer past it is cut off, not kept.
constexpr qsizetype maxAnswerBytes = 256 * 1024 * 1024;

// The PROPFIND body: asks only for each member's ETag, content length and resource type.
const QByteArray listingRequest =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/><D:getcontentlength/><D:resourcetype/></D:prop>"
    "</D:propfind>";

// Only the name localhost or a literal loopback address counts; a host name that merely resolves
// to this machine does not.
bool isThisMachine(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Filled by takeBody and takeHeader during one transfer and read by perform afterwards.
struct Receiving {
    QByteArray body;
    QByteArray etag;
    bool tooLarge = false;
};

size_t takeBody(char* data, size_t size, size_t count, void* user)
{
    auto* receiving = static_cast<Receiving*>(user);
    const qsizetype length = qsizetype(size * count);
    // Returning fewer bytes than given makes libcurl abort the transfer with an error; the flag
    // lets perform report it as too large rather than as a connection failure.
    if (receiving->body.size() + length > maxAnswerBytes) {
        receiving->tooLarge = true;
        return 0;
    }
    receiving->body.append(data, length);
    return size_t(length);
}

size_t takeHeader(char* data, size_t size, size_t count, void* user)
{
    auto* receiving = static_cast<Receiving*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // libcurl hands each header line over separately, status lines included, so the ETag kept is
    // the one of the final answer.
    if (line.startsWith("HTTP/"))
        receiving->etag.clear();  // a new answer (after "100 Continue", say)
    else if (line.size() > 5 && line.left(5).toLower() == "etag:")
        receiving->etag = line.mid(5).trimmed();
    return size * count;
}

WebDavError statusError(long status, const char* method, const QString& path)
{
    using Kind = WebDavError::Kind;
    // Only 401, 404, 412 and 507 get their own kinds; any other status, including a 2xx one the
    // caller did not accept, becomes Kind::Status with the number in the text.
    const QString where = QStringLiteral("%1 %2: ").arg(QLatin1String(method), path.isEmpty() ? QStringLiteral("/") : path);
    switch (status) {
    case 401:
        return {Kind::Unauthorized, int(status), where + QStringLiteral("the server refused the user name or password")};
    case 404:
        return {Kind::NotFound, int(status), where + QStringLiteral("not found")};
    case 412:
        return {Kind::PreconditionFailed, int(status), where + QStringLiteral("changed since it was last read")};
    case 507:
        return {Kind::InsufficientStorage, int(status), where + QStringLiteral("the server has no room left")};
    default:
        return {Kind::Status, int(status), where + QStringLiteral("the server answered %1").arg(status)};
    }
}

}  // namespace

struct WebDavClient::Connection {
    Connection()
    {
        // call_once makes the global libcurl setup run once per process, however many clients are
        // made, before the first handle is created.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        // easy stays null if libcurl cannot make a handle; perform then answers with a Connection
        // error.
        easy = curl_easy_init();
    }
    ~Connection() { curl_easy_cleanup(easy); }
    CURL* easy = nullptr;
};

// addressError_ is computed from the address as given, user info included, before the body below
// rewrites account_.address.
WebDavClient::WebDavClient(WebDavAccount account)
    : account_(std::move(account))
    , addressError_(checkAddress(account_.address))
    , connection_(std::make_unique<Connection>())
{
    QUrl url(account_.address);
    basePath_ = url.path(QUrl::FullyEncoded);
    if (!basePath_.endsWith(QLatin1Char('/')))
        basePath_ += QLatin1Char('/');
    // Credentials come from the account alone, never from the address.
    url.setUserInfo({});
    url.setPath({});
    url.setQuery(QString());
    url.setFragment(QString());
    account_.address = url.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
}

WebDavClient::~WebDavClient() = default;

std::optional<WebDavError> WebDavClient::checkAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return WebDavError{WebDavError::Kind::InsecureAddress, 0, QStringLiteral("not a WebDAV address: ") + url.toString(QUrl::RemoveUserInfo)};
    if (scheme == QLatin1String("http") && !isThisMachine(url.host()))
        return WebDavError{WebDavError::Kind::InsecureAddress, 0,
                           QStringLiteral("only https reaches another machine: ") + url.toString(QUrl::RemoveUserInfo)};
    return std::nullopt;
}

QByteArray WebDavClient::urlFor(const QString& path) const
{
    QByteArray encoded;
    // Each segment is percent-encoded on its own and empty segments are dropped, so
    // conversations/a b gives conversations/a%20b, and both "" and "/" give just the base folder.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments) {
        if (!encoded.isEmpty())
            encoded += '/';
        encoded += QUrl::toPercentEncoding(segment);
    }
    if (path.endsWith(QLatin1Char('/')) && !encoded.isEmpty())
        encoded += '/';
    return account_.address.toUtf8() + basePath_.toUtf8() + encoded;
}

WebDavResult<WebDavClient::Answer> WebDavClient::perform(const char* method, const QString& path,
                                                         const QByteArray& body, QList<QByteArray> headers)
{
    if (addressError_)
        return *addressError_;
    CURL* easy = connection_->easy;
    if (!easy)
        return WebDavError{WebDavError::Kind::Connection, 0, QStringLiteral("libcurl could not start")};

    // Keeps the open connection; forgets every option of the last request.
    curl_easy_reset(easy);
    const QByteArray url = urlFor(path);
    const QByteArray user = account_.user.toUtf8();
    const QByteArray password = account_.password.toUtf8();
    const QByteArray caFile = account_.caFile.toLocal8Bit();
    headers.append("Expect:");  // no wait for "100 Continue" before a body
    // libcurl does not copy the header list or the POSTFIELDS data, so headerList is freed only
    // after curl_easy_perform, and body stays alive as the caller's argument.
    curl_slist* headerList = nullptr;
    for (const QByteArray& header : headers)
        headerList = curl_slist_append(headerList, header.constData());

    Receiving receiving;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Only https and http are allowed and redirects are never followed, so a redirect comes back
    // as its 3xx status.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which a worker thread needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // VERIFYHOST 2 requires the certificate to name the host; an empty caFile leaves libcurl's
    // default authorities in place.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 15'000L);
    // A transfer that stalls for half a minute is a dropped connection.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
    // A null body selects HTTPGET, while a non-null one, even empty, is sent as the request body;
    // CUSTOMREQUEST still puts the given method name on the wire in both cases.
    if (!body.isNull()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiving);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiving);

    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(headerList);
    // Counted whether or not the request succeeds, so bytesSent includes the bodies of failed
    // requests.
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK)
        bytesSent_ += qint64(uploaded);
    const QString where = QStringLiteral("%1 %2: ").arg(QLatin1String(method), path.isEmpty() ? QStringLiteral("/") : path);
    // Checked before the curl code, since an oversized answer also ends the transfer with a write
    // error.
    if (receiving.tooLarge)
        return WebDavError{WebDavError::Kind::Malformed, 0, where + QStringLiteral("the answer is too large")};
    if (code != CURLE_OK)
        return WebDavError{WebDavError::Kind::Connection, 0, where + QString::fromUtf8(curl_easy_strerror(code))};
    Answer answer;
    // A status such as 404 is not a failure here: perform returns any answer the server completed,
    // and each caller decides which statuses it accepts.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(receiving.body);
    answer.etag = std::move(receiving.etag);
    return answer;
}

WebDavResult<QList<WebDavEntry>> WebDavClient::list(const QString& folder)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Depth: 1 asks for the folder and its direct members only; a WebDAV listing must answer 207
    // Multi-Status.
    auto answer = perform("PROPFIND", path, listingRequest,
                          {"Depth: 1", "Content-Type: application/xml; charset=utf-8"});
    if (!answer.ok())
        return answer.error();
    if (answer.value().status != 207)
        return statusError(answer.value().status, "PROPFIND", path);
    QString reason;
    // The folder's own path as the server knows it, decoded: for base /dav/ and folder
    // conversations, /dav/conversations/.
    const QString folderPath = QUrl::fromPercentEncoding(urlFor(path).mid(account_.address.toUtf8().size()));
    auto entries = parseFolderListing(answer.value().body, folderPath, &reason);
    if (!entries)
        return WebDavError{WebDavError::Kind::Malformed, 207, QStringLiteral("PROPFIND %1: %2").arg(path, reason)};
    return std::move(*entries);
}

WebDavResult<WebDavObject> WebDavClient::get(const QString& path)
{
    auto answer = perform("GET", path, QByteArray(), {});
    if (!answer.ok())
        return answer.error();
    if (answer.value().status != 200)
        return statusError(answer.value().status, "GET", path);
    return WebDavObject{std::move(answer.value().body), std::move(answer.value().etag)};
}

WebDavResult<QByteArray> WebDavClient::put(const QString& path, const QByteArray& body,
                                           const std::optional<QByteArray>& ifMatch)
{
    // Without an ETag, If-None-Match: * makes the write fail with 412 where any object exists;
    // with one, If-Match makes it fail when the object has changed.
    const QByteArray condition = ifMatch ? "If-Match: " + *ifMatch : QByteArray("If-None-Match: *");
    // Never null: a null body would make this a GET.
    const QByteArray sent = body.isNull() ? QByteArray("") : body;
    auto answer = perform("PUT", path, sent, {condition, "Content-Type: application/octet-stream"});
    if (!answer.ok())
        return answer.error();
    const long status = answer.value().status;
    // 200, 201 and 204 all count as written; the returned ETag may be empty.
    if (status != 200 && status != 201 && status != 204)
        return statusError(status, "PUT", path);
    return std::move(answer.value().etag);
}

WebDavResult<Done> WebDavClient::remove(const QString& path, const std::optional<QByteArray>& ifMatch)
{
    QList<QByteArray> headers;
    // Without an ETag the removal is unconditional.
    if (ifMatch)
        headers.append("If-Match: " + *ifMatch);
    auto answer = perform("DELETE", path, QByteArray(), headers);
    if (!answer.ok())
        return answer.error();
    const long status = answer.value().status;
    // A 404 comes back as NotFound for the caller to judge, not as success.
    if (status != 200 && status != 204)
        return statusError(status, "DELETE", path);
    return Done{};
}

WebDavResult<Done> WebDavClient::makeFolder(const QString& folder)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    auto answer = perform("MKCOL", path, QByteArray(), {});
    if (!answer.ok())
        return answer.error();
    // 405: something is there already; list it to know what.
    const long status = answer.value().status;
    // Only 201 Created counts; any other answer, such as one for a folder that is already there,
    // comes back as an error.
    if (status != 201)
        return statusError(status, "MKCOL", path);
    return Done{};
}

}  // namespace velmora::sync
