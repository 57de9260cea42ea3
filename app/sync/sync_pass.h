#pragma once

#include "conversation_merge.h"
#include "sync_keys.h"
#include "webdav_client.h"

#include <QSet>
#include <QStringList>

#include <chrono>

#include <functional>
#include <map>
#include <optional>

namespace velmora::sync {

// What this device last agreed with the server on for one conversation.
struct SyncRecord {
    QByteArray etag;  // of the object as last read; empty when unknown (a server often gives none for a write)
    MergeBase base;

    Value toStored() const;
    static std::optional<SyncRecord> fromStored(const Value& stored);
};

// This device's side at the start of a pass.
struct SyncSnapshot {
    std::map<QString, SyncedConversation> local;  // the live conversations, by id
    std::map<QString, SyncRecord> records;        // by id; a record without a live conversation was deleted here
    // Conversations this device holds but cannot read: neither sent, nor deleted, nor overwritten.
    QSet<QString> leftAlone;
};

// What a pass leaves for this device to apply, and how it went.
struct SyncPassOutcome {
    std::vector<SyncedConversation> toStore;  // live conversations to write, new copies among them
    QStringList toErase;                      // ids that an authenticated tombstone removes here
    std::map<QString, std::optional<SyncRecord>> records;  // new records; nullopt forgets one
    QStringList skipped;  // one line per object that was not applied (failed authentication, unreadable, moved)
    std::optional<WebDavError> error;  // what stopped the pass early, if anything
    int uploaded = 0;
    int downloaded = 0;
};

// Where the sync data lives below the account's address.
struct SyncLayout {
    static QString headerPath() { return QStringLiteral("velmora-sync-header"); }
    static QString conversationFolder() { return QStringLiteral("conversations"); }
    static QString conversationPath(const QString& objectName) { return conversationFolder() + QLatin1Char('/') + objectName; }
};

struct SyncPassOptions {
    // The name of the copy that keeps a diverged conversation's other version.
    std::function<QString(const QString& originalName)> copyName;
    // Called now and then with the objects done and the objects to do.
    std::function<void(qsizetype done, qsizetype total)> progress;
    // How long to wait before writing again over an object the server marked as just written
    // (its weak ETag cannot be matched until its second has passed).
    std::chrono::milliseconds weakEtagWait{1100};
};

// The server's header: unlocks it with the passphrase, or creates it where there is none. A wrong
// passphrase ends here, before anything is written.
std::variant<SyncKeys, UnlockError, WebDavError> openSyncData(WebDavClient& client, const QString& passphrase,
                                                            KeyDerivationLimits limitsForNewData = KeyDerivationLimits::standard());

// The id of the copy that keeps this version of a conversation: the same on every device and in
// every attempt, so a sync cut short and run again, or two devices meeting the same divergence,
// make one copy, not two.
QString copyIdFor(const QString& conversationId, const SyncedConversation& keptVersion);

// One sync of every conversation, blocking, for a worker thread: lists the server, reads only what
// changed since the last agreement, merges, and writes back only over versions it has read.
SyncPassOutcome runSyncPass(WebDavClient& client, const SyncKeys& keys, const SyncSnapshot& snapshot,
                            const SyncPassOptions& options);

}  // namespace velmora::sync
