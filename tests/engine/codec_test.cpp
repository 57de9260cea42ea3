#include "standard_codec.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace velmora::engine;

namespace {

struct RoundTrip {
    const char* name;
    Value value;
};

ValueMap orderedMap()
{
    ValueMap map;
    map.insert(QStringLiteral("zeta"), 1);
    map.insert(QStringLiteral("alpha"), ValueList{QStringLiteral("x"), Value()});
    map.insert(Value(qint64(7)), QStringLiteral("integer key"));
    return map;
}

Value deeplyNested(int depth)
{
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = ValueList{v};
    return v;
}

TEST(StandardMessageCodec, everyKindSurvivesTheRoundTrip)
{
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
        const auto decoded = StandardMessageCodec::decode(bytes, &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_EQ(*decoded, c.value);
        EXPECT_EQ(StandardMessageCodec::encode(*decoded), bytes);
    }
}

TEST(StandardMessageCodec, mapOrderReachesTheOtherSide)
{
    const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(orderedMap()));
    ASSERT_TRUE(decoded && decoded->map());
    QStringList keys;
    for (const auto& [key, value] : *decoded->map())
        keys << key.toDebugString();
    EXPECT_EQ(keys.join(QLatin1Char(',')).toStdString(), "\"zeta\",\"alpha\",7");
}

TEST(StandardMessageCodec, encodingRefusesNestingItCouldNotDecode)
{
    EXPECT_THROW(StandardMessageCodec::encode(deeplyNested(129)), std::length_error);
}

TEST(StandardMessageCodec, nanKeepsItsBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray bytes = StandardMessageCodec::encode(nan);
    const auto decoded = StandardMessageCodec::decode(bytes);
    ASSERT_TRUE(decoded && decoded->isDouble());
    EXPECT_TRUE(std::isnan(decoded->toDouble()));
    EXPECT_EQ(StandardMessageCodec::encode(*decoded), bytes);
}

struct BadBytes {
    const char* name;
    QByteArray bytes;
    const char* reason;  // a part of the error text
};

TEST(StandardMessageCodec, malformedBytesAreRefusedWithAReason)
{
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
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(StandardMethodCodec, callsAndAnswersRoundTrip)
{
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

    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodResponse::Kind::NotImplemented);
}

TEST(StandardMethodCodec, malformedCallsAndAnswersAreErrors)
{
    QString error;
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

// The fuzzer's seeds and anything it ever found: each decodes or is refused, and what decodes
// encodes back to the same bytes.
TEST(StandardMessageCodec, fuzzSeedsAndCrashersAreHandled)
{
    int files = 0;
    for (const char* folder : {"corpus", "crashers"}) {
        const QDir dir(QStringLiteral(VELMORA_FUZZ_DIR "/") + QLatin1String(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ++files;
            if (auto value = StandardMessageCodec::decode(bytes)) {
                EXPECT_EQ(StandardMessageCodec::encode(*value), bytes);
            }
            if (auto call = StandardMethodCodec::decodeMethodCall(bytes)) {
                EXPECT_EQ(StandardMethodCodec::encodeMethodCall(*call), bytes);
            }
            StandardMethodCodec::decodeEnvelope(bytes);
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
