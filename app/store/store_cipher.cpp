#include "store_cipher.h"

#include "store_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <libdeflate.h>

#include <memory>

namespace velmora::store {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw StoreError(QStringLiteral("Could not create a cipher context."));
    return context;
}

// Fetched once and kept for the life of the program: the predefined cipher object makes OpenSSL
// look the algorithm up again on every frame, under a lock, which cost more than decrypting it.
const EVP_CIPHER* aes256Cbc()
{
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    if (!cipher)
        throw StoreError(QStringLiteral("Could not find the AES-256-CBC cipher."));
    return cipher;
}

const auto* u8(const char* bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes);
}

// This thread's decryption context, set up for `key` and ready for a value with this
// initialisation vector. Setting a key up costs more than decrypting a conversation, and a
// thread decrypts one store's values after another: the key is set up again only when it changes.
EVP_CIPHER_CTX* decryptionContext(const QByteArray& key, const char* iv)
{
    struct Cached {
        CipherContext context{nullptr, &EVP_CIPHER_CTX_free};
        QByteArray key;
    };
    thread_local Cached cached;
    if (!cached.context)
        cached.context = newContext();
    const bool sameKey = cached.key == key;
    if (!sameKey)
        cached.key.clear();
    if (EVP_DecryptInit_ex(cached.context.get(), sameKey ? nullptr : aes256Cbc(), nullptr,
                           sameKey ? nullptr : u8(key.constData()), u8(iv)) != 1)
        throw StoreError(QStringLiteral("Could not decrypt the value."));
    if (!sameKey)
        cached.key = key;
    return cached.context.get();
}

auto* u8(char* bytes)
{
    return reinterpret_cast<unsigned char*>(bytes);
}

}  // namespace

StoreCipher StoreCipher::fromKey(const QByteArray& key32)
{
    if (key32.size() != keySize)
        throw StoreError(QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(u8(key32.constData()), size_t(key32.size()), digest);
    const quint32 checksum = libdeflate_crc32(0, digest, sizeof digest);
    return StoreCipher(key32, checksum);
}

void StoreCipher::encrypt(QByteArrayView plaintext, char* out) const
{
    if (RAND_bytes(u8(out), blockSize) != 1)
        throw StoreError(QStringLiteral("Could not get random bytes for the initialisation vector."));
    auto context = newContext();
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(context.get(), aes256Cbc(), nullptr, u8(key_.constData()), u8(out)) != 1
        || EVP_EncryptUpdate(context.get(), u8(out + blockSize), &written, u8(plaintext.data()),
                             int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), u8(out + blockSize + written), &finalWritten) != 1)
        throw StoreError(QStringLiteral("Could not encrypt the value."));
}

QByteArray StoreCipher::decrypt(QByteArrayView ivAndCiphertext) const
{
    const qsizetype cipherSize = ivAndCiphertext.size() - blockSize;
    if (cipherSize < blockSize || cipherSize % blockSize != 0)
        throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    EVP_CIPHER_CTX* context = decryptionContext(key_, ivAndCiphertext.data());
    QByteArray plain(cipherSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // Padding is checked here rather than by OpenSSL so a bad pad block gets its own error.
    if (EVP_CIPHER_CTX_set_padding(context, 0) != 1
        || EVP_DecryptUpdate(context, u8(plain.data()), &written, u8(ivAndCiphertext.data() + blockSize),
                             int(cipherSize)) != 1
        || EVP_DecryptFinal_ex(context, u8(plain.data() + written), &finalWritten) != 1)
        throw StoreError(QStringLiteral("Could not decrypt the value."));
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > blockSize)
        throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    }
    plain.truncate(plain.size() - pad);
    return plain;
}

}  // namespace velmora::store
