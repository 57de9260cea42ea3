/*
 * Tests SharePreferencesUtil over the real preferences and secure_storage plug-ins. Each test
 * starts from cleared settings and forgotten in-memory state, and PreferencesTest also deletes any
 * key from the credential store. The model name is kept in the settings under a key prefixed
 * "velmora.0_", while the API key goes to the credential store; a copy of the key found in the
 * settings is read until the store holds one, and is then removed. PreferencesLoadTest puts a
 * counting gate in front of the plug-in's getAll, to check that concurrent first reads share one
 * load and that a failed load reaches every waiter and is tried again later.
 */
#include "preferences_fixture.h"

#include "method_channel.h"

using namespace velmora;
using velmora::engine::MethodCall;
using velmora::engine::MethodResult;

namespace {

// Passed to getString for the model key: a missing entry gives it back, but an empty stored text
// does not.
const std::optional<QString> kDefaultModel = QStringLiteral("gpt-3.5-turbo");

class PreferencesTest : public PreferencesFixture {
protected:
    PreferencesTest()
    {
        registerPreferencesPlugin();
        // The fixture clears only the settings, so the stored key is deleted here and every test
        // starts without one.
        deleteStoredKey();
    }

    engine::MethodResponse secureStorage(const char* method, const Value& arguments)
    {
        return harness.call(QStringLiteral("secure_storage"), QString::fromLatin1(method), arguments);
    }
    void deleteStoredKey() { ASSERT_TRUE(secureStorage("delete", ValueMap{{QStringLiteral("key"), kApiKey}}).isSuccess()); }
    // The raw read result, compared by the tests with a text Value.
    Value storedKey() { return secureStorage("read", ValueMap{{QStringLiteral("key"), kApiKey}}).result; }
};

TEST_F(PreferencesTest, aFirstStartGivesTheDefaultModelAndNoKey)
{
    EXPECT_EQ(get(kModelKey, kDefaultModel), kDefaultModel);
    EXPECT_EQ(get(kApiKey), std::nullopt);
}

TEST_F(PreferencesTest, aSavedModelIsReadBackAtOnceAndAfterARestart)
{
    save(kModelKey, QStringLiteral("gpt-4o"));
    // save returns before the write reaches the settings; get already sees the new value from
    // memory, and the file is polled for it separately.
    EXPECT_EQ(get(kModelKey, kDefaultModel), QStringLiteral("gpt-4o"));

    ASSERT_TRUE(eventually([] { return onDisk("velmora.0_K_OpenAI_Model_key") == QStringLiteral("gpt-4o"); }));
    // Only after the disk holds the value does restart, which drops memory, prove that the value
    // is read back from the settings.
    restart();
    EXPECT_EQ(get(kModelKey, kDefaultModel), QStringLiteral("gpt-4o"));
}

TEST_F(PreferencesTest, theEmptyTextIsKeptNotReplacedByTheDefault)
{
    save(kModelKey, QString());
    // An empty QString is stored as a value, so get returns it and not the default.
    EXPECT_EQ(get(kModelKey, kDefaultModel), QString());
    ASSERT_TRUE(eventually([] { return onDisk("velmora.0_K_OpenAI_Model_key") == QString(); }));
    restart();
    EXPECT_EQ(get(kModelKey, kDefaultModel), QString());
}

TEST_F(PreferencesTest, theLastOfQuickSavesWinsInMemoryAndOnDisk)
{
    // Quick successive saves, as if typed; the final text is what memory and the settings must
    // hold.
    for (const char* typed : {"g", "gp", "gpt", "gpt-4"}) {
        save(kModelKey, QString::fromLatin1(typed));
    }
    EXPECT_EQ(get(kModelKey, kDefaultModel), QStringLiteral("gpt-4"));
    ASSERT_TRUE(eventually([] { return onDisk("velmora.0_K_OpenAI_Model_key") == QStringLiteral("gpt-4"); }));
    restart();
    EXPECT_EQ(get(kModelKey, kDefaultModel), QStringLiteral("gpt-4"));
}

TEST_F(PreferencesTest, theKeyLivesInTheCredentialStoreAndSurvivesARestart)
{
    save(kModelKey, QStringLiteral("gpt-4o"));
    save(kApiKey, QStringLiteral("sk-live-123"));
    // The key is written in the background, so the credential store is polled until it holds the
    // key.
    ASSERT_TRUE(eventually([&] { return storedKey() == Value("sk-live-123"); }));
    restart();
    EXPECT_EQ(get(kApiKey), QStringLiteral("sk-live-123"));

    ASSERT_TRUE(eventually([] { return onDisk("velmora.0_K_OpenAI_Model_key") == QStringLiteral("gpt-4o"); }));
    // The key must never reach the settings, either as bytes in the file or under its own entry.
    EXPECT_FALSE(settingsFileBytes().contains("sk-live-123"));
    EXPECT_FALSE(onDisk("velmora.0_K_OpenAI_Api_key").isValid());
}

TEST_F(PreferencesTest, anOldKeyInThePreferencesIsReadUntilTheCredentialStoreHoldsOneThenRemoved)
{
    // Placed straight into the settings under the prefixed key, so that the key exists only there.
    settings().setValue(QStringLiteral("velmora.0_K_OpenAI_Api_key"), QStringLiteral("sk-old"));
    settings().setValue(QStringLiteral("velmora.0_K_OpenAI_Model_key"), QStringLiteral("gpt-4o"));
    settings().sync();
    // Drops the in-memory state, so the next read loads from the settings just written.
    restart();
    EXPECT_EQ(get(kApiKey), QStringLiteral("sk-old"));

    save(kApiKey, QStringLiteral("sk-new"));
    // Saving moves the key into the store; the settings entry is then removed and neither text
    // stays in the file, while the model entry is left alone.
    ASSERT_TRUE(eventually([] { return get(kApiKey) == QStringLiteral("sk-new"); }));
    EXPECT_EQ(storedKey(), Value("sk-new"));
    ASSERT_TRUE(eventually([] { return !onDisk("velmora.0_K_OpenAI_Api_key").isValid(); }));
    EXPECT_FALSE(settingsFileBytes().contains("sk-old"));
    EXPECT_FALSE(settingsFileBytes().contains("sk-new"));
    EXPECT_EQ(onDisk("velmora.0_K_OpenAI_Model_key"), QStringLiteral("gpt-4o"));
}

TEST_F(PreferencesTest, aStoredKeyTakesPrecedenceAndClearsTheOldPreferencesCopy)
{
    // Both copies exist at once; the store's copy is returned, and the settings copy is removed
    // afterwards.
    ASSERT_TRUE(secureStorage("write", ValueMap{{QStringLiteral("key"), kApiKey}, {QStringLiteral("value"), "sk-stored"}}).isSuccess());
    settings().setValue(QStringLiteral("velmora.0_K_OpenAI_Api_key"), QStringLiteral("sk-old"));
    settings().sync();

    EXPECT_EQ(get(kApiKey), QStringLiteral("sk-stored"));
    EXPECT_TRUE(eventually([] { return !onDisk("velmora.0_K_OpenAI_Api_key").isValid(); }));
}

TEST_F(PreferencesTest, anEntryThatIsNotATextIsAnErrorForTheCaller)
{
    // A list is not a text, so getString throws PreferencesError instead of falling back to the
    // default.
    settings().setValue(QStringLiteral("velmora.0_K_OpenAI_Model_key"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    settings().sync();
    EXPECT_THROW(get(kModelKey, kDefaultModel), PreferencesError);
}

// The preferences channel answered by the real plug-in behind a gate that counts loads and can
// fail them, as an unreadable store would.
class PreferencesLoadTest : public PreferencesFixture {
protected:
    PreferencesLoadTest()
    {
        // A handler of its own on the shared_preferences channel, in place of registering the
        // plugin, so every call passes the gate before it reaches plugin.
        engine::MethodChannel(QStringLiteral("shared_preferences"), harness.engine.messenger())
            .setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
                // Only getAll counts as a load; other methods pass straight through.
                if (call.method == QLatin1String("getAll")) {
                    ++loads;
                    if (failLoads) {
                        // A failing load answers with the io error and never calls the plug-in.
                        result.error(QStringLiteral("io"), QStringLiteral("cannot read"));
                        return;
                    }
                }
                plugin.handleMethodCall(call, std::move(result));
            });
    }

    plugins::SharedPreferencesPlugin plugin;
    // Counts every getAll that reached the gate, whether it failed or not.
    int loads = 0;
    bool failLoads = false;
};

TEST_F(PreferencesLoadTest, concurrentFirstRequestsShareOneLoad)
{
    // Both tasks are created before either is settled, so the second asks while the first load is
    // still pending; the later third read also finds the data loaded, leaving loads at 1.
    auto first = SharePreferencesUtil::getString(QString::fromLatin1(kModelKey), kDefaultModel);
    auto second = SharePreferencesUtil::getString(QStringLiteral("K_Other"));
    EXPECT_EQ(settle(std::move(first)), kDefaultModel);
    EXPECT_EQ(settle(std::move(second)), std::nullopt);
    EXPECT_EQ(get(kModelKey, kDefaultModel), kDefaultModel);
    EXPECT_EQ(loads, 1);
}

TEST_F(PreferencesLoadTest, aFailedLoadReachesEveryWaiterAndIsNotRemembered)
{
    failLoads = true;
    auto first = SharePreferencesUtil::getString(QString::fromLatin1(kModelKey), kDefaultModel);
    auto second = SharePreferencesUtil::getString(QString::fromLatin1(kModelKey), kDefaultModel);
    EXPECT_THROW(settle(std::move(first)), PreferencesError);
    EXPECT_THROW(settle(std::move(second)), PreferencesError);
    // Both waiters get the error from the same single load.
    EXPECT_EQ(loads, 1);

    failLoads = false;
    EXPECT_EQ(get(kModelKey, kDefaultModel), kDefaultModel);
    // The failure was not kept, so the next read loads again, making two loads in all.
    EXPECT_EQ(loads, 2);
}

TEST_F(PreferencesLoadTest, aSaveDuringAFailedLoadIsLostQuietlyAndNothingReachesItsCaller)
{
    failLoads = true;
    save(kModelKey, QStringLiteral("gpt-4o"));  // returns at once, throws nothing
    // The save depends on the failing load; its error is not raised to the save's caller.
    EXPECT_THROW(get(kModelKey, kDefaultModel), PreferencesError);
    failLoads = false;
    EXPECT_EQ(get(kModelKey, kDefaultModel), kDefaultModel);
    // After a good reload the default comes back and the settings never got the model, so the save
    // was dropped rather than kept for later.
    EXPECT_FALSE(onDisk("velmora.0_K_OpenAI_Model_key").isValid());
}

}  // namespace
