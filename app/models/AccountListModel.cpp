/*
 * Presents the rows of an account source to QML and keeps views in step when they are reloaded or
 * removed. Changes go to the source between the model's begin and end calls, then
 * accountListUpdated is emitted.
 */
#include "AccountListModel.h"

#include "AccountManage.h"
#include "DbSqliteHelper.h"

#include <QQmlEngine>

AccountListModel::AccountListModel(RostIManage* source, QObject* parent)
    : RostBaseListModel(source, parent), m_source(source)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QHash<int, QByteArray> AccountListModel::roles() const
{
    return {{RostRoles::AccountName, "name"}, {RostRoles::AccountId, "id"}, {RostRoles::AccountCloudId, "cloudId"}};
}

bool AccountListModel::updateAccountList()
{
    beginResetModel();
    if (m_source)
        m_source->reload();
    endResetModel();
    emit accountListUpdated();
    return count() > 0;
}

bool AccountListModel::removeAccount(int index)
{
    auto* accounts = qobject_cast<AccountManage*>(m_source);
    bool removed = false;
    if (accounts && index >= 0 && index < accounts->count()) {
        // The engine is asked first; the row leaves the list only once it agrees, so a refusal
        // needs no undoing.
        removed = accounts->requestRemoval(index);
        if (removed) {
            beginRemoveRows(QModelIndex(), index, index);
            accounts->dropRow(index);
            endRemoveRows();
        } else {
            // The row stays after a refusal, and this makes views read it again.
            const QModelIndex changed = this->index(index);
            emit dataChanged(changed, changed);
        }
    }
    emit accountListUpdated();
    return removed;
}

QVariantList AccountListModel::contactCounts(int accountId) const
{
    const DbSqliteHelper::ListCounts counts = DbSqliteHelper::instance()->contactCounts(accountId);
    return {counts.favorites, counts.all, -1, counts.trash};
}
