/*
 * Shows duplicate groups to views and keeps them in step with RostContactsGroupManage, which holds
 * the rows. Changes to the rows are made here between begin and end calls, as Qt requires.
 * updateModel comes first, because it loads the groups and stores the type that
 * ignoreAllContactsGroup uses later. An ignored group is removed as soon as the engine accepts, a
 * merged one only when mergeGroupSuccess arrives.
 */
#include "RostContactsGroupModel.h"

#include "RostContactsGroupManage.h"

#include <QQmlEngine>

RostContactsGroupModel::RostContactsGroupModel(RostContactsGroupManage* manage, QObject* parent)
    : RostBaseListModel(manage, parent), m_manage(manage)
{
    // Keeps the QML engine from deleting this object when it is handed to QML.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (!manage)
        return;
    // The direct connection runs the slot inside the emit, so index still names the merged group's
    // row when it is removed.
    connect(
        manage, &RostContactsGroupManage::mergeGroupSuccess, this,
        [this](int index) {
            if (index < 0 || index >= count())
                return;
            beginRemoveRows(QModelIndex(), index, index);
            groups()->removeGroupAt(index);
            endRemoveRows();
        },
        Qt::DirectConnection);
}

RostContactsGroupManage* RostContactsGroupModel::groups() const
{
    return static_cast<RostContactsGroupManage*>(m_manage);
}

QHash<int, QByteArray> RostContactsGroupModel::roles() const
{
    return {{RostRoles::ContactsGroup, "contactsGroup"}};
}

void RostContactsGroupModel::updateModel(int accountId, int typeId)
{
    m_groupType = typeId;
    beginResetModel();
    if (m_manage)
        groups()->loadGroups(accountId, typeId);
    endResetModel();
}

bool RostContactsGroupModel::ignoreAllContactsGroup()
{
    if (!m_manage)
        return false;
    // A reset rather than single removals, since refused groups may stay anywhere between the ones
    // that go.
    beginResetModel();
    const bool all = groups()->ignoreAllGroups(m_groupType);
    endResetModel();
    return all;
}

bool RostContactsGroupModel::mergeAllContactsGroup()
{
    return m_manage && groups()->mergeAllGroups();
}

int RostContactsGroupModel::getGroupType()
{
    return m_groupType;
}

bool RostContactsGroupModel::ignoreContacts(int row, int conflictType)
{
    if (!m_manage || row < 0 || row >= count())
        return false;
    // The engine is asked before beginRemoveRows, because a refusal must leave the row in place
    // with no removal announced.
    if (!groups()->ignoreGroup(row, conflictType))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    groups()->removeGroupAt(row);
    endRemoveRows();
    return true;
}

bool RostContactsGroupModel::mergeContactsGroup(int row)
{
    // True means only that the merge was started; the row stays until the success signal.
    return m_manage && groups()->mergeGroup(row);
}
