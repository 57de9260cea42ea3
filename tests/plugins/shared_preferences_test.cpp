/*
 * Tests the shared preferences plug-in, which keeps string entries in a QSettings store named
 * Velmora under the temporary XDG config folder. setString writes an entry, getAll returns the
 * entries whose keys start with a prefix, and remove deletes one. Each test starts from a cleared
 * store. Values that look like the settings file's syntax must come back unchanged. Keys the file
 * would rename, and values that are not text, are refused.
 */
#include "plugin_harness.h"
#include "shared_preferences_plugin.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::SharedPreferencesPlugin;

namespace {

// Set before any test runs, so the settings file is written under the temporary home.
const bool kTemporaryHome = useTemporaryHome();

class SharedPreferencesTest : public ::testing::Test {
protected:
    SharedPreferencesTest()
    {
        // Clears the store before the plug-in registers, because the file stays in the same
        // temporary home from one test to the next.
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
        harness.registerPlugin<SharedPreferencesPlugin>();
    }

    MethodResponse call(const char* method, const Value& arguments)
    {
        return harness.call(QStringLiteral("shared_preferences"), QString::fromLatin1(method), arguments);
    }
    bool setString(const QString& key, const QString& value)
    {
        const MethodResponse response = call("setString", ValueMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
        EXPECT_TRUE(response.isSuccess()) << response.errorMessage.toStdString();
        // Fails the test on an error answer, and returns the boolean the plug-in answered with.
        return response.result.toBool();
    }
    Value getAll(const QString& prefix) { return call("getAll", ValueMap{{QStringLiteral("prefix"), prefix}}).result; }

    PluginHarness harness;
};

TEST_F(SharedPreferencesTest, entriesComeBackByPrefixWithTheirKeysAsStored)
{
    ASSERT_TRUE(kTemporaryHome);
    // With nothing stored, the result is an empty map, not null.
    EXPECT_EQ(getAll(QStringLiteral("velmora.")), Value(ValueMap{}));
    ASSERT_TRUE(setString(QStringLiteral("velmora.0_K_OpenAI_Model_key"), QStringLiteral("gpt-4o")));
    ASSERT_TRUE(setString(QStringLiteral("other.0_K_OpenAI_Model_key"), QStringLiteral("elsewhere")));

    // Only the key with the matching prefix comes back, whole, and the other prefix's entry is
    // left out.
    EXPECT_EQ(getAll(QStringLiteral("velmora.")),
              Value(ValueMap{{QStringLiteral("velmora.0_K_OpenAI_Model_key"), QStringLiteral("gpt-4o")}}));

    // On disk under the application's name, where a new process finds it.
    const QSettings onDisk(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    // A separate QSettings instance reads the value, so the entry must have reached the store
    // itself.
    EXPECT_EQ(onDisk.value(QStringLiteral("velmora.0_K_OpenAI_Model_key")).toString(), QStringLiteral("gpt-4o"));
    EXPECT_TRUE(onDisk.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));

    // remove answers true for a key that was present.
    ASSERT_TRUE(call("remove", ValueMap{{QStringLiteral("key"), QStringLiteral("velmora.0_K_OpenAI_Model_key")}}).result.toBool());
    EXPECT_EQ(getAll(QStringLiteral("velmora.")), Value(ValueMap{}));
}

// The settings file has its own syntax; none of these may come back changed or as another kind.
TEST_F(SharedPreferencesTest, textsThatLookLikeTheFileSyntaxComeBackUnchanged)
{
    // The texts cover an empty string, commas, quotes, text shaped like @Variant, a newline,
    // padding, a leading semicolon, brackets, an equals sign and non-ASCII text.
    const QString texts[] = {
        QString(),
        QStringLiteral("a, b, c"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("@Variant(\\0\\0\\0\\x7f)"),
        QStringLiteral("line one\nline two"),
        QStringLiteral("  padded  "),
        QStringLiteral("; not a comment"),
        QStringLiteral("[section]"),
        QStringLiteral("key=value"),
        QStringLiteral("通义千问 ✓"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(setString(QStringLiteral("velmora.k"), text));
        // A prefix equal to the whole key still matches that key.
        EXPECT_EQ(getAll(QStringLiteral("velmora.k")), Value(ValueMap{{QStringLiteral("velmora.k"), text}}));
    }
}

TEST_F(SharedPreferencesTest, keysTheSettingsFileWouldRenameAreRefused)
{
    // Refused keys: empty, containing a backslash, and with a leading or trailing slash.
    for (const char* key : {"", "velmora.a\\b", "/velmora.a", "velmora.a/"}) {
        SCOPED_TRACE(key);
        const MethodResponse response =
            call("setString", ValueMap{{QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("value"), "v"}});
        EXPECT_EQ(response.errorCode, QStringLiteral("bad-args"));
    }
    // A value that is not text is refused even when the key is valid.
    EXPECT_EQ(call("setString", ValueMap{{QStringLiteral("key"), "velmora.a"}, {QStringLiteral("value"), 3}}).errorCode,
              QStringLiteral("bad-args"));
    EXPECT_EQ(call("getAll", Value()).errorCode, QStringLiteral("bad-args"));
    // An empty prefix is accepted. The map is empty because every write above was refused.
    EXPECT_EQ(getAll(QString()), Value(ValueMap{}));
}

}  // namespace
