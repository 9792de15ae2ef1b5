/*
 * Looks up contacts in the local database: pairs of local and cloud id, the members of a label, a
 * row's account and version, and which contacts are live. These queries use the default
 * connection, so they belong on the thread that opened it. Id lists are bound as a single JSON
 * text and unpacked by json_each, which keeps the SQL the same for any number of ids. Errors are
 * logged in most lookups, but those returning a list or set then give an empty one, which looks
 * the same as no match.
 */
#include "ContactStore.h"

#include "ContactIds.h"
#include "TLogger.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

ContactStore::Pairs ContactStore::cloudIds(const QString& ids, int accountId)
{
    Pairs pairs;
    QString idsJson;
    // Text that is not a list of integers stops here without a query; the log shows at most its
    // first 200 characters.
    if (!ContactIds::toJson(ids, &idsJson)) {
        splog_d(QString("cloudIdsForContacts: the ids are not a list of integers:%1").arg(ids.left(200)));
        return pairs;
    }
    QSqlQuery q(QSqlDatabase::database());
    // A negative accountId, such as -1, makes the first test true and matches contacts of any
    // account. Soft-deleted rows are included, and an id given twice still yields one pair.
    q.prepare("SELECT id, cloud_id FROM Contact WHERE id IN (SELECT value FROM json_each(?)) "
              "AND (? < 0 OR account_id = ?)");
    q.addBindValue(idsJson);
    // Bound twice on purpose: the placeholders are positional and the account appears in two of
    // them.
    q.addBindValue(accountId);
    q.addBindValue(accountId);
    if (!q.exec()) {
        splog_d(QString("Failed to fetch contact IDs:%1").arg(q.lastError().text()));
        return pairs;
    }
    // A contact without a cloud id stays in the result with an empty string, so callers can still
    // see its local id.
    while (q.next())
        pairs.append({q.value(0).toInt(), q.value(1).isNull() ? QString() : q.value(1).toString()});
    return pairs;
}

// Rows are appended to out, which is not cleared first; when the query fails it is left as it was.
bool ContactStore::accountCloudContacts(const QString& idsJson, int accountId, Pairs* out)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id, cloud_id FROM Contact WHERE account_id = ? AND id IN (SELECT value FROM json_each(?)) "
              "AND cloud_id IS NOT NULL AND cloud_id <> '' ORDER BY id");
    q.addBindValue(accountId);
    q.addBindValue(idsJson);
    if (!q.exec()) {
        splog_d(QString("Failed to fetch contact IDs:%1").arg(q.lastError().text()));
        return false;
    }
    while (q.next())
        out->append({q.value(0).toInt(), q.value(1).toString().trimmed()});
    return true;
}

ContactStore::Pairs ContactStore::labelMembers(const QString& labelId, int accountId)
{
    Pairs out;
    QSqlQuery q(QSqlDatabase::database());
    // label_name is matched against the label id passed in. DISTINCT keeps a contact with repeated
    // rows for that label from being listed twice.
    q.prepare("SELECT DISTINCT c.id, c.cloud_id FROM Contact c JOIN Labels l ON l.contact_id = c.id "
              "WHERE c.account_id = ? AND l.label_name = ? AND c.is_deleted = 0 "
              "AND c.cloud_id IS NOT NULL AND c.cloud_id <> '' ORDER BY c.id");
    q.addBindValue(accountId);
    q.addBindValue(labelId);
    if (!q.exec()) {
        splog_d(QString("Failed to fetch contact IDs:%1").arg(q.lastError().text()));
        return out;
    }
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString().trimmed()});
    return out;
}

bool ContactStore::find(int contactId, Row* out)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT account_id, etag, cloud_id FROM Contact WHERE id = :id");
    q.bindValue(":id", contactId);
    if (!q.exec()) {
        splog_d(QString("Error querying account token info:: %1").arg(q.lastError().text()));
        return false;
    }
    // No row is also false, with out untouched. A soft-deleted contact is still found, as the
    // query does not look at is_deleted.
    if (!q.next()) {
        splog_d(QString("No Contact id::%1").arg(contactId));
        return false;
    }
    *out = Row{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    return true;
}

// The result is a subset of ids: unknown, soft-deleted and other accounts' contacts drop out.
QSet<qint64> ContactStore::liveIds(int accountId, const QList<qint64>& ids)
{
    QSet<qint64> live;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id FROM Contact WHERE id IN (SELECT value FROM json_each(?)) AND account_id = ? "
              "AND is_deleted = 0");
    q.addBindValue(ContactIds::json(ids));
    q.addBindValue(accountId);
    if (!q.exec()) {
        splog_d(QString("liveContactIds: %1").arg(q.lastError().text()));
        return live;
    }
    while (q.next())
        live.insert(q.value(0).toLongLong());
    return live;
}

QVariant ContactStore::liveCount(const QString& cloudId, int accountId)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT COUNT(*) FROM Contact WHERE cloud_id = ? AND account_id = ? AND is_deleted = 0");
    q.addBindValue(cloudId);
    q.addBindValue(accountId);
    // COUNT gives a row even when nothing matches, so no contacts is a valid 0 and an invalid
    // QVariant means the query failed. Test isValid() before converting, since toInt() gives 0 for
    // both.
    return q.exec() && q.next() ? q.value(0) : QVariant();
}
