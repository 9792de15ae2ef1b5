/*
 * Reads one stored contact back through the default database connection, in two shapes. One
 * function rebuilds the nested JSON object that a builder takes as input, and the other flattens
 * the same tables to tagged text lines, so that two contacts can be compared as lists. Neither
 * writes anything, and both need the default connection to be open.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace {

// A contact row and its child rows as the editor hands them over.
QJsonObject contactJsonFromRows(int contactId)
{
    QJsonObject contact;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT * FROM Contact WHERE id = ?");
    q.addBindValue(contactId);
    // An unknown id or a failed query gives an empty object, without even the child arrays.
    if (!q.exec() || !q.next())
        return contact;
    // A NULL column turns into "" here, so each of these keys is present once the row exists.
    for (const char* key : {"first_name", "last_name", "middle_name", "display_name", "nickname", "prefix", "suffix",
                            "organization", "job_title", "birthday", "notes", "home_url"})
        contact.insert(key, q.value(key).toString());
    q.finish();

    // Keys are matched to columns by position, so each key list must follow its SELECT order.
    auto rows = [contactId](const QString& sql, const QStringList& keys) {
        QJsonArray out;
        QSqlQuery c(QSqlDatabase::database());
        c.prepare(sql);
        c.addBindValue(contactId);
        c.exec();
        while (c.next()) {
            QJsonObject element;
            for (int i = 0; i < keys.size(); ++i)
                element.insert(keys.at(i), c.value(i).toString());
            out.append(element);
        }
        return out;
    };
    // The column email is handed over as value, and phone_number below as number. Ordering by id
    // keeps the stored order, which decides the first entry.
    contact.insert("emails", rows("SELECT email, type FROM Emails WHERE contact_id = ? ORDER BY id", {"value", "type"}));
    contact.insert("phone_numbers",
                   rows("SELECT phone_number, type FROM PhoneNumbers WHERE contact_id = ? ORDER BY id", {"number", "type"}));
    contact.insert("addresses", rows("SELECT street, city, state, postal_code, country, type FROM Addresses "
                                     "WHERE contact_id = ? ORDER BY id",
                                     {"street", "city", "state", "postal_code", "country", "type"}));
    contact.insert("memberships", rows("SELECT label_name FROM Labels WHERE contact_id = ? ORDER BY id", {"label_name"}));
    return contact;
}

// Everything the reader stored for a contact except its identity and primary flags.
QStringList storedValues(int contactId)
{
    QStringList out;
    // Emails and phones are compared in stored order. Addresses are sorted by type and labels by
    // name, so a different storing order among them does not count as a difference.
    const QList<QPair<QString, QString>> parts = {
        {"Contact", "SELECT first_name, last_name, middle_name, display_name, nickname, prefix, suffix, organization, "
                    "job_title, birthday, notes, home_url FROM Contact WHERE id = ?"},
        {"Emails", "SELECT email, type FROM Emails WHERE contact_id = ? ORDER BY id"},
        {"PhoneNumbers", "SELECT phone_number, type FROM PhoneNumbers WHERE contact_id = ? ORDER BY id"},
        {"Addresses", "SELECT street, city, state, postal_code, country, type FROM Addresses WHERE contact_id = ? "
                      "ORDER BY type, id"},
        {"Labels", "SELECT label_name FROM Labels WHERE contact_id = ? ORDER BY label_name"},
    };
    for (const auto& part : parts) {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare(part.second);
        q.addBindValue(contactId);
        q.exec();
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QString() : q.value(i).toString());
            out << part.first + ":" + cells.join('|');
        }
    }
    return out;
}

} // namespace
