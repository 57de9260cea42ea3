/*
 * Runs SQLite databases for the channel, each with its own connection and single-thread worker.
 * handleMethodCall checks the arguments and starts a coroutine (openDatabase, runOn or
 * closeDatabase). That coroutine queues a job on the database's worker and answers from the
 * Outcome the job returns. Open databases live in databases_ under an id the plugin hands out; a
 * database enters the map only after its open job succeeded and leaves it as soon as close is
 * asked. Because all jobs for one database share one single-thread pool, its statements and its
 * close run in the order they were asked.
 */
#include "sqlite_plugin.h"

#include "plugin_arguments.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <sqlite3.h>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

// The result of one worker job: an empty errorCode means success, and value then holds the answer.
struct Outcome {
    QString errorCode;  // empty on success
    QString errorMessage;
    Value value;

    static Outcome failure(QString code, QString message) { return {std::move(code), std::move(message), {}}; }
};

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The message for the most recent failure on this connection.
QString lastError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Binds one argument at a 1-based index and returns an error message, or nullopt on success.
std::optional<QString> bind(sqlite3_stmt* statement, int index, const Value& value)
{
    int rc = SQLITE_OK;
    switch (value.kind()) {
    case Value::Kind::Null:
        rc = sqlite3_bind_null(statement, index);
        break;
    case Value::Kind::Bool:
        // SQLite has no boolean type, so true and false are stored as 1 and 0.
        rc = sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
        break;
    case Value::Kind::Int:
        rc = sqlite3_bind_int64(statement, index, value.toInt());
        break;
    case Value::Kind::Double:
        rc = sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case Value::Kind::Text: {
        const QByteArray utf8 = value.toText().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is gone when this case
        // ends.
        rc = sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case Value::Kind::Bytes: {
        const QByteArray* bytes = value.bytes();
        rc = sqlite3_bind_blob64(statement, index, bytes->constData(), sqlite3_uint64(bytes->size()), SQLITE_TRANSIENT);
        break;
    }
    // Any other kind, such as a map or a nested list, is refused with the argument's index.
    default:
        return QStringLiteral("argument %1 is not a null, bool, int, double, text or bytes").arg(index);
    }
    if (rc != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errstr(rc));
    }
    return std::nullopt;
}

// Converts one column of the current row by its storage type; NULL and any other type give a null
// value.
Value columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The byte length is read after the text pointer, so the whole UTF-8 text is taken even if
        // it holds a zero byte.
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(blob, sqlite3_column_bytes(statement, column));
    }
    default:
        return {};
    }
}

// Runs on the database's worker.
Outcome runStatement(sqlite3* db, const QString& sql, const ValueList& arguments, bool wantRows)
{
    // Prepares the first statement from the UTF-8 text; tail then points just past it.
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, &tail) != SQLITE_OK) {
        return Outcome::failure(QStringLiteral("sqlite"), lastError(db));
    }
    Statement statement(raw, &sqlite3_finalize);
    // Preparing succeeds with no statement when the text is empty or holds only blanks and
    // comments.
    if (!statement) {
        return Outcome::failure(QStringLiteral("bad-args"), QStringLiteral("sql holds no statement"));
    }
    // Whatever follows the first statement must be nothing but blanks and comments.
    sqlite3_stmt* rest = nullptr;
    // The remainder runs from tail to the end of the text. For "SELECT 1; SELECT 2" it yields a
    // statement and is refused, while "SELECT 1; -- done" yields none and passes.
    const int restRc = sqlite3_prepare_v2(db, tail, int(utf8.constData() + utf8.size() - tail), &rest, nullptr);
    sqlite3_finalize(rest);
    if (restRc != SQLITE_OK || rest) {
        return Outcome::failure(QStringLiteral("bad-args"), QStringLiteral("sql must be exactly one statement"));
    }
    // "WHERE a = ? AND b = ?" with one argument is refused as taking 2 arguments with 1 given.
    if (sqlite3_bind_parameter_count(statement.get()) != int(arguments.size())) {
        return Outcome::failure(QStringLiteral("bad-args"),
                                QStringLiteral("the statement takes %1 arguments, %2 given")
                                    .arg(sqlite3_bind_parameter_count(statement.get()))
                                    .arg(arguments.size()));
    }
    for (int i = 0; i < int(arguments.size()); ++i) {
        // SQLite numbers parameters from 1, so list item 0 binds to parameter 1.
        if (const auto error = bind(statement.get(), i + 1, arguments[size_t(i)])) {
            return Outcome::failure(QStringLiteral("bad-args"), *error);
        }
    }
    ValueList rows;
    const int columns = sqlite3_column_count(statement.get());
    int rc = SQLITE_OK;
    // The statement is stepped to the end even when no rows are wanted, so execute carries out
    // every step of it.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (!wantRows) {
            continue;
        }
        ValueMap row;
        for (int column = 0; column < columns; ++column) {
            // Each row becomes a map from column name to value.
            row.insert(QString::fromUtf8(sqlite3_column_name(statement.get(), column)), columnValue(statement.get(), column));
        }
        rows.push_back(std::move(row));
    }
    // Any error while stepping drops the rows gathered so far and answers the connection's
    // message.
    if (rc != SQLITE_DONE) {
        return Outcome::failure(QStringLiteral("sqlite"), lastError(db));
    }
    // execute answers null, and query answers the list of row maps.
    return {{}, {}, wantRows ? Value(std::move(rows)) : Value()};
}

