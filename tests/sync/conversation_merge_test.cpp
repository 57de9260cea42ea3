/*
 * Tests mergeConversation over a table of cases, and tests the payload form of SyncedConversation.
 * Each MergeCase gives the local and remote versions, the base they last agreed on (or never, for
 * a first sync), the expected kept conversation and an optional copy. The parameterised test
 * merges with the fixed copy id "copy-id" and a naming function that appends " (from another
 * device)", then compares both results. The payload tests check that toPayload and fromPayload
 * round-trip, that malformed JSON is refused with an error, and which stored message statuses
 * fromStored keeps.
 */
#include "conversation_merge.h"

#include <gtest/gtest.h>

namespace velmora::sync {
namespace {

const QString id = QStringLiteral("6f1c1d52-3f57-4b1e-9a8d-2c1f1f0e9b11");

// Status defaults to 1; the fromStored test below shows that status 2 is dropped and status 0 is
// kept.
Value message(const char* role, const char* content, qint64 status = 1)
{
    return ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content},
                    {QStringLiteral("status"), status}};
}

// Four distinct messages with alternating roles, the building blocks of every case.
const Value a = message("user", "a"), b = message("assistant", "b"), c = message("user", "c"),
            d = message("assistant", "d");

SyncedConversation conversation(ValueList messages, ValueMap details = {})
{
    return {id, std::move(messages), std::move(details), false};
}

ValueMap named(const char* name, const char* instructions = nullptr)
{
    ValueMap details{{QStringLiteral("name"), name}};
    if (instructions)
        details.insert(QStringLiteral("instructions"), instructions);
    return details;
}

// A base records only the agreed digest and details, not the messages themselves.
MergeBase baseOf(const SyncedConversation& agreed)
{
    return {agreed.digest(), agreed.details};
}

// Default base, for cases where the two sides never agreed on a version.
const MergeBase never{};

struct MergeCase {
    const char* name;
    SyncedConversation local;
    SyncedConversation remote;
    MergeBase base;
    SyncedConversation kept;
    std::optional<SyncedConversation> copy;
};

const SyncedConversation deleted = SyncedConversation::tombstone(id);

// An expected copy: the same content under the fixed id "copy-id", with the name set to what the
// naming function returns.
SyncedConversation asCopy(SyncedConversation other, const char* name)
{
    other.id = QStringLiteral("copy-id");
    other.details.insert(QStringLiteral("name"), name);
    return other;
}

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, LosesNoMessage)
{
    const MergeCase& m = GetParam();
    // The naming function only appends, so the copy of an unnamed conversation is named " (from
    // another device)" with a leading space, as DivergedUnnamed expects.
    const CopyNaming naming{QStringLiteral("copy-id"),
                            [](const QString& original) { return original + QStringLiteral(" (from another device)"); }};
    const MergeOutcome outcome = mergeConversation(m.local, m.remote, m.base, naming);
    // Every case requires the kept conversation to carry the original id, whichever version wins.
    EXPECT_EQ(outcome.kept.id, id);
    EXPECT_EQ(outcome.kept, m.kept) << outcome.kept.toPayload().toStdString();
    EXPECT_EQ(outcome.copy, m.copy) << (outcome.copy ? outcome.copy->toPayload().toStdString() : "no copy");
}

