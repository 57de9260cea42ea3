/*
 * Pins the record format down to bytes. It covers how values encode behind a one-byte type tag,
 * and how frames wrap a key and an encrypted value between a length and a checksum. It also checks
 * how damaged frames are classified and how keys order. Encryption is checked in both directions
 * against OpenSSL's AES-256-CBC with PKCS#7 padding, text decoding against strict UTF-8, and
 * nesting against one depth limit on both the reading and the writing side. The helpers turn
 * WriteBuffer output into QByteArray and pull the reason out of a FrameResult.
 */
#include "store_test_support.h"

#include <store_error.h>
#include <value_codec.h>
#include <value_nesting.h>

#include <QCryptographicHash>
#include <QtEndian>

#include <openssl/evp.h>

#include <zlib.h>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;

namespace {

// The buffer's view points into a buffer that dies at return, so its bytes are copied out.
QByteArray encoded(const Value& value)
{
    WriteBuffer buffer;
    encodeValue(buffer, value);
    return buffer.view().toByteArray();
}

// A null value makes a deletion frame, and an empty optional passes a null cipher pointer to
// encodeFrame.
QByteArray frameBytes(const QString& key, const Value* value, const std::optional<StoreCipher>& cipher)
{
    WriteBuffer buffer;
    encodeFrame(buffer, FrameKey(key), value, cipher ? &*cipher : nullptr);
    return buffer.view().toByteArray();
}

// Gives the BadFrame reason, or nullopt when the frame decoded, so each check is a single
// comparison.
std::optional<BadFrameReason> badReason(const FrameResult& result)
{
    if (const auto* bad = std::get_if<BadFrame>(&result))
        return bad->reason;
    return std::nullopt;
}

}  // namespace

TEST(RecordFormatTest, WorkedExampleEncodesTo67BytesAndEncryptsTo96)
{
    // A conversation of one message "hi"; its expected encoding below is 67 bytes.
    const Value value = conversation({"hi"});
    const QByteArray expected = QByteArray::fromHex(
        "0A01000000"
        "0B03000000"
        "0404000000726F6C65"
        "040400000075736572"
        "0407000000636F6E74656E74"
        "04020000006869"
        "0406000000737461747573"
        "01000000000000F03F");
    EXPECT_EQ(encoded(value).toHex(), expected.toHex());
    EXPECT_EQ(expected.size(), 67);

    const StoreCipher cipher = testCipher();
    const QByteArray frame = frameBytes(uuid, &value, cipher);
    // 4-byte length, 38-byte key (kind byte, length byte, 36 characters), 96 bytes of value
    // (16-byte IV plus 67 padded up to 80) and a 4-byte checksum.
    EXPECT_EQ(frame.size(), 4 + 38 + 96 + 4);
    const auto result = decodeFrame(frame, 0, frame.size(), &cipher, true);
    ASSERT_TRUE(std::holds_alternative<DecodedFrame>(result));
    EXPECT_EQ(std::get<DecodedFrame>(result).value, value);
}

TEST(RecordFormatTest, EmptyConversationFrameIs78BytesAndDeletion46)
{
    const StoreCipher cipher = testCipher();
    const Value empty{ValueList{}};
    EXPECT_EQ(encoded(empty).toHex(), QByteArray("0a00000000"));

    // The 5-byte empty list pads to 16, plus the 16-byte IV makes 32, so 4 + 38 + 32 + 4 = 78.
    const QByteArray frame = frameBytes(uuid, &empty, cipher);
    ASSERT_EQ(frame.size(), 78);
    EXPECT_EQ(qFromLittleEndian<quint32>(frame.constData()), 78u);
    EXPECT_EQ(frame[4], 1);
    EXPECT_EQ(quint8(frame[5]), 36);
    EXPECT_EQ(frame.mid(6, 36), uuid.toLatin1());
    // The checksum covers the first 74 bytes and is seeded with the key's checksum rather than 0,
    // tying each frame to the key that wrote it.
    EXPECT_EQ(qFromLittleEndian<quint32>(frame.constData() + 74), quint32(crc32(cipher.keyChecksum(),
                                                                          reinterpret_cast<const Bytef*>(frame.constData()), 74)));

    // A deletion carries no value bytes: 4 + 38 + 4 = 46.
    const QByteArray deletion = frameBytes(uuid, nullptr, cipher);
    ASSERT_EQ(deletion.size(), 46);
    const auto decoded = decodeFrame(deletion, 0, deletion.size(), &cipher, true);
    ASSERT_TRUE(std::holds_alternative<DecodedFrame>(decoded));
    EXPECT_TRUE(std::get<DecodedFrame>(decoded).isDeletion);
    EXPECT_EQ(std::get<DecodedFrame>(decoded).key, FrameKey(uuid));
}

