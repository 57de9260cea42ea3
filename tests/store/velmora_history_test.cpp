/*
 * Drives the velmora-history command-line tool as a separate process and checks its commands,
 * output and exit codes. The commands covered are list, show, verify, export and import. Tests
 * write stores through RecordStore under the program's configured key, then run the tool with
 * --dir set to the fixture's folder or another temporary one, and compare its stdout and stderr.
 * Damage and cut-short writes are made by editing the raw file bytes, and the tests then check
 * that the tool left those bytes as they were. TodaysStore works on a copy of the committed
 * fixture store, and one test also runs an earlier build's tool when an environment variable names
 * it.
 */
#include "store_test_support.h"

#include "todays_store_fixture.h"

#include <conversation_export.h>
#include <export_fixture.h>

#include <velmora_config.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

using namespace velmora::store;
using namespace velmora::store::testing;
using velmora::Value;

namespace {

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// The committed store copied into `to`, private as the program keeps it.
void copyTodaysStore(const QString& to)
{
    const QDir from(QStringLiteral(VELMORA_TODAYS_STORE_FIXTURE));
    // Hidden is needed because the store sits in a folder whose name starts with a dot.
    // NoDotAndDotDot keeps . and .. out of the walk.
    QDirIterator entries(from.path(), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // The target keeps each entry's path relative to the fixture root, so the same layout is
        // rebuilt under to.
        const QString target = to + QLatin1Char('/') + from.relativeFilePath(entry.filePath());
        if (entry.isDir()) {
            ASSERT_TRUE(QDir().mkpath(target));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            ASSERT_TRUE(QFile::copy(entry.filePath(), target)) << target.toStdString();
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
}

QStringList todaysStoreKeys()
{
    QStringList keys;
    for (const auto& conversation : todaysStoreConversations())
        keys.append(conversation.uuid);
    // Sorted, because the tool's list output is compared against this order.
    keys.sort();
    return keys;
}

}  // namespace

// The tool reads stores written under the program's own key setting.
class VelmoraHistoryTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // This has to run before any openStore, because openStore passes the fixture's cipher
        // member to RecordStore::open.
        cipher = StoreCipher::fromKey(QByteArray::fromBase64(QByteArray(velmora::config::historyStoreKey)));
    }

