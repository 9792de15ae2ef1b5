/*
 * Answers Qt's model calls through the virtual count and rowData, so a subclass that overrides
 * those changes what views see.
 */
#include "RostBaseListModel.h"

#include "RostIManage.h"

int RostBaseListModel::count() const
{
    return m_rows ? m_rows->count() : 0;
}

QVariant RostBaseListModel::rowData(int row, int role) const
{
    return m_rows ? m_rows->data(row, role) : QVariant();
}

int RostBaseListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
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
