#pragma once

#include "ContactGroup.h"
#include "RostIManage.h"

#include <QList>
#include <QMetaObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

// The groups one scan found in one account, loaded from the engine. Ignores
// and merges go through the engine; a group leaves the list only when the
// engine has confirmed.
class RostContactsGroupManage : public RostIManage
{
    Q_OBJECT

public:
    explicit RostContactsGroupManage(EngineRef engine = {}, QObject* parent = nullptr);

    int count() const override;
    QVariant data(int row, int role) const override;
    // Groups load through loadGroups, which needs an account and a scan.
    void reload() override;

    void loadGroups(int accountId, int queryType);
    // Asks the engine to ignore the group; the caller drops the row on true.
    bool ignoreGroup(int row, int queryType);
    // Ignores every group, last to first; true when the engine took them all.
    bool ignoreAllGroups(int queryType);
    // Starts the merge of one group; false when it did not start (the engine
    // refused, the row is out of range, or another merge is still running).
    bool mergeGroup(int row);
    bool mergeAllGroups();
    // Does nothing for a row out of range.
    void removeGroupAt(int row);
    // The id lists of all groups, last to first, as the engine's merge-all takes them.
    QString mergeAllText() const;

    QSharedPointer<ContactGroup> groupAt(int row) const;
    int accountId() const { return m_accountId; }
    int queryType() const { return m_queryType; }
    bool mergePending() const { return static_cast<bool>(m_mergeConnection); }

signals:
    // The merge of the group in row `index` succeeded.
    void mergeGroupSuccess(int index);

protected:
    // The engine calls; tests replace them.
    virtual QVariantList queryDetails(int accountId, int queryType);
    virtual bool ignoreContacts(const QString& ids, int queryType);
    virtual bool mergeContacts(int accountId, const QString& ids);
    virtual bool mergeAllContacts(int accountId, const QString& ids);

private:
    void finishMerge(int errCode, const QSharedPointer<ContactGroup>& group);

    int m_accountId = -1;
    int m_queryType = 0;
    QList<QSharedPointer<ContactGroup>> m_groups;
    QMetaObject::Connection m_mergeConnection;
};
