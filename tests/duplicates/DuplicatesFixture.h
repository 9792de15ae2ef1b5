#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Rows for the duplicate tests, written on the default connection.
namespace DuplicatesFixture {

// A contact with first_name "F<id>", last_name "L<id>" and notes "n" unless
// fields says otherwise (a null QVariant writes NULL).
bool addContact(int id, int accountId, const QVariantMap& fields = {}, bool trashed = false);
bool addPhone(int contactId, const QString& number, const QString& type = "mobile", int isPrimary = 0);
bool addEmail(int contactId, const QString& email, const QString& type = "home", int isPrimary = 0);
bool addAddress(int contactId, const QVariant& street, const QString& city, const QString& postalCode = "11111",
                const QString& type = "home");
bool addLabel(int contactId, const QString& labelName, const QString& source);
bool ignore(int contactId, int queryType);

// The scan matrix: every scan has hits and near misses in account 1; account 2
// holds look-alikes that must never show. The expected results are in the tests.
bool buildScanMatrix();

// Settings categories as the settings document ships them.
QJsonObject defaultConflicts();
QJsonObject defaultFullName();
// Every scan switched on (empty notes included) with the shipped lists.
QJsonObject allScansOn();
QJsonObject allScansOff();

// Sorted, for comparing multisets of ids.
QList<int> sortedInts(QList<int> values);
// "902,901" -> "901,902"
QString sortedIdText(const QString& ids);

} // namespace DuplicatesFixture
