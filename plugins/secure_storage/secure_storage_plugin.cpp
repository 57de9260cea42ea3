/*
 * Keeps texts in the system credential store under one service name, one entry per key.
 * handleMethodCall checks the key, and for write the value, then starts a coroutine. That
 * coroutine makes a QtKeychain job, waits on it through run() and answers from the job's error
 * state, so handleMethodCall returns before the job ends. A missing entry counts as an empty read
 * and as a successful delete.
 */
#include "secure_storage_plugin.h"

#include "plugin_arguments.h"

#include <QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

// Starts the job and waits for it; the caller reads its outcome, then it goes with the event loop.
QCoro::Task<> run(QKeychain::Job* job)
{
    // With auto-delete off, the job outlives its finished signal, so the caller can still read its
    // error and data after the wait.
    job->setAutoDelete(false);
    // Started from the event loop, so a job that finishes at once still finds us listening.
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    co_await qCoro(job, &QKeychain::Job::finished);
    // deleteLater defers the deletion to the event loop, after the caller has read the outcome on
    // this same turn.
    job->deleteLater();
}

void answerFailure(MethodResult& result, const QKeychain::Job& job)
{
    // QtKeychain's texts describe the store (D-Bus, backend), never the secret.
    result.error(QStringLiteral("unavailable"), QStringLiteral("the credential store did not answer: %1").arg(job.errorString()));
}

}  // namespace

void SecureStoragePlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new SecureStoragePlugin(registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

SecureStoragePlugin::SecureStoragePlugin(QObject* parent)
    : QObject(parent)
{
}

void SecureStoragePlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    const QString& method = call.method;
    // Any other method is refused before its arguments are looked at.
    if (method != QLatin1String("read") && method != QLatin1String("write") && method != QLatin1String("delete")) {
        result.notImplemented();
        return;
    }
    const auto key = textArgument(call, u"key");
    // An empty key is refused for every method, so it never reaches the store.
    if (!key || key->isEmpty()) {
        answerBadArguments(result, QStringLiteral("key must be a non-empty text"));
        return;
    }
    if (method == QLatin1String("read")) {
        read(*key, std::move(result));
    } else if (method == QLatin1String("delete")) {
        remove(*key, std::move(result));
    } else if (const auto value = textArgument(call, u"value")) {
        write(*key, *value, std::move(result));
    } else {
        answerBadArguments(result, QStringLiteral("value must be a text"));
    }
}

QCoro::Task<> SecureStoragePlugin::read(QString key, MethodResult result)
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    co_await run(job);
    if (job->error() == QKeychain::NoError) {
        result.success(job->textData());
    } else if (job->error() == QKeychain::EntryNotFound) {
        result.success();
    } else {
        answerFailure(result, *job);
    }
}

QCoro::Task<> SecureStoragePlugin::write(QString key, QString value, MethodResult result)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() == QKeychain::NoError) {
        result.success();
    } else {
        answerFailure(result, *job);
    }
}

QCoro::Task<> SecureStoragePlugin::remove(QString key, MethodResult result)
{
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    co_await run(job);
    // Deleting a key with no entry still succeeds, so a repeated delete answers null both times.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        result.success();
    } else {
        answerFailure(result, *job);
    }
}

}  // namespace velmora::plugins
