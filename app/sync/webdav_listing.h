#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velmora::sync {

// One member of a folder, as a depth-1 PROPFIND lists it.
struct WebDavEntry {
    QString name;       // the last path segment, decoded
    QByteArray etag;    // as the server gave it, weak ones with their "W/"; empty when none came
    qint64 size = -1;   // -1 when none came
    bool isFolder = false;

    friend bool operator==(const WebDavEntry&, const WebDavEntry&) = default;
};

// The members of folderPath (a decoded absolute path) in a multistatus answer, the folder itself
// left out. Properties come only from a propstat whose status is 2xx; hrefs may be paths or whole
// addresses. nullopt for an answer that is not a multistatus document.
std::optional<QList<WebDavEntry>> parseFolderListing(const QByteArray& multistatus, const QString& folderPath,
                                                     QString* error = nullptr);

}  // namespace velmora::sync
