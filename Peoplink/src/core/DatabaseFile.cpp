#include "DatabaseFile.h"

#include "CloudConstants.h"
#include "FileErrors.h"
#include "PrivateFiles.h"
#include "TLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// The path with its folder's links resolved, and the file's own link when it has one.
QString resolvedPath(const QFileInfo& file)
{
    if (file.exists())
        return file.canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? file.absoluteFilePath() : folder + QLatin1Char('/') + file.fileName();
}

bool isWorkingDatabaseFile(const QFileInfo& target)
{
    const QString name =
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName();
    if (name.isEmpty())
        return false;
    const QString working = resolvedPath(QFileInfo(name));
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString path = resolvedPath(target);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (path.compare(working + QLatin1String(suffix), cs) == 0)
            return true;
    }
    return false;
}

// The template copied to workingPath; false with problem set as openWorking says.
bool copyTemplate(const QString& dataFolder, const QString& templatePath, const QString& workingPath,
                  DatabaseCheck::State* problem)
{
    splog_d("Database not found in writable directory. Creating new database.");
    if (!QFile::exists(templatePath)) {
        splog_d("Database not found in the install directory!");
        return false;
    }
    if (!QFile::copy(templatePath, workingPath)) {
        const bool full = noSpaceLeftFor(dataFolder);
        splog_d(QString("Failed to copy database to writable directory!%1")
                    .arg(full ? QStringLiteral(" No space left on the disk.") : QString()));
        *problem = full ? DatabaseCheck::NoSpace : DatabaseCheck::ReadOnly;
        return false;
    }
    QFile::setPermissions(workingPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// The working database copied to tmpPath by SQLite, its tokens taken out.
bool copyWithoutTokens(const QString& tmpPath)
{
    // VACUUM INTO gives a consistent copy even while a pass is writing. The copy
    // may land anywhere the user picks, so it carries no tokens; secure_delete
    // keeps their old bytes out of the file's free pages.
    {
        QSqlQuery vacuum(QSqlDatabase::database());
        vacuum.prepare("VACUUM INTO ?");
        vacuum.addBindValue(tmpPath);
        if (!vacuum.exec()) {
            splog_d(QString("backup_database: %1").arg(vacuum.lastError().text()));
            return false;
        }
    }
    const QString name = "backup_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", name);
        copy.setDatabaseName(tmpPath);
        ok = copy.open();
        if (ok) {
            QSqlQuery q(copy);
            ok = q.exec("PRAGMA secure_delete=ON")
                 && q.exec("UPDATE Account SET access_token = NULL, refresh_token = NULL");
            if (!ok)
                splog_d(QString("backup_database: %1").arg(q.lastError().text()));
            q.finish();
            copy.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool DatabaseFile::openWorking(const QString& dataFolder, const QString& templateFolder, QString* workingPath,
                               DatabaseCheck::State* problem, Pages pages)
{
    *problem = DatabaseCheck::Usable;
    *workingPath = QDir(dataFolder).filePath(kDatabaseFileName);
    const QString templatePath = templateFolder + "/" + kDatabaseFileName;
    splog_d(QString("Writable DB Path: %1").arg(*workingPath));
    splog_d(QString("Install DB Path: %1").arg(templatePath));
    if (!QFile::exists(*workingPath) && !copyTemplate(dataFolder, templatePath, *workingPath, problem))
        return false;
    // A database of an earlier version may have been left readable by others.
    // SQLite gives its -wal and -shm files the database's own permissions.
    for (const char* suffix : {"", "-wal", "-shm"})
        makePrivateFile(*workingPath + QLatin1String(suffix));

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(*workingPath);
    if (!db.open()) {
        splog_d(QString("Failed to open database: %1 (%2). The file was left as it is.")
                    .arg(db.lastError().text(), QDir::toNativeSeparators(*workingPath)));
        *problem = DatabaseCheck::Unreadable;
        return false;
    }
    // Nothing may write to a file that cannot be used: no settings, no pass.
    const DatabaseCheck check = checkWorkingDatabase(db, pages);
    if (check.state == DatabaseCheck::Usable)
        return true;
    splog_d(QString("Database check failed for %1: %2. The file was left as it is.")
                .arg(QDir::toNativeSeparators(*workingPath), check.detail));
    db.close();
    *problem = check.state;
    return false;
}

bool DatabaseFile::backup(const QString& dbPath)
{
    const QFileInfo target(dbPath);
    const QFileInfo folder(target.absolutePath());
    if (dbPath.isEmpty() || !folder.isDir() || !folder.isWritable() || (target.exists() && !target.isWritable())
        || target.isDir()) {
        splog_d(QString("The current path is not writable:%1").arg(dbPath));
        return false;
    }
    // The copy replaces its target: over the working database or its
    // write-ahead files it would wreck the database in use.
    if (isWorkingDatabaseFile(target)) {
        splog_d(QString("backup_database: refused: %1 is the working database or one of its files")
                    .arg(QDir::toNativeSeparators(dbPath)));
        return false;
    }
    const QString tmpPath = target.absolutePath() + "/." + target.fileName() + "."
                            + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".tmp";
    // The copy holds every contact: made private before anything is written to it.
    bool ok = createPrivateFile(tmpPath);
    if (!ok)
        splog_d(QString("backup_database: cannot create %1").arg(QDir::toNativeSeparators(tmpPath)));
    ok = ok && copyWithoutTokens(tmpPath);
    if (ok) {
        if (QFile::exists(dbPath))
            QFile::remove(dbPath);
        ok = QFile::rename(tmpPath, dbPath);
    }
    if (!ok) {
        QFile::remove(tmpPath);
        if (noSpaceLeftFor(target.absolutePath()))
            splog_d(QString("backup_database: no space left on the disk that holds %1")
                        .arg(QDir::toNativeSeparators(target.absolutePath())));
        splog_d("Database backup failed.");
        return false;
    }
    splog_d(QString("Database backup successful! Saved to:%1").arg(dbPath));
    return true;
}
