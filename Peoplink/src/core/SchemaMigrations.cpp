#include "SchemaMigrations.h"

#include "Database.h"

#include "PrivateFiles.h"
#include "SqlTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include <unistd.h>

namespace {

// A database without a version mark was written before the mark existed.
constexpr int kFirstVersion = 1;

// A step's script, compiled in from Peoplink/db/migrations/.
QString sqlFile(const char* name)
{
    QFile file(QStringLiteral(":/peoplink/migrations/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Every schema change after version 1, oldest first. Peoplink/db/schema.sql
// always holds the newest schema, with its PRAGMA user_version equal to the
// last step's version. Adding a change is that edit plus one file
// Peoplink/db/migrations/NNN-what.sql and one line here:
//     {2, sqlFile("002-what.sql"), {}},
// or {N, {}, someFunction} where SQL cannot do it (the settings document's
// format changes that way). tst_upgrade proves every step on the database
// that version 1 wrote.
QList<SchemaStep> shipped()
{
    return {
        {2, sqlFile("002-search-index.sql"), {}},
        {3, sqlFile("003-emails-index.sql"), {}},
    };
}

#ifdef ROSTELLA_TEST_HOOKS
bool g_testSteps = false;
QList<SchemaStep> g_steps;
#endif

// Statements that would end or leave the upgrade's one transaction.
bool endsTransaction(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
        } else if (p + 1 < end && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (p + 1 < end && p[0] == '/' && p[1] == '*') {
            p += 2;
            while (p + 1 < end && !(p[0] == '*' && p[1] == '/'))
                ++p;
            p += 2;
        } else {
            break;
        }
    }
    QByteArray word;
    while (p < end && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')))
        word += *p++;
    word = word.toUpper();
    for (const char* keyword : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "ATTACH", "DETACH",
                                "VACUUM"}) {
        if (word == keyword)
            return true;
    }
    return false;
}

// The first free name of the form <name>-v<version>[-<n>].db beside the database.
QString copyPathFor(const QString& databasePath, int version)
{
    const QFileInfo file(databasePath);
    const QString stem = file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral("-v")
                         + QString::number(version);
    QString path = stem + QStringLiteral(".db");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".db");
    return path;
}

// A consistent copy of db (its write-ahead log included) at a new path,
// readable and writable by its owner only from the moment it exists.
bool copyDatabase(QSqlDatabase& db, const QString& path, QString* error)
{
    const QFileInfo target(path);
    const QString tmpPath = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
                            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    bool ok = createPrivateFile(tmpPath);
    if (!ok)
        *error = QStringLiteral("%1 cannot be created").arg(QDir::toNativeSeparators(tmpPath));
    if (ok) {
        QSqlQuery vacuum(db);
        ok = vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
        if (ok) {
            vacuum.addBindValue(tmpPath);
            ok = vacuum.exec();
        }
        if (!ok)
            *error = vacuum.lastError().databaseText();
    }
    if (ok) {
        // On disk before the upgrade that relies on it commits.
        QFile copy(tmpPath);
        ok = copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0;
        if (!ok)
            *error = QStringLiteral("the copy could not be written to disk");
    }
    if (ok) {
        ok = QFile::rename(tmpPath, path);
        if (!ok)
            *error = QStringLiteral("the copy could not be renamed to %1").arg(QDir::toNativeSeparators(path));
    }
    if (!ok)
        QFile::remove(tmpPath);
    return ok;
}

bool runStep(QSqlDatabase& db, const SchemaStep& step, QString* error)
{
    if (step.code)
        return step.code(db, error);
    return runSqlScript(db, step.script, error);
}

} // namespace

QList<SchemaStep> shippedSchemaSteps()
{
    return shipped();
}

QList<SchemaStep> schemaSteps()
{
#ifdef ROSTELLA_TEST_HOOKS
    if (g_testSteps)
        return g_steps;
#endif
    return shipped();
}

int schemaVersion()
{
    const QList<SchemaStep> steps = schemaSteps();
    return steps.isEmpty() ? kFirstVersion : steps.last().version;
}

#ifdef ROSTELLA_TEST_HOOKS
void setSchemaStepsForTesting(const QList<SchemaStep>& steps)
{
    g_testSteps = true;
    g_steps = steps;
}

void restoreSchemaStepsForTesting()
{
    g_testSteps = false;
    g_steps.clear();
}
#endif

int databaseVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    // No version of this program writes a negative mark.
    const int stored = query.value(0).toInt();
    return stored < 0 ? 0 : stored == 0 ? kFirstVersion : stored;
}

bool runSqlScript(QSqlDatabase& db, const QString& script, QString* error)
{
    sqlite3* handle = sqliteHandle(db);
    if (!handle) {
        *error = QStringLiteral("not an open SQLite connection");
        return false;
    }
    const QByteArray text = script.toUtf8();
    const char* at = text.constData();
    const char* const end = at + text.size();
    int statements = 0;
    while (at < end) {
        sqlite3_stmt* statement = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(handle, at, int(end - at), &statement, &next) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_finalize(statement);
            return false;
        }
        if (!statement) { // only blanks or comments were left
            at = next;
            continue;
        }
        if (endsTransaction(at, next)) {
            *error = QStringLiteral("refused, it would end the upgrade's transaction: %1")
                         .arg(QString::fromUtf8(at, int(next - at)).trimmed());
            sqlite3_finalize(statement);
            return false;
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE)
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            return false;
        ++statements;
        at = next;
    }
    if (statements == 0) {
        *error = QStringLiteral("the script holds no statement");
        return false;
    }
    return true;
}

SchemaUpgrade upgradeSchema(QSqlDatabase& db)
{
    SchemaUpgrade result;
    const QList<SchemaStep> steps = schemaSteps();
    result.to = steps.isEmpty() ? kFirstVersion : steps.last().version;
    result.from = databaseVersion(db, &result.detail);
    if (result.from < kFirstVersion) {
        if (result.detail.isEmpty())
            result.detail = QStringLiteral("no valid schema version");
        result.state = SchemaUpgrade::StepFailed;
        return result;
    }
    if (result.from > result.to) {
        result.state = SchemaUpgrade::Newer;
        return result;
    }
    if (result.from == result.to)
        return result;

    result.copyPath = copyPathFor(db.databaseName(), result.from);
    if (!copyDatabase(db, result.copyPath, &result.detail)) {
        result.state = SchemaUpgrade::CopyFailed;
        return result;
    }

    // Immediate: a writer elsewhere makes the upgrade fail here, before any step.
    SqlTransaction transaction(db, SqlTransaction::Mode::Immediate);
    result.state = SchemaUpgrade::StepFailed;
    if (!transaction.isOpen()) {
        result.detail = transaction.error();
        result.failedStep = result.from + 1;
        return result;
    }
    for (const SchemaStep& step : steps) {
        if (step.version <= result.from)
            continue;
        result.failedStep = step.version;
        QString error;
        if (!runStep(db, step, &error)) {
            result.detail = error;
            return result;
        }
        // Only this program's own numbers go into the statement.
        QSqlQuery mark(db);
        if (!mark.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.version))) {
            result.detail = mark.lastError().text();
            return result;
        }
    }
    if (!transaction.commit()) {
        result.detail = transaction.error();
        return result;
    }
    result.failedStep = 0;
    result.state = SchemaUpgrade::Upgraded;
    return result;
}
