/*
 * Tests the export forms of a conversation. conversationMarkdown writes messages under speaker
 * headings, with labels from a MarkdownSpeakers set and an optional title and instructions from
 * ConversationDetails. conversationJson, parseExportJson and exportJson are checked for round
 * trips, member order, placeholder dropping and a type error. writePrivateFile is checked for
 * owner-only permissions on replace and for non-empty reasons on failure.
 */
#include "conversation_export.h"
#include "conversation_markdown.h"
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace velmora::history;
using velmora::Value;
using velmora::ValueList;

namespace {

// The %1 in the error label takes the speaker's name, giving "Assistant (error)". The Chinese set
// gives four labels, leaving the instructions label value-initialized; its case has no
// instructions.
const MarkdownSpeakers english{u"User"_s, u"Assistant"_s, u"%1 (error)"_s, u"Reasoning"_s, u"Instructions"_s};
const MarkdownSpeakers chinese{u"用户"_s, u"助手"_s, u"%1（错误）"_s, u"推理过程"_s};

// An assistant reply carrying both reasoning and a token usage of 9 and 21, so round trips can
// check that both survive.
Message thoughtOut(QString content, QString reasoning)
{
    Message reply(u"assistant"_s, std::move(content));
    reply.setReasoning(std::move(reasoning));
    reply.setUsage(TokenUsage{9, 21});
    return reply;
}

// details defaults to empty, so most cases expect neither a title nor an instructions section.
struct MarkdownCase {
    const char* name;
    QList<Message> messages;
    MarkdownSpeakers speakers;
    QString expected;
    velmora::app::ConversationDetails details = {};
};

class ConversationMarkdown : public ::testing::TestWithParam<MarkdownCase> {};

}  // namespace

TEST_P(ConversationMarkdown, NamesEachSpeakerAndKeepsTheMessagesAsWritten)
{
    EXPECT_EQ(conversationMarkdown(GetParam().messages, GetParam().speakers, GetParam().details), GetParam().expected);
}

