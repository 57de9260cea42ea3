/*
 * Test helpers that act as one syncing device. Each Device owns a RecordStore in its own folder,
 * opened with a fixed key, and a HistorySync on that store with the fastest key limits. Each
 * method awaits its store or sync task with runToEnd, so a test reads like plain sequential code.
 * said builds message lists that alternate between user and assistant. serverFiles reads the
 * WebDAV server's document root straight from disk, to inspect what was stored without going
 * through the client.
 */
#pragma once

#include "history_sync.h"

#include <history_store_names.h>
#include <record_store.h>
#include <task_runner.h>
#include <webdav_server.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace velmora::sync::testing {

using store::RecordStore;
using store::runToEnd;
using velmora::testing::WebDavServer;

// Inline, so every test file including this header shares one definition.
inline const QString passphrase = QStringLiteral("sync passphrase for tests");

inline Value message(const QString& role, const QString& content)
{
    return ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content},
                    {QStringLiteral("status"), qint64(1)}};
}

// Roles alternate starting with user: three contents give user, assistant, user.
inline ValueList said(std::initializer_list<const char*> contents)
{
    ValueList messages;
    bool user = true;
    for (const char* content : contents) {
        messages.push_back(message(user ? QStringLiteral("user") : QStringLiteral("assistant"), QString::fromUtf8(content)));
        user = !user;
    }
    return messages;
}

// One device: its own data folder and history store, syncing with the server.
class Device {
public:
    // Passes an empty folder, so the device uses its own temporary directory.
    Device(const WebDavServer& server, const QString& words = passphrase)
        : Device({server.baseUrl(), server.user(), server.password(), server.caFile()}, QString(), words)
    {
    }
    // On a data folder of its own (an empty folder: a temporary one).
    Device(const WebDavAccount& account, const QString& folder, const QString& words = passphrase)
        : folderPath_(folder.isEmpty() ? folder_.path() : folder)
    {
        // The store opens history, conversation details and sync state with the same fixed key
        // every time. A later Device on the same folder can therefore read what an earlier one
        // wrote.
        store_ = runToEnd(RecordStore::open(
            store::historyCollectionName,
            {store::historyBoxName, store::conversationDetailsBoxName, syncStateBoxName},
            store::StoreCipher::fromKey(QByteArray(store::StoreCipher::keySize, 'k')), folderPath_));
        HistorySync::Settings settings;
        settings.account = account;
        settings.passphrase = words;
        settings.limitsForNewData = KeyDerivationLimits::fastest();
        // Appended to a conversation's name when sync makes a copy of it.
        settings.copyName = [](const QString& name) { return name + QStringLiteral(" (from another device)"); };
        sync_ = std::make_unique<HistorySync>(store_, settings);
    }
    // Closes the store while every member is still alive. The folder_ member is destroyed last
    // because it is declared first.
    ~Device() { runToEnd(store_->close()); }

    void write(const QString& id, const ValueList& messages, const ValueMap& details = {})
    {
        // Details are written only when given, so an empty map leaves any stored details in place.
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        runToEnd(history.write(id, Value(messages)));
        if (!details.isEmpty()) {
            store::RecordBox named = runToEnd(store_->box(store::conversationDetailsBoxName));
            runToEnd(named.write(id, Value(details)));
        }
    }
    // Any value, as a damaged or foreign record would read.
    void writeValue(const QString& id, const Value& value)
    {
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        runToEnd(history.write(id, value));
    }
    void erase(const QString& id)
    {
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        runToEnd(history.erase(id));
    }
    QStringList ids()
    {
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        return runToEnd(history.keys());
    }
    ValueList messages(const QString& id)
    {
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        const Value stored = runToEnd(history.read(id));
        // A record that is not a list, or is missing, reads as no messages.
        return stored.list() ? *stored.list() : ValueList{};
    }
    Value value(const QString& id)
    {
        store::RecordBox history = runToEnd(store_->box(store::historyBoxName));
        return runToEnd(history.read(id));
    }
    ValueMap details(const QString& id)
    {
        store::RecordBox named = runToEnd(store_->box(store::conversationDetailsBoxName));
        const Value stored = runToEnd(named.read(id));
        return stored.map() ? *stored.map() : ValueMap{};
    }
    // Every conversation's messages, in a stable order, to compare two devices.
    std::vector<QByteArray> everything()
    {
        std::vector<QByteArray> all;
        for (const QString& id : ids())
            all.push_back(Value(messages(id)).toJson());
        std::sort(all.begin(), all.end());
        return all;
    }
    SyncReport sync()
    {
        return runToEnd(sync_->syncNow());
    }

private:
    // Declared before folderPath_, because members are initialized in declaration order and the
    // constructor reads folder_.path() when folder is empty.
    QTemporaryDir folder_;
    QString folderPath_;
    std::shared_ptr<RecordStore> store_;
    std::unique_ptr<HistorySync> sync_;
};

// Every file the server stores, by path relative to its root.
inline std::map<QString, QByteArray> serverFiles(const WebDavServer& server)
{
    std::map<QString, QByteArray> files;
    // Keys are paths with the document root cut off, so they begin with '/', as objectFileOf
    // expects.
    QDirIterator it(server.documentRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files[path.mid(server.documentRoot().size())] = file.readAll();
    }
    return files;
}

inline QString objectFileOf(const WebDavServer& server)
{
    // The first path under /conversations/ in the map's sorted order, or an empty string when
    // there is none.
    for (const auto& [path, bytes] : serverFiles(server))
        if (path.startsWith(QStringLiteral("/conversations/")))
            return server.documentRoot() + path;
    return {};
}

}  // namespace velmora::sync::testing
