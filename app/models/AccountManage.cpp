/*
 * Holds the account rows in memory, loaded from the database with the default account taken from
 * the engine's General settings. Removal has two halves: requestRemoval asks the engine, dropRow
 * then forgets the cached row.
 */
#include "AccountManage.h"

#include "DbSqliteHelper.h"
#include "RostBaseListModel.h"
#include "WCloudServer.h"

AccountManage::AccountManage(EngineRef engine, QObject* parent) : RostIManage(engine, parent)
{
    reload();
}

int AccountManage::count() const
{
    return m_accounts.size();
}

QVariant AccountManage::data(int row, int role) const
{
    if (row < 0 || row >= m_accounts.size())
        return QVariant();
    const AccountData& account = m_accounts.at(row);
    switch (role) {
    case RostRoles::AccountName:
        return account.accountName();
    case RostRoles::AccountId:
        return account.accountId();
    case RostRoles::AccountCloudId:
        return account.cloudId();
    default:
        return QVariant();
    }
}

void AccountManage::reload()
{
    m_accounts.clear();
    const QVariantMap general = engine()->getCategorySettings(QStringLiteral("General"));
    const QString defaultAccount = general.value(QStringLiteral("default_account")).toString();
    const DbSqliteHelper::Rows rows = DbSqliteHelper::instance()->getUserAccounts(defaultAccount);
    m_accounts.reserve(rows.size());
    for (const QVariantMap& row : rows)
        m_accounts.append(AccountData(row));
}

// Does both halves without any model signals; a model showing these rows calls them separately to
// put dropRow between its row notifications.
bool AccountManage::remove(int row)
{
    if (!requestRemoval(row))
        return false;
    dropRow(row);
    return true;
}

// Leaves m_accounts as it is, so the row number stays valid for the dropRow that follows.
bool AccountManage::requestRemoval(int row)
{
    if (row < 0 || row >= m_accounts.size())
        return false;
    return removeLocalAccount(m_accounts.at(row).accountId());
}

void AccountManage::dropRow(int row)
{
    if (row >= 0 && row < m_accounts.size())
        m_accounts.removeAt(row);
}

bool AccountManage::removeLocalAccount(int accountId)
{
    return engine()->remove_local_account(accountId);
}
