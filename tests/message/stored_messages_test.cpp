/*
 * Checks that decodeStoredMessages, which reads messages straight from stored bytes, gives what
 * two steps give: decoding the bytes into a Value tree, then passing each list element that is a
 * map through Message::fromJson. Values are encoded with the store's encoder. They are then fed
 * whole, cut at every length, with single bytes changed, and nested by hand to the depth limit.
 * The two ways agree when they give equal messages, or when both throw StoreError.
 */
#include "stored_messages.h"

#include <store_error.h>
#include <value_codec.h>
#include <write_buffer.h>

#include <gtest/gtest.h>

using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::store::StoreError;

namespace {

// The value is written into a WriteBuffer and its contents are copied out as bytes.
QByteArray encoded(const Value& value)
{
    velmora::store::WriteBuffer buffer;
    velmora::store::encodeValue(buffer, value);
    return buffer.view().toByteArray();
}

// What loading made of a stored value before: the decoded list's maps through fromJson.
std::optional<QList<Message>> throughValueTree(QByteArrayView bytes)
{
    // A StoreError from decodeValue passes up to the caller, which counts it as a refusal.
    const Value value = velmora::store::decodeValue(bytes);
    const ValueList* list = value.list();
    if (!list)
        return std::nullopt;
    QList<Message> messages;
    for (const Value& element : *list) {
        // List elements that are not maps are skipped rather than refused.
        if (const ValueMap* map = element.map())
            messages.append(Message::fromJson(*map));
    }
    return messages;
}

// Both ways agree: the same messages, or both refuse the bytes.
void expectAgreement(QByteArrayView bytes, const std::string& what)
{
    // The outer optional records whether the tree path finished without throwing. The inner one is
    // that path's result, which is nullopt when the stored value is no list.
    std::optional<std::optional<QList<Message>>> expected;
    try {
        expected = throughValueTree(bytes);
    } catch (const StoreError&) {
    }
    if (!expected) {
        // When the tree path refused the bytes, the direct reader must refuse them too.
        EXPECT_THROW(decodeStoredMessages(bytes), StoreError) << what;
        return;
    }
    try {
        // The direct result must equal the tree path's result, including nullopt for a value that
        // is no list.
        EXPECT_EQ(decodeStoredMessages(bytes), *expected) << what;
    } catch (const StoreError& error) {
        // A refusal here is a failure, because the tree path read the same bytes.
        ADD_FAILURE() << what << ": refused " << error.message().toStdString();
    }
}

Value message(const char* role, const char* content, qint64 status)
{
    // Builds a map with all three message fields of the kinds fromJson accepts.
    return ValueMap{{"role", Value(role)}, {"content", Value(content)}, {"status", Value(status)}};
}

}  // namespace

TEST(StoredMessagesTest, AgreeWithTheValueTreeOnOddStoredValues)
{
    ValueMap repeated{{"role", Value("user")}, {"content", Value("first")}};
    // A map can also hold an integer key beside text keys, and both paths must treat it alike.
    repeated.insert(Value(qint64(7)), Value("a number key"));
    // Nests an unknown field several levels deep and adds a long content text, so the direct
    // reader must step over structure it does not use.
    ValueMap nested{{"role", Value("assistant")}, {"extra", ValueList{ValueMap{{"deep", ValueList{Value(1.5)}}}}}};
    nested.insert(QStringLiteral("content"), Value(QStringLiteral("长一点的回答 with **Markdown** and more than twenty-four bytes")));
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"null", Value()},
        {"text", Value("not a conversation")},
        {"map", ValueMap{{"role", Value("user")}}},
        {"empty list", ValueList{}},
        {"messages", ValueList{message("user", "hi", 1), message("assistant", "", 2), message("assistant", "x", 0)}},
        {"elements that are no maps", ValueList{Value("x"), Value(), message("user", "kept", 1), ValueList{Value(1)}}},
        {"odd fields", ValueList{ValueMap{{"role", Value(qint64(5))}, {"content", Value()}, {"status", Value(2.0)}},
                                 ValueMap{{"status", Value(qint64(9))}}, ValueMap{}}},
        {"repeated and non-text keys", ValueList{Value(repeated)}},
        {"nested unknown field and a long text", ValueList{Value(nested)}},
        {"typed lists", ValueList{Value(QStringList{"a"}), ValueMap{{"content", Value(QList<qint64>{1, 2})}}}},
    };
    for (const auto& c : cases)
        expectAgreement(encoded(c.value), c.name);
}

TEST(StoredMessagesTest, AgreeWithTheValueTreeOnEveryCutAndEveryChangedByte)
{
    // The middle element has only a role. The other two are full messages.
    const QByteArray whole = encoded(ValueList{message("user", "hello", 1), ValueMap{{"role", Value("assistant")}},
                                               message("assistant", "a reply of some length", 1)});
    // Every strict prefix, from empty up to one byte short, must be refused by both paths or read
    // alike by both.
    for (qsizetype size = 0; size < whole.size(); ++size)
        expectAgreement(QByteArrayView(whole).first(size), "cut at " + std::to_string(size));
    for (qsizetype at = 0; at < whole.size(); ++at) {
        // Each byte in turn is set to each of these values.
        for (const char replacement : {'\x00', '\x01', '\x04', '\x0a', '\x0b', '\x7f', '\xff'}) {
            QByteArray changed = whole;
            changed[at] = replacement;
            expectAgreement(changed, "byte " + std::to_string(at) + " = " + std::to_string(int(quint8(replacement))));
        }
    }
}

TEST(StoredMessagesTest, NestingIsCountedFromTheConversationAsTheValueTreeCountsIt)
{
    // Written by hand: the encoder refuses what could not be read back. A conversation holding a
    // message whose one field is a list nested `levels` deep.
    const auto conversation = [](int levels) {
        QByteArray bytes("\x0a\x01\x00\x00\x00\x0b\x01\x00\x00\x00\x04\x01\x00\x00\x00x", 16);
        // The same five-byte chunk is added once per level, and one more chunk closes the list.
        for (int i = 0; i < levels; ++i)
            bytes.append("\x0a\x01\x00\x00\x00", 5);
        bytes.append("\x0a\x00\x00\x00\x00", 5);
        return bytes;
    };
    // This is the largest depth the test expects to be accepted, derived from maxValueNesting. One
    // level more must throw.
    const int deepest = velmora::maxValueNesting - 2;
    // The message's only field is the nested list, which is neither role nor content, so it reads
    // as a default Message.
    EXPECT_EQ(decodeStoredMessages(conversation(deepest)), QList<Message>{Message()});
    EXPECT_THROW(decodeStoredMessages(conversation(deepest + 1)), StoreError);
    // Both paths must also agree at the last accepted depth and at the first refused one.
    expectAgreement(conversation(deepest), "deepest");
    expectAgreement(conversation(deepest + 1), "too deep");
}
