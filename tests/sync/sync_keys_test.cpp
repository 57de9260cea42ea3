/*
 * Tests SyncKeys. A header made by create, using the fastest derivation limits, is unlocked again
 * with a passphrase, and the resulting keys turn conversation ids into object names and seal and
 * open bodies. Three helpers do the repeated work: one builds keys, one reduces an unlock to its
 * failure kind, and one rewrites a single JSON field of a header. Two parameterized suites follow.
 * The first maps each edit of a valid header to the UnlockError kind it must produce. The second
 * lists edits of a sealed object that must each make open fail. Each suite builds its header or
 * keys once, in a function static, and every case changes a copy.
 */
#include "sync_keys.h"

#include <value.h>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::sync {
namespace {

const QString passphrase = QStringLiteral("correct horse battery staple");
const QString conversationId = QStringLiteral("0b6f0c6e-9d0a-4a55-8f43-6d1c3f5d2a10");

// Reports an UnlockError as a failure of the current test without stopping it. std::get then
// throws bad_variant_access, so a failed create never hands back keys.
SyncKeys::Created created(const QString& words = passphrase)
{
    auto made = SyncKeys::create(words, KeyDerivationLimits::fastest());
    if (auto* error = std::get_if<UnlockError>(&made))
        ADD_FAILURE() << error->message.toStdString();
    return std::get<SyncKeys::Created>(made);
}

// Returns nullopt when unlocking succeeds, so has_value() being false means the passphrase and
// header were accepted.
std::optional<UnlockError::Kind> unlockFailure(const QByteArray& header, const QString& words)
{
    auto unlocked = SyncKeys::unlock(header, words);
    if (auto* error = std::get_if<UnlockError>(&unlocked))
        return error->kind;
    return std::nullopt;
}

// The header with one field replaced.
QByteArray withField(const QByteArray& header, const QString& name, Value value)
{
    // Assumes the header parses as a JSON object: the parsed value and its map are dereferenced
    // unchecked. Every other field is kept as it was.
    ValueMap fields = *Value::fromJson(header)->map();
    fields.insert(name, std::move(value));
    return Value(std::move(fields)).toJson();
}

// A second device holding only the header and the passphrase must derive the same names and open
// what the first sealed. A name is 64 characters, differs per id, and does not show the id in it.
TEST(SyncKeys, SamePassphraseOnAnotherDeviceNamesAndOpensAlike)
{
    const SyncKeys::Created first = created();
    auto unlocked = SyncKeys::unlock(first.header, passphrase);
    ASSERT_TRUE(std::holds_alternative<SyncKeys>(unlocked));
    const SyncKeys& second = std::get<SyncKeys>(unlocked);

    const QString name = first.keys.objectName(conversationId);
    EXPECT_EQ(second.objectName(conversationId), name);
    EXPECT_EQ(name.size(), 64);
    EXPECT_NE(first.keys.objectName(QStringLiteral("another id")), name);
    EXPECT_FALSE(name.contains(QStringLiteral("0b6f0c6e")));

    const QByteArray plain = "{\"messages\":[\"hello there\"]}";
    const QByteArray sealed = first.keys.seal(name, plain);
    EXPECT_FALSE(sealed.contains("hello"));
    EXPECT_NE(first.keys.seal(name, plain), sealed);  // a fresh nonce every time
    EXPECT_EQ(second.open(name, sealed), plain);
    // An empty body must also survive sealing and opening.
    EXPECT_EQ(second.open(name, second.seal(name, QByteArray())), QByteArray(""));
}

TEST(SyncKeys, AnotherServerNamesTheSameConversationDifferently)
{
    // A fresh salt per server: the same passphrase on two servers links nothing between them.
    EXPECT_NE(created().keys.objectName(conversationId), created().keys.objectName(conversationId));
}

// The same visible passphrase typed as é or as e plus a combining accent must unlock the same
// header. This expects the two forms to be treated alike before derivation.
TEST(SyncKeys, PassphraseComposedDifferentlyIsTheSame)
{
    const QString composed = QStringLiteral("caf\u00e9 au lait");
    const QString decomposed = QStringLiteral("cafe\u0301 au lait");
    EXPECT_FALSE(unlockFailure(created(composed).header, decomposed).has_value());
}

// change turns the valid header into the one under test, words is the passphrase tried on it, and
// expected is the failure kind unlock must report.
struct HeaderCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> change;
    QString words;
    UnlockError::Kind expected;
};

class HeaderRefused : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRefused, BeforeAnyKeyIsUsed)
{
    // Static, so the header is created once and shared by every case of this suite. Each case only
    // transforms a copy of it.
    static const QByteArray header = created().header;
    const HeaderCase& c = GetParam();
    EXPECT_EQ(unlockFailure(c.change(header), c.words), c.expected);
}

