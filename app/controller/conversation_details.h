#pragma once

#include <value.h>

#include <QString>

namespace velmora::app {

// What a conversation carries beside its messages: a name the user gave it and the instructions
// sent ahead of it. Kept in a box of its own, so the stored messages stay in the form every build
// reads and a conversation without details stores nothing more.
struct ConversationDetails {
    QString name;
    QString instructions;

    bool isEmpty() const { return name.isEmpty() && instructions.isEmpty(); }
    // {"name", "instructions"}, each only when set.
    ValueMap toStored() const;
    // What a stored value says; members of another kind, and unknown ones, are left out.
    static ConversationDetails fromStored(const Value& stored);

    friend bool operator==(const ConversationDetails&, const ConversationDetails&) = default;
};

}  // namespace velmora::app
