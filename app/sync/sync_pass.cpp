/*
 * Runs one sync pass between a snapshot of this device's history and the conversation objects on a
 * WebDAV server, and opens or creates the server's sync header first. Pass lists the server
 * folder, reconciles each conversation id known here (stored or recorded) with its object, then
 * adopts objects whose id this device never knew. Results gather in one SyncPassOutcome of
 * conversations to store, ids to erase and records to write. Writes name the ETag they replace, or
 * that no object exists, so a version another device wrote meanwhile is read and merged again
 * rather than overwritten. An error other than a precondition failure stops the pass, which
 * returns what it gathered until then.
 */
#include "sync_pass.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

#include <thread>

namespace velmora::sync {

namespace {

// Writes over one object that keep meeting a newer version give way to the next pass.
constexpr int maxWriteAttempts = 3;

// Only 64 lowercase hex digits, the form objectName produces; any other entry in the folder is
// never fetched or adopted.
bool isObjectName(const QString& name)
{
    if (name.size() != 64)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// Whether two ETags name the same version, weak or not: a server marks a fresh write's ETag weak
// and the same one strong a moment later.
bool sameVersion(const QByteArray& a, const QByteArray& b)
{
    // "W/\"abc\"" and "\"abc\"" both reduce to "\"abc\"" and match.
    const auto opaque = [](const QByteArray& tag) { return tag.startsWith("W/") ? tag.mid(2) : tag; };
    // An empty first tag never matches, so a record without an ETag always goes to the full merge.
    return !a.isEmpty() && opaque(a) == opaque(b);
}

// A server version that opened, parsed and belongs to its name, with the ETag it was read at,
// which a write over it must name.
struct Remote {
    SyncedConversation conversation;
    QByteArray etag;
};

// An object read but not to be applied; its reason is already in the skipped lines.
struct Skipped {};

// What both sides agree on: the server version's ETag and the agreed conversation's digest and
// details, the base of the next merge.
SyncRecord recordOf(const SyncedConversation& agreed, QByteArray etag)
{
    return {std::move(etag), {agreed.digest(), agreed.details}};
}

// Holds references to the caller's client, keys, snapshot and options, so it must not outlive
// runSyncPass; run moves out_ out and is meant to be called once.
class Pass {
public:
    Pass(WebDavClient& client, const SyncKeys& keys, const SyncSnapshot& snapshot, const SyncPassOptions& options)
        : client_(client), keys_(keys), snapshot_(snapshot), options_(options)
    {
    }

    SyncPassOutcome run()
    {
        auto listed = client_.list(SyncLayout::conversationFolder());
        if (!listed.ok()) {
            out_.error = listed.error();
            return std::move(out_);
        }
        std::map<QString, QByteArray> onServer;  // object name → ETag
        for (const WebDavEntry& entry : listed.value())
            if (!entry.isFolder && isObjectName(entry.name))
                onServer.emplace(entry.name, entry.etag);

        // Ids from records count too, so a conversation deleted here since the last sync is still
        // reconciled, as a tombstone.
        QSet<QString> ids;
        for (const auto& [id, conversation] : snapshot_.local)
            ids.insert(id);
        for (const auto& [id, record] : snapshot_.records)
            ids.insert(id);
        // A conversation unreadable here drops out, and so does its server object, which is then
        // neither adopted nor overwritten.
        for (const QString& id : snapshot_.leftAlone) {
            ids.remove(id);
            onServer.erase(keys_.objectName(id));
        }
        // Each id and each listed object counts once, so an id whose object is listed advances
        // done twice. Example: ids A, B, C and objects for A and X give total 5; A reaches 2, B 3,
        // C 4, adopting X 5.
        const qsizetype total = ids.size() + qsizetype(onServer.size());
        qsizetype done = 0;

        for (const QString& id : std::as_const(ids)) {
            const QString name = keys_.objectName(id);
            const auto found = onServer.find(name);
            std::optional<QByteArray> etag;
            if (found != onServer.end()) {
                etag = found->second;
                onServer.erase(found);
                ++done;
            }
            reconcile(id, name, etag);
            report(++done, total);
            // An error stops the pass here; out_ keeps what earlier ids produced.
            if (out_.error)
                return std::move(out_);
        }
        // What other devices made that this one never had.
        for (const auto& [name, etag] : onServer) {
            // Its id is not known here, so adopt learns it from the object itself.
            adopt(name);
            report(++done, total);
            if (out_.error)
                break;
        }
        return std::move(out_);
    }

private:
    void report(qsizetype done, qsizetype total)
    {
        if (options_.progress)
            options_.progress(done, total);
    }

    // The line carries the first 12 characters of the object name and the reason, not the
    // conversation id.
    void skip(const QString& name, const QString& why)
    {
        out_.skipped.append(QStringLiteral("sync: skipped object %1: %2").arg(name.left(12), why));
    }

    // The object, opened and checked; Skipped (with its line) for one that must not be applied.
    std::variant<Remote, Skipped, WebDavError> fetch(const QString& name, const std::optional<QString>& expectedId)
    {
        // A server or network error is returned as is; downloaded counts every object fetched,
        // even one skipped below.
        auto got = client_.get(SyncLayout::conversationPath(name));
        if (!got.ok())
            return got.error();
        ++out_.downloaded;
        // Opening under this name refuses objects sealed for another name or with another key.
        const std::optional<QByteArray> plain = keys_.open(name, got.value().body);
        if (!plain) {
            skip(name, QStringLiteral("it fails authentication"));
            return Skipped{};
        }
        QString reason;
        std::optional<SyncedConversation> conversation = SyncedConversation::fromPayload(*plain, &reason);
        if (!conversation) {
            skip(name, reason);
            return Skipped{};
        }
        // Sealed for this name, but it must also say the id the name was made from.
        if (keys_.objectName(conversation->id) != name || (expectedId && *expectedId != conversation->id)) {
            skip(name, QStringLiteral("it belongs to another conversation"));
            return Skipped{};
        }
        return Remote{std::move(*conversation), std::move(got.value().etag)};
    }

    // Writes a new object, or over the version named; the ETag given back, or the error.
    WebDavResult<QByteArray> write(const SyncedConversation& conversation, const std::optional<QByteArray>& over)
    {
        // Seals the payload under the conversation's object name; over is the ETag this write must
        // replace, or none for an object that must not exist yet; uploaded counts only writes that
        // succeed.
        const QString name = keys_.objectName(conversation.id);
        auto written = client_.put(SyncLayout::conversationPath(name), keys_.seal(name, conversation.toPayload()), over);
        if (written.ok())
            ++out_.uploaded;
        return written;
    }

    // A new conversation of this device's, or a copy: stored here already, written where nothing is.
    void writeNew(const SyncedConversation& conversation)
    {
        // On success the record takes the ETag the put returned, so the next pass finds the server
        // unchanged.
        auto written = write(conversation, std::nullopt);
        if (written.ok())
            out_.records[conversation.id] = recordOf(conversation, written.value());
        else if (!written.failedWith(WebDavError::Kind::PreconditionFailed))
            out_.error = written.error();
        // 412: another device made it meanwhile; the next pass reads and merges it.
    }

    // Turns the merge result into a change here: nothing when it equals what this device holds, an
    // erase only when the device had the conversation, otherwise a store.
    void applyHere(const SyncedConversation& kept, const SyncedConversation& local, bool hadLocal)
    {
        if (kept.digest() == local.digest())
            return;
        if (kept.deleted) {
            if (hadLocal)
                out_.toErase.append(kept.id);
        } else {
            out_.toStore.push_back(kept);
        }
    }

    // Three cases: no object on the server; the server still at the recorded ETag; anything else,
    // which goes to the full merge. With no record the base is empty, as never agreed.
    void reconcile(const QString& id, const QString& name, const std::optional<QByteArray>& serverEtag)
    {
        const auto localFound = snapshot_.local.find(id);
        const bool hadLocal = localFound != snapshot_.local.end();
        const auto recordFound = snapshot_.records.find(id);
        const std::optional<SyncRecord> record =
            recordFound != snapshot_.records.end() ? std::optional(recordFound->second) : std::nullopt;
        const SyncedConversation local = hadLocal ? localFound->second : SyncedConversation::tombstone(id);
        const MergeBase base = record ? record->base : MergeBase{};

        // A conversation held here is written as new; one only recorded is gone on both sides, and
        // the nullopt record makes the caller erase its sync state.
        if (!serverEtag) {
            if (hadLocal)
                writeNew(local);
            else
                out_.records[id] = std::nullopt;  // gone here and there
            return;
        }
        if (record && sameVersion(record->etag, *serverEtag)) {
            // The server holds what was last agreed: only a change here needs writing.
            if (local.digest() == base.digest)
                return;
            // Names the listed ETag, so a write by another device since the listing ends in 412.
            auto written = write(local, *serverEtag);
            if (written.ok()) {
                out_.records[id] = recordOf(local, written.value());
                return;
            }
            if (!written.failedWith(WebDavError::Kind::PreconditionFailed)) {
                out_.error = written.error();
                return;
            }
        }
        // Reached with no record, a server version other than the recorded one, or a 412 on the
        // write above.
        mergeWithServer(id, name, local, hadLocal, base);
    }

    // Reads the server's version, merges, and writes the result over exactly that version; a
    // newer one meanwhile (412) is read and merged again, a few times at most.
    void mergeWithServer(const QString& id, const QString& name, const SyncedConversation& local, bool hadLocal,
                         const MergeBase& base)
    {
        QByteArray copied;  // the server's version already kept as a copy on an earlier attempt
        for (int attempt = 0; attempt < maxWriteAttempts; ++attempt) {
            // Passing the id makes an object that decodes to another id a skip.
            auto fetched = fetch(name, id);
            if (auto* error = std::get_if<WebDavError>(&fetched)) {
                // Removed since the listing: write this device's version as new.
                if (error->kind == WebDavError::Kind::NotFound && hadLocal) {
                    writeNew(local);
                    return;
                }
                // NotFound with nothing here: gone on both sides, nothing to write.
                if (error->kind != WebDavError::Kind::NotFound)
                    out_.error = *error;
                return;
            }
            // A skipped object leaves both the record and this device's conversation as they were.
            if (std::holds_alternative<Skipped>(fetched))
                return;
            const Remote& remote = std::get<Remote>(fetched);
            // The copy id comes from the id and the server version's digest, so each device that
            // meets the same conflict gives its copy the same id.
            const CopyNaming naming{copyIdFor(id, remote.conversation), options_.copyName};
            const MergeOutcome merged = mergeConversation(local, remote.conversation, base, naming);
            // copied stops a retry that reads the same server version again from storing and
            // writing its copy twice; a newer server version gets its own copy.
            if (merged.copy && remote.conversation.digest() != copied) {
                // Kept here first, then on the server, before the server's version is written over.
                copied = remote.conversation.digest();
                out_.toStore.push_back(*merged.copy);
                writeNew(*merged.copy);
                if (out_.error)
                    return;
            }
            // The merge kept the server's version as it is: nothing is written, the record takes
            // the ETag read, and only this device changes.
            if (merged.kept.digest() == remote.conversation.digest()) {
                out_.records[id] = recordOf(merged.kept, remote.etag);
                applyHere(merged.kept, local, hadLocal);
                return;
            }
            // Names the ETag read, so the merge replaces only the version it saw.
            auto written = write(merged.kept, remote.etag);
            if (written.ok()) {
                out_.records[id] = recordOf(merged.kept, written.value());
                applyHere(merged.kept, local, hadLocal);
                return;
            }
            if (!written.failedWith(WebDavError::Kind::PreconditionFailed)) {
                out_.error = written.error();
                return;
            }
            // A weak ETag cannot match until the server's clock has moved past the last write.
            if (remote.etag.startsWith("W/"))
                std::this_thread::sleep_for(options_.weakEtagWait);
        }
        // Reached after three 412s; record and conversation stay as they were for the next pass.
        skip(name, QStringLiteral("it kept changing on the server; it waits for the next sync"));
    }

    // With no expected id, any id is accepted as long as the object's name is made from it. A
    // tombstone is only recorded, not stored, so the next pass knows the id and finds it agreed.
    void adopt(const QString& name)
    {
        auto fetched = fetch(name, std::nullopt);
        if (auto* error = std::get_if<WebDavError>(&fetched)) {
            // NotFound: the object went since the listing, so there is nothing to adopt.
            if (error->kind != WebDavError::Kind::NotFound)
                out_.error = *error;
            return;
        }
        if (std::holds_alternative<Skipped>(fetched))
            return;
        const Remote& remote = std::get<Remote>(fetched);
        if (!remote.conversation.deleted)
            out_.toStore.push_back(remote.conversation);
        out_.records[remote.conversation.id] = recordOf(remote.conversation, remote.etag);
    }

    WebDavClient& client_;
    const SyncKeys& keys_;
    const SyncSnapshot& snapshot_;
    const SyncPassOptions& options_;
    SyncPassOutcome out_;
};

}  // namespace

// The ETag is kept as text, the digest as bytes, the types fromStored requires.
Value SyncRecord::toStored() const
{
    return ValueMap{
        {QStringLiteral("etag"), QString::fromUtf8(etag)},
        {QStringLiteral("digest"), base.digest},
        {QStringLiteral("details"), base.details},
    };
}

// nullopt when any of the three fields is missing or of another type, so the conversation merges
// as never agreed.
std::optional<SyncRecord> SyncRecord::fromStored(const Value& stored)
{
    const ValueMap* fields = stored.map();
    if (!fields)
        return std::nullopt;
    const std::optional<QString> etag = (*fields)[u"etag"].text();
    const QByteArray* digest = (*fields)[u"digest"].bytes();
    const ValueMap* details = (*fields)[u"details"].map();
    if (!etag || !digest || !details)
        return std::nullopt;
    return SyncRecord{etag->toUtf8(), {*digest, *details}};
}

// Name-based UUID v5 in a fixed namespace over the id's UTF-8 followed by the version's digest:
// the same inputs give the same copy id on any device, another version another id.
QString copyIdFor(const QString& conversationId, const SyncedConversation& keptVersion)
{
    static const QUuid copies(QStringLiteral("{8d3c5f0e-2b7a-4e61-9c4d-1f0a6b2e7d93}"));
    return QUuid::createUuidV5(copies, conversationId.toUtf8() + keptVersion.digest()).toString(QUuid::WithoutBraces);
}

// A header that is found is unlocked, and a wrong passphrase ends here; only a 404 leads to
// creating one, with a header written only where none exists. If another device wins that race
// (412), the second attempt reads its header instead.
std::variant<SyncKeys, UnlockError, WebDavError> openSyncData(WebDavClient& client, const QString& passphrase,
                                                            KeyDerivationLimits limitsForNewData)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto header = client.get(SyncLayout::headerPath());
        if (header.ok()) {
            auto unlocked = SyncKeys::unlock(header.value().body, passphrase);
            if (auto* keys = std::get_if<SyncKeys>(&unlocked))
                return *keys;
            return std::get<UnlockError>(unlocked);
        }
        if (!header.failedWith(WebDavError::Kind::NotFound))
            return header.error();

