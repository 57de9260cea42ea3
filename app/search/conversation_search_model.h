#pragma once

#include "conversation_search.h"

#include <common_home_page_controller.h>
#include <observable_list.h>

#include <QCoroTask>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::app {

// A conversation list's rows narrowed to those matching the search field's query, each with the
// snippet of its first match (role "snippet", empty while no search is active). The query runs on
// a worker over the texts the conversations hold; a newer query makes an older one stop and
// its answer is dropped. Without a query every row shows.
class ConversationSearchModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("each home page makes the search over its list")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // A query is set: the rows are narrowed to its matches.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    // An answer for the query is still to come.
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { SnippetRole = Qt::UserRole + 200 };

    using Snapshot = std::function<QList<SearchedConversation>()>;
    using IdAt = std::function<QString(int sourceRow)>;

    // `rows` shows `list`'s conversations row for row; `snapshot` shares their texts, `idAt` names
    // the conversation of a row.
    ConversationSearchModel(QAbstractItemModel* rows, state::ObservableListModel& list, Snapshot snapshot, IdAt idAt,
                            QObject* parent = nullptr);
    ~ConversationSearchModel() override;

    template <typename T>
    static ConversationSearchModel* over(ConversationList<T>& list, QAbstractItemModel* rows, QObject* parent)
    {
        return new ConversationSearchModel(
            rows, list,
            [&list] {
                QList<SearchedConversation> conversations;
                conversations.reserve(list.size());
                for (const auto& conversation : list)
                    conversations.append({conversation->uuid(), conversation->messages.items(), conversation->name()});
                return conversations;
            },
            [&list](int row) { return row >= 0 && row < list.size() ? list.at(row)->uuid() : QString(); }, parent);
    }

    QString query() const { return query_; }
    void setQuery(const QString& query);
    Q_INVOKABLE void clear() { setQuery({}); }
    bool active() const { return !query_.isEmpty(); }
    bool searching() const { return searching_; }
    int count() const { return rowCount(); }

    // The list row of a shown row and back; -1 outside.
    Q_INVOKABLE int sourceRow(int row) const;
    int rowOf(int sourceRow) const;
    // The message of the first match in the conversation at the list's `sourceRow`, or -1.
    int matchingMessage(int sourceRow) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void queryChanged();
    void activeChanged();
    void searchingChanged();
    void countChanged();
    // The shown rows changed: a new answer came or the search ended.
    void resultsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void search();
    QCoro::Task<> runSearch(QString query, quint64 generation);
    void setSearching(bool searching);
    void showHits(const QList<ConversationHit>& hits);

    Snapshot snapshot_;
    IdAt idAt_;
    QString query_;
    bool searching_ = false;
    QHash<QString, ConversationHit> hits_;
    // Messages that change while a search is shown are searched again once they settle (a reply
    // that streams changes many times).
    QTimer messagesSettled_;
    // The generation of the newest query; a worker whose own is older stops.
    std::shared_ptr<std::atomic<quint64>> newest_ = std::make_shared<std::atomic<quint64>>(0);
};

}  // namespace velmora::app
