#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <variant>

namespace velmora::sync {

// How hard deriving the key from the passphrase is. Stored in the server's header object, so
// every device derives the same key; a device refuses limits outside what it can afford.
struct KeyDerivationLimits {
    quint64 operations = 0;
    quint64 memoryBytes = 0;

    // What a new server gets: memory-hard enough for a passphrase whose header anyone with the
    // server's files can attack offline.
    static KeyDerivationLimits standard();
    // The least Argon2id allows; for tests, which derive keys many times.
    static KeyDerivationLimits fastest();
};

struct UnlockError {
    enum class Kind {
        WrongPassphrase,  // the header's check value does not open with the derived key
        Malformed,        // not a header this program wrote
        Unsupported,      // a later format, or limits this device refuses
        OutOfMemory,      // the derivation could not get its memory
    };
    Kind kind;
    QString message;
};

// The keys of one server's sync data, derived from the passphrase with Argon2id and the server's
// salt: one to seal objects (XChaCha20-Poly1305) and one to name them (keyed BLAKE2b), so the
// server learns neither the conversations' ids nor a word of them.
class SyncKeys {
public:
    // A fresh salt for a server that has no header yet; the bytes to store as its header.
    struct Created;
    static std::variant<Created, UnlockError> create(const QString& passphrase,
                                                     KeyDerivationLimits limits = KeyDerivationLimits::standard());
    // The keys for a server's header, or why not: a wrong passphrase is found here, before
    // anything is read or written.
    static std::variant<SyncKeys, UnlockError> unlock(const QByteArray& header, const QString& passphrase);

    SyncKeys(const SyncKeys&) = default;
    SyncKeys& operator=(const SyncKeys&) = default;

    // The server's name for a conversation's object: 64 hex digits, the same on every device.
    QString objectName(const QString& conversationId) const;
    // Sealed under this object name: opening it under any other name fails, so an object moved or
    // copied to another name is refused.
    QByteArray seal(const QString& objectName, const QByteArray& plain) const;
    // nullopt when the bytes were changed, made with another key, or sealed for another name.
    std::optional<QByteArray> open(const QString& objectName, const QByteArray& sealed) const;

private:
    struct Material;
    explicit SyncKeys(std::shared_ptr<const Material> material) : material_(std::move(material)) {}

    std::shared_ptr<const Material> material_;
};

struct SyncKeys::Created {
    SyncKeys keys;
    QByteArray header;
};

}  // namespace velmora::sync