// The cases pin down these rules. A loading placeholder writes nothing, while an empty or error
// message still gets its heading. A reply keeps its own headings as written. An unclosed fence is
// closed with a fence of its own kind, four backticks or three tildes, so later headings stay
// headings. Reasoning becomes a quote in which every line, blank lines included, carries the quote
// mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationMarkdown,
    ::testing::Values(
        MarkdownCase{"Fixture", exportFixture(), english,
                     u"## User\n\n用中文解释 `std::move`\n\n"
                     "## Assistant\n\n好的：\n\n```cpp\nauto b = std::move(a);\n```\n\n## 注意\n\n- a 之后不再可用\n\n"
                     "## User\n\nAnd ÄB?\n\n"
                     "## Assistant (error)\n\nRate limit reached\n"_s},
        MarkdownCase{"ChineseHeadings", exportFixture().mid(2, 2), chinese,
                     u"## 用户\n\nAnd ÄB?\n\n## 助手（错误）\n\nRate limit reached\n"_s},
        MarkdownCase{"ErrorWithoutText",
                     {Message(u"user"_s, u""_s), Message(u"assistant"_s, std::nullopt, MessageStatus::error)}, english,
                     u"## User\n\n## Assistant (error)\n"_s},
        MarkdownCase{"OnlyAPlaceholder", {Message(u"assistant"_s, std::nullopt, MessageStatus::loading)}, english, u""_s},
        // A reply cut short inside a fence would make every later heading code.
        MarkdownCase{"ReplyCutInsideAFence",
                     {Message(u"assistant"_s, u"Here:\n\n````md\n```py\nprint(1)\n```"_s), Message(u"user"_s, u"thanks"_s)},
                     english, u"## Assistant\n\nHere:\n\n````md\n```py\nprint(1)\n```\n````\n\n## User\n\nthanks\n"_s},
        // The name is the title; the instructions come before the messages, as written.
        MarkdownCase{"NameAndInstructions", exportFixture().mid(2, 1), english,
                     u"# Trip to Lisbon\n\n## Instructions\n\nBe brief.\n- no lists\n\n## User\n\nAnd ÄB?\n"_s,
                     {u"Trip to Lisbon"_s, u"Be brief.\n- no lists"_s}},
        MarkdownCase{"InstructionsOnly", {}, english, u"## Instructions\n\nBe brief.\n"_s, {{}, u"Be brief.\n"_s}},
        MarkdownCase{"ReplyCutInsideATildeFence", {Message(u"assistant"_s, u"~~~\n代码\n"_s)}, english,
                     u"## Assistant\n\n~~~\n代码\n~~~\n"_s},
        // A fence inside a list item ends with the item, at the next heading.
        // Every line of the thinking quoted: nothing in it can end the quote or turn into a heading.
        MarkdownCase{"ThinkingAsAQuoteBeforeTheReply",
                     {thoughtOut(u"The answer"_s, u"First\n\n## not a heading\n```"_s), Message(u"user"_s, u"ok"_s)}, english,
                     u"## Assistant\n\n> **Reasoning**\n>\n> First\n>\n> ## not a heading\n> ```\n\nThe answer\n\n## User\n\nok\n"_s},
        MarkdownCase{"FenceLeftOpenInAListStaysAsWritten", {Message(u"assistant"_s, u"- make:\n\n  ```sh\n  make"_s)},
                     english, u"## Assistant\n\n- make:\n\n  ```sh\n  make\n"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// A name and instructions travel with the conversation, members of its own beside the messages; a
// member of another kind refuses the whole file.
TEST(ConversationJson, CarriesTheNameAndInstructions)
{
    // Checks the member order uuid, name, instructions, messages. exportJson must then reproduce
    // the exact bytes. Swapping the name for the number 7 makes parsing fail with an error naming
    // the conversation and the member.
    const velmora::app::ConversationDetails details{u"Trip"_s, u"Be brief."_s};
    const QByteArray json = conversationJson(u"c-1"_s, exportFixture().mid(0, 1), details);
    const Value written = *Value::fromJson(json);
    QStringList members;
    for (const auto& [key, value] : *written.list()->front().map())
        members.append(key.toText());
    EXPECT_EQ(members, (QStringList{u"uuid"_s, u"name"_s, u"instructions"_s, u"messages"_s}));
    QString error;
    const auto parsed = parseExportJson(json, &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->front().details, details);
    EXPECT_EQ(exportJson(*parsed), json);

    QByteArray wrongKind = json;
    wrongKind.replace("\"Trip\"", "7");
    EXPECT_FALSE(parseExportJson(wrongKind, &error));
    EXPECT_EQ(error, u"conversation c-1 has a \"name\" that is not text"_s);
}

TEST(ConversationJson, IsTheExportFormOfOneConversationWithoutThePlaceholder)
{
    // Five fixture messages go in, but the expected list is built from the first four with
    // toJson(true): the loading placeholder is left out of the export.
    const QByteArray json = conversationJson(u"c-1"_s, exportFixture());
    ValueList expected;
    for (const Message& message : exportFixture().mid(0, 4))
        expected.push_back(message.toJson(true));
    QString error;
    const auto parsed = parseExportJson(json, &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(*parsed, (std::vector<ExportedConversation>{{u"c-1"_s, Value(expected)}}));
    EXPECT_EQ(json, exportJson(*parsed));
    EXPECT_TRUE(json.endsWith("]\n"));
}

TEST(ConversationJson, CarriesThinkingAndCountsThroughExportAndImport)
{
    // The messages must compare equal after fromJson, so the reasoning and the usage counts both
    // survive the JSON round trip.
    const QList<Message> messages{Message(u"user"_s, u"hi"_s), thoughtOut(u"The answer"_s, u"Let me think"_s)};
    const QByteArray json = conversationJson(u"c-2"_s, messages);
    EXPECT_TRUE(json.contains(R"("reasoning": "Let me think")")) << json.toStdString();
    QString error;
    const auto parsed = parseExportJson(json, &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    ASSERT_EQ(parsed->size(), 1u);
    QList<Message> read;
    for (const Value& message : *parsed->front().messages.list())
        read.append(Message::fromJson(*message.map()));
    EXPECT_EQ(read, messages);
}

namespace {

// Returns the nine permission bits of the file's mode, or 0 when stat fails.
unsigned modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

}  // namespace

// The earlier file starts readable by group and others. After the write, the mode must be 0600 and
// reading the path through the same QFile must give the new content; nullopt means success.
TEST(PrivateFile, IsTheOwnersOnlyEvenWhenItReplacesAReadableOne)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"chat.md"_s);
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    ASSERT_TRUE(earlier.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ReadOther));

    EXPECT_EQ(writePrivateFile(path, "# 会话\n"), std::nullopt);
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "# 会话\n");
}

// A plain file is made first, then three paths must fail: one under a missing folder, one under a
// regular file, and the folder itself. Each must give a non-empty reason.
TEST(PrivateFile, AFileThatCannotBeWrittenGivesTheReason)
{
    QTemporaryDir folder;
    const QString notAFolder = folder.filePath(u"plain"_s);
    ASSERT_EQ(writePrivateFile(notAFolder, "x"), std::nullopt);
    for (const QString& path : {folder.filePath(u"missing/chat.md"_s), notAFolder + u"/chat.md"_s, folder.path()}) {
        const auto problem = writePrivateFile(path, "x");
        ASSERT_TRUE(problem) << path.toStdString();
        EXPECT_FALSE(problem->isEmpty());
    }
}
