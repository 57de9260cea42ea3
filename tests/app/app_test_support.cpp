/*
 * Builds the one shared environment the App tests run in: a window, an engine on it with three
 * real plug-ins, and a record store opened in a temporary folder and installed as the global store
 * collection. The history helpers each fetch the history_list box and block on its asynchronous
 * calls with QCoro::waitFor, so tests use them as plain calls.
 */
#include "app_test_support.h"

#include <global_store_collection.h>
#include <history_store_names.h>
#include <secure_storage_plugin.h>
#include <shared_preferences_plugin.h>
#include <store_cipher.h>
#include <window_manager_plugin.h>

#include <QCoroTask>
#include <QDir>


namespace velmora::testing {

AppEnvironment& AppEnvironment::get()
{
    // A function-local static: built on the first call, then reused by every later one.
    static AppEnvironment environment;
    return environment;
}

AppEnvironment::AppEnvironment() : window_(std::make_unique<QQuickWindow>())
{
    engine_ = std::make_unique<engine::Engine>(window_.get());
    plugins::SharedPreferencesPlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("SharedPreferencesPlugin")));
    plugins::SecureStoragePlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("SecureStoragePlugin")));
    plugins::WindowManagerPlugin::registerWith(engine_->registrarForPlugin(QStringLiteral("WindowManagerPlugin")));

    // A fixed 32-byte key, so the store opens the same way on every run.
    const auto cipher = store::StoreCipher::fromKey(QByteArray(32, '\x5a'));
    store_ = QCoro::waitFor(store::RecordStore::open(QStringLiteral("VelmoraEncrypt"),
                                                     {QStringLiteral("history_list"), store::conversationDetailsBoxName},
                                                     cipher, directory_.path()));
    app::setGlobalStoreCollection(store_);
}

store::RecordBox AppEnvironment::historyBox() const
{
    return QCoro::waitFor(store_->box(QStringLiteral("history_list")));
}

void AppEnvironment::clearHistory()
{
    auto box = historyBox();
    // The keys are read once before any erase, so erasing does not change the list being walked.
    for (const QString& key : QCoro::waitFor(box.keys()))
        QCoro::waitFor(box.erase(key));
}

Value AppEnvironment::readHistory(const QString& uuid)
{
    auto box = historyBox();
    return QCoro::waitFor(box.read(uuid));
}

void AppEnvironment::writeHistory(const QString& uuid, const Value& value)
{
    auto box = historyBox();
    QCoro::waitFor(box.write(uuid, value));
}

}  // namespace velmora::testing
