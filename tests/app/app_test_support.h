#pragma once

// What the App tests share: an engine on a window of their own with the real plug-ins, the
// history store in a temporary folder, and a way to read what was written to standard output.

#include <engine.h>
#include <record_store.h>
#include <stdout_capture.h>

#include <QByteArray>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

namespace velmora::testing {

class AppEnvironment {
public:
    // Made once per test program, on first use; the store is opened into globalStoreCollection.
    static AppEnvironment& get();

    engine::Engine& engine() { return *engine_; }
    QQuickWindow& window() { return *window_; }
    std::shared_ptr<store::RecordStore> store() const { return store_; }
    store::RecordBox historyBox() const;

    // Erases every stored conversation.
    void clearHistory();
    // Waits for the stored value (null when absent).
    Value readHistory(const QString& uuid);
    void writeHistory(const QString& uuid, const Value& value);

private:
    AppEnvironment();

    QTemporaryDir directory_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<engine::Engine> engine_;
    std::shared_ptr<store::RecordStore> store_;
};

}  // namespace velmora::testing
