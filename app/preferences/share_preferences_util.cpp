/*
 * Routes each setting by its name: credential names (the API key name, or any name starting with
 * the service key prefix) go to the credential store, and every other name goes to the preferences
 * store under a prefixed key. Reading a credential tries the credential store first. When it
 * returns a secret, removal of any leftover preferences copy starts without being awaited;
 * otherwise the preferences entry is read as for any setting. Writes catch exceptions and report
 * them through debugPrint, so awaiting save never throws. The preferences store is loaded with
 * ensureLoaded before any entry is read or changed.
 */
#include "share_preferences_util.h"

#include "credential_store.h"
#include "debug_print.h"
#include "preference_keys.h"
#include "preferences_store.h"


#include <array>

using velmora::app::CredentialStore;
using velmora::app::PreferencesStore;
using velmora::debugPrint;

namespace {

// Names matched in full; names for other services are matched by prefix in isCredentialName
// instead.
const std::array<QLatin1String, 1> kCredentialNames = {QLatin1String(velmora::app::preferences::apiKey)};

bool isCredentialName(const QString& key)
{
    // The exact apiKey name matches through the array; any name that begins with
    // serviceApiKeyPrefix matches through the prefix test.
    return std::find(kCredentialNames.begin(), kCredentialNames.end(), key) != kCredentialNames.end()
           || key.startsWith(QLatin1String(velmora::app::preferences::serviceApiKeyPrefix));
}

// The form under which the preferences store keeps a caller's key.
QString storedKey(const QString& key)
{
    // For example, the key "model" is kept as "0_model".
    return QString::number(0) + QLatin1Char('_') + key;
}

// A secret once kept in the preferences is in the clear; it goes once the credential store has one.
QCoro::Task<> removeFromPreferences(QString key)
{
    PreferencesStore& store = PreferencesStore::instance();
    // entry reads the loaded contents, so loading comes first.
    co_await store.ensureLoaded();
    // Removes only an existing entry, so a missing copy causes no write.
    if (store.entry(storedKey(key))) {
        co_await store.remove(storedKey(key));
    }
}

QCoro::Task<> saveSecret(QString key, QString value)
{
    try {
        // The preferences copy is removed only after the write reports success; on false it stays
        // and is still found by getString's fallback.
        if (co_await CredentialStore::instance().write(key, std::move(value))) {
            co_await removeFromPreferences(key);
        }
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("saving ") + key + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> savePreference(QString key, QString value)
{
    try {
        PreferencesStore& store = PreferencesStore::instance();
        co_await store.ensureLoaded();
        // A false return is logged separately, since it throws nothing the catch below would see.
        if (!co_await store.setString(storedKey(key), std::move(value))) {
            debugPrint(QStringLiteral("saving ") + key + QStringLiteral(" failed: the preferences file could not be written"));
        }
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("saving ") + key + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> dropPreferenceCopyOfSecret(QString key)
{
    try {
        // Wraps the removal so that, when it runs unawaited from getString, its exceptions are
        // only logged.
        co_await removeFromPreferences(std::move(key));
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("removing the old preferences entry failed: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> SharePreferencesUtil::getString(QString key, std::optional<QString> defaultValue)
{
    // When the credential store has nothing under a credential name, the code falls through and
    // reads the preferences entry.
    if (isCredentialName(key)) {
        if (auto secret = co_await CredentialStore::instance().read(key)) {
            // Not awaited, so the secret is returned without waiting for the removal.
            dropPreferenceCopyOfSecret(key);
            co_return secret;
        }
    }
    PreferencesStore& store = PreferencesStore::instance();
    co_await store.ensureLoaded();
    const velmora::Value* stored = store.entry(storedKey(key));
    // A missing entry gives the caller's default, which may itself be nullopt.
    if (!stored) {
        co_return defaultValue;
    }
    if (!stored->isText()) {
        // An entry that exists but is not text is an error rather than the default.
        throw PreferencesError(QString::fromLatin1("the preference %1 is not a text").arg(key).toStdString());
    }
    co_return stored->toText();
}

void SharePreferencesUtil::saveData(QString key, QString value)
{
    // The task is dropped without awaiting, so this returns before the write completes.
    save(std::move(key), std::move(value));
}

QCoro::Task<> SharePreferencesUtil::save(QString key, QString value)
{
    if (isCredentialName(key)) {
        co_await saveSecret(std::move(key), std::move(value));
    } else {
        co_await savePreference(std::move(key), std::move(value));
    }
}

void SharePreferencesUtil::forgetInMemoryState()
{
    // Both stores drop their in-memory state; the next access reloads them.
    PreferencesStore::instance().forget();
    CredentialStore::instance().forget();
}
