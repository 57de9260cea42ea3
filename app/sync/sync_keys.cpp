/*
 * Derives, checks and uses the keys that protect a server's sync data. create makes a random salt,
 * derives a master key from the passphrase with Argon2id, splits it with crypto_kdf into a sealing
 * key and a naming key, and seals a fixed check text into a JSON header. unlock parses such a
 * header, refuses unknown formats and out-of-range limits, derives the keys again and opens the
 * check value to prove the passphrase. Copies of SyncKeys share one key material, wiped when the
 * last copy releases it; seal and open frame each object as a version byte, a random nonce and a
 * ciphertext bound to the object's name.
 */
#include "sync_keys.h"

#include <value.h>

#include <sodium.h>

namespace velmora::sync {

namespace {

const QString headerFormat = QStringLiteral("velmora-sync");
// unlock refuses any other version as Unsupported, not Malformed.
constexpr qint64 headerVersion = 1;
const QString derivationName = QStringLiteral("argon2id13");
// What a header may ask of a device: more memory than this would let a server exhaust a phone.
constexpr quint64 maxMemoryBytes = quint64(1) << 30;
// Upper bound on the operations a header may ask for; unlock refuses more.
constexpr quint64 maxOperations = crypto_pwhash_OPSLIMIT_SENSITIVE;
// Sealed into the header's check value; unlock compares the opened bytes with it exactly.
const QByteArray checkPlain = "velmora sync passphrase check";
// crypto_kdf contexts are exactly eight bytes.
constexpr char kdfContext[crypto_kdf_CONTEXTBYTES + 1] = "vmsync01";
// Two ids under one context and master key give two independent subkeys; changing either id
// changes every object's seal or every object's name.
constexpr quint64 sealKeyId = 1;
constexpr quint64 nameKeyId = 2;
// First byte of every sealed blob; open refuses blobs that begin with anything else.
constexpr char sealedVersion = 1;

// sodium_init runs once, on the first call, through the function-local static; later calls return
// the cached result.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

using Key = std::array<unsigned char, 32>;

// A view of the array's bytes, not a copy: valid only while the array lives unchanged.
const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

// The check value's additional data: the header's own parameters, so none can be changed alone.
QByteArray checkContext(const QByteArray& salt, const KeyDerivationLimits& limits)
{
    // With operations 3 and memory 268435456 the text ends in "/3/268435456", so a header edited
    // to other limits or another salt gives other additional data and its check value no longer
    // opens.
    return "velmora-sync header/" + QByteArray::number(headerVersion) + '/' + salt.toHex() + '/'
        + QByteArray::number(limits.operations) + '/' + QByteArray::number(limits.memoryBytes);
}

QByteArray objectContext(const QString& objectName)
{
    // The check value is sealed under the checkContext text as its name, so it gets this prefix
    // too.
    return "velmora-sync object/" + objectName.toUtf8();
}

}  // namespace

KeyDerivationLimits KeyDerivationLimits::standard()
{
    // Only the header of a new server takes these; an existing server keeps the limits stored in
    // its header.
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

KeyDerivationLimits KeyDerivationLimits::fastest()
{
    // Also the lower bound unlock accepts from a header.
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// Both derived keys in one shared allocation, so copies of SyncKeys share them rather than
// duplicate them.
struct SyncKeys::Material {
    Key sealKey{};
    Key nameKey{};
    // Runs when the last SyncKeys copy releases the material; sodium_memzero is not dropped by the
    // optimiser like a plain store could be.
    ~Material()
    {
        sodium_memzero(sealKey.data(), sealKey.size());
        sodium_memzero(nameKey.data(), nameKey.size());
    }
};

namespace {

// Derives the 32-byte master key, splits it into the two subkeys and zeroes it; returns nothing on
// success and reports every crypto_pwhash failure as OutOfMemory.
std::optional<UnlockError> deriveInto(const QString& passphrase, const QByteArray& salt,
                                      const KeyDerivationLimits& limits, Key& sealKey, Key& nameKey)
{
    if (!sodiumReady())
        return UnlockError{UnlockError::Kind::OutOfMemory, QStringLiteral("libsodium could not start")};
    // The same passphrase typed on another keyboard may arrive composed differently.
    const QByteArray secret = passphrase.normalized(QString::NormalizationForm_C).toUtf8();
    Key master{};
    if (crypto_pwhash(master.data(), master.size(), secret.constData(), quint64(secret.size()), bytes(salt),
                      limits.operations, size_t(limits.memoryBytes), crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        return UnlockError{UnlockError::Kind::OutOfMemory,
                           QStringLiteral("not enough memory to derive the sync key")};
    }
    crypto_kdf_derive_from_key(sealKey.data(), sealKey.size(), sealKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(nameKey.data(), nameKey.size(), nameKeyId, kdfContext, master.data());
    sodium_memzero(master.data(), master.size());
    return std::nullopt;
}

}  // namespace

// The salt is fresh on each call, so two calls with the same passphrase give different keys and
// different headers.
std::variant<SyncKeys::Created, UnlockError> SyncKeys::create(const QString& passphrase, KeyDerivationLimits limits)
{
    if (!sodiumReady())
        return UnlockError{UnlockError::Kind::OutOfMemory, QStringLiteral("libsodium could not start")};
    // Exactly crypto_pwhash_SALTBYTES long, the length unlock insists on.
    QByteArray salt(crypto_pwhash_SALTBYTES, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    auto material = std::make_shared<Material>();
    if (auto error = deriveInto(passphrase, salt, limits, material->sealKey, material->nameKey))
        return *error;
    SyncKeys keys(material);
    // Sealed under the header's own parameters, so unlock can tell a wrong passphrase from a
    // damaged header before any object is touched.
    const QByteArray check = keys.seal(QString::fromLatin1(checkContext(salt, limits)), checkPlain);
    ValueMap header{
        {QStringLiteral("format"), headerFormat},
        {QStringLiteral("version"), headerVersion},
        {QStringLiteral("derivation"), derivationName},
        {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
        {QStringLiteral("operations"), qint64(limits.operations)},
        {QStringLiteral("memory"), qint64(limits.memoryBytes)},
        {QStringLiteral("check"), QString::fromLatin1(check.toBase64())},
    };
    return Created{keys, Value(std::move(header)).toJson(true)};
}

// Checks run from cheap to costly: a JSON object, the format text, a version, a known version and
// derivation, the fields and salt length, the limits, then the derivation and the check value. So
// a wrong passphrase is reported only for a header that is otherwise well-formed.
std::variant<SyncKeys, UnlockError> SyncKeys::unlock(const QByteArray& header, const QString& passphrase)
{
    const auto malformed = [](const QString& why) {
        return UnlockError{UnlockError::Kind::Malformed, QStringLiteral("the server's sync header is damaged: ") + why};
    };
    const std::optional<Value> parsed = Value::fromJson(header);
    if (!parsed || !parsed->isMap())
        return malformed(QStringLiteral("not a JSON object"));
    const ValueMap& fields = *parsed->map();
    if (fields[u"format"].text() != headerFormat)
        return malformed(QStringLiteral("not a Velmora sync header"));
    const std::optional<qint64> version = fields[u"version"].integer();
    if (!version)
        return malformed(QStringLiteral("no version"));
    if (*version != headerVersion || fields[u"derivation"].text() != derivationName)
        return UnlockError{UnlockError::Kind::Unsupported,
                           QStringLiteral("the server's sync data was written by a later version of Velmora")};
    const std::optional<qint64> operations = fields[u"operations"].integer();
    const std::optional<qint64> memory = fields[u"memory"].integer();
    // fromBase64 skips characters it cannot decode instead of failing, so a damaged salt is caught
    // by its length check below.
    const QByteArray salt = QByteArray::fromBase64(fields[u"salt"].toText().toLatin1());
    const QByteArray check = QByteArray::fromBase64(fields[u"check"].toText().toLatin1());
    if (!operations || !memory || salt.size() != qsizetype(crypto_pwhash_SALTBYTES) || check.isEmpty())
        return malformed(QStringLiteral("a field is missing"));
    const KeyDerivationLimits limits{quint64(*operations), quint64(*memory)};
    // The signed values are tested first, so a negative field fails the lower bound before its
    // unsigned copy, which would be huge, is ever compared.
    if (*operations < qint64(crypto_pwhash_OPSLIMIT_MIN) || limits.operations > maxOperations
        || *memory < qint64(crypto_pwhash_MEMLIMIT_MIN) || limits.memoryBytes > maxMemoryBytes) {
        return UnlockError{UnlockError::Kind::Unsupported,
                           QStringLiteral("the server's sync header asks for more than this device allows")};
    }

    auto material = std::make_shared<Material>();
    if (auto error = deriveInto(passphrase, salt, limits, material->sealKey, material->nameKey))
        return *error;
    SyncKeys keys(material);
    // open gives nullopt for a wrong key; a failed open and a wrong text both count as a wrong
    // passphrase.
    const std::optional<QByteArray> opened = keys.open(QString::fromLatin1(checkContext(salt, limits)), check);
    if (!opened || *opened != checkPlain)
        return UnlockError{UnlockError::Kind::WrongPassphrase,
                           QStringLiteral("the sync passphrase does not match the one this server's data was sealed with")};
    return keys;
}

// Keyed BLAKE2b of the id's UTF-8 under the naming key, 32 bytes as lowercase hex; the same
// passphrase and salt give the same name on every device, and without the key the server cannot
// link a name to an id.
QString SyncKeys::objectName(const QString& conversationId) const
{
    const QByteArray id = conversationId.toUtf8();
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes(id), quint64(id.size()), material_->nameKey.data(),
                       material_->nameKey.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex());
}

// Layout: version byte, 24-byte random nonce, ciphertext with its 16-byte tag; a 100-byte plain
// text becomes 1 + 24 + 100 + 16 = 141 bytes.
QByteArray SyncKeys::seal(const QString& objectName, const QByteArray& plain) const
{
    const QByteArray context = objectContext(objectName);
    constexpr qsizetype nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    QByteArray sealed(1 + nonceSize + plain.size() + qsizetype(crypto_aead_xchacha20poly1305_ietf_ABYTES),
                      Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = sealedVersion;
    // The nonce is random rather than counted, so no counter has to be shared between devices.
    randombytes_buf(out + 1, nonceSize);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + 1 + nonceSize, &written, bytes(plain), quint64(plain.size()),
                                               bytes(context), quint64(context.size()), nullptr, out + 1,
                                               material_->sealKey.data());
    sealed.resize(1 + nonceSize + qsizetype(written));
    return sealed;
}

// Anything shorter than version byte, nonce and tag is refused before decrypting; the output is
// sized to the ciphertext minus its tag.
std::optional<QByteArray> SyncKeys::open(const QString& objectName, const QByteArray& sealed) const
{
    constexpr qsizetype nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (sealed.size() < 1 + nonceSize + tagSize || sealed[0] != sealedVersion)
        return std::nullopt;
    const QByteArray context = objectContext(objectName);
    const unsigned char* in = bytes(sealed);
    QByteArray plain(sealed.size() - 1 - nonceSize - tagSize, Qt::Uninitialized);
    unsigned long long written = 0;
    // The length passed includes the tag; a changed byte, another key or another object name all
    // make decryption fail.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr,
                                                   in + 1 + nonceSize, quint64(sealed.size() - 1 - nonceSize),
                                                   bytes(context), quint64(context.size()), in + 1,
                                                   material_->sealKey.data())
        != 0) {
        return std::nullopt;
    }
    plain.resize(qsizetype(written));
    return plain;
}

}  // namespace velmora::sync
