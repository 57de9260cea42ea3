/*
 * Shared helpers of every typed list: a row as a map for QML, and the signals that close an
 * operation.
 */
#include "observable_list.h"

namespace velmora::state {

QVariantMap ObservableListModel::get(int row) const
{
    QVariantMap result;
    if (row < 0 || row >= rowCount())
        return result;
    const QModelIndex at = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        result.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    return result;
}

void ObservableListModel::finishOperation(int countBefore)
{
    // countChanged is emitted only when the size moved; changed is always emitted, then the
    // subclass hook runs.
    if (count() != countBefore)
        emit countChanged();
    emit changed();
    afterChange();
}

}  // namespace velmora::state
