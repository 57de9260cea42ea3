#pragma once

#include "subscription.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmora::state {

// The untyped half of ObservableList<T>: the model QML binds to and the change signal.
// Every operation emits `changed` exactly once, after the model has reported which rows moved.
class ObservableListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    // All roles of one row by role name; an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

    Subscription listen(std::function<void()> listener) { return listen(this, std::move(listener)); }
    // Also stops when `context` is destroyed.
    Subscription listen(const QObject* context, std::function<void()> listener)
    {
        return Subscription(connect(this, &ObservableListModel::changed, context, std::move(listener)));
    }

signals:
    void changed();
    void countChanged();

protected:
    void finishOperation(int countBefore);
    // After every operation's `changed`: for a list that tells its owner itself, where a
    // connection per list would cost more than the list (thousands are made at start).
    virtual void afterChange() {}
};

// How a list's elements appear to QML. Specialise for an element type; lists of QObjects (plain or
// shared pointers) show each object under the one role "modelData".
template <typename T, typename = void>
struct ListRoles;

template <typename T>
struct ListRoles<T*, std::enable_if_t<std::is_base_of_v<QObject, T>>> {
    static QHash<int, QByteArray> names() { return {{Qt::UserRole + 1, "modelData"}}; }
    // Not under the display role too: views take that for text.
    static QVariant data(T* item, int role)
    {
        return role == Qt::UserRole + 1 ? QVariant::fromValue<QObject*>(item) : QVariant();
    }
};

template <typename T>
struct ListRoles<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<QObject, T>>> {
    static QHash<int, QByteArray> names() { return ListRoles<T*>::names(); }
    static QVariant data(const std::shared_ptr<T>& item, int role) { return ListRoles<T*>::data(item.get(), role); }
};

// A list that tells its listeners once per operation: appending two entries in one call is one
// change. As a model it reports exactly the rows an operation inserted, removed or changed.
template <typename T, typename Roles = ListRoles<T>>
class ObservableList : public ObservableListModel {
public:
    using value_type = T;

    explicit ObservableList(QObject* parent = nullptr) : ObservableListModel(parent) {}
    // Starts with `items`; nobody listens yet, so nothing is told.
    explicit ObservableList(QList<T> items, QObject* parent = nullptr)
        : ObservableListModel(parent), items_(std::move(items))
    {
    }

    const QList<T>& items() const { return items_; }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const T& at(qsizetype i) const { return items_.at(i); }
    const T& operator[](qsizetype i) const { return items_.at(i); }
    const T& last() const { return items_.last(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void append(T item) { insert(items_.size(), QList<T>{std::move(item)}); }
    void append(QList<T> items) { insert(items_.size(), std::move(items)); }
    void insert(qsizetype at, T item) { insert(at, QList<T>{std::move(item)}); }
    void insert(qsizetype at, QList<T> items)
    {
        if (items.isEmpty())
            return;
        const int before = count();
        beginInsertRows({}, int(at), int(at + items.size() - 1));
        if (items_.isEmpty())
            items_ = std::move(items);
        else if (at == items_.size())
            items_.append(std::move(items));
        else {
            for (auto& item : items)
                items_.insert(at++, std::move(item));
        }
        endInsertRows();
        finishOperation(before);
    }

    // Removes and returns the element at `at` (which must be inside the list).
    T takeAt(qsizetype at)
    {
        const int before = count();
        beginRemoveRows({}, int(at), int(at));
        T taken = items_.takeAt(at);
        endRemoveRows();
        finishOperation(before);
        return taken;
    }
    void removeAt(qsizetype at) { takeAt(at); }
    // Does nothing on an empty list.
    void removeLast()
    {
        if (!items_.isEmpty())
            takeAt(items_.size() - 1);
    }

    // Replaces the element at `at` (inside the list) by a new row in its place, as one change:
    // views make the row afresh instead of changing the old one in place.
    void renew(qsizetype at, T item) { renew(at, QList<T>{std::move(item)}); }
    // The same with any number of new rows in its place (at least one).
    void renew(qsizetype at, QList<T> items)
    {
        const int before = count();
        beginRemoveRows({}, int(at), int(at));
        items_.removeAt(at);
        endRemoveRows();
        beginInsertRows({}, int(at), int(at + items.size() - 1));
        for (auto& item : items)
            items_.insert(at++, std::move(item));
        endInsertRows();
        finishOperation(before);
    }

    // Replaces everything from `at` (at most the size) to the end by `items`, as one change.
    void replaceFrom(qsizetype at, QList<T> items)
    {
        const int before = count();
        if (at < items_.size()) {
            beginRemoveRows({}, int(at), int(items_.size() - 1));
            items_.erase(items_.begin() + at, items_.end());
            endRemoveRows();
        }
        if (!items.isEmpty()) {
            beginInsertRows({}, int(at), int(at + items.size() - 1));
            items_.append(std::move(items));
            endInsertRows();
        }
        finishOperation(before);
    }

    void replace(qsizetype at, T item)
    {
        items_[at] = std::move(item);
        const QModelIndex changedRow = index(int(at));
        emit dataChanged(changedRow, changedRow);
        finishOperation(count());
    }
    // One change for the whole new content.
    void assign(QList<T> items)
    {
        const int before = count();
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
        finishOperation(before);
    }
    void clear() { assign({}); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        return Roles::data(items_.at(index.row()), role);
    }
    QHash<int, QByteArray> roleNames() const override { return Roles::names(); }

private:
    QList<T> items_;
};

}  // namespace velmora::state
