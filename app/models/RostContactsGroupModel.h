#pragma once

#include "RostBaseListModel.h"

class RostContactsGroupManage;
class RostIManage;

// The groups of one scan for the merge and fix view.
class RostContactsGroupModel : public RostBaseListModel
{
    Q_OBJECT

public:
    explicit RostContactsGroupModel(RostContactsGroupManage* manage, QObject* parent = nullptr);

    QHash<int, QByteArray> roles() const override;

    Q_INVOKABLE void updateModel(int accountId, int typeId);
    Q_INVOKABLE bool ignoreAllContactsGroup();
    // false: the merge did not start and no completion will follow.
    Q_INVOKABLE bool mergeAllContactsGroup();
    Q_INVOKABLE int getGroupType();
    Q_INVOKABLE bool ignoreContacts(int row, int conflictType);
    // false: the merge did not start and no completion will follow.
    Q_INVOKABLE bool mergeContactsGroup(int row);

private:
    RostContactsGroupManage* groups() const;

    int m_groupType = 0;
    RostIManage* m_manage;
};
