/*
 * Tests the sqlite plug-in through its method channel. openDatabase answers an integer id; execute
 * and query take that id with SQL and a list of bound arguments; close forgets the id. Each test
 * gets a fresh database file in its own temporary folder, with a notes table already created.
 * Query results are lists of maps from column name to value. The tests check how values
 * round-trip, refused statements, closing and reopening, and bad paths.
 */
#include "plugin_harness.h"
#include "sqlite_plugin.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::SqlitePlugin;

namespace {

class SqliteTest : public ::testing::Test {
protected:
    // Opens the database and creates the table, so the id is set before the helpers use it. The
    // constructor uses EXPECT because ASSERT cannot return from it.
    SqliteTest()
    {
        harness.registerPlugin<SqlitePlugin>();
        id = open();
        EXPECT_TRUE(execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, score REAL, body BLOB)").isSuccess());
    }

    MethodResponse call(const char* method, const Value& arguments)
    {
        return harness.call(QStringLiteral("sqlite"), QString::fromLatin1(method), arguments);
    }
    qint64 open()
    {
        // The file lies in this test's temporary folder, and the answered id is kept as an
        // integer.
        const MethodResponse response = call("openDatabase", ValueMap{{QStringLiteral("path"), folder.filePath(QStringLiteral("notes.db"))}});
        EXPECT_TRUE(response.isSuccess()) << response.errorMessage.toStdString();
        return response.result.toInt();
    }
    MethodResponse execute(const char* sql, ValueList arguments = {})
    {
        return call("execute", ValueMap{{QStringLiteral("id"), id}, {QStringLiteral("sql"), sql}, {QStringLiteral("arguments"), std::move(arguments)}});
    }
    MethodResponse query(const char* sql, ValueList arguments = {})
    {
        return call("query", ValueMap{{QStringLiteral("id"), id}, {QStringLiteral("sql"), sql}, {QStringLiteral("arguments"), std::move(arguments)}});
    }

    // Declared before the harness, so the harness and its plug-in are destroyed before the folder
    // is removed.
    QTemporaryDir folder;
    PluginHarness harness;
    qint64 id = 0;
};

TEST_F(SqliteTest, boundArgumentsAreStoredAsValuesAndComeBackWithTheirKinds)
{
    // Bound as an argument, this text is stored as a plain title, and the table survives.
    const QString hostile = QStringLiteral("x'); DROP TABLE notes; --");
    ASSERT_TRUE(execute("INSERT INTO notes (title, score, body) VALUES (?, ?, ?)",
                        {hostile, 2.5, QByteArray("\0\1\2", 3)}).isSuccess());
    // Binds a null, an integer 7 for the REAL column and a boolean true for the blob column.
    ASSERT_TRUE(execute("INSERT INTO notes (title, score, body) VALUES (?, ?, ?)", {Value(), 7, true}).isSuccess());

    const MethodResponse rows = query("SELECT id, title, score, body FROM notes WHERE title = ?", {hostile});
    ASSERT_TRUE(rows.isSuccess()) << rows.errorMessage.toStdString();
    // The first row got id 1. The real number comes back as a real, and the bytes come back as a
    // byte array.
    const ValueList expected{ValueMap{{QStringLiteral("id"), 1},
                                      {QStringLiteral("title"), hostile},
                                      {QStringLiteral("score"), 2.5},
                                      {QStringLiteral("body"), QByteArray("\0\1\2", 3)}}};
    EXPECT_EQ(rows.result, Value(expected));

    const MethodResponse second = query("SELECT title, score, body FROM notes WHERE id = ?", {2});
    // 7 comes back as 7.0 because of the REAL column, and true comes back as the integer 1.
    EXPECT_EQ(second.result, Value(ValueList{ValueMap{{QStringLiteral("title"), Value()},
                                                      {QStringLiteral("score"), 7.0},  // REAL column
                                                      {QStringLiteral("body"), 1}}}));
}

TEST_F(SqliteTest, refusedStatementsChangeNothing)
{
    ASSERT_TRUE(execute("INSERT INTO notes (title) VALUES ('kept')").isSuccess());
    // bad-args covers two statements, too few or too many arguments for one placeholder, a list as
    // an argument, and text with no statement. sqlite covers errors the database itself reports.
    const struct {
        const char* sql;
        ValueList arguments;
        const char* code;
    } cases[] = {
        {"DELETE FROM notes; DROP TABLE notes", {}, "bad-args"},
        {"DELETE FROM notes WHERE id = ?", {}, "bad-args"},
        {"DELETE FROM notes WHERE id = ?", {1, 2}, "bad-args"},
        {"DELETE FROM notes WHERE id = ?", {ValueList{1}}, "bad-args"},
        {"   -- only a comment", {}, "bad-args"},
        {"DELETE FROM nowhere", {}, "sqlite"},
        {"INSERT INTO notes (id) VALUES (1)", {}, "sqlite"},  // taken primary key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const MethodResponse response = execute(c.sql, c.arguments);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(response.errorCode, QString::fromLatin1(c.code));
    }
    // The single row is still there, so no refused statement ran even in part, including the
    // DELETE placed before a DROP.
    EXPECT_EQ(query("SELECT title FROM notes").result, Value(ValueList{ValueMap{{QStringLiteral("title"), "kept"}}}));
    // A trailing semicolon and comment are still one statement.
    EXPECT_TRUE(execute("UPDATE notes SET score = 1; -- done").isSuccess());
}

TEST_F(SqliteTest, aClosedDatabaseIsGoneAndItsFileKeepsTheData)
{
    ASSERT_TRUE(execute("INSERT INTO notes (title) VALUES (?)", {"saved"}).isSuccess());
    // Once closed, the id is unknown to query and to a second close.
    ASSERT_TRUE(call("close", ValueMap{{QStringLiteral("id"), id}}).isSuccess());
    EXPECT_EQ(query("SELECT * FROM notes").errorCode, QStringLiteral("unknown-database"));
    EXPECT_EQ(call("close", ValueMap{{QStringLiteral("id"), id}}).errorCode, QStringLiteral("unknown-database"));

    // Reopening the same path answers a new id, and the saved row is still in the file.
    id = open();
    EXPECT_EQ(query("SELECT title FROM notes").result, Value(ValueList{ValueMap{{QStringLiteral("title"), "saved"}}}));
}

TEST_F(SqliteTest, aFileThatCannotBeOpenedIsAnError)
{
    // A path whose parent folder is missing fails in sqlite, while an empty path is refused as
    // bad-args.
    const MethodResponse response =
        call("openDatabase", ValueMap{{QStringLiteral("path"), folder.filePath(QStringLiteral("missing/folder/x.db"))}});
    EXPECT_EQ(response.errorCode, QStringLiteral("sqlite"));
    EXPECT_EQ(call("openDatabase", ValueMap{{QStringLiteral("path"), ""}}).errorCode, QStringLiteral("bad-args"));
}

}  // namespace
