/*
 * Exercises the binary value codec, the method call and answer envelopes built on it, Value's JSON
 * reader and ValueMap. Round trips require both that decoding gives back an equal value and that
 * re-encoding gives identical bytes. Hand-built byte strings check each reason decoding refuses
 * input, matched by a part of the error text. JSON cases tie the reader's depth limit,
 * maxValueNesting, to what the codec carries, and a million-key map checks that order, lookup,
 * replacement and removal hold at scale and across both formats.
 */
#include "standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

using namespace velmora;
using namespace velmora::engine;

namespace {

// A named case, so SCOPED_TRACE reports which value failed.
struct RoundTrip {
    const char* name;
    Value value;
};

// Keys go in out of alphabetical order and include an integer, so a map that sorted its keys or
// kept only text keys would fail; the order expected after a round trip is zeta, alpha, 7.
ValueMap orderedMap()
{
    ValueMap map;
    map.insert(QStringLiteral("zeta"), 1);
    map.insert(QStringLiteral("alpha"), ValueList{QStringLiteral("x"), Value()});
    map.insert(Value(qint64(7)), QStringLiteral("integer key"));
    return map;
}

// deeplyNested(2) is [[1]]; 128 levels still round-trip, while 129 makes encode throw.
Value deeplyNested(int depth)
{
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = ValueList{v};
    return v;
}

TEST(StandardMessageCodec, everyKindSurvivesTheRoundTrip)
{
    // Edge values: both int64 ends, negative zero, infinity, text with a byte-order mark or a zero
    // character, bytes with zeros, and a list of 300 whose size needs more than one byte.
    const RoundTrip cases[] = {
        {"null", Value()},
        {"true", true},
        {"false", false},
        {"zero", qint64(0)},
        {"int min", std::numeric_limits<qint64>::min()},
        {"int max", std::numeric_limits<qint64>::max()},
        {"negative zero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"double", 3.25},
        {"empty text", QString()},
        {"chinese text", QStringLiteral("你好，世界")},
        {"text with a leading byte-order mark", QStringLiteral("\uFEFFbom")},
        {"text with a zero character", QString(QChar(0)) + QStringLiteral("after")},
        {"bytes with zeros", QByteArray("\0\1\xff", 3)},
        {"int list", QList<qint64>{1, -2, std::numeric_limits<qint64>::max()}},
        {"double list", QList<double>{0.5, -1e300}},
        {"bool list", QList<bool>{true, false, true}},
        {"text list", QStringList{QStringLiteral("a"), QString(), QStringLiteral("中")}},
        {"empty list", ValueList{}},
        {"long list (multi-byte size)", ValueList(300, Value(true))},
        {"empty map", ValueMap{}},
        {"map keeps insertion order", orderedMap()},
        {"nested", ValueMap{{QStringLiteral("messages"),
                             ValueList{ValueMap{{QStringLiteral("role"), "user"}, {QStringLiteral("content"), "hi"}}}}}},
        {"deepest accepted nesting", deeplyNested(128)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = StandardMessageCodec::encode(c.value);
        QString error;
        // The error argument is optional; other tests call decode without it.
        const auto decoded = StandardMessageCodec::decode(bytes, &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_EQ(*decoded, c.value);
        // Byte-identical re-encoding catches losses that equality misses: -0.0 equals 0.0 as a
        // Value, so only the bytes would show a lost sign.
        EXPECT_EQ(StandardMessageCodec::encode(*decoded), bytes);
    }
}

TEST(StandardMessageCodec, mapOrderReachesTheOtherSide)
{
    const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(orderedMap()));
    ASSERT_TRUE(decoded && decoded->map());
    QStringList keys;
    // toDebugString quotes text and leaves integers bare, which gives "zeta","alpha",7.
    for (const auto& [key, value] : *decoded->map())
        keys << key.toDebugString();
    EXPECT_EQ(keys.join(QLatin1Char(',')).toStdString(), "\"zeta\",\"alpha\",7");
}

TEST(StandardMessageCodec, encodingRefusesNestingItCouldNotDecode)
{
    // Encoding refuses any nesting decoding would refuse, so whatever is sent can be read on the
    // other side.
    EXPECT_THROW(StandardMessageCodec::encode(deeplyNested(129)), std::length_error);
}

TEST(StandardMessageCodec, nanKeepsItsBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray bytes = StandardMessageCodec::encode(nan);
    const auto decoded = StandardMessageCodec::decode(bytes);
    ASSERT_TRUE(decoded && decoded->isDouble());
    EXPECT_TRUE(std::isnan(decoded->toDouble()));
    // NaN never equals itself, so the value is checked with isnan and its exact bits by
    // re-encoding.
    EXPECT_EQ(StandardMessageCodec::encode(*decoded), bytes);
}

struct BadBytes {
    const char* name;
    QByteArray bytes;
    const char* reason;  // a part of the error text
};

TEST(StandardMessageCodec, malformedBytesAreRefusedWithAReason)
{
    // Built by repetition because it is 261 bytes long, nesting deeper than the decoder allows.
    const QByteArray tooDeep = QByteArray("\x0b\x01", 2).repeated(130) + QByteArray(1, 0);
    const BadBytes cases[] = {
        {"empty", QByteArray(), "unexpected end"},
        {"unknown tag", QByteArray("\x42", 1), "unknown value tag 66"},
        {"truncated integer", QByteArray("\x03\x01\x02", 3), "unexpected end"},
        {"text longer than the data", QByteArray("\x05\x05" "abc", 5), "exceeds the remaining"},
        {"forged huge list size", QByteArray("\x0b\xff\xff\xff\xff\x0f", 6), "exceeds the remaining"},
        {"size too large for 64 bits", QByteArray("\x06\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11), "too large"},
        {"size not minimal", QByteArray("\x05\x81\x00" "a", 4), "not minimally encoded"},
        {"invalid UTF-8", QByteArray("\x05\x02\xc3\x28", 4), "not valid UTF-8"},
        {"boolean byte 2", QByteArray("\x09\x01\x02", 3), "neither 0 nor 1"},
        {"repeated map key", QByteArray("\x0c\x02\x05\x01k\x00\x05\x01k\x01", 10), "repeated map key"},
        {"trailing bytes", QByteArray("\x00\x00", 2), "1 bytes left over"},
        {"nesting too deep", tooDeep, "nested deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes, &error));
        // The reason is matched as a substring, so the rest of the error text may change freely.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(StandardMethodCodec, callsAndAnswersRoundTrip)
{
    // A call with map arguments must keep both its method name and its arguments.
    const MethodCall call{QStringLiteral("getChatApi"), ValueMap{{QStringLiteral("model"), "gpt-3.5-turbo"}}};
    const auto decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->method, call.method);
    EXPECT_EQ(decoded->arguments, call.arguments);

    const auto success = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(Value()));
    EXPECT_EQ(success.kind, MethodResponse::Kind::Success);
    EXPECT_TRUE(success.result.isNull());

    const auto error = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("bad"), QStringLiteral("went wrong"), QList<qint64>{4}));
    EXPECT_EQ(error.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(error.errorCode, QStringLiteral("bad"));
    EXPECT_EQ(error.errorMessage, QStringLiteral("went wrong"));
    EXPECT_EQ(error.errorDetails, Value(QList<qint64>{4}));

    // Empty answer bytes mean NotImplemented, not an error; the malformed answers below become
    // decode-error instead.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodResponse::Kind::NotImplemented);
}

TEST(StandardMethodCodec, malformedCallsAndAnswersAreErrors)
{
    QString error;
    // A method name that is not a text is refused with its own message.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(QByteArray("\x03\0\0\0\0\0\0\0\0\0", 10), &error));
    EXPECT_TRUE(error.contains(QLatin1String("method name is not a text"))) << error.toStdString();
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(QByteArray("\x05\x01m", 3), &error));

    const QByteArray badAnswers[] = {
        QByteArray("\x07", 1),                      // unknown answer kind
        QByteArray("\x00", 1),                      // success without a value
        QByteArray("\x01\x03\0\0\0\0\0\0\0\0\x05\x00\x00", 13),  // error code not a text
    };
    for (const QByteArray& bytes : badAnswers) {
        const MethodResponse response = StandardMethodCodec::decodeEnvelope(bytes);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(response.errorCode, QStringLiteral("decode-error"));
        EXPECT_FALSE(response.errorMessage.isEmpty());
    }
}

// ---- JSON and the codec agree on how deep a value may nest --------------------------------

QByteArray jsonLists(int depth, const QByteArray& inner = {})
{
    // jsonLists(2, "1") gives "[[1]]".
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

struct JsonCase {
    const char* name;
    QByteArray json;
    // No refusal means the JSON must be read and then survive a round trip through the codec.
    std::optional<Value::JsonError::Kind> refusal;  // none: read, and the codec carries it
};

TEST(JsonAndCodec, whatJsonReadsTheCodecCarriesAndDeeperJsonIsRefused)
{
    // Exactly maxValueNesting levels is accepted and one more is refused, whether the innermost
    // value is a list or a scalar; the million unclosed brackets must be refused as TooDeep rather
    // than Malformed, so depth is caught while reading, before the missing end is found.
    const JsonCase cases[] = {
        {"lists up to the limit inside an object", "{\"x\":" + jsonLists(maxValueNesting) + "}", std::nullopt},
        {"a scalar at the limit", jsonLists(maxValueNesting, "1"), std::nullopt},
        {"one list past the limit", "{\"x\":" + jsonLists(maxValueNesting + 1) + "}", Value::JsonError::Kind::TooDeep},
        {"a scalar past the limit", jsonLists(maxValueNesting + 1, "1"), Value::JsonError::Kind::TooDeep},
        {"the 200-level answer", "{\"x\":" + jsonLists(200) + "}", Value::JsonError::Kind::TooDeep},
        {"a million unclosed lists", QByteArray(1'000'000, '['), Value::JsonError::Kind::TooDeep},
        {"a million unclosed objects", QByteArray("{\"a\":").repeated(1'000'000), Value::JsonError::Kind::TooDeep},
        {"unclosed", "{\"a\":[1,2", Value::JsonError::Kind::Malformed},
        {"text after the value", "{} x", Value::JsonError::Kind::Malformed},
        {"invalid UTF-8", "\"\xc3\x28\"", Value::JsonError::Kind::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value::JsonError error;
        const std::optional<Value> value = Value::fromJson(c.json, error);
        if (c.refusal) {
            ASSERT_FALSE(value);
            EXPECT_EQ(error.kind, *c.refusal);
            EXPECT_FALSE(error.reason.isEmpty());
            continue;
        }
        ASSERT_TRUE(value) << error.reason.toStdString();
        // Every value the JSON reader accepts must also cross the codec unchanged.
        const auto carried = StandardMessageCodec::decode(StandardMessageCodec::encode(*value));
        ASSERT_TRUE(carried);
        EXPECT_EQ(*carried, *value);
    }
}

// ---- Large maps -------------------------------------------------------------------------------

constexpr int kManyKeys = 1'000'000;

QString keyNumber(int i)
{
    // keyNumber(12) gives "k12".
    return QStringLiteral("k%1").arg(i);
}

// Built one insertion at a time, as readers build maps from outside input: a lookup per insertion
// that walks the map would make this hours instead of a second.
ValueMap manyKeys()
{
    ValueMap map;
    for (int i = 0; i < kManyKeys; ++i)
        map.insert(keyNumber(i), i);
    return map;
}

QStringList firstKeys(const ValueMap& map, int count)
{
    QStringList keys;
    // Iteration follows insertion order; the loop stops once count keys are collected.
    for (const auto& entry : map) {
        if (keys.size() == count)
            break;
        keys << entry.first.toText();
    }
    return keys;
}

TEST(LargeMap, keepsOrderFindsAndReplacesInPlace)
{
    ValueMap map = manyKeys();
    ASSERT_EQ(map.size(), kManyKeys);
    EXPECT_EQ(firstKeys(map, 3), (QStringList{"k0", "k1", "k2"}));
    EXPECT_EQ(map[u"k999999"], Value(999999));
    EXPECT_FALSE(map.contains(u"k1000000"));

    // Replacing an existing key keeps both its position and the size.
    map.insert(QStringLiteral("k1"), QStringLiteral("replaced"));
    EXPECT_EQ(map.size(), kManyKeys);
    EXPECT_EQ(firstKeys(map, 3), (QStringList{"k0", "k1", "k2"}));
    EXPECT_EQ(map[u"k1"], Value("replaced"));

    // Removal returns whether the key was there and closes the gap; inserting k0 again appends it
    // at the end, as end() - 1 shows.
    ASSERT_TRUE(map.remove(QStringLiteral("k0")));
    EXPECT_EQ(firstKeys(map, 2), (QStringList{"k1", "k2"}));
    EXPECT_EQ(map[u"k500000"], Value(500000));
    map.insert(QStringLiteral("k0"), -1);
    EXPECT_EQ(map.size(), kManyKeys);
    EXPECT_EQ((map.end() - 1)->first, Value("k0"));

    // The copy must compare equal and still find keys by lookup.
    const ValueMap copy = map;
    EXPECT_EQ(copy, map);
    EXPECT_EQ(copy[u"k123456"], Value(123456));
}

TEST(LargeMap, crossesJsonAndTheCodecWhole)
{
    const Value map = manyKeys();
    // A million entries must survive JSON text and the binary codec with order and values intact.
    const auto fromJson = Value::fromJson(map.toJson());
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(*fromJson, map);

    const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(map));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, map);
}

// Keys of every kind, past the size where the map starts hashing: equal keys must hash alike.
TEST(LargeMap, findsKeysOfEveryKindByEqualValues)
{
    // One key of each Value kind, containers included; the twenty text keys inserted first bring
    // the map past the size where it starts hashing.
    const Value keys[] = {Value(), true, false, qint64(-7), 2.5, 0.0, QStringLiteral("中文"), QByteArray("\0\1", 2),
                          QList<qint64>{1, 2}, QList<double>{0.5}, QList<bool>{true}, QStringList{"a", "b"},
                          ValueList{1, "x"}, ValueMap{{QStringLiteral("inner"), 1}}};
    ValueMap map;
    for (int i = 0; i < 20; ++i)
        map.insert(keyNumber(i), i);
    for (qsizetype i = 0; i < qsizetype(std::size(keys)); ++i)
        map.insert(keys[i], i);
    for (qsizetype i = 0; i < qsizetype(std::size(keys)); ++i) {
        SCOPED_TRACE(keys[i].toDebugString().toStdString());
        // Looked up by a copy, so the entry must be found by an equal value, not by the very
        // object that was inserted.
        const Value copy = keys[i];
        ASSERT_NE(map.find(copy), nullptr);
        // find returns a pointer to the value, or nullptr when the key is absent.
        EXPECT_EQ(*map.find(copy), Value(i));
    }
    // -0.0 equals 0.0, so it replaces that entry rather than adding one.
    const qsizetype size = map.size();
    map.insert(-0.0, QStringLiteral("negative zero"));
    EXPECT_EQ(map.size(), size);
    EXPECT_EQ(*map.find(Value(0.0)), Value("negative zero"));
}

TEST(LargeMap, aRepeatedKeyInALargeEncodedMapIsRefused)
{
    ValueMap map;
    for (int i = 0; i < 100; ++i)
        map.insert(keyNumber(i), i);
    QByteArray bytes = StandardMessageCodec::encode(map);
    // The last key, "k99", made equal to the first, "k0": its text and its length byte.
    const qsizetype last = bytes.lastIndexOf("k99");
    bytes.replace(last, 3, "k0");
    // After the edit the bytes still form a well-formed map, so the repeated key is the only fault
    // left for the decoder to find.
    bytes[last - 1] = 2;
    QString error;
    EXPECT_FALSE(StandardMessageCodec::decode(bytes, &error));
    EXPECT_TRUE(error.contains(QLatin1String("repeated map key"))) << error.toStdString();
}

}  // namespace
