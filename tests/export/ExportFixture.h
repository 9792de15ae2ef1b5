#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Rows for export tests, inserted straight into the engine's database.
namespace fixture {

// A Contact row; fields are column names. Returns the new id, or -1.
int addContact(int accountId, const QVariantMap& fields);
bool addEmail(int contactId, const QString& email, const QString& type = QString());
bool addPhone(int contactId, const QString& phone, const QString& type = QString());
// Keys: street, city, state, postal_code, country, type.
bool addAddress(int contactId, const QVariantMap& fields);

// The settings category with its fifteen keys, all true.
QJsonObject defaultExportFields();

QStringList layoutHeaders(int layout);

// Runs the independent reader (read_export.py) on a file; kind is csv, vcard
// or xlsx. Returns its JSON output, or an invalid value with error set.
QJsonValue readWithPython(const QString& kind, const QString& path, QString* error);

QByteArray fileBytes(const QString& path);

} // namespace fixture
