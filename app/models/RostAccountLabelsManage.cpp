#include "RostAccountLabelsManage.h"

#include "DbSqliteHelper.h"
#include "RostBaseListModel.h"
#include "WCloudServer.h"

#include <memory>

RostAccountLabelsManage::RostAccountLabelsManage(EngineRef engine, QObject* parent) : RostIManage(engine, parent) {}

int RostAccountLabelsManage::count() const
{
    return m_labels.size();
}

QVariant RostAccountLabelsManage::data(int row, int role) const
{
    if (row < 0 || row >= m_labels.size())
        return QVariant();
    const RostLabelData& label = m_labels.at(row);
    switch (role) {
    case RostRoles::LabelName:
        return label.name();
    case RostRoles::LabelId:
        return label.id();
    case RostRoles::LabelGroupId:
        return label.groupId();
    default:
        return QVariant();
    }
}

void RostAccountLabelsManage::reload() {}

void RostAccountLabelsManage::loadLabels(int accountId)
{
    m_labels.clear();
    const DbSqliteHelper::Rows rows = DbSqliteHelper::instance()->getAccountLabels(accountId);
    m_labels.reserve(rows.size());
    for (const QVariantMap& row : rows)
        m_labels.append(RostLabelData(row));
}

bool RostAccountLabelsManage::createLabel(const QString& accountEmail, const QString& newName)
{
    // The engine takes the name as the group identifier too.
    return request(Request::Create, -1, accountEmail, QStringLiteral("create"), newName, newName, newName);
}

bool RostAccountLabelsManage::deleteLabel(int index, const QString& accountEmail)
{
    if (index < 0 || index >= m_labels.size())
        return false;
    return request(Request::Delete, index, accountEmail, QStringLiteral("delete"), QString(), m_labels.at(index).groupId(),
                   QString());
}

bool RostAccountLabelsManage::renameLabel(int index, const QString& accountEmail, const QString& newName)
{
    if (index < 0 || index >= m_labels.size())
        return false;
    return request(Request::Rename, index, accountEmail, QStringLiteral("update"), newName, m_labels.at(index).groupId(),
                   newName);
}

bool RostAccountLabelsManage::manageGroups(const QString& accountEmail, const QString& action, const QString& label,
                                           const QString& groupId)
{
    return engine()->manage_groups(accountEmail, action, label, groupId);
}

void RostAccountLabelsManage::dropRow(int row)
{
    if (row >= 0 && row < m_labels.size())
        m_labels.removeAt(row);
}

int RostAccountLabelsManage::rowOfGroup(const QString& groupId, int hint) const
{
    if (hint >= 0 && hint < m_labels.size() && m_labels.at(hint).groupId() == groupId)
        return hint;
    for (int row = 0; row < m_labels.size(); ++row) {
        if (m_labels.at(row).groupId() == groupId)
            return row;
    }
    return -1;
}

bool RostAccountLabelsManage::request(Request kind, int hint, const QString& accountEmail, const QString& action,
                                      const QString& label, const QString& groupId, const QString& newName)
{
    // hint is the row the user acted on; the handler checks it still holds the
    // same label, since the list may have been reloaded or shrunk meanwhile.
    auto handle = std::make_shared<QMetaObject::Connection>();
    // Connected before the call: local accounts complete before it returns.
    // The handler answers the next completion, whichever request it is for.
    *handle = connect(
        engine().get(), &WCloudServer::onManageLabelComplated, this,
        [this, handle, kind, action, groupId, newName, hint](int, QString doneAction, int errCode, QString) {
            QObject::disconnect(*handle);
            if (errCode != 0 || doneAction != action)
                return;
            if (kind == Request::Create) {
                emit createdLabelSuccess();
                return;
            }
            const int row = rowOfGroup(groupId, hint);
            if (row < 0)
                return;
            if (kind == Request::Delete) {
                // A model drops the row itself while it announces the removal.
                emit removedLabelSuccess(row);
                dropRow(rowOfGroup(groupId, row));
            } else {
                m_labels[row].setName(newName);
                emit renameLabelSuccess(row);
            }
        },
        Qt::DirectConnection);
    const bool ok = manageGroups(accountEmail, action, label, groupId);
    // A refused request sends no completion: its handler must not answer a later one.
    if (!ok)
        QObject::disconnect(*handle);
    return ok;
}
