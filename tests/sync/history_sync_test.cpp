/*
 * End-to-end tests of history sync between devices that share one WebDAV server, started fresh for
 * each test. Each Device keeps its own conversations and syncs against the server. Each sync
 * returns a SyncReport with upload counts, skipped items and error kinds. Tests write or erase on
 * devices, call sync() in a chosen order, then compare what each device and the server's files
 * hold. The cases cover what the server can read, edits on both sides while the server is down,
 * one version continuing another, deletion against edits, unreadable local data, a wrong
 * passphrase, and replayed or altered objects.
 */
#include "sync_test_device.h"

#include <gtest/gtest.h>

namespace velmora::sync {
namespace {

using namespace velmora::sync::testing;

const QString conversationId = QStringLiteral("0e7d9b2a-5c41-4f3e-9a77-1b2c3d4e5f60");

class HistorySyncTest : public ::testing::Test {
protected:
    // A server that failed to start ends each test here, with its reason and error log.
    void SetUp() override { ASSERT_TRUE(server_.isRunning()) << server_.errorString().toStdString(); }

    WebDavServer server_;
};

TEST_F(HistorySyncTest, ConversationMadeOnOneAppearsOnTheOtherAndTheServerLearnsNoWord)
{
    Device desktop(server_), phone(server_);
    const ValueMap details{{QStringLiteral("name"), QStringLiteral("Lisbon itinerary")},
                           {QStringLiteral("instructions"), QStringLiteral("Answer like a tour guide")}};
    desktop.write(conversationId, said({"Where should we eat near Alfama?", "Try the grilled sardines."}), details);

    const SyncReport sent = desktop.sync();
    ASSERT_FALSE(sent.error) << sent.error->toStdString();
    EXPECT_EQ(sent.uploaded, 1);

    const SyncReport received = phone.sync();
    ASSERT_FALSE(received.error) << received.error->toStdString();
    EXPECT_EQ(phone.ids(), QStringList{conversationId});
    EXPECT_EQ(phone.messages(conversationId), desktop.messages(conversationId));
    EXPECT_EQ(phone.details(conversationId), details);

    // No stored file may contain the conversation's words, name, instructions or id prefix, either
    // in its bytes or in its path.
    for (const auto& [path, bytes] : serverFiles(server_)) {
        for (const char* word : {"Alfama", "sardines", "Lisbon", "tour guide", "0e7d9b2a"}) {
            EXPECT_FALSE(bytes.contains(word)) << path.toStdString() << " holds " << word;
            EXPECT_FALSE(path.contains(QLatin1String(word))) << path.toStdString();
        }
    }
}

TEST_F(HistorySyncTest, EditsOnBothWhileTheServerIsAwayAreAllKept)
{
    Device desktop(server_), phone(server_);
    desktop.write(conversationId, said({"first question", "first answer"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);

    // With the server stopped, both devices edit; the desktop's sync then reports a connection
    // error and leaves its local version intact.
    server_.stop();
    desktop.write(conversationId, said({"first question", "first answer", "desktop asks"}));
    phone.write(conversationId, said({"first question", "first answer", "phone asks", "phone is answered"}));
    const SyncReport away = desktop.sync();
    EXPECT_EQ(away.serverError, WebDavError::Kind::Connection);
    EXPECT_EQ(desktop.messages(conversationId).size(), 3u);  // nothing lost while it fails

    ASSERT_TRUE(server_.start()) << server_.errorString().toStdString();
    // In the order desktop, phone, desktop, the phone meets the desktop's upload, and the
    // desktop's second round fetches what the phone's sync left on the server.
    for (Device* device : {&desktop, &phone, &desktop}) {
        const SyncReport report = device->sync();
        ASSERT_FALSE(report.error) << report.error->toStdString();
    }
    // Diverged: each version whole, one of them as a copy named as such.
    const std::vector<QByteArray> expected{
        Value(said({"first question", "first answer", "desktop asks"})).toJson(),
        Value(said({"first question", "first answer", "phone asks", "phone is answered"})).toJson()};
    // Sorted, because the copy's id is new and the comparison must not depend on the order of ids.
    std::vector<QByteArray> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(desktop.everything(), sortedExpected);
    EXPECT_EQ(phone.everything(), sortedExpected);
    int copies = 0;
    // Adding the bools counts the names ending in the copy suffix; exactly one may, since the
    // original's name is left as it was.
    for (const QString& id : phone.ids())
        copies += phone.details(id)[u"name"].toText().endsWith(QStringLiteral("(from another device)"));
    EXPECT_EQ(copies, 1);
}

TEST_F(HistorySyncTest, LongerVersionWinsWhenOneContinuesTheOther)
{
    Device desktop(server_), phone(server_);
    desktop.write(conversationId, said({"q1", "a1"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);
    // Written right after the desktop's write: the server's ETag is still weak, so If-Match fails
    // although nothing else changed; the phone reads, compares and writes again, once.
    phone.write(conversationId, said({"q1", "a1", "q2", "a2"}));
    const SyncReport written = phone.sync();
    ASSERT_FALSE(written.error) << written.error->toStdString();
    EXPECT_EQ(written.uploaded, 1);

    // Three messages that are a prefix of the phone's four, so the merge keeps the server's
    // version.
    desktop.write(conversationId, said({"q1", "a1", "q2"}));
    const SyncReport merged = desktop.sync();
    ASSERT_FALSE(merged.error) << merged.error->toStdString();
    EXPECT_EQ(merged.uploaded, 0);  // the server's version already holds the desktop's
    ASSERT_FALSE(phone.sync().error);
    EXPECT_EQ(desktop.messages(conversationId), said({"q1", "a1", "q2", "a2"}));
    EXPECT_EQ(phone.messages(conversationId), said({"q1", "a1", "q2", "a2"}));
    // No copy was made, because one version continues the other.
    EXPECT_EQ(desktop.ids().size(), 1);
}

TEST_F(HistorySyncTest, DeletionTravelsButNeverOverAnEditMadeElsewhere)
{
    const QString other = QStringLiteral("7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    Device desktop(server_), phone(server_);
    desktop.write(conversationId, said({"delete me", "ok"}));
    desktop.write(other, said({"keep editing me", "ok"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);
    ASSERT_EQ(phone.ids().size(), 2);

    // The desktop deletes both conversations while the phone edits one; the order desktop, phone,
    // desktop lets each side see the other's change.
    desktop.erase(conversationId);
    desktop.erase(other);
    phone.write(other, said({"keep editing me", "ok", "one more"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);
    ASSERT_FALSE(desktop.sync().error);

    // The untouched conversation is gone from both devices; the edited one survives on both with
    // the phone's extra message.
    EXPECT_EQ(phone.ids(), QStringList{other});
    EXPECT_EQ(desktop.ids(), QStringList{other});
    EXPECT_EQ(desktop.messages(other), said({"keep editing me", "ok", "one more"}));
}

TEST_F(HistorySyncTest, ConversationThisDeviceCannotReadIsNeitherDeletedNorOverwritten)
{
    Device desktop(server_), phone(server_);
    desktop.write(conversationId, said({"q1", "a1"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);

    // What a damaged or foreign record reads as: not a list of messages. It is not a deletion.
    const Value unreadable(QStringLiteral("not a conversation"));
    // writeValue stores a raw value in place of a message list.
    desktop.writeValue(conversationId, unreadable);
    const SyncReport report = desktop.sync();
    ASSERT_FALSE(report.error) << report.error->toStdString();
    // Nothing is uploaded: the unreadable value is sent neither as content nor as a deletion.
    EXPECT_EQ(report.uploaded, 0);
    ASSERT_FALSE(phone.sync().error);
    EXPECT_EQ(phone.messages(conversationId), said({"q1", "a1"}));

    // Nor is it overwritten by what the other device did meanwhile.
    phone.write(conversationId, said({"q1", "a1", "q2"}));
    ASSERT_FALSE(phone.sync().error);
    ASSERT_FALSE(desktop.sync().error);
    // The phone's newer version did not replace the local value, which stays exactly as written.
    EXPECT_EQ(desktop.value(conversationId), unreadable);
}

TEST_F(HistorySyncTest, WrongPassphraseIsRefusedBeforeAnythingIsWritten)
{
    Device desktop(server_);
    desktop.write(conversationId, said({"private words"}));
    ASSERT_FALSE(desktop.sync().error);
    // A snapshot of every server file, to show that the refused device changed nothing there.
    const auto before = serverFiles(server_);

    Device stranger(server_, QStringLiteral("not the passphrase"));
    stranger.write(QStringLiteral("11111111-2222-4333-8444-555555555555"), said({"the stranger's words"}));
    const SyncReport refused = stranger.sync();
    // The report gives the unlock failure kind and a message that mentions the passphrase; the
    // stranger's own conversation stays local.
    ASSERT_EQ(refused.unlockError, UnlockError::Kind::WrongPassphrase);
    EXPECT_TRUE(refused.error->contains(QStringLiteral("passphrase")));
    EXPECT_EQ(serverFiles(server_), before);
    EXPECT_EQ(stranger.ids().size(), 1);
}

TEST_F(HistorySyncTest, TamperedObjectIsSkippedAndAReplayedOneTakesNothingAway)
{
    Device desktop(server_), phone(server_);
    desktop.write(conversationId, said({"q1", "a1"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);
    // Keeps the bytes of the object file as they stand after the two-message sync, to put back
    // later as a replay.
    const QString objectFile = objectFileOf(server_);
    ASSERT_FALSE(objectFile.isEmpty());
    QFile original(objectFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray oldVersion = original.readAll();
    original.close();

    desktop.write(conversationId, said({"q1", "a1", "q2", "a2"}));
    ASSERT_FALSE(desktop.sync().error);
    ASSERT_FALSE(phone.sync().error);
    ASSERT_EQ(phone.messages(conversationId).size(), 4u);

    // The server hands back the older version: the longer one stays, and is written back.
    {
        QFile replay(objectFile);
        ASSERT_TRUE(replay.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replay.write(oldVersion);
    }
    // The phone reads the older object but keeps four messages, because the longer version wins
    // when one extends the other.
    const SyncReport afterReplay = phone.sync();
    ASSERT_FALSE(afterReplay.error);
    EXPECT_EQ(phone.messages(conversationId).size(), 4u);

    // A changed byte: skipped with one line, never applied.
    {
        QFile stored(objectFile);
        ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
        QByteArray bytes = stored.readAll();
        // Flips bit 0x20 of the middle byte without changing the size; for 200 bytes, that is byte
        // 100.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        stored.seek(0);
        stored.write(bytes);
    }
    // The desktop's sync reports no error, skips that one object with an authentication message,
    // and keeps its four messages.
    const SyncReport afterTamper = desktop.sync();
    EXPECT_FALSE(afterTamper.error);
    ASSERT_EQ(afterTamper.skipped.size(), 1);
    EXPECT_TRUE(afterTamper.skipped[0].contains(QStringLiteral("authentication")));
    EXPECT_EQ(desktop.messages(conversationId).size(), 4u);
}

}  // namespace
}  // namespace velmora::sync
