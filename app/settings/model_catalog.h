#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace velmora::app {

// The chosen service's model ids for this session: fetched when a model field first wants them
// and again after the service changed (or, after a failure, with another key). A failure leaves the list as it was
// and is one diagnostic line, said by the chat plug-in.
class ModelCatalog : public QObject {
    Q_OBJECT
public:
    static ModelCatalog& instance();

    const QStringList& ids() const { return ids_; }

    // Starts the fetch unless the list is there, is coming, or failed for this service and key.
    void want();
    // The service (and with it the key) changed: the list goes, and comes again at once when it
    // had been wanted, else when it first is.
    void serviceChanged();

    // The ids offered for what was typed: those containing it (any case), the typed text itself
    // left out, at most `limit`.
    static QStringList suggestionsFor(const QStringList& ids, const QString& typed, qsizetype limit = 100);

signals:
    void idsChanged();

private:
    enum class State { Wanted, Fetching, Fetched, Failed };

    ModelCatalog() = default;
    // keyAddress: the service address apiKey was read for.
    void fetch(QString apiKey, QString keyAddress);

    State state_ = State::Wanted;
    QStringList ids_;
    QString keyOfLastFetch_;  // a new key may succeed where that one failed
    quint64 generation_ = 0;
};

}  // namespace velmora::app
