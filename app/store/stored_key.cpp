#include "stored_key.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora::store {

namespace {

// Beside letters, digits and "-._~", which Qt never encodes, a URI component keeps these.
constexpr char alsoKept[] = "!*'()";

// Characters percent-encoding leaves as they are, and the separator of the key's parts; a table,
// as every character of every key a listing reads is looked up.
constexpr std::array<bool, 128> keptCharacters = [] {
    std::array<bool, 128> kept{};
    for (char c = 'a'; c <= 'z'; ++c)
        kept[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        kept[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        kept[size_t(c)] = true;
    for (char c : std::string_view("-._~|"))
        kept[size_t(c)] = true;
    for (char c : std::string_view(alsoKept))
        kept[size_t(c)] = true;
    return kept;
}();

bool keptAsItIs(QChar c)
{
    return c.unicode() < keptCharacters.size() && keptCharacters[c.unicode()];
}

}  // namespace

StoredKey toStoredKey(const QString& key)
{
    // The common key (a UUID) encodes to itself: skip splitting and encoding it.
    if (key.size() < longKeyLimit && std::all_of(key.cbegin(), key.cend(), keptAsItIs))
        return {key, {}};
    QStringList parts = key.split(QLatin1Char('|'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part, alsoKept));
    QString joined = parts.join(QLatin1Char('|'));
    if (joined.size() < longKeyLimit)
        return {std::move(joined), {}};
    const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex();
    return {longKeyPrefix + QString::fromLatin1(digest), std::move(joined)};
}

QString fromStoredKey(const QString& encoded)
{
    // Only "%" sequences change on decoding; most keys have none.
    if (!encoded.contains(QLatin1Char('%')))
        return encoded;
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

}  // namespace velmora::store
