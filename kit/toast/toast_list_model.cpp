/*
 * Implements the flat list model behind the toast overlay. append and remove wrap each change in
 * the matching begin/end row calls and only then emit countChanged, which the controller turns
 * into textsChanged. Rows keep insertion order, so row 0 is the oldest toast.
 */
#include "toast_list_model.h"

#include <algorithm>

namespace velmora::toast {

int ToastListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_toasts.size());
}

QVariant ToastListModel::data(const QModelIndex& index, int role) const
{
    // Only valid top-level indexes pass, so the vector is indexed just with rows of this flat
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& toast = m_toasts[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return toast.text;
    case StyleRole:
        return QVariant::fromValue(toast.style);
    case IdRole:
        return toast.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastListModel::roleNames() const
{
    return {{TextRole, "text"}, {StyleRole, "toastStyle"}, {IdRole, "toastId"}};
}

void ToastListModel::append(Toast toast)
{
    // The new row goes at the end: with three toasts shown, it is row 3.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_toasts.push_back(std::move(toast));
    endInsertRows();
    emit countChanged();
}

void ToastListModel::remove(quint64 id)
{
    const auto it = std::find_if(m_toasts.begin(), m_toasts.end(),
                                 [id](const Toast& toast) { return toast.id == id; });
    // An id that is no longer in the list changes nothing and emits no signal.
    if (it == m_toasts.end())
        return;
    const int row = static_cast<int>(it - m_toasts.begin());
    beginRemoveRows({}, row, row);
    m_toasts.erase(it);
    endRemoveRows();
    emit countChanged();
}

QStringList ToastListModel::texts() const
{
    QStringList texts;
    texts.reserve(rowCount());
    for (const auto& toast : m_toasts)
        texts.append(toast.text);
    return texts;
}

} // namespace velmora::toast
