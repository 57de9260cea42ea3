#pragma once

#include <value.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::sync {

// One conversation as it travels: its stored messages and its details (name, instructions and
// whatever else the details box holds), or, once deleted, a tombstone that carries nothing else.
struct SyncedConversation {
    QString id;
    ValueList messages;  // the stored message maps, oldest first
    ValueMap details;
    bool deleted = false;

    // From what the history store holds. A reply still on its way (a trailing "loading"
    // placeholder) is left out: it is this device's passing state, not part of the conversation.
    static SyncedConversation fromStored(QString id, const Value& storedMessages, const Value& storedDetails);
    static SyncedConversation tombstone(QString id);

    // What is sealed into the conversation's object, and back. fromPayload refuses (nullopt, with
    // the reason) anything that is not such a payload.
    QByteArray toPayload() const;
    static std::optional<SyncedConversation> fromPayload(const QByteArray& payload, QString* error = nullptr);

    // Equal for equal content (the id left out): whether a side changed since the last sync.
    QByteArray digest() const;

    friend bool operator==(const SyncedConversation&, const SyncedConversation&) = default;
};

}  // namespace velmora::sync