TEST(RecordFormatTest, EncryptedSizeAddsAWholePadBlockAt16Bytes)
{
    const StoreCipher cipher = testCipher();
    // Tag + 4-byte count + 11 bytes = 16 encoded bytes.
    const Value sixteen(QStringLiteral("abcdefghijk"));
    ASSERT_EQ(encoded(sixteen).size(), 16);
    const QByteArray frame = frameBytes(QStringLiteral("k"), &sixteen, cipher);
    // 16 encoded bytes fill a whole block, so padding adds a full 16-byte block, and with the IV
    // that makes 48. Subtracting the length, the 3-byte key for "k" and the checksum leaves
    // exactly that.
    EXPECT_EQ(frame.size() - 4 - 3 - 4, 16 + 32);
}

TEST(RecordFormatTest, EachValueKindHasItsTagAndReadsBack)
{
    struct Case {
        const char* name;
        Value value;
        quint8 tag;
    };
    // Each kind has its own tag, typed lists separately from the general list. The map's "z"
    // before "a" must survive the round trip.
    const QList<Case> cases = {
        {"null", Value(), 0},
        {"integer", Value(qint64(-42)), 1},
        {"real", Value(2.5), 2},
        {"boolean", Value(true), 3},
        {"text", Value(QStringLiteral("你好")), 4},
        {"bytes", Value(QByteArray("\x00\xff", 2)), 5},
        {"integer list", Value(QList<qint64>{1, -2, 3}), 6},
        {"real list", Value(QList<double>{0.5, -1.25}), 7},
        {"boolean list", Value(QList<bool>{true, false}), 8},
        {"text list", Value(QStringList{"a", "ü"}), 9},
        {"list with null", Value(ValueList{Value(qint64(1)), Value()}), 10},
        {"map keeps order", Value(ValueMap{{"z", Value(1)}, {"a", Value(ValueList{})}}), 11},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = encoded(c.value);
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        EXPECT_EQ(quint8(bytes[0]), c.tag) << c.name;
        EXPECT_EQ(decodeValue(bytes), c.value) << c.name;
    }
}

TEST(RecordFormatTest, TextCountsUtf8BytesAndStatusStaysInteger)
{
    // The length counts UTF-8 bytes: two characters of three bytes each give 6.
    EXPECT_EQ(encoded(Value(QStringLiteral("你好"))).mid(1, 4).toHex(), QByteArray("06000000"));
    const Value decoded = decodeValue(encoded(conversation({"x"})));
    // status is written as an integer and must decode as one, not as a real.
    const Value& status = (*decoded.list())[0].map()->operator[](u"status");
    EXPECT_TRUE(status.isInt());
    EXPECT_EQ(status.toInt(), 2 - 1);
    EXPECT_TRUE(decodeValue(QByteArray::fromHex("010000000000000040")).isInt());
}

TEST(RecordFormatTest, SameValueTwiceGetsFreshVectors)
{
    const StoreCipher cipher = testCipher();
    const Value value = conversation({"same"});
    const QByteArray first = frameBytes(uuid, &value, cipher);
    const QByteArray second = frameBytes(uuid, &value, cipher);
    // Bytes 42 to 57 follow the length and the 38-byte key, so they are the IV. It must differ
    // between two encryptions of the same value, yet both must decrypt.
    EXPECT_NE(first.mid(42, 16), second.mid(42, 16));
    for (const QByteArray& frame : {first, second})
        EXPECT_EQ(std::get<DecodedFrame>(decodeFrame(frame, 0, frame.size(), &cipher, true)).value, value);
}

