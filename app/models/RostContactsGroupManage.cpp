/*
 * Holds the groups of duplicate contacts for one account and passes ignore and merge requests to
 * the engine. loadGroups must run first, since it fills the rows and stores the account id that
 * the merges use. Single merges finish through a signal: mergeGroup connects, finishMerge
 * disconnects and announces the row, and the listener then calls removeGroupAt. Nothing here
 * announces row changes to views, so a model must wrap loadGroups, ignoreAllGroups and
 * removeGroupAt in its own begin and end calls.
 */
#include "RostContactsGroupManage.h"

#include "DbSqliteHelper.h"
#include "RostBaseListModel.h"
#include "WCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QStringList>

RostContactsGroupManage::RostContactsGroupManage(EngineRef engine, QObject* parent) : RostIManage(engine, parent) {}

int RostContactsGroupManage::count() const
{
    return m_groups.size();
}

QVariant RostContactsGroupManage::data(int row, int role) const
{
    if (role != RostRoles::ContactsGroup || row < 0 || row >= m_groups.size())
        return QVariant();
    // A static initialiser, so the type is registered once, on the first valid request. The
    // variant carries a bare pointer: the group stays owned by m_groups and the pointer is good
    // only while something still holds that group.
    static const int registered = qRegisterMetaType<ContactGroup*>("ContactGroup*");
    Q_UNUSED(registered)
    return QVariant::fromValue(m_groups.at(row).data());
}

void RostContactsGroupManage::reload() {}

QVariantList RostContactsGroupManage::queryDetails(int accountId, int queryType)
{
    return engine()->query_duplicate_details(accountId, queryType);
}

bool RostContactsGroupManage::ignoreContacts(const QString& ids, int queryType)
{
    return engine()->ignore_duplicate_contacts(ids, queryType);
}

bool RostContactsGroupManage::mergeContacts(int accountId, const QString& ids)
{
    return engine()->merge_duplicate_contacts(accountId, ids);
}

bool RostContactsGroupManage::mergeAllContacts(int accountId, const QString& ids)
{
    return engine()->merge_all_duplicate_contacts(accountId, ids);
}

// The old groups go first, so an account without duplicates ends with an empty list.
void RostContactsGroupManage::loadGroups(int accountId, int queryType)
{
    m_groups.clear();
    m_accountId = accountId;
    m_queryType = queryType;
    const QVariantList rows = queryDetails(accountId, queryType);

    // The ids are gathered before any group is built, so that the details of all contacts come
    // from one call instead of one call per row. Rows without an id are left out of it.
    QStringList ids;
    for (const QVariant& row : rows) {
        const QString id = row.toMap().value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            ids << id;
    }
    DbSqliteHelper::GroupedRows addresses, emails, phones;
    if (!ids.isEmpty())
        DbSqliteHelper::instance()->getDetailsByContactIds(ids, addresses, emails, phones);

    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        const QString records = row.value(QStringLiteral("records_json")).toString();
        // A row with records_json already describes its whole group. A row without it becomes a
        // group of one contact, filled from the row and the details read above.
        if (!records.isEmpty()) {
            m_groups.append(ContactGroup::fromRecordsJson(records, engine()));
        } else {
            QSharedPointer<ContactGroup> group = ContactGroup::makeGroup();
            group->append(ContactGroup::contactFromRow(row, addresses, emails, phones, engine()));
            m_groups.append(group);
        }
    }
}

QSharedPointer<ContactGroup> RostContactsGroupManage::groupAt(int row) const
{
    // An out-of-range row gives a null pointer, which ignoreGroup and mergeGroup test before they
    // use the group.
    return row >= 0 && row < m_groups.size() ? m_groups.at(row) : QSharedPointer<ContactGroup>();
}

bool RostContactsGroupManage::ignoreGroup(int row, int queryType)
{
    const QSharedPointer<ContactGroup> group = groupAt(row);
    return group && ignoreContacts(group->contactIds(), queryType);
}

bool RostContactsGroupManage::ignoreAllGroups(int queryType)
{
    bool all = true;
    // Going backwards, a removal does not shift the rows still to be visited. With rows 0, 1 and 2
    // and a refusal for 1, rows 2 and 0 go, the refused group stays as row 0 and the result is
    // false. An empty list gives true.
    for (int row = m_groups.size() - 1; row >= 0; --row) {
        if (ignoreContacts(m_groups.at(row)->contactIds(), queryType))
            m_groups.removeAt(row);
        else
            all = false;
    }
    return all;
}

bool RostContactsGroupManage::mergeGroup(int row)
{
    const QSharedPointer<ContactGroup> group = groupAt(row);
    // The engine's merge completion does not say which merge it ends, so one
    // merge runs at a time and its completion is matched to its group.
    if (!group || m_mergeConnection)
        return false;
    // Connected before the request, so a completion sent while mergeContacts is still running is
    // not missed. The lambda holds the group by shared pointer, which keeps it alive even if the
    // list is reloaded before the merge ends.
    m_mergeConnection = connect(
        engine().get(), &WCloudServer::onMergerContactComplated, this,
        [this, group](int errCode, const QString&) { finishMerge(errCode, group); }, Qt::DirectConnection);
    // A refused merge must release the connection, or mergePending would stay true and block later
    // merges.
    if (!mergeContacts(m_accountId, group->contactIds())) {
        disconnect(m_mergeConnection);
        m_mergeConnection = QMetaObject::Connection();
        return false;
    }
    return true;
}

void RostContactsGroupManage::finishMerge(int errCode, const QSharedPointer<ContactGroup>& group)
{
    // Released before the signal below, so a listener may start the next merge from its slot, and
    // released on an error too.
    disconnect(m_mergeConnection);
    m_mergeConnection = QMetaObject::Connection();
    if (errCode != 0)
        return;
    // The row the group holds now; earlier rows may have gone meanwhile.
    const int row = m_groups.indexOf(group);
    // The search compares pointers, so after a reload the old group is not found and nothing is
    // announced. The row is still in the list when the signal goes out.
    if (row >= 0)
        emit mergeGroupSuccess(row);
}

QString RostContactsGroupManage::mergeAllText() const
{
    QJsonArray groups;
    // Each group adds one string to the array: groups with the id texts A and B, in that order,
    // give ["B","A"].
    for (int row = m_groups.size() - 1; row >= 0; --row)
        groups.append(m_groups.at(row)->contactIds());
    return QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Compact));
}

bool RostContactsGroupManage::mergeAllGroups()
{
    return mergeAllContacts(m_accountId, mergeAllText());
}

void RostContactsGroupManage::removeGroupAt(int row)
{
    if (row >= 0 && row < m_groups.size())
        m_groups.removeAt(row);
}
