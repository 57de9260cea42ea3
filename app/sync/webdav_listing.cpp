/*
 * Parses a WebDAV multistatus answer into the direct members of one folder. A single forward pass
 * over the XML tracks which response and propstat it is inside, gathers each response's href, and
 * merges the properties of that response's successful propstats into one set. When a response
 * closes, its href is decoded to a path and kept only if its parent is the requested folder.
 * Parsing stops early if the first element is not DAV:multistatus; that case and any XML error
 * return nullopt and fill the optional error text.
 */
#include "webdav_listing.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace velmora::sync {

namespace {

// Elements are matched by namespace URI and local name, so any prefix the server picks ("d:",
// "D:", or none) is accepted.
const QString davNamespace = QStringLiteral("DAV:");

QString withoutTrailingSlash(QString path)
{
    // The size check keeps a lone "/" as the root: "/dav/notes//" becomes "/dav/notes", while "/"
    // stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A status line such as "HTTP/1.1 200 OK" says success.
bool isSuccessLine(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the second token is read, and it must have three characters starting with '2':
    // "HTTP/1.1 207 Multi-Status" passes, "HTTP/1.1 404 Not Found" fails, and a line with one
    // token fails.
    return parts.size() >= 2 && parts[1].size() == 3 && parts[1].startsWith(QLatin1Char('2'));
}

// The properties of one propstat. size stays -1 when the length is absent or not a number, and
// succeeded is set only by a status line inside the same propstat.
struct PropertySet {
    QByteArray etag;
    qint64 size = -1;
    bool isFolder = false;
    bool succeeded = false;
};

}  // namespace

std::optional<QList<WebDavEntry>> parseFolderListing(const QByteArray& multistatus, const QString& folderPath,
                                                     QString* error)
{
    QXmlStreamReader xml(multistatus);
    const QString folder = withoutTrailingSlash(folderPath);
    QList<WebDavEntry> entries;
    // Stays false unless the very first start element is DAV:multistatus; it decides whether the
    // result is an error.
    bool sawRoot = false;

    QString href;
    PropertySet current;
    // The merged properties of the current response's successful propstats; empty until one
    // succeeds, and cleared at each new response, so a response with no 2xx propstat is left out.
    std::optional<PropertySet> accepted;
    bool inPropstat = false;
    bool inResourceType = false;

    auto isDav = [&xml](const char* name) {
        return xml.namespaceUri() == davNamespace && xml.name() == QLatin1String(name);
    };

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (!sawRoot) {
                // Any other root stops the loop with sawRoot still false, which the end of the
                // function turns into nullopt.
                if (!isDav("multistatus"))
                    break;
                sawRoot = true;
            } else if (isDav("response")) {
                href.clear();
                accepted.reset();
            } else if (isDav("href") && !inPropstat) {
                href = xml.readElementText().trimmed();
            } else if (isDav("propstat")) {
                inPropstat = true;
                // Each propstat starts from an empty set, so a failed propstat's values never leak
                // into a later successful one.
                current = {};
            } else if (inPropstat && isDav("getetag")) {
                current.etag = xml.readElementText().trimmed().toUtf8();
            } else if (inPropstat && isDav("getcontentlength")) {
                bool ok = false;
                const qint64 size = xml.readElementText().trimmed().toLongLong(&ok);
                // A length that does not parse, such as "abc", becomes -1 rather than 0.
                current.size = ok ? size : -1;
            } else if (inPropstat && isDav("resourcetype")) {
                inResourceType = true;
            } else if (inResourceType && isDav("collection")) {
                // A collection counts only inside resourcetype, so an element of that name
                // elsewhere does not mark a folder.
                current.isFolder = true;
            } else if (inPropstat && isDav("status")) {
                current.succeeded = isSuccessLine(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement()) {
            if (isDav("resourcetype")) {
                inResourceType = false;
            } else if (isDav("propstat")) {
                inPropstat = false;
                // A propstat whose status is missing or not 2xx contributes nothing.
                if (current.succeeded) {
                    // A server may split the properties over several successful propstats.
                    if (!accepted)
                        accepted = current;
                    else {
                        // Later successful propstats only fill in: a non-empty etag or a
                        // non-negative size replaces the earlier one, and isFolder stays true once
                        // any propstat set it.
                        if (!current.etag.isEmpty())
                            accepted->etag = current.etag;
                        if (current.size >= 0)
                            accepted->size = current.size;
                        accepted->isFolder = accepted->isFolder || current.isFolder;
                    }
                }
            } else if (isDav("response")) {
                const QString path = withoutTrailingSlash(QUrl(href).path(QUrl::FullyDecoded));
                QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
                if (parent.isEmpty())
                    parent = QStringLiteral("/");
                // Only the folder's own members: not the folder, nothing deeper, nothing elsewhere.
                if (href.isEmpty() || path == folder || parent != folder || !accepted)
                    continue;
                WebDavEntry entry;
                // The name is the segment after the last '/', already decoded, e.g. "a b.md".
                entry.name = path.section(QLatin1Char('/'), -1);
                entry.etag = accepted->etag;
                entry.size = accepted->size;
                entry.isFolder = accepted->isFolder;
                entries.append(entry);
            }
        }
    }
    // A malformed document reports the reader's own message. A missing or foreign root reports the
    // fixed message. Nothing is written when error is null.
    if (xml.hasError() || !sawRoot) {
        if (error)
            *error = sawRoot ? xml.errorString() : QStringLiteral("the answer is not a WebDAV multistatus");
        return std::nullopt;
    }
    return entries;
}

}  // namespace velmora::sync