// The codec may carry a homogeneous list as a typed list.
std::optional<ValueList> argumentList(const Value& value)
{
    // A null argument means no arguments, typed lists are converted item by item, and any other
    // kind gives nullopt, which the caller answers as bad-args.
    if (value.isNull()) {
        return ValueList{};
    }
    if (const ValueList* list = value.list()) {
        return *list;
    }
    ValueList items;
    if (const auto* texts = value.textList()) {
        items.assign(texts->begin(), texts->end());
    } else if (const auto* ints = value.intList()) {
        items.assign(ints->begin(), ints->end());
    } else if (const auto* doubles = value.doubleList()) {
        items.assign(doubles->begin(), doubles->end());
    } else if (const auto* bools = value.boolList()) {
        items.assign(bools->begin(), bools->end());
    } else {
        return std::nullopt;
    }
    return items;
}

// Sends a successful Outcome's value, or its error code and message.
void answer(MethodResult& result, Outcome outcome)
{
    if (outcome.errorCode.isEmpty()) {
        result.success(outcome.value);
    } else {
        result.error(outcome.errorCode, outcome.errorMessage);
    }
}

}  // namespace

// One connection and its one-thread worker: calls run one after another, in the order made.
class SqliteDatabase {
public:
    // One thread means the handle is used from one thread at a time, and jobs run in the order
    // they were queued.
    SqliteDatabase() { worker.setMaxThreadCount(1); }
    ~SqliteDatabase()
    {
        // Queued jobs finish before the connection is closed; after a close job the handle is
        // already null here.
        worker.waitForDone();
        sqlite3_close_v2(handle);
    }

    template<typename Work>
    QFuture<Outcome> run(Work work)
    {
        return QtConcurrent::run(&worker, std::move(work));
    }

    QThreadPool worker;
    // Set by the open job on the worker thread and read on the main thread only after that job has
    // finished.
    sqlite3* handle = nullptr;
};

namespace {

// The work is handed to the worker outside the coroutines below: GCC 12 mishandles lambdas that
// capture a coroutine's parameters.
QFuture<Outcome> startOpen(SqliteDatabase& database, const QString& path)
{
    // Writes the handle through its address; openDatabase's shared_ptr keeps the database alive
    // while this job runs.
    return database.run([handle = &database.handle, path]() {
        // No URI filenames: the path names a file and cannot carry connection options.
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            Outcome failure = Outcome::failure(QStringLiteral("sqlite"),
                                               *handle ? lastError(*handle) : QString::fromUtf8(sqlite3_errstr(rc)));
            sqlite3_close_v2(*handle);
            *handle = nullptr;
            return failure;
        }
        // Waits up to 5000 ms for locks held by other connections before a statement fails as
        // busy.
        sqlite3_busy_timeout(*handle, 5000);
        return Outcome{};
    });
}

