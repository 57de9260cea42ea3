#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <utility>

namespace velmora::store {

// AES-256-CBC with PKCS#7 padding under a fixed 32-byte key, plus the key's checksum that seeds
// every frame checksum of an encrypted box.
class StoreCipher {
public:
    static constexpr int keySize = 32;
    static constexpr int blockSize = 16;

    // Throws StoreError when key32 is not exactly 32 bytes.
    static StoreCipher fromKey(const QByteArray& key32);

    const QByteArray& key() const { return key_; }
    // CRC-32 (start 0) of the SHA-256 digest of the key.
    quint32 keyChecksum() const { return keyChecksum_; }

    // Writes a fresh random IV and the encrypted, padded plaintext: encryptedSize(m) bytes.
    void encrypt(QByteArrayView plaintext, char* out) const;
    // Decrypts IV + ciphertext and removes the padding; throws StoreError on a malformed input.
    QByteArray decrypt(QByteArrayView ivAndCiphertext) const;

    // Size of the encrypted form of m plaintext bytes: IV plus padded blocks.
    static qsizetype encryptedSize(qsizetype m) { return blockSize + blockSize * (m / blockSize + 1); }

private:
    struct Keys;

    StoreCipher(QByteArray key, quint32 keyChecksum);

    QByteArray key_;
    quint32 keyChecksum_;
    // The expanded AES keys, made once: every frame of a store is encrypted under the same key.
    std::shared_ptr<const Keys> keys_;
};

}  // namespace velmora::store
