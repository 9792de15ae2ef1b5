/*
 * Builds contact records for the tests and turns what a run leaves behind, such as emitted
 * signals, request bodies and stored rows, into plain values. A test hands the records to an
 * import and then compares whole lists, so a wrong count, value or order shows in one check. The
 * functions keep no state of their own; storedNames needs the default database connection to be
 * open.
 */
#pragma once

#include "Completion.h"
#include "ContactRecord.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QtTest>

// Helpers shared by the batch creation tests.
namespace batchfixture {

inline int scalarInt(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

inline ContactRecord person(const QString& first, const QString& last = {}, const QString& email = {})
{
    ContactRecord r;
    r.first_name = first;
    r.last_name = last;
    if (!email.isEmpty())
        r.emails.append(ContactEmail{email, "home"});
    return r;
}

inline QList<ContactRecord> people(int count, const QString& prefix)
{
    QList<ContactRecord> out;
    for (int i = 1; i <= count; ++i)
        out.append(person(QString("%1%2").arg(prefix).arg(i), "Test", QString("%1%2@example.test").arg(prefix).arg(i)));
    return out;
}

inline QList<QVariantList> rows(const QSignalSpy& spy)
{
    QList<QVariantList> out;
    for (const QVariantList& args : spy)
        out.append(args);
    return out;
}

// Body of a raw HTTP request.
inline QJsonObject requestBody(const QByteArray& raw)
{
    // The body starts 4 bytes after the position of the blank line. Without that line, or with
    // invalid JSON, the result is an empty object.
    const int at = raw.indexOf("\r\n\r\n");
    return QJsonDocument::fromJson(at < 0 ? QByteArray() : raw.mid(at + 4)).object();
}

// Given names sent in a batch body, Google or Graph.
inline QStringList sentNames(const QJsonObject& body)
{
    QStringList names;
    for (const QJsonValue& c : body.value("contacts").toArray())
        names << c.toObject()
                     .value("contactPerson")
                     .toObject()
                     .value("names")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("givenName")
                     .toString();
    // A key the body lacks reads as an empty array and adds nothing. An entry without a given name
    // still adds an empty string, so the list's size equals the number of entries.
    for (const QJsonValue& r : body.value("requests").toArray())
        names << r.toObject().value("body").toObject().value("givenName").toString();
    return names;
}

// Given names of an account's contacts, sorted; trashed ones separately.
inline QStringList storedNames(int accountId, bool deleted = false)
{
    QStringList names;
    QSqlQuery q(QSqlDatabase::database());
    // A null is_deleted counts as not deleted.
    q.prepare("SELECT first_name FROM Contact WHERE account_id = ? AND COALESCE(is_deleted, 0) = ? ORDER BY first_name");
    q.addBindValue(accountId);
    q.addBindValue(deleted ? 1 : 0);
    q.exec();
    while (q.next())
        names << q.value(0).toString();
    return names;
}

} // namespace batchfixture