TEST(RecordFormatTest, BadFramesAreResultsWithTheirReason)
{
    const StoreCipher cipher = testCipher();
    const StoreCipher other = testCipher('o');
    const Value value = conversation({"hi"});
    const QByteArray frame = frameBytes(uuid, &value, cipher);

    // Three damages: a length of 7, under the 8-byte minimum; a length one past the frame; and one
    // flipped bit inside the encrypted value.
    QByteArray lengthSeven = frame;
    qToLittleEndian<quint32>(7, lengthSeven.data());
    QByteArray tooLong = frame;
    qToLittleEndian<quint32>(quint32(frame.size() + 1), tooLong.data());
    QByteArray flipped = frame;
    flipped[60] = char(flipped[60] ^ 0x01);

    // An end of 3 bytes cannot hold the length field, and an end one byte short cannot hold the
    // frame, so both are Incomplete. A wrong cipher, or none, fails the checksum, because its seed
    // comes from the key.
    EXPECT_EQ(badReason(decodeFrame(frame, 0, 3, &cipher, true)), BadFrameReason::Incomplete);
    EXPECT_EQ(badReason(decodeFrame(frame, 0, frame.size() - 1, &cipher, true)), BadFrameReason::Incomplete);
    EXPECT_EQ(badReason(decodeFrame(lengthSeven, 0, frame.size(), &cipher, true)), BadFrameReason::BadLength);
    EXPECT_EQ(badReason(decodeFrame(tooLong, 0, frame.size(), &cipher, true)), BadFrameReason::Incomplete);
    EXPECT_EQ(badReason(decodeFrame(flipped, 0, frame.size(), &cipher, true)), BadFrameReason::BadChecksum);
    EXPECT_EQ(badReason(decodeFrame(frame, 0, frame.size(), &other, true)), BadFrameReason::BadChecksum);
    EXPECT_EQ(badReason(decodeFrame(frame, 0, frame.size(), nullptr, true)), BadFrameReason::BadChecksum);
}

TEST(RecordFormatTest, MalformedContentIsAnErrorWithItsText)
{
    const StoreCipher cipher = testCipher();
    // Returns the StoreError message, or "no error" when the call returned, so outcomes compare as
    // strings.
    auto errorOf = [](auto&& call) -> QString {
        try {
            call();
        } catch (const StoreError& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    };
    // A frame whose checksum is right but whose key kind is 2.
    QByteArray badKind = QByteArray::fromHex("0c00000002616263");
    // Grown to 12 bytes to take a checksum over the first 8, seeded with 0 and decoded with no
    // cipher, so the checksum passes and only the key kind can fail.
    badKind.resize(12);
    qToLittleEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(badKind.constData()), 8)), badKind.data() + 8);

    EXPECT_EQ(errorOf([&] { decodeFrame(badKind, 0, badKind.size(), nullptr, false); }),
              QStringLiteral("Unsupported key type. Frame might be corrupted."));
    // Keys must be exactly 32 bytes, and 31 is refused.
    EXPECT_EQ(errorOf([] { StoreCipher::fromKey(QByteArray(31, 'k')); }),
              QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
    // 48 zero bytes as IV plus ciphertext fail the padding check on decrypting.
    EXPECT_EQ(errorOf([&] { cipher.decrypt(QByteArray(48, '\0')); }), QStringLiteral("Invalid or corrupted pad block"));
    EXPECT_NE(errorOf([] { decodeValue(QByteArray::fromHex("0c")); }), QStringLiteral("no error"));
    // One-byte inputs whose tag is past the last kind fail, naming the value type.
    for (const char* hex : {"10", "11", "12", "0d", "ff"})
        EXPECT_TRUE(errorOf([&] { decodeValue(QByteArray::fromHex(hex)); }).contains(QStringLiteral("value type")))
            << hex;
    // Tagged inputs whose bodies are cut short or invalid fail with the corruption text.
    for (const char* hex : {"04ffffffff61", "0a02000000", "0b01000000", "0100", "04020000c328"})
        EXPECT_TRUE(errorOf([&] { decodeValue(QByteArray::fromHex(hex)); }).endsWith(QStringLiteral("Frame might be corrupted.")))
            << hex;
}

// Texts are decoded strictly: whatever is not UTF-8, even after a long run of ASCII, is damage.
TEST(RecordFormatTest, TextsAreStrictUtf8)
{
    const QByteArray ascii(40, 'a');
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"empty", QByteArray(), QString()},
        {"ascii", ascii, QString(ascii)},
        {"a zero byte", QByteArray(1, '\0'), QString(QChar(0))},
        {"two-byte", QByteArray::fromHex("c3a9"), QString(QChar(0xE9))},
        {"Chinese after ascii", ascii + QByteArray::fromHex("e4bda0e5a5bd"), QString(ascii) + QStringLiteral("\u4f60\u597d")},
        {"two-byte inside the first eight", "abc" + QByteArray::fromHex("c3a9") + ascii, "abc" + QString(QChar(0xE9)) + QString(ascii)},
        {"bad byte inside the first eight", "abc" + QByteArray::fromHex("ff") + ascii, std::nullopt},
        {"four-byte", QByteArray::fromHex("f09f9880"), QStringLiteral("\U0001F600")},
        {"bad byte after ascii", ascii + QByteArray::fromHex("ff"), std::nullopt},
        {"cut sequence at the end", ascii + QByteArray::fromHex("e4bd"), std::nullopt},
        {"overlong", QByteArray::fromHex("c080"), std::nullopt},
        {"surrogate", QByteArray::fromHex("eda080"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays empty when decodeUtf8Strict throws, so a nullopt case means the bytes must be
        // refused.
        std::optional<QString> decoded;
        try {
            decoded = decodeUtf8Strict(c.bytes);
        } catch (const StoreError&) {
        }
        EXPECT_EQ(decoded, c.text) << c.name;
    }
}

