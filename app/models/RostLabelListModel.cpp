/*
 * Shows one account's labels and passes requests to delete, rename or create them on to the
 * source. A request only returns whether it was accepted; the rows change later, when the source
 * signals success and the handlers connected in the constructor run. updateLabelList must come
 * first, because it sets the account id and e-mail that later requests and reloads use.
 */
#include "RostLabelListModel.h"

#include "RostAccountLabelsManage.h"

#include <QQmlEngine>

RostLabelListModel::RostLabelListModel(RostAccountLabelsManage* source, QObject* parent)
    : RostBaseListModel(source, parent), m_source(source)
{
    // Keeps the QML engine from deleting the model when a script drops its last reference.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (!m_source)
        return;
    connect(
        m_source, &RostAccountLabelsManage::removedLabelSuccess, this,
        [this](int index) {
            // A row that is gone by now is ignored, since announcing its removal would corrupt the
            // views' row count.
            if (index < 0 || index >= m_source->count())
                return;
            beginRemoveRows(QModelIndex(), index, index);
            // The source drops its row between the begin and end calls, so views never see a count
            // that disagrees with the announcement.
            m_source->dropRow(index);
            endRemoveRows();
            emit labelListUpdated();
        },
        Qt::DirectConnection);
    connect(
        m_source, &RostAccountLabelsManage::renameLabelSuccess, this,
        [this](int index) {
            const QModelIndex changed = this->index(index);
            if (changed.isValid())
                emit dataChanged(changed, changed);
        },
        Qt::DirectConnection);
    connect(
        m_source, &RostAccountLabelsManage::createdLabelSuccess, this,
        [this]() {
            // A new label's position is not reported, so the whole list is reloaded.
            beginResetModel();
            m_source->loadLabels(m_accountId);
            endResetModel();
            emit newLabelSuccess();
        },
        Qt::DirectConnection);
}

QHash<int, QByteArray> RostLabelListModel::roles() const
{
    return {{RostRoles::LabelName, "name"}, {RostRoles::LabelId, "id"}, {RostRoles::LabelGroupId, "groupId"}};
}

void RostLabelListModel::updateLabelList(int accountId, QString accountEmail)
{
    m_accountId = accountId;
    m_accountEmail = accountEmail;
    beginResetModel();
    if (m_source)
        m_source->loadLabels(accountId);
    endResetModel();
}

int RostLabelListModel::accountIdRecord()
{
    return m_accountId;
}

bool RostLabelListModel::delLabel(int index)
{
    return m_source && m_source->deleteLabel(index, m_accountEmail);
}

bool RostLabelListModel::renameLabel(int index, QString newName)
{
    return m_source && m_source->renameLabel(index, m_accountEmail, newName);
}

bool RostLabelListModel::createLabel(QString newName)
{
    return m_source && m_source->createLabel(m_accountEmail, newName);
}
