#include "history_sync.h"

#include <diagnostics.h>
#include <history_store_names.h>
#include <store_error.h>

#include <QCoroFuture>
#include <QtConcurrent>

#include <mutex>

namespace velmora::sync {

using store::RecordBox;

// What the worker keeps between syncs: one connection and the derived keys (deriving takes a
// good fraction of a second on purpose).
struct HistorySync::Worker {
    std::mutex mutex;  // one sync at a time uses these
    std::unique_ptr<WebDavClient> client;
    std::optional<SyncKeys> keys;
};

HistorySync::HistorySync(std::shared_ptr<store::RecordStore> store, Settings settings)
    : store_(std::move(store)), settings_(std::move(settings)), worker_(std::make_shared<Worker>())
{
}

HistorySync::~HistorySync() = default;

namespace {

struct WorkerResult {
    std::optional<UnlockError> unlockError;
    SyncSnapshot before;
    SyncPassOutcome outcome;
};

}  // namespace

QCoro::Task<SyncedConversation> HistorySync::readLocal(QString id)
{
    RecordBox history = co_await store_->box(store::historyBoxName);
    RecordBox details = co_await store_->box(store::conversationDetailsBoxName);
    const Value messages = co_await history.read(id);
    if (messages.isNull())
        co_return SyncedConversation::tombstone(id);
    const Value named = co_await details.read(id);
    co_return SyncedConversation::fromStored(id, messages, named);
}

QCoro::Task<HistorySync::StoredSide> HistorySync::readStoredSide()
{
    StoredSide stored;
    RecordBox history = co_await store_->box(store::historyBoxName);
    RecordBox details = co_await store_->box(store::conversationDetailsBoxName);
    RecordBox state = co_await store_->box(syncStateBoxName);
    stored.ids = co_await history.keys();
    stored.messages = co_await history.readMany(stored.ids);
    stored.details = co_await details.readMany(stored.ids);
    stored.recorded = co_await state.keys();
    stored.records = co_await state.readMany(stored.recorded);
    co_return stored;
}

SyncSnapshot HistorySync::snapshotOf(StoredSide stored)
{
    SyncSnapshot snapshot;
    for (qsizetype i = 0; i < stored.ids.size(); ++i) {
        // One this device cannot read is left out of the sync: never sent as empty, never taken
        // for deleted, never overwritten.
        if (stored.messages[i].error || !stored.messages[i].value.isList()) {
            snapshot.leftAlone.insert(stored.ids[i]);
            continue;
        }
        snapshot.local.emplace(stored.ids[i],
                               SyncedConversation::fromStored(stored.ids[i], stored.messages[i].value,
                                                              stored.details[i].error ? Value() : stored.details[i].value));
    }
    for (qsizetype i = 0; i < stored.recorded.size(); ++i) {
        if (stored.records[i].error)
            continue;
        if (std::optional<SyncRecord> record = SyncRecord::fromStored(stored.records[i].value))
            snapshot.records.emplace(stored.recorded[i], std::move(*record));
    }
    return snapshot;
}

QCoro::Task<void> HistorySync::apply(const SyncSnapshot& before, const SyncPassOutcome& outcome, SyncReport& report)
{
    RecordBox history = co_await store_->box(store::historyBoxName);
    RecordBox details = co_await store_->box(store::conversationDetailsBoxName);
    RecordBox state = co_await store_->box(syncStateBoxName);

    // Whether the conversation is still as the sync saw it; a change made here meanwhile wins
    // for now, and its record stays as it was so the next sync merges it.
    QSet<QString> changedHere;
    auto unchangedHere = [&](const QString& id) -> QCoro::Task<bool> {
        const auto seen = before.local.find(id);
        const SyncedConversation now = co_await readLocal(id);
        const QByteArray then = seen != before.local.end() ? seen->second.digest()
                                                           : SyncedConversation::tombstone(id).digest();
        if (now.digest() == then)
            co_return true;
        changedHere.insert(id);
        co_return false;
    };

    for (const SyncedConversation& conversation : outcome.toStore) {
        if (!co_await unchangedHere(conversation.id))
            continue;
        // Named, not temporaries inside the co_await: GCC 12 destroys those twice.
        Value messages(conversation.messages);
        co_await history.write(conversation.id, std::move(messages));
        if (conversation.details.isEmpty()) {
            co_await details.erase(conversation.id);
        } else {
            Value named(conversation.details);
            co_await details.write(conversation.id, std::move(named));
        }
        report.storedIds.append(conversation.id);
    }
    for (const QString& id : outcome.toErase) {
        if (!co_await unchangedHere(id))
            continue;
        co_await history.erase(id);
        co_await details.erase(id);
        report.erasedIds.append(id);
    }
    for (const auto& [id, record] : outcome.records) {
        if (changedHere.contains(id))
            continue;
        if (record) {
            Value stored = record->toStored();
            co_await state.write(id, std::move(stored));
        } else
            co_await state.erase(id);
    }
}

QCoro::Task<SyncReport> HistorySync::syncNow()
{
    SyncReport report;
    try {
        StoredSide stored = co_await readStoredSide();
        auto worker = worker_;
        const Settings settings = settings_;
        // The pass works on its own copies, made on the worker: the main thread only reads the
        // store, whatever the history's size.
        auto pass = [worker, settings, stored = std::move(stored)]() mutable {
            std::lock_guard lock(worker->mutex);
            WorkerResult result;
            result.before = snapshotOf(std::move(stored));
            if (!worker->client)
                worker->client = std::make_unique<WebDavClient>(settings.account);
            if (!worker->keys) {
                auto opened = openSyncData(*worker->client, settings.passphrase, settings.limitsForNewData);
                if (auto* keys = std::get_if<SyncKeys>(&opened)) {
                    worker->keys = *keys;
                } else if (auto* unlock = std::get_if<UnlockError>(&opened)) {
                    result.unlockError = *unlock;
                    return result;
                } else {
                    result.outcome.error = std::get<WebDavError>(opened);
                    return result;
                }
            }
            SyncPassOptions options;
            options.copyName = settings.copyName ? settings.copyName
                                                 : [](const QString& name) { return name; };
            options.weakEtagWait = settings.weakEtagWait;
            result.outcome = runSyncPass(*worker->client, *worker->keys, result.before, options);
            return result;
        };
        // Named, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
        QFuture<WorkerResult> running = QtConcurrent::run(std::move(pass));
        WorkerResult result = co_await running;

        if (result.unlockError) {
            report.unlockError = result.unlockError->kind;
            report.error = result.unlockError->message;
            co_return report;
        }
        // What the pass did before an error is applied all the same: it is on the server already.
        co_await apply(result.before, result.outcome, report);
        report.uploaded = result.outcome.uploaded;
        report.downloaded = result.outcome.downloaded;
        report.skipped = result.outcome.skipped;
        for (const QString& line : report.skipped)
            debugPrint(line);
        if (result.outcome.error) {
            report.serverError = result.outcome.error->kind;
            report.error = result.outcome.error->message;
        }
    } catch (const store::StoreError& error) {
        report.error = QStringLiteral("the history could not be read or written: ") + error.message();
    }
    co_return report;
}

}  // namespace velmora::sync
