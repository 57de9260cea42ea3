#pragma once

#include "value.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>

namespace velmora::app {

// The preferences store seen from App: an in-memory copy of every entry that carries the
// namespace prefix, loaded over the "shared_preferences" channel on the first request and
// answering reads from then on. Keys here are without the prefix.
class PreferencesStore : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kNamespacePrefix = u"velmora.";

    static PreferencesStore& instance();

    // A preference known by its name in the platform store ("velmora.x"), as this store keys it ("x").
    static QString keyOf(const char* platformName)
    {
        return QString::fromLatin1(platformName).mid(kNamespacePrefix.size());
    }

    // A switch as kept here: the text "true" (or a true bool) is on, anything else or nothing off.
    static bool isOn(const Value* entry)
    {
        return entry && (entry->isText() ? entry->toText() == u"true" : entry->toBool());
    }

    // Loads the copy unless it is there; concurrent first requests share one load, and a failed
    // load is not remembered. Throws PreferencesError.
    QCoro::Task<> ensureLoaded();

    // The loaded entry under key, or null when there is none (or nothing is loaded).
    const Value* entry(const QString& key) const;

    // The copy changes at once; the platform store is written next. True when it was written.
    // Throws PreferencesError when the channel fails.
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

    // Drops the copy, as a new process starts with none.
    void forget();

signals:
    void loadFinished();

private:
    enum class State { Empty, Loading, Loaded };

    PreferencesStore() = default;
    QCoro::Task<> load();

    State state_ = State::Empty;
    std::map<QString, Value> entries_;
    QString lastLoadError_;
    quint64 generation_ = 0;
};

}  // namespace velmora::app
