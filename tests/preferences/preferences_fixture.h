#pragma once

#include "plugin_harness.h"
#include "secure_storage_plugin.h"
#include "share_preferences_util.h"
#include "shared_preferences_plugin.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

// The App side over the real plug-ins, starting each test from empty preferences and a fresh
// in-memory copy, as a first start would.
class PreferencesFixture : public ::testing::Test {
protected:
    static constexpr const char* kModelKey = "K_OpenAI_Model_key";
    static constexpr const char* kApiKey = "K_OpenAI_Api_key";

    PreferencesFixture()
    {
        settings().clear();
        settings().sync();
        SharePreferencesUtil::forgetInMemoryState();
        harness.registerPlugin<velmora::plugins::SecureStoragePlugin>();
    }

    void registerPreferencesPlugin() { harness.registerPlugin<velmora::plugins::SharedPreferencesPlugin>(); }

    static QSettings& settings()
    {
        static QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
        return settings;
    }

    // What the platform store holds under its own key (namespace prefix included).
    static QVariant onDisk(const char* platformKey)
    {
        settings().sync();
        return settings().value(QString::fromLatin1(platformKey));
    }

    static QByteArray settingsFileBytes()
    {
        settings().sync();
        QFile file(settings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // getString's answer; its exception is thrown here (QCoro::waitFor alone would never return).
    static std::optional<QString> get(const char* key, std::optional<QString> defaultValue = std::nullopt)
    {
        return settle(SharePreferencesUtil::getString(QString::fromLatin1(key), std::move(defaultValue)));
    }

    static std::optional<QString> settle(QCoro::Task<std::optional<QString>> task)
    {
        auto [value, error] = QCoro::waitFor(capture(std::move(task)));
        if (error) {
            std::rethrow_exception(error);
        }
        return value;
    }

    static void save(const char* key, const QString& value) { SharePreferencesUtil::saveData(QString::fromLatin1(key), value); }

    // A new process: nothing of the old one's memory is left.
    static void restart() { SharePreferencesUtil::forgetInMemoryState(); }

    // Background writes report to nobody; wait until their effect shows.
    static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    PluginHarness harness;

private:
    struct Outcome {
        std::optional<QString> value;
        std::exception_ptr error;
    };

    static QCoro::Task<Outcome> capture(QCoro::Task<std::optional<QString>> task)
    {
        Outcome outcome;
        try {
            outcome.value = co_await task;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    }
};