QFuture<Outcome> startStatement(SqliteDatabase& database, const QString& sql, const ValueList& arguments, bool wantRows)
{
    // The handle is read when the job is queued, which is valid because only opened databases are
    // reachable.
    return database.run([handle = database.handle, sql, arguments, wantRows]() {
        return runStatement(handle, sql, arguments, wantRows);
    });
}

QFuture<Outcome> startClose(SqliteDatabase& database)
{
    // The handle is taken out at once, so the destructor later closes nothing; the job closes it
    // after every statement queued before it.
    return database.run([handle = std::exchange(database.handle, nullptr)]() {
        sqlite3_close_v2(handle);
        return Outcome{};
    });
}

QCoro::Task<> openDatabase(QPointer<SqlitePlugin> plugin, std::map<qint64, std::shared_ptr<SqliteDatabase>>* databases,
                           qint64 id, QString path, MethodResult result)
{
    // The id was reserved by the caller even if this open fails, so a failed open leaves that id
    // unused.
    auto database = std::make_shared<SqliteDatabase>();
    Outcome outcome = co_await startOpen(*database, path);
    // If the plugin is gone, nothing is answered and dropping the database closes any connection
    // it opened.
    if (!plugin) {
        co_return;
    }
    if (outcome.errorCode.isEmpty()) {
        // Only a successfully opened database is registered, and the answer is its id.
        databases->emplace(id, database);
        outcome.value = id;
    }
    answer(result, std::move(outcome));
}

QCoro::Task<> runOn(std::shared_ptr<SqliteDatabase> database, QString sql, ValueList arguments, bool wantRows,
                    MethodResult result)
{
    // Holding the shared_ptr keeps the database alive even if close is asked meanwhile; the close
    // job runs after this statement.
    Outcome outcome = co_await startStatement(*database, sql, arguments, wantRows);
    answer(result, std::move(outcome));
}

QCoro::Task<> closeDatabase(std::shared_ptr<SqliteDatabase> database, MethodResult result)
{
    // Answers null once the worker has closed the connection.
    co_await startClose(*database);
    result.success();
}

}  // namespace

void SqlitePlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new SqlitePlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

SqlitePlugin::SqlitePlugin(QObject* parent)
    : QObject(parent)
{
}

// Dropping the map releases each database; one no longer held by a pending task waits for its
// worker and then closes its connection.
SqlitePlugin::~SqlitePlugin() = default;

void SqlitePlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    const QString& method = call.method;
    if (method == QLatin1String("openDatabase")) {
        const auto path = textArgument(call, u"path");
        if (!path || path->isEmpty()) {
            answerBadArguments(result, QStringLiteral("path must be a non-empty text"));
            return;
        }
        // Ids grow by one per open request, whether or not the open succeeds.
        openDatabase(this, &databases_, nextId_++, *path, std::move(result));
        return;
    }
    const bool execute = method == QLatin1String("execute");
    const bool query = method == QLatin1String("query");
    const bool close = method == QLatin1String("close");
    if (!execute && !query && !close) {
        result.notImplemented();
        return;
    }
    const auto id = intArgument(call, u"id");
    if (!id) {
        answerBadArguments(result, QStringLiteral("id must be an int"));
        return;
    }
    const auto found = databases_.find(*id);
    if (found == databases_.end()) {
        result.error(QStringLiteral("unknown-database"), QStringLiteral("no open database has id %1").arg(*id));
        return;
    }
    if (close) {
        // The database leaves the map first, so later calls with this id answer unknown-database
        // at once.
        auto database = found->second;
        databases_.erase(found);
        closeDatabase(std::move(database), std::move(result));
        return;
    }
    const auto sql = textArgument(call, u"sql");
    const Value* given = argument(call, u"arguments");
    // A missing arguments entry means none, while a present one of the wrong kind gives nullopt
    // and is refused.
    auto arguments = given ? argumentList(*given) : ValueList{};
    if (!sql || !arguments) {
        answerBadArguments(result, QStringLiteral("sql must be a text and arguments a list"));
        return;
    }
    // Only query wants rows back.
    runOn(found->second, *sql, std::move(*arguments), query, std::move(result));
}

}  // namespace velmora::plugins
