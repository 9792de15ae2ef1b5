#pragma once

#include "ContactRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// A record as JSON with its empty texts (and a zero id) left out, so that
// expected records list only what a file holds.
inline QJsonObject compactRecord(const ContactRecord& record)
{
    QJsonObject json = record.toJson();
    for (const QString& key : json.keys()) {
        const QJsonValue v = json.value(key);
        if ((v.isString() && v.toString().isEmpty()) || (key == QLatin1String("id") && v.toInt() == 0))
            json.remove(key);
    }
    return json;
}

inline QJsonArray compactRecords(const QList<ContactRecord>& records)
{
    QJsonArray out;
    for (const ContactRecord& r : records)
        out.append(compactRecord(r));
    return out;
}

inline QByteArray pretty(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
