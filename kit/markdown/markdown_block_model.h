#pragma once

#include "markdown_block_layout.h"

#include <QAbstractListModel>
#include <QtQmlIntegration>

#include <functional>
#include <vector>

namespace velmora::markdown {

// The rows of a rendered text, shared with the layout that made them. A new layout replaces only
// the rows that differ, so views keep the items of every row that stayed the same.
class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by MarkdownDocument")
public:
    enum Role { BlockRole = Qt::UserRole + 1, ContinuedRole };

    // toVariant turns a row into the map the QML blocks read.
    using Converter = std::function<QVariantMap(const MarkdownBlock&)>;
    explicit MarkdownBlockModel(Converter toVariant, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const MarkdownRows& rows() const { return rows_; }
    // Takes rows; the first `unchanged` of them are known to equal the rows shown.
    void setRows(const MarkdownRows& rows, qsizetype unchanged);
    // Every row changed (a new style): views make their items again.
    void resetRows(const MarkdownRows& rows);

private:
    Converter toVariant_;
    MarkdownRows rows_;
};

}  // namespace velmora::markdown
