/*
 * Keeps an in-memory copy of the prefixed platform preferences and writes changes through to the
 * platform store. ensureLoaded starts a load only from Empty and makes concurrent callers wait on
 * loadFinished. A failed load goes back to Empty, so the next call retries. forget bumps a
 * generation counter that a load in flight checks after its await, so a late result is thrown
 * away.
 */
#include "preferences_store.h"

#include "platform_channels.h"
#include "share_preferences_util.h"

#include <QCoroSignal>

namespace velmora::app {

namespace {

QString platformKey(const QString& key)
{
    return PreferencesStore::kNamespacePrefix.toString() + key;
}

QCoro::Task<Value> invokePreferences(QString method, Value arguments)
{
    try {
        co_return co_await channels::invoke(channels::sharedPreferences, std::move(method), std::move(arguments));
    } catch (const std::exception& error) {
        // Any channel failure is rethrown as PreferencesError, the type the header promises.
        throw PreferencesError(std::string("the preferences store failed: ") + error.what());
    }
}

}  // namespace

PreferencesStore& PreferencesStore::instance()
{
    static PreferencesStore store;
    return store;
}

QCoro::Task<> PreferencesStore::ensureLoaded()
{
    if (state_ == State::Empty) {
        load();
    }
    if (state_ == State::Loading) {
        // Every waiting caller resumes on the one loadFinished, whether the load succeeded, failed
        // or was dropped by forget.
        co_await qCoro(this, &PreferencesStore::loadFinished);
    }
    if (state_ != State::Loaded) {
        throw PreferencesError(lastLoadError_.toStdString());
    }
}

QCoro::Task<> PreferencesStore::load()
{
    // Captured before the await; if forget runs meanwhile, the numbers differ and the result is
    // discarded.
    const quint64 generation = generation_;
    state_ = State::Loading;
    std::map<QString, Value> loaded;
    QString error;
    try {
        const Value all = co_await invokePreferences(QString::fromLatin1("getAll"),
                                                     channels::argumentsOf("prefix", kNamespacePrefix.toString()));
        if (const ValueMap* entries = all.map()) {
            for (const auto& [key, value] : *entries) {
                const QString name = key.toText();
                if (name.startsWith(kNamespacePrefix)) {
                    // "velmora.streamReplies" is kept as "streamReplies".
                    loaded[name.mid(kNamespacePrefix.size())] = value;
                }
            }
        } else {
            error = QString::fromLatin1("the preferences store answered without a map");
        }
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (generation != generation_) {
        co_return;  // forgotten meanwhile
    }
    if (error.isEmpty()) {
        entries_ = std::move(loaded);
        state_ = State::Loaded;
    } else {
        lastLoadError_ = error;
        state_ = State::Empty;
    }
    emit loadFinished();
}

const Value* PreferencesStore::entry(const QString& key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

QCoro::Task<bool> PreferencesStore::setString(QString key, QString value)
{
    // Updated before the write is awaited, so reads see the new value even if the platform write
    // then fails or returns false.
    entries_[key] = value;
    const Value written = co_await invokePreferences(
        QString::fromLatin1("setString"), channels::argumentsOf("key", platformKey(key), "value", value));
    co_return written.toBool();
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    entries_.erase(key);
    const Value written = co_await invokePreferences(QString::fromLatin1("remove"), channels::argumentsOf("key", platformKey(key)));
    co_return written.toBool();
}

void PreferencesStore::forget()
{
    ++generation_;
    entries_.clear();
    const bool wasLoading = state_ == State::Loading;
    state_ = State::Empty;
    // Waiters of the dropped load are woken here with this error, because that load returns
    // without emitting.
    if (wasLoading) {
        lastLoadError_ = QString::fromLatin1("the preferences were dropped while loading");
        emit loadFinished();
    }
}

}  // namespace velmora::app
