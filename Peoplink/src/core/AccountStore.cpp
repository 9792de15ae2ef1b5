#include "AccountStore.h"
#include "CloudConstants.h"

#include "SqlTransaction.h"

#include "TLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace AccountStore {

QDateTime parseDateTime(const QString& text)
{
    // Date, separator, time at least to the second.
    if (text.size() < 19)
        return {};
    QString iso = text;
    if (iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    else if (iso.at(10) != QLatin1Char('T'))
        return {};
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toLocalTime();
}

QString dateTimeText(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    // Keeps a received fraction, so the same result read back compares equal.
    return local.toString(local.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString addressKey(const QString& address)
{
    QString key = address;
    for (QChar& c : key) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(ushort(c.unicode() + ('a' - 'A')));
    }
    return key;
}

bool sameAddress(const QString& a, const QString& b)
{
    return !a.isEmpty() && addressKey(a) == addressKey(b);
}

int jsonInteger(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().toInt(&ok, 10);
        return ok ? parsed : 0;
    }
    return value.toInt(0);
}

SignInResult readSignInResult(const QJsonObject& msg)
{
    SignInResult r;
    r.account = msg.value("account").toString();
    r.accessToken = msg.value("access_token").toString();
    r.refreshToken = msg.value("refresh_token").toString();
    r.expiration = jsonInteger(msg.value("expiration"));
    r.createdAt = parseDateTime(msg.value("created_at").toString());
    r.picture = msg.value("picture").toString();
    r.name = msg.value("name").toString();
    r.familyName = msg.value("family_name").toString();
    r.givenName = msg.value("given_name").toString();
    r.cloudId = jsonInteger(msg.value("cloud_id"));
    return r;
}

QString signInResultProblem(const SignInResult& r)
{
    if (r.account.isEmpty())
        return QStringLiteral("no account");
    if (r.accessToken.isEmpty() || r.refreshToken.isEmpty())
        return QStringLiteral("missing token");
    if (std::find(std::begin(Cloud::kAll), std::end(Cloud::kAll), r.cloudId) == std::end(Cloud::kAll))
        return QStringLiteral("unknown cloud_id %1").arg(r.cloudId);
    if (r.expiration <= 0)
        return QStringLiteral("expiration not positive");
    if (!r.createdAt.isValid())
        return QStringLiteral("created_at not a date-time");
    if (r.createdAt > QDateTime::currentDateTime().addSecs(kClockSkewSecs))
        return QStringLiteral("created_at in the future");
    return {};
}

namespace {

// Child tables emptied for the removed contacts, in this order.
const char* const kContactChildTables[] = {"ChangeLog", "Addresses",  "Emails",         "PhoneNumbers",
                                           "Labels",    "SyncStatus", "IgnoredContacts"};

bool runDelete(QSqlDatabase& db, const QString& sql, const QVariant& value, QString& error)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        error = query.lastError().text();
        return false;
    }
    query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

bool removeRowsInTransaction(QSqlDatabase& db, int accountId, QList<qint64>& ids, QString& error)
{
    if (!runDelete(db, QStringLiteral("DELETE FROM Groups WHERE account_id = ?"), accountId, error))
        return false;

    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM Contact WHERE account_id = ?"));
        query.addBindValue(accountId);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }

    if (!ids.isEmpty()) {
        QJsonArray array;
        for (qint64 id : ids)
            array.append(id);
        const QString idList = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        for (const char* table : kContactChildTables) {
            const QString sql =
                QStringLiteral("DELETE FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))").arg(table);
            if (!runDelete(db, sql, idList, error))
                return false;
        }
        if (!runDelete(db, QStringLiteral("DELETE FROM Contact WHERE id IN (SELECT value FROM json_each(?))"),
                       idList, error))
            return false;
    }

    return runDelete(db, QStringLiteral("DELETE FROM Account WHERE id = ?"), accountId, error);
}

} // namespace

bool removeAccountRows(int accountId, QList<qint64>* removedContactIds)
{
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("Failed to start transaction:%1").arg(tx.error()));
        return false;
    }
    QList<qint64> ids;
    QString error;
    bool ok = removeRowsInTransaction(db, accountId, ids, error);
    if (ok && !tx.commit()) {
        error = tx.error();
        ok = false;
    }
    if (!ok) {
        splog_d(QString("Error during deletion:%1").arg(error));
        return false;
    }
    if (removedContactIds)
        *removedContactIds = ids;
    return true;
}

void removeCachedPhotos(const QString& folder, const QList<qint64>& contactIds)
{
    const QDir dir(folder);
    for (qint64 id : contactIds) {
        const QString path = dir.filePath(QString::number(id) + QStringLiteral(".png"));
        if (QFile::exists(path) && !QFile::remove(path))
            splog_d(QString("Failed to remove file:%1").arg(QDir::toNativeSeparators(path)));
    }
}

bool accountExists(QSqlDatabase db, int accountId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM Account WHERE id = ?"));
    query.addBindValue(accountId);
    return query.exec() && query.next();
}

} // namespace AccountStore
