/*
 * Declares the toast record and the list model that holds the toasts. The model exposes text,
 * style and id under the QML role names text, toastStyle and toastId, and its count property
 * follows countChanged.
 */
#pragma once

#include "toast_style.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace velmora::toast {

// id defaults to 0; the controller hands out ids starting from 1.
struct Toast {
    quint64 id = 0;
    QString text;
    ToastStyle style;
};

// The toasts on screen, oldest first.
class ToastListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ToastController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1, StyleRole, IdRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(Toast toast);
    void remove(quint64 id);
    QStringList texts() const;

signals:
    void countChanged();

private:
    std::vector<Toast> m_toasts;
};

} // namespace velmora::toast
