#include "RostBaseListModel.h"

int RostBaseListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RostBaseListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return rowData(index.row(), role);
}

QHash<int, QByteArray> RostBaseListModel::roleNames() const
{
    return roles();
}
