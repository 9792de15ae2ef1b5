/*
 * Loads trashed contacts in two passes: the Contact rows first, then four child tables whose rows
 * are attached to them. The comma-separated ids are checked and turned into one JSON array text,
 * which each statement binds and unpacks with json_each, so the SQL stays the same for any number
 * of ids. A map keyed by contact id links the passes: the first decides which contacts are in it,
 * the second adds only to records already there. A failed child query discards the whole result,
 * so no contact comes back with lists missing.
 */
#include "DeletedContacts.h"

#include "TLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace {

// False means an item was not a plain decimal number; out may then already hold the ids before it.
// Blank items are skipped, so "3, ,7" gives [3,7] and an empty text gives an empty array with
// true.
bool parseIds(const QString& ids, QJsonArray& out)
{
    const QStringList items = ids.split(QLatin1Char(','));
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        // toLongLong alone would let a sign through, so "-5" has to be refused here.
        for (const QChar ch : item) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        const qlonglong id = item.toLongLong(&ok);
        // After the digit check, only a number too large for 64 bits can fail.
        if (!ok)
            return false;
        out.append(id);
    }
    return true;
}

QString text(const QSqlQuery& q, int column)
{
    const QVariant v = q.value(column);
    // SQL NULL becomes a null QString; other column types are converted to text.
    return v.isNull() ? QString() : v.toString();
}

// Child rows of the chosen contacts, in the order they were stored: column 0
// is the contact id, add() takes the row to its record.
bool readChildren(const QString& sql, const QString& idsJson, QMap<int, ContactRecord>& records,
                  const std::function<void(const QSqlQuery&, ContactRecord&)>& add)
{
    QSqlQuery q(QSqlDatabase::database());
    // The rows are walked once from front to back, so the driver need not keep them. This has to
    // be set before the query is prepared.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    q.addBindValue(idsJson);
    if (!q.exec())
        return false;
    while (q.next()) {
        // The child statements filter by contact id alone, not by account or trash state. With ids
        // 4 and 9 where only 4 was read as trashed, the rows of 9 arrive here too and are dropped.
        // find() matters: operator[] would create an empty record for 9.
        auto it = records.find(q.value(0).toInt());
        if (it != records.end())
            add(q, it.value());
    }
    // next() returns false at the end of the rows and on an error alike; only the last error tells
    // them apart.
    return q.lastError().type() == QSqlError::NoError;
}

// The chosen contacts' own rows, trashed ones of the account only.
bool readTrashedRows(int accountId, const QString& idsJson, QMap<int, ContactRecord>& records)
{
    QSqlQuery q(QSqlDatabase::database());
    q.setForwardOnly(true);
    // The value() indexes below follow this column list, and the two binds follow the order of its
    // placeholders: id list, then account.
    const bool ok = q.prepare(QStringLiteral("SELECT id, first_name, last_name, middle_name, display_name, nickname, "
                                             "organization, job_title, birthday, notes, prefix, suffix, home_url "
                                             "FROM Contact WHERE id IN (SELECT value FROM json_each(?)) "
                                             "AND account_id = ? AND is_deleted = 1 ORDER BY id"));
    if (ok) {
        q.addBindValue(idsJson);
        q.addBindValue(accountId);
    }
    // A failed prepare skips exec(), so the text logged is still that of the prepare error.
    if (!ok || !q.exec()) {
        splog_d(QStringLiteral("loadDeletedContacts: Error executing query: ") + q.lastError().text());
        return false;
    }
    while (q.next()) {
        ContactRecord r;
        r.id = q.value(0).toInt();
        r.first_name = text(q, 1);
        r.last_name = text(q, 2);
        r.middle_name = text(q, 3);
        r.display_name = text(q, 4);
        r.nickname = text(q, 5);
        r.organization = text(q, 6);
        r.job_title = text(q, 7);
        r.birthday = text(q, 8);
        r.notes = text(q, 9);
        r.prefix = text(q, 10);
        r.suffix = text(q, 11);
        r.home_url = text(q, 12);
        records.insert(r.id, r);
    }
    return true;
}

// The addresses, e-mails, phone numbers and labels of the records read. One
// statement per child table: a join of all four would repeat each child row
// once per combination with the others.
bool readChildLists(const QString& idsJson, QMap<int, ContactRecord>& records)
{
    // Starts the WHERE clause, so each statement below adds its own condition with AND. The reads
    // are chained with &&: the first that fails stops the rest.
    const QString chosen = QStringLiteral(" WHERE contact_id IN (SELECT value FROM json_each(?))");
    const QString order = QStringLiteral(" ORDER BY contact_id, id");
    // An address counts when any part of it is there (a city without a
    // street is still worth restoring).
    return readChildren(QStringLiteral("SELECT contact_id, street, city, state, postal_code, country, type "
                                       "FROM Addresses") +
                            chosen +
                            QStringLiteral(" AND COALESCE(street, city, state, postal_code, country) IS NOT NULL") +
                            order,
                        idsJson, records,
                        [](const QSqlQuery& q, ContactRecord& r) {
                            // The braces fill the entry by position, so the SELECT list, these
                            // indexes and the entry's member order have to change together.
                            r.addresses.append(
                                {text(q, 1), text(q, 2), text(q, 3), text(q, 4), text(q, 5), text(q, 6)});
                        }) &&
           readChildren(QStringLiteral("SELECT contact_id, email, type, is_primary FROM Emails") + chosen +
                            QStringLiteral(" AND email IS NOT NULL") + order,
                        idsJson, records,
                        [](const QSqlQuery& q, ContactRecord& r) {
                            // A NULL is_primary reads as 0 and so counts as not primary.
                            r.emails.append({text(q, 1), text(q, 2), q.value(3).toInt() != 0});
                        }) &&
           readChildren(QStringLiteral("SELECT contact_id, phone_number, type, is_primary FROM PhoneNumbers") +
                            chosen + QStringLiteral(" AND phone_number IS NOT NULL") + order,
                        idsJson, records,
                        [](const QSqlQuery& q, ContactRecord& r) {
                            r.phone_numbers.append({text(q, 1), text(q, 2), q.value(3).toInt() != 0});
                        }) &&
           readChildren(QStringLiteral("SELECT contact_id, label_name, source FROM Labels") + chosen +
                            QStringLiteral(" AND label_name IS NOT NULL") + order,
                        idsJson, records,
                        [](const QSqlQuery& q, ContactRecord& r) { r.labels.append({text(q, 1), text(q, 2)}); });
}

} // namespace

QList<ContactRecord> loadDeletedContacts(int accountId, const QString& ids)
{
    QJsonArray idArray;
    if (!parseIds(ids, idArray)) {
        splog_d(QStringLiteral("loadDeletedContacts: the id list holds an item that is not a decimal id"));
        return {};
    }
    // A list of nothing but blanks and commas is no error: it ends here without a log line or a
    // query.
    if (idArray.isEmpty())
        return {};
    const QString idsJson = QString::fromUtf8(QJsonDocument(idArray).toJson(QJsonDocument::Compact));

    QMap<int, ContactRecord> records;
    // With no trashed contact found, the child tables need not be read at all.
    if (!readTrashedRows(accountId, idsJson, records) || records.isEmpty())
        return {};
    if (!readChildLists(idsJson, records)) {
        splog_d(QStringLiteral("loadDeletedContacts: Error executing query: ") +
                QSqlDatabase::database().lastError().text());
        return {};
    }
    // QMap keeps its keys sorted, which gives the ascending id order. An id listed twice still
    // yields one record.
    return records.values();
}