    ToolRun tool(QStringList arguments, const QString& folderPath = {})
    {
        QProcess process;
        // The two prepends run in reverse order, so the command line becomes --dir FOLDER followed
        // by the arguments. An empty folderPath means the fixture's own folder.
        arguments.prepend(folderPath.isEmpty() ? folder.path() : folderPath);
        arguments.prepend(QStringLiteral("--dir"));
        process.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-history"), arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        // Both streams are decoded as UTF-8, so keys and message text containing Chinese compare
        // exactly.
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    void writeSample()
    {
        auto store = openStore();
        auto box = historyOf(store);
        run(box.write(QStringLiteral("b-uuid"), conversation({"hello", "**hi** 你好"})));
        run(box.write(QStringLiteral("a-uuid"), conversation({})));
        run(box.write(QString(300, QLatin1Char('L')), conversation({"long"})));
        closeStore(store);
    }
};

TEST_F(VelmoraHistoryTest, ReadsAGoodStoreEvenWhileTheAppHoldsIt)
{
    writeSample();
    // While this store stays open, the tool's reading commands must still work, and the import
    // further down must be refused.
    auto held = openStore();  // the app, running
    const QString longKey(300, QLatin1Char('L'));

    const ToolRun list = tool({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, QStringLiteral("%1\na-uuid\nb-uuid\n").arg(longKey));

    const ToolRun show = tool({"show", "b-uuid"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(Value::fromJson(show.out.toUtf8()), conversation({"hello", "**hi** 你好"}));
    // A key that is not in the store gives exit code 1.
    EXPECT_EQ(tool({"show", "missing"}).exitCode, 1);

    const ToolRun verify = tool({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString();

    const ToolRun exported = tool({"export"});
    EXPECT_EQ(exported.exitCode, 0);
    const auto array = Value::fromJson(exported.out.toUtf8());
    ASSERT_TRUE(array && array->isList());
    // The export holds the conversations in key order, so index 2 is b-uuid, after the long key
    // and a-uuid.
    ASSERT_EQ(array->list()->size(), 3u);
    const velmora::ValueMap& second = *(*array->list())[2].map();
    EXPECT_EQ(second[u"uuid"], Value("b-uuid"));
    EXPECT_EQ(second[u"messages"], conversation({"hello", "**hi** 你好"}));

    // Importing while the app runs is refused plainly.
    QTemporaryFile exportFile;
    ASSERT_TRUE(exportFile.open());
    exportFile.write(exported.out.toUtf8());
    exportFile.close();
    const ToolRun busy = tool({"import", exportFile.fileName()});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(busy.err.contains(QStringLiteral("in use by another process"))) << busy.err.toStdString();
    // The held store still sees exactly three keys, so the refused import wrote nothing into it.
    EXPECT_EQ(run(historyOf(held).keys()).size(), 3);

    // The export imports into an empty folder as the same conversations.
    QTemporaryDir other;
    const ToolRun imported = tool({"import", exportFile.fileName()}, other.path());
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    const ToolRun again = tool({"export"}, other.path());
    // Exporting the freshly imported folder must give byte for byte the same text as the first
    // export.
    EXPECT_EQ(again.out, exported.out);

    // An export file holds the history in the clear, so it is as private as the store.
    const QString backup = other.filePath(QStringLiteral("backup.json"));
    EXPECT_EQ(tool({"export", backup}).exitCode, 0);
    EXPECT_EQ(readFile(backup).trimmed(), exported.out.toUtf8().trimmed());
    EXPECT_EQ(modeOf(backup), 0600u);
}

// The program's "Export as JSON…" file is the tool's one-conversation export: it imports, and the
// tool gives the same bytes back.
TEST_F(VelmoraHistoryTest, OneConversationExportOfTheProgramRoundTrips)
{
    // The key mixes ASCII and Chinese, so the round trip is checked beyond Latin-1.
    const QString uuid = QStringLiteral("0b5e-会话");
    const QString file = folder.filePath(QStringLiteral("conversation.json"));
    // writePrivateFile gives std::nullopt when the write succeeded.
    ASSERT_EQ(velmora::history::writePrivateFile(file, velmora::history::conversationJson(uuid, exportFixture())),
              std::nullopt);

    QTemporaryDir other;
    const ToolRun imported = tool({"import", file}, other.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(tool({"list"}, other.path()).out, uuid + QLatin1Char('\n'));
    const ToolRun exported = tool({"export", "--conversation", uuid}, other.path());
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The tool's one-conversation export must match the program's file exactly, byte for byte.
    EXPECT_EQ(exported.out.toUtf8(), readFile(file));

    const ToolRun missing = tool({"export", "--conversation", "missing"}, other.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no conversation with the key missing"))) << missing.err.toStdString();
    // Using --conversation with list is a usage error and exits 2. This is distinct from the exit
    // code 1 for a missing key.
    EXPECT_EQ(tool({"list", "--conversation", uuid}, other.path()).exitCode, 2);
}

// Names and instructions go out with their conversations and come back in; a store the import gave
// them to still lists and reads every conversation when opened with the conversations' box alone,
// as older builds open it. An import without them makes no place for them.
TEST_F(VelmoraHistoryTest, NamesAndInstructionsRoundTripAndLeaveTheConversationsAsTheyWere)
{
    using velmora::history::ExportedConversation;
    // The three cases are: both a name and instructions, no details at all, and instructions with
    // an empty name.
    const std::vector<ExportedConversation> conversations{
        {QStringLiteral("a-uuid"), conversation({"hello"}), {QStringLiteral("Trip"), QStringLiteral("Be brief.\nNo lists.")}},
        {QStringLiteral("b-uuid"), conversation({"plain"}), {}},
        {QStringLiteral("c-uuid"), conversation({}), {{}, QStringLiteral("Only instructions")}}};
    const QString file = folder.filePath(QStringLiteral("all.json"));
    const QByteArray json = velmora::history::exportJson(conversations);
    ASSERT_EQ(velmora::history::writePrivateFile(file, json), std::nullopt);

    QTemporaryDir other;
    ASSERT_EQ(tool({"import", file}, other.path()).exitCode, 0);
    const ToolRun exported = tool({"export"}, other.path());
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out.toUtf8(), json);

    // Opens the store read-only and names only the conversations' box, as an older build would.
    auto older = run(RecordStore::openReadOnly(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")}, cipher,
                                               other.path()));
    auto box = run(older->box(QStringLiteral("history_list")));
    EXPECT_EQ(run(box.keys()), (QStringList{QStringLiteral("a-uuid"), QStringLiteral("b-uuid"), QStringLiteral("c-uuid")}));
    for (const ExportedConversation& exportedConversation : conversations)
        EXPECT_EQ(run(box.read(exportedConversation.uuid)), exportedConversation.messages);
    run(older->close());

    QTemporaryDir plain;
    ASSERT_EQ(velmora::history::writePrivateFile(file, velmora::history::exportJson({conversations.at(1)})), std::nullopt);
    ASSERT_EQ(tool({"import", file}, plain.path()).exitCode, 0);
    // An import without names or instructions must not create the details file.
    EXPECT_FALSE(QFileInfo::exists(plain.path() + QStringLiteral("/.VelmoraEncrypt/velmoraencrypt_conversation_details.vbox")));
    EXPECT_EQ(tool({"export"}, plain.path()).out.toUtf8(), velmora::history::exportJson({conversations.at(1)}));
}

// An export replaces a file already there only when told to, and never writes through a symbolic
// link: that would replace the file it points to, in some other folder.
TEST_F(VelmoraHistoryTest, ExportReplacesAFileOnlyWithForceAndNeverThroughALink)
{
    writeSample();
    QTemporaryDir targets;
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious.txt"));
    writeFile(precious, "keep me");
    ASSERT_TRUE(QFile::setPermissions(precious, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString existing = targets.filePath(QStringLiteral("existing.json"));
    writeFile(existing, "old");
    const QString link = targets.filePath(QStringLiteral("link.json"));
    // Two links: one to a real file in another folder, and one to a path there that does not exist
    // yet.
    ASSERT_TRUE(QFile::link(precious, link));
    const QString dangling = targets.filePath(QStringLiteral("dangling.json"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("new.txt")), dangling));
    // The export is taken once before the cases run, as the content expected after --force
    // replaces the file.
    const QByteArray exported = tool({"export"}).out.toUtf8();

    // The cases run in order against the same files, so existingAfter carries over. After the
    // --force case, the existing file holds the export and must keep it through the refused link
    // cases.
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* error;
        QByteArray existingAfter;
    } cases[] = {
        {"existing file", {"export", existing}, 1, "already exists; give --force to replace it", "old"},
        {"existing file with --force", {"export", "--force", existing}, 0, "", exported},
        {"link, even with --force", {"export", "--force", link}, 1, "symbolic link", exported},
        {"link to nothing yet", {"export", dangling}, 1, "symbolic link", exported},
        {"--force elsewhere", {"list", "--force"}, 2, "--force goes with export only", exported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << run.err.toStdString();
        EXPECT_EQ(readFile(existing), c.existingAfter);
    }
    // The file replaced with --force ends up with mode 0600.
    EXPECT_EQ(modeOf(existing), 0600u);
    EXPECT_EQ(readFile(precious), "keep me");
    // The linked file keeps both its content and its 0644 mode, so nothing was written or changed
    // through the link.
    EXPECT_EQ(modeOf(precious), 0644u);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Nothing was created at the dangling link's target.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("new.txt"))));
}

TEST_F(VelmoraHistoryTest, DamagedStoreIsReportedAndLeftAlone)
{
    writeSample();
    QByteArray bytes = readFile(dataPath());
    const auto frames = framesOf(bytes, cipher);
    // Flipping bit 0x10 of the byte 20 past the start of the second frame breaks that frame's
    // checksum. verify must then report that frame's offset.
    const qint64 damagedAt = frames[1].offset;
    bytes[damagedAt + 20] = char(bytes[damagedAt + 20] ^ 0x10);
    writeFile(dataPath(), bytes);

    const ToolRun verify = tool({"verify"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(verify.out.contains(QStringLiteral("%1: offset %2: bad checksum").arg(dataPath()).arg(damagedAt)))
        << verify.out.toStdString();

    for (const QStringList& command : {QStringList{"list"}, QStringList{"export"}, QStringList{"show", "a-uuid"}}) {
        const ToolRun refused = tool(command);
        EXPECT_EQ(refused.exitCode, 1) << command.join(' ').toStdString();
        // Each reading command refuses with exactly one line on stderr, and that line must say the
        // store is damaged.
        EXPECT_EQ(refused.err.count(QLatin1Char('\n')), 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("damaged"))) << refused.err.toStdString();
    }
    // None of the commands tried to repair or rewrite the damaged file.
    EXPECT_EQ(readFile(dataPath()), bytes);
}

TEST_F(VelmoraHistoryTest, BadInputGetsOneLineAndChangesNothing)
{
    // With no store in the folder yet, list fails with exit code 1.
    EXPECT_EQ(tool({"list"}).exitCode, 1);  // no store yet
    writeSample();
    const QByteArray before = readFile(dataPath());
    // The bad inputs are: a single object instead of a list, a message that is a number, an entry
    // without a uuid, an unterminated array, and text that is not JSON.
    for (const char* json : {"{\"uuid\": \"x\"}", "[{\"uuid\": \"x\", \"messages\": [1]}]", "[{\"messages\": []}]",
                             "[{\"uuid\": \"x\", \"messages\": []}", "not json"}) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(json);
        file.close();
        const ToolRun refused = tool({"import", file.fileName()});
        EXPECT_EQ(refused.exitCode, 1) << json;
        EXPECT_EQ(refused.err.count(QLatin1Char('\n')), 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Nothing was imported"))) << refused.err.toStdString();
    }
    // None of the refused imports touched the existing store.
    EXPECT_EQ(readFile(dataPath()), before);
    // An unknown command is a usage error and exits 2.
    EXPECT_EQ(tool({"frobnicate"}).exitCode, 2);
}

TEST_F(VelmoraHistoryTest, ReadingCommandsGiveTheIntactDataBeforeACutTail)
{
    writeSample();
    struct Command {
        QStringList arguments;
        ToolRun clean;
    };
    QList<Command> commands = {{{"list"}, {}}, {{"show", "b-uuid"}, {}}, {{"export"}, {}}};
    for (Command& command : commands)
        command.clean = tool(command.arguments);

    // The last write cut short, as a reader also sees it while the program is appending.
    const QByteArray whole = readFile(dataPath());
    // Appends the first half of the first frame's bytes, which makes a tail that starts like a
    // frame but ends early. For example, a 100-byte first frame appends 50 bytes.
    const QByteArray cut = whole + whole.left(framesOf(whole, cipher)[0].frame.length / 2);
    writeFile(dataPath(), cut);

    for (const Command& command : commands) {
        const std::string name = command.arguments.join(' ').toStdString();
        const ToolRun read = tool(command.arguments);
        EXPECT_EQ(read.exitCode, 0) << name << ": " << read.err.toStdString();
        EXPECT_EQ(read.out, command.clean.out) << name;
        EXPECT_EQ(read.err.count(QLatin1Char('\n')), 1) << name << ": " << read.err.toStdString();
        // The warning gives whole.size() as the offset, which is exactly where the cut tail
        // begins.
        EXPECT_TRUE(read.err.startsWith(QStringLiteral("velmora-history: warning: %1 ends in a write cut short at offset %2")
                                            .arg(dataPath())
                                            .arg(whole.size())))
            << read.err.toStdString();
    }
    const ToolRun verify = tool({"verify"});
    EXPECT_EQ(verify.exitCode, 1);
    // verify reports the cut tail as incomplete and exits 1, while the reading commands above
    // exited 0. The file stays exactly as cut.
    EXPECT_TRUE(verify.out.contains(QStringLiteral("offset %1: incomplete").arg(whole.size()))) << verify.out.toStdString();
    EXPECT_EQ(readFile(dataPath()), cut);
}

TEST_F(VelmoraHistoryTest, ValueNestedTooDeepIsOneErrorLineNamingTheFileAndOffset)
{
    writeSample();
    // The file size before appending is the offset the new frame will start at.
    const qint64 deepAt = dataSize();
    // One million levels, about 5 MB of bytes (5 × 1,000,000 + 1), far past the 128-level limit
    // named in the error.
    const QByteArray tooDeep = nestedListBytes(1'000'000);
    {
        QFile file(dataPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(frameAround(QStringLiteral("deep"), tooDeep, cipher));
    }
    // This file sits in the folder root, not in the dot-folder. Its size before the append is the
    // offset of the frame added below.
    const QString longKeys = folder.filePath(QStringLiteral("velmoraencrypt_bad_keys.vbox"));
    const qint64 longDeepAt = QFileInfo(longKeys).size();

    // list still succeeds and includes deep, so listing keys does not decode the nested value.
    EXPECT_EQ(tool({"list"}).out, QStringLiteral("%1\na-uuid\nb-uuid\ndeep\n").arg(QString(300, QLatin1Char('L'))));
    const ToolRun show = tool({"show", "deep"});
    EXPECT_EQ(show.exitCode, 1);
    EXPECT_EQ(show.err.count(QLatin1Char('\n')), 1) << show.err.toStdString();
    EXPECT_TRUE(show.err.contains(QStringLiteral("%1: frame at offset %2: Value nested deeper than 128 levels")
                                      .arg(dataPath())
                                      .arg(deepAt)))
        << show.err.toStdString();

    const ToolRun verify = tool({"verify"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(verify.out.contains(QStringLiteral("%1: frame at offset %2: Value nested deeper").arg(dataPath()).arg(deepAt)))
        << verify.out.toStdString();

    // In the long-key box, whose values are read whole, every reading command says so.
    {
        QFile file(longKeys);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Written without encryption, unlike the frame in the history file above.
        file.write(frameAround(QStringLiteral("_bad_key_deep"), tooDeep, std::nullopt));
    }
    // After this, even commands that never name deep fail, each with one line giving the long-key
    // file and the frame's offset.
    for (const QStringList& command : {QStringList{"list"}, QStringList{"show", "a-uuid"}, QStringList{"export"}}) {
        const ToolRun refused = tool(command);
        EXPECT_EQ(refused.exitCode, 1) << command.join(' ').toStdString();
        EXPECT_EQ(refused.err.count(QLatin1Char('\n')), 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("%1: frame at offset %2: Value nested deeper than 128 levels")
                                             .arg(longKeys)
                                             .arg(longDeepAt)))
            << refused.err.toStdString();
    }
}

namespace {

// A conversation whose reply carries a reasoning model's thinking and the token counts.
Message thoughtOutReply()
{
    Message reply(QStringLiteral("assistant"), QStringLiteral("The answer"));
    reply.setReasoning(QStringLiteral("Let me think"));
    reply.setUsage(TokenUsage{9, 21});
    return reply;
}

velmora::ValueList thoughtOutConversation()
{
    // Message::toJson(true) is the same form that the fixture writer stores.
    return {Message(QStringLiteral("user"), QStringLiteral("hi")).toJson(true), thoughtOutReply().toJson(true)};
}

}  // namespace

TEST_F(VelmoraHistoryTest, ThinkingAndCountsGoThroughExportAndImportAndReadBackAsTheSameMessages)
{
    {
        auto store = openStore();
        run(historyOf(store).write(QStringLiteral("c-uuid"), Value(thoughtOutConversation())));
        closeStore(store);
    }
    const ToolRun exported = tool({"export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The thinking text appears in the export in the clear, under the key reasoning.
    EXPECT_TRUE(exported.out.contains(QStringLiteral("\"reasoning\": \"Let me think\""))) << exported.out.toStdString();

    QTemporaryFile exportFile;
    ASSERT_TRUE(exportFile.open());
    exportFile.write(exported.out.toUtf8());
    exportFile.close();
    QTemporaryDir other;
    ASSERT_EQ(tool({"import", exportFile.fileName()}, other.path()).exitCode, 0);
    EXPECT_EQ(tool({"export"}, other.path()).out, exported.out);

    auto store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")}, cipher, other.path()));
    const Value stored = run(run(store->box(QStringLiteral("history_list"))).read(QStringLiteral("c-uuid")));
    ASSERT_TRUE(stored.isList());
    QList<Message> read;
    for (const Value& message : *stored.list())
        read.append(Message::fromJson(*message.map()));
    // Decoding the stored maps gives Messages equal to the originals, including the reasoning and
    // the token counts.
    EXPECT_EQ(read, (QList<Message>{Message(QStringLiteral("user"), QStringLiteral("hi")), thoughtOutReply()}));
    run(store->close());
}

// The tool of a build that knows nothing of thinking or counts, given as VELMORA_EARLIER_HISTORY_TOOL
// (with its libraries beside it): it still lists, shows and verifies a store that has them.
TEST_F(VelmoraHistoryTest, AnEarlierBuildsToolStillListsAndReadsAStoreWithThinkingAndCounts)
{
    const QString earlier = qEnvironmentVariable("VELMORA_EARLIER_HISTORY_TOOL");
    // Skipped unless the variable names an executable file, so the test passes where no earlier
    // build is available.
    if (earlier.isEmpty() || !QFileInfo(earlier).isExecutable())
        GTEST_SKIP() << "VELMORA_EARLIER_HISTORY_TOOL names no earlier build's velmora-history; not checked here";
    {
        auto store = openStore();
        run(historyOf(store).write(QStringLiteral("c-uuid"), Value(thoughtOutConversation())));
        closeStore(store);
    }
    const auto runEarlierOn = [&](const QString& store, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Sets LD_LIBRARY_PATH to the tool's own folder, so it loads the libraries that sit beside
        // it.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(earlier).absolutePath());
        process.setProcessEnvironment(environment);
        process.start(earlier, QStringList{QStringLiteral("--dir"), store} + arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        // Every run of the earlier tool must exit 0, whatever the command.
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    const auto runEarlier = [&](const QStringList& arguments) { return runEarlierOn(folder.path(), arguments); };
    EXPECT_EQ(runEarlier({QStringLiteral("list")}), "c-uuid\n");
    runEarlier({QStringLiteral("verify")});
    const std::optional<Value> shown = Value::fromJson(runEarlier({QStringLiteral("show"), QStringLiteral("c-uuid")}));
    ASSERT_TRUE(shown && shown->isList());
    ASSERT_EQ(shown->list()->size(), 2u);
    const velmora::ValueMap& reply = *(*shown->list())[1].map();
    EXPECT_EQ(reply[u"content"], Value("The answer"));
    // The earlier tool still gives the content and status of a reply that carries thinking and
    // counts.
    EXPECT_EQ(reply[u"status"], Value(qint64(1)));

    // The committed store of this build, with names and instructions in their own box too.
    QTemporaryDir todays;
    copyTodaysStore(todays.path());
    const auto runEarlierOnTodays = [&](const QStringList& arguments) { return runEarlierOn(todays.path(), arguments); };
    // Empty parts are skipped because of the trailing newline. Both sides are in sorted order.
    EXPECT_EQ(QString::fromUtf8(runEarlierOnTodays({QStringLiteral("list")})).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              todaysStoreKeys());
    runEarlierOnTodays({QStringLiteral("verify")});
    for (const auto& conversation : todaysStoreConversations()) {
        const std::optional<Value> messages = Value::fromJson(runEarlierOnTodays({QStringLiteral("show"), conversation.uuid}));
        ASSERT_TRUE(messages && messages->isList()) << conversation.uuid.toStdString();
        ASSERT_EQ(messages->list()->size(), size_t(conversation.messages.size()));
        for (size_t i = 0; i < messages->list()->size(); ++i)
            EXPECT_EQ((*(*messages->list())[i].map())[u"content"], Value(*conversation.messages.at(qsizetype(i)).content));
    }
}

// The store this build writes when names, instructions, thinking and counts are used, committed
// as it came (tests/store/todays_store_fixture_writer made it).
class TodaysStore : public VelmoraHistoryTest {
protected:
    void SetUp() override
    {
        VelmoraHistoryTest::SetUp();
        // The base SetUp runs first, so the cipher is the program's key before the copy is opened.
        copyTodaysStore(folder.path());
    }
    QString detailsPath() const
    {
        return folder.path() + QStringLiteral("/.VelmoraEncrypt/velmoraencrypt_conversation_details.vbox");
    }
};

// As an older build opens it: the collection with the conversations' box alone.
TEST_F(TodaysStore, OpenedWithTheConversationsBoxAloneEveryConversationReads)
{
    // Checks that the copy really has the details file, so this test shows that opening the store
    // without that box still works.
    ASSERT_TRUE(QFileInfo::exists(detailsPath()));
    auto store = run(RecordStore::openReadOnly(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")}, cipher,
                                               folder.path()));
    auto box = run(store->box(QStringLiteral("history_list")));
    QStringList keys = run(box.keys());
    keys.sort();
    EXPECT_EQ(keys, todaysStoreKeys());
    for (const auto& conversation : todaysStoreConversations()) {
        const Value stored = run(box.read(conversation.uuid));
        ASSERT_TRUE(stored.isList()) << conversation.uuid.toStdString();
        QList<Message> read;
        for (const Value& message : *stored.list())
            read.append(Message::fromJson(*message.map()));
        EXPECT_EQ(read, conversation.messages) << conversation.uuid.toStdString();
    }
    run(store->close());
}

TEST_F(TodaysStore, TheToolVerifiesTheDetailsTooAndExportsThem)
{
    const ToolRun list = tool({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), todaysStoreKeys());

    const ToolRun verify = tool({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString();
    // Three frames, because of the four fixture conversations only the one with empty details is
    // not written to the details box.
    EXPECT_TRUE(verify.out.contains(detailsPath() + QStringLiteral(": 3 intact frames, no damage"))) << verify.out.toStdString();

    const ToolRun exported = tool({"export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    for (const char* kept : {"\"name\": \"Trip to Lisbon\"", "\"instructions\": \"You are a patient teacher.\"",
                             "\"name\": \"<b>Bold</b> name\"", "\"prompt_tokens\": 12"})
        EXPECT_TRUE(exported.out.contains(QLatin1String(kept))) << kept << "\n" << exported.out.toStdString();

    // A damaged value among the details is found, in their own file.
    QByteArray bytes = readFile(detailsPath());
    // More than 40 bytes makes sure the index size() - 10 is in range.
    ASSERT_GT(bytes.size(), 40);
    // XOR with 0x55 changes a byte ten from the end, in the last frame, so verify counts 2 intact
    // frames instead of 3 and reports the damage in the details file.
    bytes[bytes.size() - 10] = char(bytes[bytes.size() - 10] ^ 0x55);
    writeFile(detailsPath(), bytes);
    const ToolRun damaged = tool({"verify"});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains(detailsPath() + QStringLiteral(": offset "))) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains(detailsPath() + QStringLiteral(": 2 intact frames, DAMAGED"))) << damaged.out.toStdString();
}