// The table shows these rules. When one message list extends the other, the longer wins, even over
// a replayed older version. Otherwise a side unchanged since the base gives way. Otherwise local
// is kept and remote becomes the copy. A deletion wins only over a side whose messages and details
// are unchanged since the base. Names and instructions merge per key against the base, and when
// both sides changed the same key, the side with more messages wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        MergeCase{"Same", conversation({a, b}), conversation({a, b}), never, conversation({a, b}), {}},
        MergeCase{"OnlyRemoteGrew", conversation({a}), conversation({a, b}), baseOf(conversation({a})),
                  conversation({a, b}), {}},
        MergeCase{"OnlyLocalGrew", conversation({a, b}), conversation({a}), baseOf(conversation({a})),
                  conversation({a, b}), {}},
        MergeCase{"BothGrewRemoteLonger", conversation({a, b}), conversation({a, b, c}), baseOf(conversation({a})),
                  conversation({a, b, c}), {}},
        MergeCase{"BothGrewLocalLonger", conversation({a, b, c, d}), conversation({a, b}), baseOf(conversation({a})),
                  conversation({a, b, c, d}), {}},
        MergeCase{"OlderVersionReplayedThere", conversation({a, b, c}), conversation({a}),
                  baseOf(conversation({a, b, c})), conversation({a, b, c}), {}},
        MergeCase{"ReplyRedoneThereUnchangedHere", conversation({a, b}), conversation({a, d}),
                  baseOf(conversation({a, b})), conversation({a, d}), {}},
        MergeCase{"FirstSyncLocalLonger", conversation({a, b}), conversation({a}), never, conversation({a, b}), {}},
        MergeCase{"Diverged", conversation({a, b}, named("Trip")), conversation({a, c}, named("Trip")),
                  baseOf(conversation({a}, named("Trip"))), conversation({a, b}, named("Trip")),
                  asCopy(conversation({a, c}, named("Trip")), "Trip (from another device)")},
        MergeCase{"DivergedUnnamed", conversation({b}), conversation({c}), never, conversation({b}),
                  asCopy(conversation({c}), " (from another device)")},
        // A reply replaced on one side is a divergence too: both versions stay.
        MergeCase{"SameLengthDifferentReply", conversation({a, b}), conversation({a, d}), never,
                  conversation({a, b}), asCopy(conversation({a, d}), " (from another device)")},
        MergeCase{"DeletedHereUnchangedThere", deleted, conversation({a, b}), baseOf(conversation({a, b})), deleted, {}},
        MergeCase{"DeletedThereUnchangedHere", conversation({a, b}), deleted, baseOf(conversation({a, b})), deleted, {}},
        MergeCase{"DeletedThereEditedHere", conversation({a, b, c}), deleted, baseOf(conversation({a, b})),
                  conversation({a, b, c}), {}},
        MergeCase{"DeletedHereEditedThere", deleted, conversation({a, b, c}), baseOf(conversation({a, b})),
                  conversation({a, b, c}), {}},
        MergeCase{"DeletedHereRenamedThere", deleted, conversation({a}, named("New")), baseOf(conversation({a})),
                  conversation({a}, named("New")), {}},
        MergeCase{"DeletedOnBoth", deleted, deleted, baseOf(conversation({a})), deleted, {}},
        MergeCase{"RenamedThere", conversation({a}, named("Old")), conversation({a}, named("New")),
                  baseOf(conversation({a}, named("Old"))), conversation({a}, named("New")), {}},
        // Each side's own change survives: the name from here, the messages from there.
        MergeCase{"RenamedHereGrewThere", conversation({a}, named("Mine")), conversation({a, b}, named("Old")),
                  baseOf(conversation({a}, named("Old"))), conversation({a, b}, named("Mine")), {}},
        MergeCase{"InstructionsThereNameHere", conversation({a, b}, named("Mine")),
                  conversation({a, b}, named("Old", "Be brief")), baseOf(conversation({a}, named("Old"))),
                  conversation({a, b}, named("Mine", "Be brief")), {}},
        MergeCase{"BothRenamedLongerWins", conversation({a}, named("Here")), conversation({a, b}, named("There")),
                  baseOf(conversation({a}, named("Old"))), conversation({a, b}, named("There")), {}},
        MergeCase{"NameRemovedHereGrewThere", conversation({a}), conversation({a, b}, named("Old")),
                  baseOf(conversation({a}, named("Old"))), conversation({a, b}), {}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Round-trips non-ASCII text and a tombstone through the payload.
TEST(SyncedConversationForm, PayloadCarriesEverythingAndComesBack)
{
    const SyncedConversation original{id, {a, message("assistant", "中文 reply")}, named("名字", "Be brief"), false};
    EXPECT_EQ(SyncedConversation::fromPayload(original.toPayload()), original);
    EXPECT_EQ(SyncedConversation::fromPayload(deleted.toPayload()), deleted);
}

TEST(SyncedConversationForm, RefusesWhatIsNotAPayload)
{
    // Refused in order: not JSON, not an object, messages not a list, empty id, no deleted field,
    // and deleted true alongside a message that has no content.
    const QByteArray cases[] = {
        "not json",
        "[1,2]",
        R"({"id":"x","deleted":false,"messages":{},"details":{}})",
        R"({"id":"","deleted":false,"messages":[],"details":{}})",
        R"({"id":"x","messages":[],"details":{}})",
        R"({"id":"x","deleted":true,"messages":[{"role":"user"}],"details":{}})",
    };
    for (const QByteArray& payload : cases) {
        QString error;
        EXPECT_FALSE(SyncedConversation::fromPayload(payload, &error).has_value()) << payload.toStdString();
        // A refusal must also explain itself through the error out-parameter.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SyncedConversationForm, ReplyStillOnItsWayDoesNotTravel)
{
    // A trailing empty reply with status 2 is left out, while the details map passes through
    // unchanged.
    const Value stored = ValueList{a, message("assistant", "", 2)};
    const SyncedConversation synced = SyncedConversation::fromStored(id, stored, Value(named("Trip")));
    EXPECT_EQ(synced.messages, ValueList{a});
    EXPECT_EQ(synced.details, named("Trip"));
    // A failed reply is part of the conversation.
    const Value failed = ValueList{a, message("assistant", "quota", 0)};
    EXPECT_EQ(SyncedConversation::fromStored(id, failed, Value()).messages.size(), 2u);
}

}  // namespace
}  // namespace velmora::sync
