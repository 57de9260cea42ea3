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

void MarkdownBlockModel::setRows(const std::vector<MarkdownBlock>& rows, qsizetype unchanged)
{
    const qsizetype oldCount = qsizetype(rows_.size());
    const qsizetype newCount = qsizetype(rows.size());
    qsizetype first = qMin(unchanged, qMin(oldCount, newCount));
    while (first < qMin(oldCount, newCount) && rows_[size_t(first)] == rows[size_t(first)])
        ++first;
    if (first == oldCount && first == newCount)
        return;

    // Rows both lists have are replaced in place; only the ones that differ are announced.
    const qsizetype shared = qMin(oldCount, newCount);
    qsizetype runStart = -1;
    for (qsizetype i = first; i <= shared; ++i) {
        const bool differs = i < shared && !(rows_[size_t(i)] == rows[size_t(i)]);
        if (differs) {
            rows_[size_t(i)] = rows[size_t(i)];
            if (runStart < 0)
                runStart = i;
        } else if (runStart >= 0) {
            emit dataChanged(index(int(runStart)), index(int(i - 1)));
            runStart = -1;
        }
    }
    if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), int(oldCount), int(newCount - 1));
        rows_.insert(rows_.end(), rows.begin() + oldCount, rows.end());
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), int(newCount), int(oldCount - 1));
        rows_.resize(size_t(newCount));
        endRemoveRows();
    }
}

void MarkdownBlockModel::resetRows(const std::vector<MarkdownBlock>& rows)
{
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

}  // namespace velmora::markdown