// Decrypting keeps what it set up for a key from one value to the next: values of two keys in
// turn, with a value under the wrong key in between, each decrypt as they would alone.
TEST(RecordFormatTest, ValuesOfTwoKeysDecryptInTurn)
{
    const StoreCipher first = testCipher('a');
    const StoreCipher second = testCipher('b');
    // encryptedSize gives the output length for a plain length, and encrypt writes into memory
    // prepared for it.
    const auto encrypted = [](const StoreCipher& cipher, const QByteArray& plain) {
        QByteArray out(StoreCipher::encryptedSize(plain.size()), Qt::Uninitialized);
        cipher.encrypt(plain, out.data());
        return out;
    };
    const QByteArray one = encrypted(first, "a value of the first key");
    const QByteArray two = encrypted(second, QByteArray(100, 'x'));
    // A second round checks that a wrong-key attempt leaves no state that affects later decrypts.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(first.decrypt(one), QByteArray("a value of the first key"));
        EXPECT_EQ(second.decrypt(two), QByteArray(100, 'x'));
        // Under the wrong key: garbage, or (almost always) a bad pad block.
        try {
            // Under the wrong key either a thrown padding error or garbage passes; only the right
            // plaintext would fail.
            EXPECT_NE(first.decrypt(two), QByteArray(100, 'x'));
        } catch (const StoreError&) {
        }
        EXPECT_EQ(first.decrypt(one), QByteArray("a value of the first key"));
        EXPECT_EQ(second.decrypt(two), QByteArray(100, 'x'));
    }
}

// Stores written by earlier builds must still open: OpenSSL is the independent reckoning of
// AES-256-CBC with PKCS#7 padding, in both directions, and of the key's checksum.
TEST(RecordFormatTest, CipherAgreesWithOpenSsl)
{
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const StoreCipher cipher = StoreCipher::fromKey(key);
    // The key's checksum is CRC-32, seeded with 0, of the key's SHA-256 digest.
    EXPECT_EQ(cipher.keyChecksum(),
              quint32(crc32(0, reinterpret_cast<const Bytef*>(
                                   QCryptographicHash::hash(key, QCryptographicHash::Sha256).constData()), 32)));

    // OpenSSL takes unsigned char pointers, so const and signedness are cast away.
    const auto u8 = [](auto* bytes) { return reinterpret_cast<unsigned char*>(const_cast<char*>(bytes)); };
    const auto openSsl = [&](bool encrypt, const QByteArray& iv, const QByteArray& in) {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        // in.size() + 16 leaves room for the extra padding block that encrypting adds.
        QByteArray out(in.size() + 16, Qt::Uninitialized);
        int written = 0;
        int last = 0;
        const bool ok = EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, u8(key.constData()),
                                          u8(iv.constData()), encrypt ? 1 : 0) == 1
                        && EVP_CipherUpdate(context.get(), u8(out.data()), &written, u8(in.constData()), int(in.size())) == 1
                        && EVP_CipherFinal_ex(context.get(), u8(out.data() + written), &last) == 1;
        EXPECT_TRUE(ok);
        out.truncate(written + last);
        return out;
    };

    // Sizes on both sides of the 16-byte block edge, 67 from the worked example, and a multi-block
    // 4096.
    for (const qsizetype size : {0, 1, 15, 16, 17, 67, 4096}) {
        SCOPED_TRACE(size);
        QByteArray plain(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            plain[i] = char(i * 7 + 3);

        QByteArray ours(StoreCipher::encryptedSize(size), Qt::Uninitialized);
        cipher.encrypt(plain, ours.data());
        // Our output is IV then ciphertext, so OpenSSL decrypts mid(16) with left(16) as the IV
        // and must give back the plaintext.
        EXPECT_EQ(openSsl(false, ours.left(16), ours.mid(16)), plain);

        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        // OpenSSL's ciphertext behind its IV must have our expected length and decrypt with our
        // cipher.
        const QByteArray theirs = iv + openSsl(true, iv, plain);
        EXPECT_EQ(theirs.size(), StoreCipher::encryptedSize(size));
        EXPECT_EQ(cipher.decrypt(theirs), plain);
    }
}

