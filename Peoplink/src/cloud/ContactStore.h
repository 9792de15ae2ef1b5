#pragma once

#include "PeoplinkGlobal.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

// The engine's Contact rows. The lookups below run on the default connection
// and log why they failed.
class PEOPLINK_EXPORT ContactStore
{
public:
    using Pairs = QList<QPair<int, QString>>; // (local id, cloud id)

    // (id, cloud id) of the contacts among ids ("12,15"), of the account when
    // accountId >= 0; an empty cloud id when the row has none. Nothing when
    // the ids are not a list of integers.
    static Pairs cloudIds(const QString& ids, int accountId = -1);
    // (id, trimmed cloud id) of the account's contacts among idsJson that have
    // a cloud id, by id.
    static bool accountCloudContacts(const QString& idsJson, int accountId, Pairs* out);
    // (id, trimmed cloud id) of the account's live contacts in the label (its
    // api_group_id) that have a cloud id, by id.
    static Pairs labelMembers(const QString& labelId, int accountId);

    struct Row
    {
        int accountId = 0;
        QString etag;
        QString cloudId;
    };
    // False when there is no such contact.
    static bool find(int contactId, Row* out);
    // The ids among ids that are live contacts of the account.
    static QSet<qint64> liveIds(int accountId, const QList<qint64>& ids);
    // How many live contacts of the account have that cloud id; invalid when
    // the statement failed.
    static QVariant liveCount(const QString& cloudId, int accountId);
};
