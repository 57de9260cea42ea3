/*
 * Checks how a Message becomes a ValueMap and is read back. toJson(true) writes role, content and
 * status in that order, and toJson(false) writes only role and content. fromJson takes each field
 * only when it has the expected kind and otherwise falls back to absent or to success. In the
 * stored form, status is an integer: 0 for error, 1 for success and 2 for loading. Reasoning and
 * usage appear only in the stored form, and only when they are set.
 */
#include "message.h"

#include <gtest/gtest.h>

#include <QList>

using velmora::Value;
using velmora::ValueMap;

namespace {

// Keys come out in the map's iteration order, so the tests can check both which keys toJson writes
// and the order it writes them.
QStringList keysOf(const ValueMap& map)
{
    QStringList keys;
    for (const auto& [key, value] : map)
        keys.append(key.toText());
    return keys;
}

}  // namespace

TEST(MessageTest, PlaceholderWithStatusHasNullContentAndStatusTwoInOrder)
{
    const ValueMap json = Message(QStringLiteral("assistant"), std::nullopt, MessageStatus::loading).toJson(true);
    // Absent content is still written, as a key holding null, so the stored form keeps all three
    // keys.
    EXPECT_EQ(keysOf(json), (QStringList{"role", "content", "status"}));
    EXPECT_EQ(json[u"role"], Value("assistant"));
    EXPECT_TRUE(json[u"content"].isNull());
    EXPECT_EQ(json[u"status"], Value(qint64(2)));
    // Checked apart from the equality above, so that the kind itself must be an integer.
    EXPECT_TRUE(json[u"status"].isInt());
}

TEST(MessageTest, WithoutStatusHasExactlyRoleAndContentEvenWhenAbsent)
{
    // The three cases are a default message, a plain one, and one with no role and a non-default
    // status. None of them may add status to the short form or leave out an absent field.
    for (const Message& message : {Message(), Message(QStringLiteral("user"), QStringLiteral("hi")),
                                   Message(std::nullopt, QStringLiteral("x"), MessageStatus::error)}) {
        const ValueMap json = message.toJson(false);
        EXPECT_EQ(keysOf(json), (QStringList{"role", "content"}));
    }
}

TEST(MessageTest, NewMessageIsSuccess)
{
    // A message built without a status, whether by default or from role and content, starts as
    // success.
    EXPECT_EQ(Message().status, MessageStatus::success);
    EXPECT_EQ(Message(QStringLiteral("user"), QStringLiteral("hi")).status, MessageStatus::success);
}

TEST(MessageTest, StatusReadsOnlyFromIntegersZeroToTwo)
{
    struct Case {
        const char* name;
        std::optional<Value> status;
        MessageStatus expected;
    };
    // Only an integer from 0 to 2 picks a status; every other kind and every other integer reads
    // as success. For example, the text "2" and the real 2.0 both give success, while the integer
    // 2 gives loading.
    const QList<Case> cases = {
        {"absent", std::nullopt, MessageStatus::success},
        {"null", Value(), MessageStatus::success},
        {"text of a digit", Value("2"), MessageStatus::success},
        {"real number", Value(2.0), MessageStatus::success},
        {"boolean", Value(true), MessageStatus::success},
        {"zero", Value(qint64(0)), MessageStatus::error},
        {"one", Value(qint64(1)), MessageStatus::success},
        {"two", Value(qint64(2)), MessageStatus::loading},
        // Only a damaged store holds these; they must not index past the three values.
        {"three", Value(qint64(3)), MessageStatus::success},
        {"negative", Value(qint64(-1)), MessageStatus::success},
        {"huge", Value(qint64(1) << 40), MessageStatus::success},
    };
    for (const Case& c : cases) {
        // Role and content are the same in every case, so only the status field varies.
        ValueMap json{{"role", Value("assistant")}, {"content", Value("x")}};
        if (c.status)
            json.insert(QStringLiteral("status"), *c.status);
        EXPECT_EQ(Message::fromJson(json).status, c.expected) << c.name;
    }
}