// Keys order as the box's index and its listing rely on: integers first, by value, then texts
// exactly as QString orders them (by UTF-16 code unit, so a character outside the BMP sorts
// below U+FFFF, and a prefix first), zero code units and texts alike in their first four too.
TEST(RecordFormatTest, KeysOrderIntegersFirstThenTextsAsQStringDoes)
{
    // Integers first, 0 to the largest quint32, then texts: the empty text first, "Z" before "a"
    // by code unit, and a prefix before its extensions. U+1D11E is a surrogate pair, so it sorts
    // below U+FFFF.
    const QList<FrameKey> ascending = {
        FrameKey(0u), FrameKey(7u), FrameKey(4294967295u), FrameKey(QString()), FrameKey(QStringLiteral("0")),
        FrameKey(QStringLiteral("Z")), FrameKey(QStringLiteral("a")), FrameKey(QString::fromUtf16(u"a\0", 2)),
        FrameKey(QString::fromUtf16(u"a\0\0\0\0", 5)), FrameKey(QString::fromUtf16(u"a\0\0\0\1", 5)), FrameKey(QStringLiteral("ab")),
        FrameKey(QStringLiteral("abcd")), FrameKey(QString::fromUtf16(u"abcd\0", 5)), FrameKey(QStringLiteral("abcda")),
        FrameKey(QStringLiteral("abcdb")), FrameKey(QStringLiteral("abce")), FrameKey(QStringLiteral("b")), FrameKey(QStringLiteral("\u00e9")), FrameKey(QStringLiteral("\U0001D11E")),
        FrameKey(QStringLiteral("\uFFFF")),
    };
    for (qsizetype i = 0; i < ascending.size(); ++i) {
        for (qsizetype j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << ascending[i].toString().toStdString() << " against "
                                            << ascending[j].toString().toStdString());
            // All 20 × 20 pairs, each with itself included, must order exactly as their positions
            // do.
            EXPECT_EQ(ascending[i] < ascending[j], i < j);
            // For two texts the order must also match QString's own operator<.
            if (ascending[i].isText() && ascending[j].isText()) {
                EXPECT_EQ(ascending[i] < ascending[j], ascending[i].text() < ascending[j].text());
            }
        }
    }
}

TEST(RecordFormatTest, BufferGrowsToPowerOfTwoOfTwiceTheNeed)
{
    WriteBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 4096);
    // 4000 bytes fit in the initial 4096, so no growth.
    buffer.extend(4000);
    EXPECT_EQ(buffer.capacity(), 4096);
    buffer.extend(200);  // holds 4200: twice is 8400, next power of two 16384
    EXPECT_EQ(buffer.capacity(), 16384);
    buffer.append(QByteArray(30000, 'x'));  // 34200 → 68400 → 131072
    EXPECT_EQ(buffer.capacity(), 131072);
    EXPECT_EQ(buffer.size(), 34200);
    // The last of the 34200 bytes must be an appended 'x', so append copied past the earlier
    // extended space.
    EXPECT_EQ(buffer.view().sliced(34199).toByteArray(), QByteArray("x"));
}

TEST(RecordFormatTest, NestingIsLimitedLikeTheChannelCodec)
{
    // Lists nested to the limit read back; one more level, or a hostile million, is an error.
    struct Case {
        int depth;
        bool decodes;
    };
    // Exactly maxValueNesting levels decode and re-encode to the same bytes, while one more level
    // and a million both fail.
    for (const Case c : {Case{velmora::maxValueNesting, true}, Case{velmora::maxValueNesting + 1, false},
                         Case{1'000'000, false}}) {
        const QByteArray bytes = nestedListBytes(c.depth);
        if (c.decodes) {
            EXPECT_EQ(encoded(decodeValue(bytes)), bytes) << c.depth;
            continue;
        }
        try {
            decodeValue(bytes);
            ADD_FAILURE() << "decoded " << c.depth << " levels";
        } catch (const StoreError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Value nested deeper than 128 levels at byte ")))
                << error.what();
        }
    }
    // Maps count as levels too, and what the reader refuses is never written.
    Value deep;
    // Wraps a null in maxValueNesting + 1 maps, one level past what the reader accepts, so
    // encoding must throw.
    for (int i = 0; i <= velmora::maxValueNesting; ++i)
        deep = ValueMap{{"x", std::move(deep)}};
    WriteBuffer buffer;
    EXPECT_THROW(encodeValue(buffer, deep), StoreError);
}
