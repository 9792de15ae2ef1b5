#include "Database.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

bool applyConnectionPragmas(QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            qWarning() << "Failed to set" << pragma << query.lastError().text();
            return false;
        }
        query.finish();
    }
    return true;
}

bool execSqlLogged(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.prepare(sql)) {
        qDebug() << "Failed to prepare SQL:" << query.lastError().text();
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        qDebug() << "SQL execution failed:" << query.lastError().text();
        qDebug() << "Query was:" << sql;
        return false;
    }
    return true;
}
