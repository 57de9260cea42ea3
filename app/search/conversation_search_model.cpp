/*
 * Filters a conversation list's rows down to the current query's hits, running each search on a
 * QtConcurrent worker over a snapshot of the conversations. A shared atomic counter numbers the
 * searches: every new search, a cleared query and destruction increment it. A running worker that
 * sees a newer number stops, and a finished one whose number is no longer newest has its answer
 * discarded. List changes rerun the search at once, while message and detail changes restart a 300
 * ms single-shot timer, so a burst of changes causes one search. Hits are kept by conversation id;
 * filtering, the snippet role and matchingMessage look them up through idAt_.
 */
#include "conversation_search_model.h"

#include "detached_task.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

using namespace Qt::StringLiterals;

ConversationSearchModel::ConversationSearchModel(QAbstractItemModel* rows, state::ObservableListModel& list,
                                                 Snapshot snapshot, IdAt idAt, QObject* parent)
    : QSortFilterProxyModel(parent), snapshot_(std::move(snapshot)), idAt_(std::move(idAt))
{
    setSourceModel(rows);
    // Conversations that came (a batch of the history, say) are searched too.
    connect(&list, &state::ObservableListModel::changed, this, [this] {
        if (active())
            search();
    });
    // Each change restarts the timer, so a search runs 300 ms after the last change.
    messagesSettled_.setSingleShot(true);
    messagesSettled_.setInterval(300);
    connect(&messagesSettled_, &QTimer::timeout, this, [this] {
        if (active())
            search();
    });
    for (const auto signal : {&ConversationChanges::messagesChanged, &ConversationChanges::detailsChanged}) {
        connect(&ConversationChanges::instance(), signal, this, [this] {
            if (active())
                messagesSettled_.start();
        });
    }
    // count is rowCount of the filtered model, so every change to the shown rows signals it.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &ConversationSearchModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ConversationSearchModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ConversationSearchModel::countChanged);
}

ConversationSearchModel::~ConversationSearchModel()
{
    // A worker still running sees a newer number and stops; the counter is shared, so it outlives
    // the model.
    ++*newest_;
}

void ConversationSearchModel::setQuery(const QString& query)
{
    if (query_ == query)
        return;
    // Taken before query_ changes, so activeChanged fires only on a switch between empty and
    // non-empty.
    const bool wasActive = active();
    query_ = query;
    emit queryChanged();
    if (active()) {
        search();
    } else {
        // Makes any running search stale; with no query the filter then accepts every row.
        ++*newest_;
        setSearching(false);
        showHits({});
    }
    if (wasActive != active())
        emit activeChanged();
}

void ConversationSearchModel::search()
{
    setSearching(true);
    // The incremented counter is this search's generation.
    runDetached(runSearch(query_, ++*newest_), u"searching"_s);
}

QCoro::Task<> ConversationSearchModel::runSearch(QString query, quint64 generation)
{
    // Detects whether the model was destroyed while the worker ran.
    QPointer<ConversationSearchModel> self(this);
    // Made here: the snapshot only shares the lists the controllers hold.
    auto work = [conversations = snapshot_(), query, generation, newest = newest_] {
        const FoldedTextMatcher matcher(query);
        // As soon as a newer generation is set, the check fails and searchConversations returns
        // nullopt.
        return searchConversations(conversations, matcher, [&] { return newest->load() == generation; });
    };
    const std::shared_ptr<std::atomic<quint64>> newest = newest_;
    const auto hits = co_await QtConcurrent::run(std::move(work));
    // The answer is dropped when the model is gone, the worker stopped early, or a newer search
    // started meanwhile.
    if (!self || !hits || newest->load() != generation)
        co_return;
    // Only the newest answer clears the searching flag.
    self->setSearching(false);
    self->showHits(*hits);
}

void ConversationSearchModel::setSearching(bool searching)
{
    if (searching_ == searching)
        return;
    searching_ = searching;
    emit searchingChanged();
}

void ConversationSearchModel::showHits(const QList<ConversationHit>& hits)
{
    hits_.clear();
    hits_.reserve(hits.size());
    for (const ConversationHit& hit : hits)
        hits_.insert(hit.conversationId, hit);
    // Re-runs filterAcceptsRow over every source row against the new hits.
    invalidateFilter();
    // The snippets of rows that stayed changed too.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {SnippetRole});
    emit resultsChanged();
}

bool ConversationSearchModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // Without a query every row passes.
    return !active() || hits_.contains(idAt_(sourceRow));
}

int ConversationSearchModel::sourceRow(int row) const
{
    const QModelIndex shown = index(row, 0);
    // An out-of-range row has an invalid index and gives -1.
    return shown.isValid() ? mapToSource(shown).row() : -1;
}

int ConversationSearchModel::rowOf(int sourceRow) const
{
    if (!sourceModel())
        return -1;
    // mapFromSource gives an invalid index for a row that is filtered out.
    const QModelIndex shown = mapFromSource(sourceModel()->index(sourceRow, 0));
    return shown.isValid() ? shown.row() : -1;
}

int ConversationSearchModel::matchingMessage(int sourceRow) const
{
    const auto hit = hits_.constFind(idAt_(sourceRow));
    // Gives -1 whenever no query is set, and for a name-only hit, whose messageRow is -1.
    return active() && hit != hits_.constEnd() ? hit->messageRow : -1;
}

QVariant ConversationSearchModel::data(const QModelIndex& index, int role) const
{
    if (role != SnippetRole)
        return QSortFilterProxyModel::data(index, role);
    if (!active() || !index.isValid())
        return QString();
    // Rows with no hit show an empty snippet.
    const auto hit = hits_.constFind(idAt_(mapToSource(index).row()));
    return hit == hits_.constEnd() ? QString() : hit->snippet.toStyledText();
}

QHash<int, QByteArray> ConversationSearchModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    // Exposes the snippet role to QML under the name "snippet".
    names.insert(SnippetRole, "snippet");
    return names;
}

}  // namespace velmora::app
