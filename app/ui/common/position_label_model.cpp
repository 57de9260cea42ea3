/*
 * Passes a conversation list through row for row, but answers only its own label role, whose value
 * the label function computes from the row number. Insertions and removals in the source, and
 * changes of the screen texts, emit dataChanged for the rows whose labels may now differ.
 */
#include "position_label_model.h"

#include "screen_texts.h"

namespace velmora::app {

PositionLabelModel::PositionLabelModel(state::ObservableListModel& conversations, QByteArray roleName, Label label,
                                       QObject* parent)
    : QIdentityProxyModel(parent), roleName_(std::move(roleName)), label_(std::move(label))
{
    setSourceModel(&conversations);
    // An insertion or removal at first moves the position of every later row, so all rows from
    // first to the end are relabelled.
    const auto relabelFrom = [this](const QModelIndex&, int first, int) { relabel(first, rowCount() - 1); };
    connect(&conversations, &QAbstractItemModel::rowsInserted, this, relabelFrom);
    connect(&conversations, &QAbstractItemModel::rowsRemoved, this, relabelFrom);
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, [this] { relabel(0, rowCount() - 1); });
}

QVariant PositionLabelModel::data(const QModelIndex& index, int role) const
{
    // Every other role gives nothing, including the source's own roles.
    if (role != LabelRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return label_(index.row());
}

QHash<int, QByteArray> PositionLabelModel::roleNames() const
{
    // Views see the label role alone, under the name given at construction.
    return {{LabelRole, roleName_}};
}

void PositionLabelModel::relabel(int first, int last)
{
    // Removing the last row leaves first equal to rowCount, so no signal fires; last is clamped to
    // the final row.
    if (first <= last && first < rowCount())
        emit dataChanged(index(first, 0), index(qMin(last, rowCount() - 1), 0), {LabelRole});
}

}  // namespace velmora::app