        // The costly derivation runs before any server write, so a failure in it leaves the server
        // untouched.
        auto made = SyncKeys::create(passphrase, limitsForNewData);
        if (auto* error = std::get_if<UnlockError>(&made))
            return *error;
        const auto& created = std::get<SyncKeys::Created>(made);
        auto folder = client.makeFolder(SyncLayout::conversationFolder());
        // 405: the folder is there already.
        if (!folder.ok() && folder.error().status != 405)
            return folder.error();
        auto written = client.put(SyncLayout::headerPath(), created.header, std::nullopt);
        if (written.ok())
            return created.keys;
        // 412: another device made the header meanwhile; read it instead.
        if (!written.failedWith(WebDavError::Kind::PreconditionFailed))
            return written.error();
    }
    // Reached when both attempts found no header and then a 412 on writing it.
    return WebDavError{WebDavError::Kind::Status, 0, QStringLiteral("the server's sync header keeps changing")};
}

// Pass is a temporary that lives for the call, so its references to the arguments stay valid
// throughout.
SyncPassOutcome runSyncPass(WebDavClient& client, const SyncKeys& keys, const SyncSnapshot& snapshot,
                            const SyncPassOptions& options)
{
    return Pass(client, keys, snapshot, options).run();
}

}  // namespace velmora::sync
