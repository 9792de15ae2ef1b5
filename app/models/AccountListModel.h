#pragma once

#include "RostBaseListModel.h"

class AccountManage;
class RostIManage;

class AccountListModel : public RostBaseListModel
{
    Q_OBJECT

public:
    explicit AccountListModel(RostIManage* source, QObject* parent = nullptr);

    QHash<int, QByteArray> roles() const override;

    Q_INVOKABLE bool updateAccountList();
    Q_INVOKABLE bool removeAccount(int index);
    // The account's contact counts by list mode (RostEnums::ContactsListMode
    // as index: favourites, all contacts, -1 for Merge & fix, trash), read now.
    Q_INVOKABLE QVariantList contactCounts(int accountId) const;

signals:
    void accountListUpdated();

private:
    RostIManage* m_source;
};
