#pragma once

#include "sync_pass.h"

#include <record_store.h>

#include <QCoroTask>

#include <memory>

namespace velmora::sync {

// The store's box of what this device last agreed with the server, by conversation id.
inline const QString syncStateBoxName = QStringLiteral("sync_state");

struct SyncReport {
    std::optional<QString> error;  // in words; nothing when the sync went through
    std::optional<UnlockError::Kind> unlockError;
    std::optional<WebDavError::Kind> serverError;
    int uploaded = 0;
    int downloaded = 0;
    QStringList storedIds;  // conversations written here, new copies among them
    QStringList erasedIds;  // conversations a tombstone removed here
    QStringList skipped;    // one line per object not applied
};

// Syncs one history store with one server: the store is read and written on the calling (main)
// thread through its coroutines, the server and the cryptography on a worker. A conversation
// changed here while a sync ran is left as it is (the next sync merges it).
class HistorySync {
public:
    struct Settings {
        WebDavAccount account;
        QString passphrase;
        KeyDerivationLimits limitsForNewData = KeyDerivationLimits::standard();
        std::function<QString(const QString& originalName)> copyName;
        std::chrono::milliseconds weakEtagWait{1100};
    };

    // The store must have been opened with the history, details and sync-state boxes.
    HistorySync(std::shared_ptr<store::RecordStore> store, Settings settings);
    ~HistorySync();

    // One whole sync. Never throws: store and server failures end up in the report. Meant to run
    // one at a time (the schedule sees to it); one started meanwhile waits for the worker.
    QCoro::Task<SyncReport> syncNow();

private:
    struct Worker;
    // What the store holds, read as it is; made into a snapshot on the worker.
    struct StoredSide {
        QStringList ids;
        QList<store::ValueRead> messages;
        QList<store::ValueRead> details;
        QStringList recorded;
        QList<store::ValueRead> records;
    };
    QCoro::Task<StoredSide> readStoredSide();
    static SyncSnapshot snapshotOf(StoredSide stored);
    QCoro::Task<void> apply(const SyncSnapshot& before, const SyncPassOutcome& outcome, SyncReport& report);
    QCoro::Task<SyncedConversation> readLocal(QString id);

    std::shared_ptr<store::RecordStore> store_;
    Settings settings_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace velmora::sync
