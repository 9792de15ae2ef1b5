#include "SchemaMigrations.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

// The working database a user of an older version has, started by this
// version: upgraded in place with every row kept, or left byte for byte as
// it was when that cannot be done.
namespace {

QString fixtureDump()
{
    return qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/tests/data/upgrade/rostella-v1.sql";
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs sql on the database file at path through SQLite itself, apart from
// the engine's connections; "" on success, else SQLite's words.
QString sqliteExec(const QString& path, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    QString error;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message);
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

// Every row of the query, each as its columns quoted the SQL way (so 1, '1'
// and NULL differ).
QStringList rows(const QString& path, const QString& sql)
{
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                for (int i = 0; i < sqlite3_column_count(statement); ++i)
                    columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
                out << columns.join(QStringLiteral(" | "));
            }
        } else {
            out << "error: " + QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

QString scalar(const QString& path, const QString& sql)
{
    const QStringList r = rows(path, sql);
    return r.isEmpty() ? QString() : r.first();
}

// The user's tables and their columns, in order.
QMap<QString, QStringList> tablesOf(const QString& path)
{
    QMap<QString, QStringList> out;
    for (const QString& table :
         rows(path, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
        out.insert(table, rows(path, QString("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table)));
    return out;
}

// The rows of table, the given columns only, in rowid order.
QStringList tableRows(const QString& path, const QString& table, const QStringList& columns)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted << QString("quote(\"%1\")").arg(c);
    return rows(path, QString("SELECT %1 FROM \"%2\" ORDER BY rowid").arg(quoted.join(','), table));
}

// Everything the statements rely on: columns with type, default, NOT NULL
// and key; indexes with their columns; triggers and views; which indexes
// have planner statistics; the version mark.
QStringList schemaOf(const QString& path)
{
    QStringList out;
    const QStringList tables = tablesOf(path).keys();
    for (const QString& t : tables) {
        out << "table " + t;
        out << rows(path, QString("SELECT name, type, \"notnull\", quote(dflt_value), pk FROM pragma_table_info('%1') "
                                  "ORDER BY cid")
                              .arg(t));
        for (const QString& name :
             rows(path, QString("SELECT name FROM pragma_index_list('%1') ORDER BY name").arg(t))) {
            out << "index " + rows(path, QString("SELECT name || ' ' || \"unique\" || ' ' || origin || ' ' || "
                                                 "partial FROM pragma_index_list('%1') WHERE name = '%2'")
                                             .arg(t, name))
                                      .join(' ');
            out << rows(path, QString("SELECT quote(name), \"desc\", coll FROM pragma_index_xinfo('%1') "
                                      "WHERE key = 1 ORDER BY seqno")
                                  .arg(name));
        }
    }
    for (const QString& other :
         rows(path, "SELECT type || ' ' || name || ' ' || sql FROM sqlite_schema WHERE type IN ('trigger', 'view') "
                    "ORDER BY name"))
        out << other.simplified();
    out << rows(path, "SELECT 'statistics ' || tbl || ' ' || idx FROM sqlite_stat1 ORDER BY tbl, idx");
    // A database without a mark is version 1.
    out << "version " + scalar(path, "SELECT max(user_version, 1) FROM pragma_user_version");
    return out;
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool ownerOnly(const QString& path)
{
    const QFileDevice::Permissions perms = QFile::permissions(path);
    return (perms & (QFileDevice::ReadOwner | QFileDevice::WriteOwner)) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner)
           && !(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                         | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ExeOwner));
}

// Steps of a later version, for the engine to prove the upgrade path on: an
// SQL step (a column with a default, a table, an index with its statistics,
// a trigger) and a code step that changes the settings document's format.
QList<SchemaStep> laterSteps()
{
    SchemaStep sql;
    sql.version = 2;
    sql.script = R"(
        -- a comment; with a semicolon
        ALTER TABLE Contact ADD COLUMN sort_key TEXT NOT NULL DEFAULT '';
        CREATE TABLE ContactNote (id INTEGER PRIMARY KEY, contact_id INTEGER, note TEXT);
        CREATE INDEX idx_contactnote_contact ON ContactNote(contact_id);
        ANALYZE sqlite_schema;
        INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('ContactNote', 'idx_contactnote_contact', '100 1');
        CREATE TRIGGER trg_contactnote_delete AFTER DELETE ON Contact
        BEGIN
          DELETE FROM ContactNote WHERE contact_id = OLD.id;
        END;
        UPDATE Contact SET sort_key = lower(coalesce(last_name, '') || ';' || coalesce(first_name, ''));
    )";
    SchemaStep code;
    code.version = 3;
    code.code = [](QSqlDatabase& db, QString* error) {
        QSqlQuery q(db);
        if (!q.exec("SELECT value FROM Setting WHERE item = 'setting'") || !q.next()) {
            *error = "no settings document";
            return false;
        }
        QJsonObject document = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        q.finish();
        QJsonObject general = document.value("General").toObject();
        general.insert("sort_by_key", true);
        document.insert("General", general);
        q.prepare("UPDATE Setting SET value = ? WHERE item = 'setting'");
        q.addBindValue(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    };
    return {sql, code};
}

} // namespace

Q_DECLARE_METATYPE(QList<SchemaStep>)

class TestUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(fixtureDump()), qPrintable(fixtureDump()));
        // The fixture as version 1 left it, to compare with.
        m_reference = m_refDir.path() + "/reference.db";
        QCOMPARE(sqliteExec(m_reference, readText(fixtureDump()).toUtf8()), QString());
        QCOMPARE(scalar(m_reference, "PRAGMA user_version"), QString("0"));
        m_tables = tablesOf(m_reference);
        QVERIFY(m_tables.contains("Contact") && m_tables.contains("Setting"));
    }

    void init() { m_env.reset(new TestEnv); }

    void cleanup()
    {
        m_env.reset();
        restoreSchemaStepsForTesting();
    }

    // The steps this program ships, and a later version's steps through
    // the same path: every row and setting of version 1 is kept. A database
    // never analysed has no table of planner statistics: the steps' own
    // statistics go into one made for them.
    void upgradeKeepsEveryRowAndSetting_data()
    {
        QTest::addColumn<QList<SchemaStep>>("steps");
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("analysed");
        QTest::newRow("this version's steps") << shippedSchemaSteps() << false << true;
        QTest::newRow("a later version's steps") << laterSteps() << true << true;
        QTest::newRow("this version's steps, never analysed") << shippedSchemaSteps() << false << false;
        QTest::newRow("a later version's steps, never analysed") << laterSteps() << true << false;
    }

    void upgradeKeepsEveryRowAndSetting()
    {
        QFETCH(QList<SchemaStep>, steps);
        QFETCH(bool, later);
        QFETCH(bool, analysed);
        setSchemaStepsForTesting(steps);
        const int version = schemaVersion();
        const QString path = placeFixture(0, true, 0, analysed);
        QCOMPARE(scalar(path, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'"),
                 QString(analysed ? "1" : "0"));

        WCloudServer* server = m_env->startEngine();
        QVERIFY2(server, qPrintable(m_env->logText().right(2000)));
        QVERIFY(server->databaseProblem().isEmpty());
        QCOMPARE(sqlScalar("PRAGMA user_version").toInt(), version == 1 ? 0 : version);

        QJsonObject before;
        for (auto t = m_tables.cbegin(); t != m_tables.cend(); ++t) {
            const QStringList was = tableRows(m_reference, t.key(), t.value());
            if (t.key() != "Setting") {
                QCOMPARE(tableRows(path, t.key(), t.value()), was);
                continue;
            }
            // A step may add to the settings document; all it had stays.
            QCOMPARE(tableRows(path, t.key(), {"item"}), tableRows(m_reference, t.key(), {"item"}));
            before = QJsonDocument::fromJson(
                         scalar(m_reference, "SELECT value FROM Setting WHERE item = 'setting'").toUtf8())
                         .object();
        }
        QVERIFY(!before.isEmpty());
        for (auto category = before.constBegin(); category != before.constEnd(); ++category) {
            const QVariantMap seen = server->getCategorySettings(category.key());
            const QVariantMap stored = category.value().toObject().toVariantMap();
            for (auto key = stored.cbegin(); key != stored.cend(); ++key)
                QVERIFY2(seen.value(key.key()) == key.value(), qPrintable(category.key() + "/" + key.key()));
        }
        // Not the defaults: the fixture's own choices.
        QCOMPARE(server->getCategorySettings("General").value("show_first_name").toInt(), 1);
        QCOMPARE(server->getCategorySettings("Conflicts").value("allow_prefix").toStringList(),
                 QStringList({"Dr", "Prof", "Dame"}));

        const QStringList copies = QDir(m_env->dataDir()).entryList({"Rostella-v*"}, QDir::Files | QDir::Hidden);
        if (version == 1) {
            QCOMPARE(copies, QStringList());
        } else {
            QCOMPARE(copies, QStringList({"Rostella-v1.db"}));
            const QString copy = m_env->dataDir() + "/Rostella-v1.db";
            QVERIFY(ownerOnly(copy));
            QCOMPARE(scalar(copy, "PRAGMA user_version"), QString("0"));
            for (auto t = m_tables.cbegin(); t != m_tables.cend(); ++t)
                QCOMPARE(tableRows(copy, t.key(), t.value()), tableRows(m_reference, t.key(), t.value()));
            QVERIFY(m_env->logText().contains(
                QString("Database upgraded from version 1 to %1. The copy from before the upgrade is %2.")
                    .arg(version)
                    .arg(QDir::toNativeSeparators(copy))));
        }
        if (!analysed) {
            const QStringList statistics = later ? QStringList{"ContactNote | idx_contactnote_contact"}
                                                 : QStringList{"Contact | idx_contact_first_name_order",
                                                               "Emails | idx_emails_contact"};
            QCOMPARE(rows(path, "SELECT tbl, idx FROM sqlite_stat1 ORDER BY tbl, idx"), statistics);
        }
        if (later) {
            QVERIFY(server->getCategorySettings("General").value("sort_by_key").toBool());
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE sort_key = "
                               "lower(coalesce(last_name, '') || ';' || coalesce(first_name, ''))")
                         .toInt(),
                     sqlScalar("SELECT COUNT(*) FROM Contact").toInt());
        } else if (version >= 2) {
            // Every contact has its search row, holding what it holds now.
            const int contacts = sqlScalar("SELECT COUNT(*) FROM Contact").toInt();
            QVERIFY(contacts > 0);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearch s JOIN ContactSearchText t"
                               " ON t.id = s.rowid AND t.text = s.text")
                         .toInt(),
                     contacts);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearch").toInt(), contacts);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearchPending").toInt(), 0);
            const QString email = sqlScalar("SELECT email FROM Emails WHERE contact_id IN (SELECT id FROM Contact)"
                                            " ORDER BY id LIMIT 1")
                                      .toString();
            QVERIFY(email.size() >= 3);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearch WHERE text LIKE ?", {"%" + email + "%"}).toInt() > 0,
                     true);
        }

        // The next start finds nothing to do.
        m_env->resetEngine();
        QVERIFY(m_env->startEngine());
        QCOMPARE(QDir(m_env->dataDir()).entryList({"Rostella-v*"}, QDir::Files | QDir::Hidden), copies);
    }

    // A database version 1 wrote, upgraded by this program's steps, has the
    // schema of this program's template: a schema change without its step,
    // or a step that differs from schema.sql, shows here.
    void upgradedSchemaIsTheTemplates()
    {
        const QString path = placeFixture();
        QVERIFY(m_env->startEngine());
        m_env->resetEngine();
        const QStringList upgraded = schemaOf(path);
        const QStringList shipped = schemaOf(TestEnv::templatePath());
        QStringList differences;
        for (const QString& line : upgraded)
            if (!shipped.contains(line))
                differences << "only after the upgrade: " + line;
        for (const QString& line : shipped)
            if (!upgraded.contains(line))
                differences << "only in the template: " + line;
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
        QCOMPARE(upgraded, shipped); // and in the same order
        QCOMPARE(scalar(TestEnv::templatePath(), "PRAGMA user_version").toInt(), schemaVersion());
    }

    void shippedStepsAreWhole()
    {
        const QList<SchemaStep> steps = shippedSchemaSteps();
        QStringList scripts;
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps.at(i).version, i + 2);
            QVERIFY2(steps.at(i).code || !steps.at(i).script.trimmed().isEmpty(),
                     qPrintable(QString("step %1 runs nothing: is its file in Peoplink/db/migrations?")
                                    .arg(steps.at(i).version)));
            scripts << steps.at(i).script;
        }
        QDir folder(":/peoplink/migrations");
        for (const QString& file : folder.entryList(QDir::Files))
            QVERIFY2(scripts.contains(readText(folder.filePath(file))),
                     qPrintable(file + " is not in the list of steps"));
    }

    // Whatever fails, the user's file stays byte for byte as it was, the copy
    // from before stays beside it, and the user is told both.
    void failedUpgradeLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<QList<SchemaStep>>("steps");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("why");

        SchemaStep fine{2, "CREATE TABLE Added (id INTEGER); UPDATE Contact SET first_name = 'changed';", {}};
        QTest::newRow("a statement of the only step")
            << QList<SchemaStep>{{2, "ALTER TABLE Contact ADD COLUMN x TEXT; DELETE FROM Emails; "
                                     "INSERT INTO NoSuchTable VALUES (1);", {}}}
            << 2 << "no such table: NoSuchTable";
        QTest::newRow("the second step, after the first ran")
            << QList<SchemaStep>{fine, {3, "SELECT no_such_column FROM Contact", {}}} << 3 << "no such column";
        QTest::newRow("a constraint")
            << QList<SchemaStep>{{2, "INSERT INTO Contact (cloud_id) SELECT cloud_id FROM Contact LIMIT 1", {}}}
            << 2 << "UNIQUE constraint failed";
        SchemaStep code{3, {}, [](QSqlDatabase& db, QString* error) {
                            QSqlQuery q(db);
                            q.exec("DELETE FROM Setting");
                            *error = "the document cannot be read";
                            return false;
                        }};
        QTest::newRow("a code step") << QList<SchemaStep>{fine, code} << 3 << "the document cannot be read";
        QTest::newRow("a step that would commit")
            << QList<SchemaStep>{{2, "DELETE FROM Emails; COMMIT; DROP TABLE Contact;", {}}} << 2
            << "it would end the upgrade's transaction: COMMIT";
        QTest::newRow("an empty step") << QList<SchemaStep>{{2, " -- nothing\n", {}}} << 2 << "holds no statement";
    }

    void failedUpgradeLeavesTheFileAsItWas()
    {
        QFETCH(QList<SchemaStep>, steps);
        QFETCH(int, failing);
        QFETCH(QString, why);
        setSchemaStepsForTesting(steps);
        const QString path = placeFixture();
        const QByteArray before = fileHash(path);

        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        const QString copy = m_env->dataDir() + "/Rostella-v1.db";
        const QString told = server->databaseProblem();
        QVERIFY2(told.contains("could not upgrade"), qPrintable(told));
        QVERIFY2(told.contains(QDir::toNativeSeparators(path) + " "), qPrintable(told));
        QVERIFY2(told.contains(QDir::toNativeSeparators(copy)), qPrintable(told));
        const QString log = m_env->logText();
        QVERIFY2(log.contains(QString("failed at version %1: ").arg(failing)), qPrintable(log.right(1000)));
        QVERIFY2(log.contains(why), qPrintable(log.right(1000)));
        QVERIFY(!log.contains("Database initialized successfully."));

        m_env->resetEngine();
        QCOMPARE(fileHash(path), before);
        QVERIFY(ownerOnly(copy));
        for (auto t = m_tables.cbegin(); t != m_tables.cend(); ++t)
            QCOMPARE(tableRows(copy, t.key(), t.value()), tableRows(m_reference, t.key(), t.value()));

        // The version the user had before still opens it.
        restoreSchemaStepsForTesting();
        QVERIFY(m_env->startEngine());
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Emails").toString(), scalar(m_reference, "SELECT COUNT(*) FROM Emails"));
    }

    // A database from a newer version is refused and not changed at all,
    // whatever journal mode that version left it in.
    void newerDatabaseIsRefusedUntouched_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("write-ahead log") << true;
        QTest::newRow("rollback journal") << false;
    }

    void newerDatabaseIsRefusedUntouched()
    {
        QFETCH(bool, wal);
        const QString path = placeFixture(schemaVersion() + 1, wal);
        const QByteArray before = fileHash(path);
        const QStringList files = QDir(m_env->dataDir()).entryList(QDir::Files | QDir::Hidden);

        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        const QString told = server->databaseProblem();
        QVERIFY2(told.startsWith("This database was written by a newer version of Rostella. "), qPrintable(told));
        QVERIFY(told.contains(QDir::toNativeSeparators(path)));
        QVERIFY(m_env->logText().contains(QString("this program knows up to %1").arg(schemaVersion())));

        m_env->resetEngine();
        QCOMPARE(fileHash(path), before);
        QCOMPARE(QDir(m_env->dataDir()).entryList(QDir::Files | QDir::Hidden), files);
    }

    // A disk with room to open the database but not to copy it: the upgrade
    // does not start, and the user is told to free some space.
    void copyThatDoesNotFitStopsTheUpgrade()
    {
        const QString folder = m_env->dataDir();
        QDir().mkpath(folder);
        SmallDisk disk;
        if (!disk.mount(folder, "8m"))
            QSKIP("a small disk cannot be mounted here");
        setSchemaStepsForTesting(laterSteps());
        // Larger than what is left free, which is more than a full disk's margin.
        const QString path = placeFixture(0, true, 3 * 1024 * 1024);
        QVERIFY(QFileInfo(path).size() > 3 * 1024 * 1024);
        QVERIFY(fillDisk(folder, 2 * 1024 * 1024));
        const QByteArray before = fileHash(path);

        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        const QString told = server->databaseProblem();
        QVERIFY2(told.contains("could not first make a copy of it (database or disk is full)"), qPrintable(told));
        QVERIFY2(told.contains("Free some space"), qPrintable(told));
        QVERIFY(told.contains(QDir::toNativeSeparators(path)));
        QVERIFY(m_env->logText().contains("not started: no copy could be made"));
        m_env->resetEngine();
        QCOMPARE(fileHash(path), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "Rostella.db"}));
    }

private:
    // The fixture as the working database, with the given version mark and
    // journal mode, the way the program's data folder holds it; noteBytes
    // makes it larger; not analysed, it has no planner statistics at all.
    QString placeFixture(int userVersion = 0, bool wal = true, int noteBytes = 0, bool analysed = true)
    {
        const QString path = m_env->databasePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray sql = readText(fixtureDump()).toUtf8();
        if (noteBytes > 0)
            sql += QString("UPDATE Contact SET notes = hex(randomblob(%1)) WHERE id = 1;").arg(noteBytes / 2).toUtf8();
        if (!analysed)
            sql += "DROP TABLE sqlite_stat1;";
        sql += QString("PRAGMA user_version = %1;").arg(userVersion).toUtf8();
        if (wal)
            sql += "PRAGMA journal_mode = WAL;";
        const QString error = sqliteExec(path, sql);
        if (!error.isEmpty())
            qWarning() << "fixture:" << error;
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    QTemporaryDir m_refDir;
    QString m_reference;
    QMap<QString, QStringList> m_tables;
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