TEST(MessageTest, NonTextRoleOrContentIsAbsent)
{
    // A content of the wrong kind reads as absent and does not stop the valid role from being
    // read.
    const Message message = Message::fromJson(ValueMap{{"role", Value("user")}, {"content", Value(qint64(5))}});
    EXPECT_EQ(message.role, QStringLiteral("user"));
    EXPECT_EQ(message.content, std::nullopt);
    EXPECT_EQ(message.status, MessageStatus::success);

    const Message empty = Message::fromJson(ValueMap{});
    EXPECT_EQ(empty.role, std::nullopt);
    EXPECT_EQ(empty.content, std::nullopt);
}

TEST(MessageTest, StoredFormReadsBackTheSameMessage)
{
    // An empty QString content must come back as present but empty, which is distinct from the
    // absent content in the case above it.
    const QList<Message> messages = {
        Message(QStringLiteral("user"), QStringLiteral("你好 **hi**")),
        Message(QStringLiteral("assistant"), std::nullopt, MessageStatus::loading),
        Message(QStringLiteral("assistant"), QStringLiteral("quota exceeded"), MessageStatus::error),
        Message(std::nullopt, QString(), MessageStatus::success),
    };
    for (const Message& message : messages)
        EXPECT_EQ(Message::fromJson(message.toJson(true)), message) << message.toString().toStdString();
}

TEST(MessageTest, IsUserOnlyForTheExactRole)
{
    EXPECT_TRUE(Message(QStringLiteral("user"), std::nullopt).isUser());
    // The match is exact, so case, surrounding spaces and other roles all fail, and an absent role
    // is never a user.
    for (const char* role : {"User", "USER", " user", "user ", "assistant", ""})
        EXPECT_FALSE(Message(QString::fromUtf8(role), std::nullopt).isUser()) << role;
    EXPECT_FALSE(Message().isUser());
}

TEST(MessageTest, ToStringSpellsNullAndStatusName)
{
    // An absent field is spelled null, and the status is spelled with its enum name.
    EXPECT_EQ(Message(QStringLiteral("assistant"), std::nullopt, MessageStatus::loading).toString(),
              QStringLiteral("role: assistant content: null status: MessageStatus.loading"));
    EXPECT_EQ(Message(std::nullopt, QStringLiteral("hi"), MessageStatus::error).toString(),
              QStringLiteral("role: null content: hi status: MessageStatus.error"));
}

TEST(MessageTest, ReasoningAndUsageAreStoredAfterStatusOnlyWhenPresentAndNeverInTheShortForm)
{
    // Without reasoning or usage, the stored form has only the three base keys.
    Message reply(QStringLiteral("assistant"), QStringLiteral("The answer"));
    EXPECT_EQ(keysOf(reply.toJson(true)), (QStringList{"role", "content", "status"}));

    reply.setReasoning(QStringLiteral("Let me think"));
    reply.setUsage(TokenUsage{12, 34});
    // The encoded text fixes the order: reasoning and usage follow status. Usage becomes an object
    // with prompt_tokens 12 and completion_tokens 34, taken from TokenUsage{12, 34}.
    EXPECT_EQ(Value(reply.toJson(true)).toJson(),
              R"({"role":"assistant","content":"The answer","status":1,"reasoning":"Let me think",)"
              R"("usage":{"prompt_tokens":12,"completion_tokens":34}})");
    EXPECT_EQ(keysOf(reply.toJson(false)), (QStringList{"role", "content"}));
    EXPECT_EQ(Message::fromJson(reply.toJson(true)), reply);
}

TEST(MessageTest, UsageOfTheWrongShapeIsLeftOutAndTheRestStillReads)
{
    // Each usage is null, of the wrong kind, missing a field, or holding a token count as text.
    // Reasoning is the number 3, so it is of the wrong kind too. The rest of the message must
    // still read, with usage absent and reasoning empty.
    for (const char* usage : {R"("usage":null)", R"("usage":7)", R"("usage":{"prompt_tokens":1})",
                              R"("usage":{"prompt_tokens":"1","completion_tokens":2})"}) {
        const auto json = Value::fromJson(QByteArray(R"({"role":"assistant","content":"x","reasoning":3,)") + usage + "}");
        // ASSERT ends the case if the text did not parse into a map, before map() is dereferenced.
        ASSERT_TRUE(json && json->map()) << usage;
        const Message read = Message::fromJson(*json->map());
        EXPECT_EQ(read.content, QStringLiteral("x")) << usage;
        EXPECT_FALSE(read.usage()) << usage;
        EXPECT_TRUE(read.reasoning().isEmpty()) << usage;
    }
}
