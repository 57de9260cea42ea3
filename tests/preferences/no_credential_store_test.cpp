#include "preferences_fixture.h"

#include <stdout_capture.h>

#include <QStringList>

using namespace velmora;

namespace {

// No Secret Service: the session bus address leads nowhere. Set before anything reaches D-Bus.
const bool kNoBus = [] {
    useTemporaryHome();
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qgetenv("HOME") + "/no-bus-here");
    return true;
}();

class NoCredentialStoreTest : public PreferencesFixture {
protected:
    NoCredentialStoreTest() { registerPreferencesPlugin(); }
};

TEST_F(NoCredentialStoreTest, thePlugInAnswersUnavailable)
{
    ASSERT_TRUE(kNoBus);
    for (const char* method : {"read", "write", "delete"}) {
        SCOPED_TRACE(method);
        const engine::MethodResponse response = harness.call(
            QStringLiteral("secure_storage"), QString::fromLatin1(method),
            ValueMap{{QStringLiteral("key"), kApiKey}, {QStringLiteral("value"), "sk-never-stored"}});
        EXPECT_EQ(response.kind, engine::MethodResponse::Kind::Error);
        EXPECT_EQ(response.errorCode, QStringLiteral("unavailable"));
        EXPECT_FALSE(response.errorMessage.contains(QStringLiteral("sk-never-stored")));
    }
}

// The notice goes where the README says: standard output, with the program's other lines.
TEST_F(NoCredentialStoreTest, aSavedKeyLivesInMemoryForTheSessionOnlyAndIsNeverWrittenOrLogged)
{
    velmora::testing::StdoutCapture output;
    EXPECT_EQ(get(kApiKey), std::nullopt);
    for (const char* typed : {"sk-s", "sk-se", "sk-session-only"}) {
        save(kApiKey, QString::fromLatin1(typed));
    }
    ASSERT_TRUE(eventually([] { return get(kApiKey) == QStringLiteral("sk-session-only"); }));
    // Reading it must not use it up.
    EXPECT_EQ(get(kApiKey), QStringLiteral("sk-session-only"));

    const QByteArray printed = output.text();
    EXPECT_TRUE(printed.contains("credential store not available: ")) << printed.constData();
    EXPECT_EQ(printed.count("will not be remembered"), 1) << printed.constData();
    EXPECT_FALSE(printed.contains("sk-s")) << printed.constData();
    EXPECT_FALSE(settingsFileBytes().contains("sk-s"));

    restart();
    EXPECT_EQ(get(kApiKey), std::nullopt);
}

TEST_F(NoCredentialStoreTest, anOldKeyInThePreferencesIsStillReadAndKept)
{
    settings().setValue(QStringLiteral("velmora.0_K_OpenAI_Api_key"), QStringLiteral("sk-old"));
    settings().sync();
    EXPECT_EQ(get(kApiKey), QStringLiteral("sk-old"));

    // The store cannot take a new key, so the old entry is not given up for it.
    save(kApiKey, QStringLiteral("sk-new"));
    ASSERT_TRUE(eventually([] { return get(kApiKey) == QStringLiteral("sk-new"); }));
    EXPECT_EQ(onDisk("velmora.0_K_OpenAI_Api_key"), QStringLiteral("sk-old"));
}

}  // namespace
