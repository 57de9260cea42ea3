#include "stored_key.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

namespace velmora::store {

StoredKey toStoredKey(const QString& key)
{
    QStringList parts = key.split(QLatin1Char('|'));
    for (QString& part : parts) {
        // Beside letters, digits and "-._~", which Qt never encodes, a URI component keeps these.
        part = QString::fromLatin1(QUrl::toPercentEncoding(part, QByteArrayLiteral("!*'()")));
    }
    QString joined = parts.join(QLatin1Char('|'));
    if (joined.size() < longKeyLimit)
        return {std::move(joined), {}};
    const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex();
    return {longKeyPrefix + QString::fromLatin1(digest), std::move(joined)};
}

QString fromStoredKey(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

}  // namespace velmora::store
