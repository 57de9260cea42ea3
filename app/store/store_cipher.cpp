/*
 * Encrypts and decrypts byte strings with AES-256 in CBC mode, using Nettle for the cipher and
 * SHA-256, getrandom for IVs and libdeflate's CRC-32 for the key checksum. fromKey checks the key
 * length, hashes the key and calls the constructor. The constructor expands the encryption and
 * decryption schedules once into a Keys object that copies of the cipher share. encrypt writes an
 * IV and then PKCS#7-padded ciphertext into a caller's buffer of encryptedSize bytes; decrypt
 * undoes this and checks the padding before removing it.
 */
#include "store_cipher.h"

#include "store_error.h"

#include <libdeflate.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace velmora::store {

namespace {

const auto* u8(const char* bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes);
}

auto* u8(char* bytes)
{
    return reinterpret_cast<unsigned char*>(bytes);
}

// getrandom may return fewer bytes than asked, so this loops until the buffer is full. It retries
// when a signal interrupts the call, and throws on any other failure or a zero return.
void fillRandom(char* out, size_t size)
{
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw StoreError(QStringLiteral("Could not get random bytes for the initialisation vector."));
        out += got;
        size -= size_t(got);
    }
}

}  // namespace

// Nettle keeps separate AES contexts for encrypting and decrypting, so both are expanded here.
struct StoreCipher::Keys {
    aes256_ctx encryption;
    aes256_ctx decryption;
};

StoreCipher::StoreCipher(QByteArray key, quint32 keyChecksum)
    : key_(std::move(key)), keyChecksum_(keyChecksum)
{
    auto keys = std::make_shared<Keys>();
    // Reads key_, not the parameter key, because the parameter was moved into key_ by the
    // initializer list.
    aes256_set_encrypt_key(&keys->encryption, u8(key_.constData()));
    aes256_set_decrypt_key(&keys->decryption, u8(key_.constData()));
    // The Keys object is filled while it is still mutable, then stored as a pointer to const.
    keys_ = std::move(keys);
}

StoreCipher StoreCipher::fromKey(const QByteArray& key32)
{
    if (key32.size() != keySize)
        throw StoreError(QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_ctx hash;
    sha256_init(&hash);
    sha256_update(&hash, size_t(key32.size()), u8(key32.constData()));
    sha256_digest(&hash, sizeof digest, digest);
    // The checksum is a CRC-32, started at 0, over the 32-byte digest of the key, not over the key
    // itself.
    return StoreCipher(key32, libdeflate_crc32(0, digest, sizeof digest));
}

void StoreCipher::encrypt(QByteArrayView plaintext, char* out) const
{
    fillRandom(out, blockSize);
    unsigned char iv[blockSize];
    // The IV is kept in a local copy because Nettle's CBC overwrites the IV it is given while
    // chaining.
    std::memcpy(iv, out, blockSize);
    char* blocks = out + blockSize;
    const qsizetype paddedSize = encryptedSize(plaintext.size()) - blockSize;
    // pad is always between 1 and 16. For 20 plaintext bytes, encryptedSize is 16+16*2=48, so
    // paddedSize is 32 and pad is 12. For 32 bytes, encryptedSize is 64, paddedSize is 48 and pad
    // is 16: a full block of padding.
    const auto pad = static_cast<unsigned char>(paddedSize - plaintext.size());
    if (!plaintext.isEmpty())
        std::memcpy(blocks, plaintext.data(), size_t(plaintext.size()));
    std::memset(blocks + plaintext.size(), pad, pad);
    // Encrypts in place: the padded plaintext after the IV becomes the ciphertext.
    cbc_aes256_encrypt(&keys_->encryption, iv, size_t(paddedSize), u8(blocks), u8(blocks));
}

QByteArray StoreCipher::decrypt(QByteArrayView ivAndCiphertext) const
{
    const qsizetype cipherSize = ivAndCiphertext.size() - blockSize;
    // Input needs an IV and at least one whole ciphertext block. Every malformed input gets the
    // same padding message.
    if (cipherSize < blockSize || cipherSize % blockSize != 0)
        throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    unsigned char iv[blockSize];
    std::memcpy(iv, ivAndCiphertext.data(), blockSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    cbc_decrypt(&keys_->decryption, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), blockSize, iv,
                size_t(cipherSize), u8(plain.data()), u8(ivAndCiphertext.data() + blockSize));
    // The last byte gives the pad length. It must be 1 to 16, and each of the last pad bytes must
    // equal it.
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
