#pragma once

#include <QString>

namespace velmora::store {

inline constexpr QLatin1String longKeyPrefix("_bad_key_");
inline constexpr qsizetype longKeyLimit = 255;

struct StoredKey {
    QString stored;
    // The encoded caller's key when it was too long to store; stored is then its hash.
    QString longKeyText;
    bool isLong() const { return !longKeyText.isEmpty(); }
};

// Splits at "|", encodes each part as a URI component, joins with "|"; hashes an over-long result.
StoredKey toStoredKey(const QString& key);
// Undoes the URI component encoding of a stored (or long-key) text; "+" stays "+".
QString fromStoredKey(const QString& encoded);

}  // namespace velmora::store
