#pragma once

#include <observable_list.h>

#include <QByteArray>
#include <QIdentityProxyModel>

#include <functional>

namespace velmora::app {

// A conversation list as rows labelled by their position: the rows from an insertion or a
// removal onwards are relabelled (their numbers moved), and every row when the texts change.
class PositionLabelModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using Label = std::function<QString(int row)>;

    PositionLabelModel(state::ObservableListModel& conversations, QByteArray roleName, Label label,
                       QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Tells the views that the labels of rows first..last changed.
    void relabel(int first, int last);

    static constexpr int LabelRole = Qt::UserRole + 100;

private:
    QByteArray roleName_;
    Label label_;
};

}  // namespace velmora::app
