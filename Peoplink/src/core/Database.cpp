#include "Database.h"

#include "TLogger.h"

#include "FileErrors.h"
#include "SchemaMigrations.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The journals of statements and savepoints in memory: on disk, a write
// inside a transaction copies every page it changes to a file first.
const char* const kTempStore = "PRAGMA temp_store=MEMORY";

} // namespace

bool applyConnectionPragmas(QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000", kTempStore}) {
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
        splog_d(QString("Failed to prepare SQL: %1").arg(query.lastError().text()));
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        splog_d(QString("SQL execution failed: %1").arg(query.lastError().text()));
        splog_debug(QString("Query was: %1").arg(sql));
        return false;
    }
    return true;
}

namespace {

// The engine's tables; a database without them is not one of ours.
const char* const kTables[] = {"Account", "Contact", "Emails",  "PhoneNumbers", "Addresses", "Labels",
                               "Groups",  "IgnoredContacts", "Setting", "ChangeLog", "SyncStatus"};

DatabaseCheck failed(const QSqlDatabase& db, const QString& error)
{
    const QFileInfo file(db.databaseName());
    DatabaseCheck check;
    check.detail = error;
    if (noSpaceLeftFor(file.absolutePath()))
        check.state = DatabaseCheck::NoSpace;
    else if (error.contains(QLatin1String("not a database")) || error.contains(QLatin1String("malformed")))
        check.state = DatabaseCheck::Damaged;
    else if (!file.isFile() || !file.isReadable())
        check.state = DatabaseCheck::Unreadable;
    else if (error.contains(QLatin1String("readonly")) || !file.isWritable()
             || !QFileInfo(file.absolutePath()).isWritable())
        check.state = DatabaseCheck::ReadOnly;
    else
        check.state = DatabaseCheck::Unreadable;
    return check;
}

} // namespace

DatabaseCheck checkWorkingDatabase(QSqlDatabase& db)
{
    // SQLite opens a file it may not write for reading, and says so only at
    // the first write; the file system tells without a write.
    const QFileInfo file(db.databaseName());
    if (file.isFile() && file.isReadable() && !file.isWritable()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::ReadOnly;
        check.detail = QStringLiteral("the file may not be written");
        return check;
    }

    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout=5000")))
        return failed(db, query.lastError().text());
    query.finish();

    if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return failed(db, query.lastError().text());
    const QString verdict = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (verdict != QLatin1String("ok")) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("quick check: %1").arg(verdict.left(200));
        return check;
    }

    // Before the tables: a newer schema may have moved them.
    QString versionError;
    const int version = databaseVersion(db, &versionError);
    if (version < 0)
        return failed(db, versionError);
    if (version == 0) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("not a contacts database: no valid schema version");
        return check;
    }
    if (version > schemaVersion()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Newer;
        check.detail = QStringLiteral("written by a newer version: schema version %1, this program knows up to %2")
                           .arg(version)
                           .arg(schemaVersion());
        return check;
    }

    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return failed(db, query.lastError().text());
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString());
    query.finish();
    QStringList missing;
    for (const char* table : kTables) {
        if (!present.contains(QString::fromLatin1(table)))
            missing << QString::fromLatin1(table);
    }
    if (!missing.isEmpty()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("not a contacts database: no table %1").arg(missing.join(QStringLiteral(", ")));
        return check;
    }

    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return failed(db, query.lastError().text());
    const QString mode = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return failed(db, QStringLiteral("journal mode stays %1").arg(mode));
    for (const char* pragma : {"PRAGMA synchronous=NORMAL", kTempStore}) {
        if (!query.exec(QString::fromLatin1(pragma)))
            return failed(db, query.lastError().text());
    }
    return DatabaseCheck();
}
