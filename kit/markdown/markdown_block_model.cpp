/*
 * Serves the rows of a laid-out text to QML views as a flat list model with two roles, turning a
 * row into the map QML reads through the converter given at construction. setRows keeps every row
 * position it can: it takes over the new list's row pointers in place, announces dataChanged only
 * for runs of rows that differ, and then inserts or removes rows at the end so the counts match.
 * resetRows swaps in all rows at once.
 */
#include "markdown_block_model.h"

namespace velmora::markdown {

MarkdownBlockModel::MarkdownBlockModel(Converter toVariant, QObject* parent)
    : QAbstractListModel(parent), toVariant_(std::move(toVariant))
{
}

int MarkdownBlockModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const MarkdownBlock& row = rows_[size_t(index.row())];
    switch (role) {
    case BlockRole: return toVariant_(row);
    case ContinuedRole: return row.continued;
    default: return QVariant();
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const
{
    return {{BlockRole, "block"}, {ContinuedRole, "continued"}};
}

void MarkdownBlockModel::setRows(const MarkdownRows& rows, qsizetype unchanged)
{
    const qsizetype oldCount = qsizetype(rows_.size());
    const qsizetype newCount = qsizetype(rows.size());
    const qsizetype shared = qMin(oldCount, newCount);
    // Rows both lists have are replaced in place; only the ones that differ are announced. An
    // equal row is taken over silently, so that the layout and the model hold it once.
    qsizetype runStart = -1;
    // The loop runs one step past the shared rows so that a run still open at the end gets
    // announced. For example, with unchanged 2 and shared 5 where rows 3 and 4 differ, the run
    // opens at 3 and the pass at i = 5 emits dataChanged(3, 4).
    for (qsizetype i = qMin(unchanged, shared); i <= shared; ++i) {
        // The pointer check comes first; rows are compared by value only when they are different
        // objects.
        const bool differs = i < shared && !rows_.same(rows, size_t(i)) && !(rows_[size_t(i)] == rows[size_t(i)]);
        // Even an equal row is shared, so the model and the layout end up holding one copy of it.
        if (i < shared)
            rows_.share(rows, size_t(i));
        if (differs) {
            if (runStart < 0)
                runStart = i;
        } else if (runStart >= 0) {
            emit dataChanged(index(int(runStart)), index(int(i - 1)));
            runStart = -1;
        }
    }
    if (newCount > oldCount) {
        // The extra rows are shared only between begin and end of the insert, so views see the new
        // count and the new rows together.
        beginInsertRows(QModelIndex(), int(oldCount), int(newCount - 1));
        for (qsizetype i = oldCount; i < newCount; ++i)
            rows_.share(rows, size_t(i));
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), int(newCount), int(oldCount - 1));
        rows_.truncate(size_t(newCount));
        endRemoveRows();
    }
}

void MarkdownBlockModel::resetRows(const MarkdownRows& rows)
{
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

}  // namespace velmora::markdown
