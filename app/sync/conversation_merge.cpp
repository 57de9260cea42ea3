/*
 * Merges a conversation's local and remote versions against the base they last agreed on.
 * mergeConversation tries its cases in order: identical digests, a deletion on either side, and
 * one message list being a prefix of the other. In the prefix case the longer list is kept and
 * mergeDetails merges the details key by key. Next comes a side unchanged since the base. Last is
 * a true divergence: local is kept, and remote comes back as a second conversation with naming's
 * id and a derived name; the outcome's second member holds this copy, or nullopt.
 */
#include "conversation_merge.h"

#include <algorithm>

namespace velmora::sync {

namespace {

bool isPrefix(const ValueList& shorter, const ValueList& longer)
{
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

ValueMap mergeDetails(const ValueMap& local, const ValueMap& remote, const ValueMap& base, bool remoteWins)
{
    ValueMap merged;
    // Each key is decided once, whether it appears in local, remote or both.
    const auto take = [&](const Value& key) {
        if (merged.find(key))
            return;
        const Value* l = local.find(key);
        const Value* r = remote.find(key);
        const Value* b = base.find(key);
        // Equal pointers count as the same, so a key absent from both sides matches; otherwise
        // both must exist and compare equal.
        const auto same = [](const Value* x, const Value* y) { return x == y || (x && y && *x == *y); };
        const Value* chosen = nullptr;
        // If the sides agree, or remote still equals base, local's entry is taken. If only local
        // still equals base, remote's changed entry is taken. A real conflict goes to remoteWins.
        // A null choice drops the key, so a deletion on the changed side carries over.
        if (same(l, r) || same(r, b))
            chosen = l;
        else if (same(l, b))
            chosen = r;
        else
            chosen = remoteWins ? r : l;
        if (chosen)
            merged.insert(key, *chosen);
    };
    for (const auto& entry : local)
        take(entry.first);
    for (const auto& entry : remote)
        take(entry.first);
    return merged;
}

}  // namespace

MergeOutcome mergeConversation(const SyncedConversation& local, const SyncedConversation& remote,
                               const MergeBase& base, const CopyNaming& naming)
{
    const QByteArray localDigest = local.digest();
    const QByteArray remoteDigest = remote.digest();
    if (localDigest == remoteDigest)
        return {local, std::nullopt};

    if (local.deleted || remote.deleted) {
        // A deletion wins only over a side that has not changed since it was agreed on.
        const SyncedConversation& live = local.deleted ? remote : local;
        // For example, if local is deleted and remote's digest equals the base digest, the
        // deletion is returned; if remote changed since the base, remote is returned instead.
        const bool liveUnchanged = (local.deleted ? remoteDigest : localDigest) == base.digest;
        return {liveUnchanged ? (local.deleted ? local : remote) : live, std::nullopt};
    }

    // Before anything else, so that an older version (one replayed by the server, say) never
    // takes messages away.
    const bool remoteLonger = isPrefix(local.messages, remote.messages);
    const bool localLonger = isPrefix(remote.messages, local.messages);
    if (remoteLonger || localLonger) {
        SyncedConversation kept = remoteLonger ? remote : local;
        // Whichever side's messages are kept, the conversation keeps the local id.
        kept.id = local.id;
        // When the lists are equal, both prefix tests hold and local wins conflicting details.
        const bool remoteWins = remoteLonger && !localLonger;
        kept.details = mergeDetails(local.details, remote.details, base.details, remoteWins);
        return {kept, std::nullopt};
    }

    // Diverged: a side unchanged since the agreement gives way (a reply redone elsewhere).
    if (remoteDigest == base.digest)
        return {local, std::nullopt};
    if (localDigest == base.digest)
        return {remote, std::nullopt};
    SyncedConversation copy = remote;
    copy.id = naming.id;
    const QString originalName = remote.details[u"name"].toText();
    copy.details.insert(QStringLiteral("name"), naming.name(originalName));
    // Local stays as it is, and the copy carries remote's messages under the new id and name.
    return {local, copy};
}

}  // namespace velmora::sync