// Leaves the input as it is. Used by both suites for cases that vary only the passphrase or the
// name.
const auto unchanged = [](const QByteArray& h) { return h; };

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderRefused,
    ::testing::Values(
        HeaderCase{"WrongPassphrase", unchanged, QStringLiteral("correct horse battery stapler"),
                   UnlockError::Kind::WrongPassphrase},
        HeaderCase{"EmptyPassphrase", unchanged, QString(), UnlockError::Kind::WrongPassphrase},
        // Changing a parameter changes the key, or the check's bound data, or both.
        HeaderCase{"SaltChanged",
                   [](const QByteArray& h) {
                       // Sixteen bytes passes the length check that ShortSalt's eight bytes fail.
                       // The header is then well formed, but it derives another key, so the result
                       // is WrongPassphrase rather than Malformed.
                       return withField(h, "salt", QString::fromLatin1(QByteArray(16, 'x').toBase64()));
                   },
                   passphrase, UnlockError::Kind::WrongPassphrase},
        HeaderCase{"OperationsChanged",
                   [](const QByteArray& h) {
                       // One more operation stays within the accepted range but changes the
                       // derivation, so the stored check no longer matches.
                       return withField(h, "operations", qint64(KeyDerivationLimits::fastest().operations + 1));
                   },
                   passphrase, UnlockError::Kind::WrongPassphrase},
        HeaderCase{"CheckChanged",
                   [](const QByteArray& h) {
                       // Decodes the check from base64, flips the low bit of its last byte and
                       // re-encodes it. Only the check differs from the original header.
                       QByteArray check = QByteArray::fromBase64(Value::fromJson(h)->map()->operator[](u"check").toText().toLatin1());
                       check[check.size() - 1] = char(check[check.size() - 1] ^ 1);
                       return withField(h, "check", QString::fromLatin1(check.toBase64()));
                   },
                   passphrase, UnlockError::Kind::WrongPassphrase},
        HeaderCase{"NotJson", [](const QByteArray&) { return QByteArray("<html>login</html>"); }, passphrase,
                   UnlockError::Kind::Malformed},
        HeaderCase{"AnotherFormat", [](const QByteArray& h) { return withField(h, "format", "something-else"); },
                   passphrase, UnlockError::Kind::Malformed},
        HeaderCase{"ShortSalt",
                   [](const QByteArray& h) { return withField(h, "salt", QString::fromLatin1(QByteArray(8, 's').toBase64())); },
                   passphrase, UnlockError::Kind::Malformed},
        HeaderCase{"LaterVersion", [](const QByteArray& h) { return withField(h, "version", qint64(2)); }, passphrase,
                   UnlockError::Kind::Unsupported},
        // A server asking for 64 GiB would exhaust the device before any check could fail.
        HeaderCase{"MemoryBeyondWhatADeviceGives",
                   [](const QByteArray& h) { return withField(h, "memory", qint64(1) << 36); }, passphrase,
                   UnlockError::Kind::Unsupported},
        HeaderCase{"NoOperations", [](const QByteArray& h) { return withField(h, "operations", qint64(0)); },
                   passphrase, UnlockError::Kind::Unsupported}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// name labels the generated test, change turns a valid sealed object into the one tried, and
// otherName chooses which name open is given.
struct SealedCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> change;
    bool otherName;  // opened under another object's name, as when the server moved it there
};

class SealedObjectRefused : public ::testing::TestWithParam<SealedCase> {};

TEST_P(SealedObjectRefused, NeverOpens)
{
    // Made once for the suite. Each case seals afresh, so every case starts from an untouched
    // object.
    static const SyncKeys keys = created().keys;
    const SealedCase& c = GetParam();
    const QString name = keys.objectName(conversationId);
    const QString other = keys.objectName(QStringLiteral("another conversation"));
    // The same plaintext sealed under name. otherName opens it under other, a name taken from a
    // different id.
    const QByteArray sealed = keys.seal(name, "the conversation's words");
    EXPECT_FALSE(keys.open(c.otherName ? other : name, c.change(sealed)).has_value());
}

// XORs the low bit of one byte. at must be a valid index of bytes, which holds for the offsets
// used below only while the sealed object is longer than 30 bytes.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedObjectRefused,
    ::testing::Values(
        SealedCase{"MovedToAnotherName", unchanged, true},
        SealedCase{"VersionByte", [](const QByteArray& s) { return flipped(s, 0); }, false},
        SealedCase{"Nonce", [](const QByteArray& s) { return flipped(s, 5); }, false},
        SealedCase{"Ciphertext", [](const QByteArray& s) { return flipped(s, 30); }, false},
        SealedCase{"Tag", [](const QByteArray& s) { return flipped(s, s.size() - 1); }, false},
        SealedCase{"CutShort", [](const QByteArray& s) { return s.left(s.size() - 1); }, false},
        SealedCase{"Extended", [](const QByteArray& s) { return s + '\0'; }, false},
        SealedCase{"Empty", [](const QByteArray&) { return QByteArray(); }, false},
        SealedCase{"SealedByAnotherPassphrase",
                   [](const QByteArray&) {
                       // A stranger with another passphrase gets its own salt and keys. It seals
                       // the same words under its own name for the same id, and opening that with
                       // our keys and our name must fail.
                       const SyncKeys stranger = created(QStringLiteral("another passphrase")).keys;
                       return stranger.seal(stranger.objectName(conversationId), "the conversation's words");
                   },
                   false}),
    [](const ::testing::TestParamInfo<SealedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::sync
