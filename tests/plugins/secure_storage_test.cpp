/*
 * Exercises the secure storage plug-in against a real secret service through the harness. The
 * tests cover writing, replacing, reading and deleting a secret, storing an empty secret, the
 * order of writes sent without waiting, and refusing malformed arguments. Each helper sends a map
 * with key, plus value for write, and blocks until the answer arrives.
 */
#include "plugin_harness.h"
#include "secure_storage_plugin.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::SecureStoragePlugin;

namespace {

// Runs against the real Secret Service (a private GNOME Keyring, see scripts/with-keyring).
class SecureStorageTest : public ::testing::Test {
protected:
    SecureStorageTest() { harness.registerPlugin<SecureStoragePlugin>(); }

    // Blocks until the plug-in answers, through the harness's call.
    MethodResponse call(const char* method, const Value& arguments)
    {
        return harness.call(QStringLiteral("secure_storage"), QString::fromLatin1(method), arguments);
    }
    MethodResponse read(const QString& key) { return call("read", ValueMap{{QStringLiteral("key"), key}}); }
    MethodResponse write(const QString& key, const QString& value)
    {
        return call("write", ValueMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    }

    PluginHarness harness;
};

TEST_F(SecureStorageTest, aSecretIsWrittenReplacedReadAndDeleted)
{
    const QString key = QStringLiteral("K_Test_roundtrip");
    // A key that was never written reads as success with a null result, not as an error.
    const MethodResponse missing = read(key);
    ASSERT_TRUE(missing.isSuccess()) << missing.errorMessage.toStdString();
    EXPECT_TRUE(missing.result.isNull());

    ASSERT_TRUE(write(key, QStringLiteral("sk-first")).isSuccess());
    // The second write replaces the first, and its non-ASCII text must come back exactly.
    ASSERT_TRUE(write(key, QStringLiteral("sk-second ✓ 密钥")).isSuccess());
    EXPECT_EQ(read(key).result, Value(QStringLiteral("sk-second ✓ 密钥")));

    ASSERT_TRUE(call("delete", ValueMap{{QStringLiteral("key"), key}}).isSuccess());
    EXPECT_TRUE(read(key).result.isNull());
    EXPECT_TRUE(call("delete", ValueMap{{QStringLiteral("key"), key}}).isSuccess());  // nothing left to delete
}

TEST_F(SecureStorageTest, anEmptySecretIsStoredAsSuch)
{
    // An empty secret is stored and read back as empty text, not as null.
    ASSERT_TRUE(write(QStringLiteral("K_Test_empty"), QString()).isSuccess());
    EXPECT_EQ(read(QStringLiteral("K_Test_empty")).result, Value(QString()));
}

TEST_F(SecureStorageTest, writesTakeEffectInTheOrderMade)
{
    // As the API-key field saves on every keystroke, without waiting.
    const QString key = QStringLiteral("K_Test_order");
    const engine::MethodChannel channel(QStringLiteral("secure_storage"), harness.engine.messenger());
    // Counts the callbacks that reported success.
    int answered = 0;
    for (const char* typed : {"s", "sk", "sk-", "sk-a", "sk-ab"}) {
        // Five writes are sent one after another without waiting. The blocking read after them
        // must see the last one.
        channel.invokeMethod(QStringLiteral("write"), ValueMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), typed}},
                             [&](const MethodResponse& response) { answered += response.isSuccess() ? 1 : 0; });
    }
    EXPECT_EQ(read(key).result, Value("sk-ab"));
    // All five callbacks have reported success by the time the read has answered.
    EXPECT_EQ(answered, 5);
}

TEST_F(SecureStorageTest, malformedArgumentsAreRefused)
{
    // An empty key, a write with no value, and arguments that are no map each give bad-args.
    EXPECT_EQ(read(QString()).errorCode, QStringLiteral("bad-args"));
    EXPECT_EQ(call("write", ValueMap{{QStringLiteral("key"), "K"}}).errorCode, QStringLiteral("bad-args"));
    EXPECT_EQ(call("read", Value()).errorCode, QStringLiteral("bad-args"));
}

}  // namespace
