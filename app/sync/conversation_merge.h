#pragma once

#include "synced_conversation.h"

#include <functional>
#include <optional>

namespace velmora::sync {

// What this device and the server last agreed on for a conversation.
struct MergeBase {
    QByteArray digest;  // empty: they never agreed on it
    ValueMap details;
};

// For a conversation whose two versions diverged: the id and name of the copy that keeps the
// other version.
struct CopyNaming {
    QString id;
    // The copy's name from the other version's name (which may be empty).
    std::function<QString(const QString& originalName)> name;
};

struct MergeOutcome {
    SyncedConversation kept;  // what this device and the server hold under the id from now on
    std::optional<SyncedConversation> copy;  // the other version, when neither contains the other
};

// Merges this device's version of a conversation with the server's; neither loses a message.
// Where one side's messages are a prefix of the other's, the longer wins (so an older version
// never takes messages away). Otherwise a side unchanged since the base gives way to the other,
// and of two changed sides this device's version stays and the server's becomes a copy named as
// such. A deletion wins only over a side unchanged since the base: never over an edit made
// elsewhere. Details merge field by field: a field one side changed since the base takes that
// side's value; one both changed follows the side whose messages won.
MergeOutcome mergeConversation(const SyncedConversation& local, const SyncedConversation& remote,
                               const MergeBase& base, const CopyNaming& naming);

}  // namespace velmora::sync
