#pragma once

// Channel "sqlite", one connection per opened database, each with its own worker so that disk
// work never blocks the main thread and a database's calls take effect in the order made:
//   "openDatabase"  {"path": text}                                  -> int id
//   "execute"       {"id": int, "sql": text, "arguments": list?}    -> null
//   "query"         {"id": int, "sql": text, "arguments": list?}    -> list of row maps
//                                                                      (column name -> value)
//   "close"         {"id": int}                                     -> null
// "sql" is one statement; "arguments" are bound to its parameters (null, bool, int, double,
// text, bytes), never spliced into the text. Errors: "bad-args", "unknown-database",
// "sqlite" (with SQLite's message).

#include "method_channel.h"
#include "plugin_registry.h"

#include <QObject>

#include <map>
#include <memory>

namespace velmora::plugins {

class SqliteDatabase;

class SqlitePlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "sqlite";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit SqlitePlugin(QObject* parent = nullptr);
    ~SqlitePlugin() override;

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

private:
    std::map<qint64, std::shared_ptr<SqliteDatabase>> databases_;
    qint64 nextId_ = 1;
};

}  // namespace velmora::plugins
