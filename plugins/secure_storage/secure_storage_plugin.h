#pragma once

// Channel "secure_storage", over the system's credential store (the Secret Service through
// QtKeychain, service "Velmora"); every job runs asynchronously:
//   "read"    {"key": text}                 -> text, or null when there is no entry
//   "write"   {"key": text, "value": text}  -> null (replaces an older entry)
//   "delete"  {"key": text}                 -> null (also when there was no entry)
// Errors: "unavailable" when no credential store answers (or it refuses access), "bad-args" for
// malformed arguments. Secrets never appear in an error message.

#include "method_channel.h"
#include "plugin_registry.h"

#include <QCoroTask>
#include <QObject>

namespace velmora::plugins {

class SecureStoragePlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "secure_storage";
    static constexpr const char* kServiceName = "Velmora";

    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    explicit SecureStoragePlugin(QObject* parent = nullptr);

    void handleMethodCall(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

private:
    static QCoro::Task<> read(QString key, velmora::engine::MethodResult result);
    static QCoro::Task<> write(QString key, QString value, velmora::engine::MethodResult result);
    static QCoro::Task<> remove(QString key, velmora::engine::MethodResult result);
};

}  // namespace velmora::plugins
