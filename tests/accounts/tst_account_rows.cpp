// Account rows: storing sign-in results, single-column updates, removal.
#include "AccountsTestAccess.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The tables whose row counts are compared before and after a removal. A table left out here would
// escape the check that a failed removal changes nothing.
const char* const kAllTables[] = {"Account",   "Contact",      "Groups", "ChangeLog",  "Addresses",
                                  "Emails",    "PhoneNumbers", "Labels", "SyncStatus", "IgnoredContacts"};
// Tables tied to a contact through contact_id. The fixture puts one row per contact into each of
// them, so their expected counts follow from the number of contacts.
const char* const kChildTables[] = {"ChangeLog",    "Addresses", "Emails",    "PhoneNumbers",
                                    "Labels",       "SyncStatus", "IgnoredContacts"};

// Drops the milliseconds, because stamp() writes whole seconds. Without this a time of
// 12:00:00.400 would come back as 12:00:00 and the comparisons would fail.
QDateTime wholeSeconds(const QDateTime& t)
{
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch());
}

// The text carries no zone or offset, so it shows the wall-clock time of t as t itself holds it.
QString stamp(const QDateTime& t)
{
    return t.toString("yyyy-MM-dd HH:mm:ss");
}

// A sign-in result as the relay sends it; tokens are sentinels the log must never show.
QJsonObject signInResult(const QString& account, const QDateTime& created, const QString& tag = "1")
{
    // Numbers are sent as text here; tests that need JSON numbers overwrite the keys. The tag ends
    // up in the tokens and names, so a check can tell which result a row came from.
    return QJsonObject{{"authorize", "1"},
                       {"action_code", "1"},
                       {"account", account},
                       {"access_token", "SENTINEL-ACCESS-" + tag},
                       {"refresh_token", "SENTINEL-REFRESH-" + tag},
                       {"expiration", "3599"},
                       {"created_at", stamp(created)},
                       {"picture", "https://pictures.example/" + tag},
                       {"name", "Name " + tag},
                       {"family_name", "Family " + tag},
                       {"given_name", "Given " + tag},
                       {"cloud_id", "1"}};
}

int rowCount(const QString& table)
{
    // A table name cannot be bound as a value, so it is put into the statement text. Callers pass
    // fixed names from this file.
    return sqlScalar(QString("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

// Packs a list of any length into one bindable value, for example {3, 4} into [3,4]. An empty list
// gives [].
QString jsonIds(const QList<qint64>& ids)
{
    QJsonArray a;
    for (qint64 id : ids)
        a.append(id);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// json_each turns the bound array back into rows for the IN test. With an empty list nothing
// matches and the count is 0.
int childRows(const QString& table, const QList<qint64>& contactIds)
{
    return sqlScalar(QString("SELECT COUNT(*) FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))").arg(table),
                     {jsonIds(contactIds)})
        .toInt();
}

// Keyed by table name, so two snapshots can be compared as a whole or table by table.
QMap<QString, int> tableCounts()
{
    QMap<QString, int> counts;
    for (const char* t : kAllTables)
        counts.insert(t, rowCount(t));
    return counts;
}

} // namespace

// Runs sign-in results, column updates and removals against a real database and reads the outcome
// back with plain SQL. Qt Test calls init() and cleanup() around each data row, so each starts
// with a new environment. Results go in through store(); the removal tests first call
// buildFixture(), which fills the account and contact members they compare against.
class TestAccountRows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnv);
        m_server = m_env->startEngine();
        QVERIFY(m_server);
        // An hour back leaves room for the offsets the tests add: m_base plus six minutes is still
        // in the past, so the rule about stamps in the future does not interfere.
        m_base = wholeSeconds(QDateTime::currentDateTime().addSecs(-3600));
    }

    void cleanup()
    {
        // The log has to be read while the environment still exists. The environment is released
        // before the check because a failing QVERIFY2 returns at once and would skip the release.
        const QString log = m_env->logText();
        m_env.reset();
        QVERIFY2(!log.contains("SENTINEL"), "a token reached the log");
    }

    // Takes one row through its stages: insert, refusal of the same result, update by a result one
    // second newer, refusal of a late one.
    void storeRefuseThenNewerOverwrites()
    {
        const QString amy = "amy@example.com";
        QVERIFY(store(signInResult(amy, m_base)));
        QCOMPARE(rowCount("Account"), 1);
        const int id = sqlScalar("SELECT id FROM Account WHERE account = ?", {amy}).toInt();
        QVERIFY(m_env->logText().contains("amy@example.com: New account added successfully."));

        // The same result again.
        QVERIFY(!store(signInResult(amy, m_base)));
        QVERIFY(m_env->logText().contains("update_account_table(amy@example.com): this result was stored already"));
        QCOMPARE(rowCount("Account"), 1);

        // A sign-in result carries no sync tokens. They are set by hand here so that the update
        // below can be shown to leave them alone.
        QVERIFY(sqlExec("UPDATE Account SET sync_token = 'sync-kept', group_sync_token = 'groups-kept'"));
        QJsonObject newer = signInResult(amy, m_base.addSecs(1), "2");
        // Numbers in place of text, and values that differ from the first result, so the checks
        // below prove that both columns were written anew.
        newer["expiration"] = 7200;
        newer["cloud_id"] = 7;
        QVERIFY(store(newer));
        QVERIFY(m_env->logText().contains("Local Account updated successfully."));

        QSqlQuery q(QSqlDatabase::database());
        QVERIFY(q.exec("SELECT id, access_token, refresh_token, expiration, created_at, picture, name, family_name, "
                       "given_name, cloud_id, sync_token, group_sync_token FROM Account"));
        QVERIFY(q.next());
        // The same id means the row was updated in place. A delete and insert could give a new id
        // and cut off rows that refer to the old one.
        QCOMPARE(q.value(0).toInt(), id);
        QCOMPARE(q.value(1).toString(), QString("SENTINEL-ACCESS-2"));
        QCOMPARE(q.value(2).toString(), QString("SENTINEL-REFRESH-2"));
        QCOMPARE(q.value(3).toInt(), 7200);
        QCOMPARE(QDateTime::fromString(q.value(4).toString(), Qt::ISODate), m_base.addSecs(1));
        QCOMPARE(q.value(5).toString(), QString("https://pictures.example/2"));
        QCOMPARE(q.value(6).toString(), QString("Name 2"));
        QCOMPARE(q.value(7).toString(), QString("Family 2"));
        QCOMPARE(q.value(8).toString(), QString("Given 2"));
        QCOMPARE(q.value(9).toInt(), 7);
        QCOMPARE(q.value(10).toString(), QString("sync-kept"));
        QCOMPARE(q.value(11).toString(), QString("groups-kept"));
        QVERIFY(!q.next());
        q.finish();

        // A result older than the sign-in it would answer changes nothing.
        QVERIFY(!store(signInResult(amy, m_base, "3"), m_base.addSecs(6 * 60)));
        // The result is stamped 360 seconds before the sign-in, but it is also older than the
        // stored row at m_base plus one second. The log text shows which of the two rules refused
        // it.
        QVERIFY(m_env->logText().contains("the result is older than the sign-in it answers"));
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-2"));

    }

    // The letter case of an address names no other account: a result, the
    // token look-up and a column update all find the stored row.
    void letterCaseNamesTheSameAccount_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("incoming");
        QTest::newRow("upper-case local part") << "ann@gmail.com" << "ANN@gmail.com";
        QTest::newRow("mixed case both") << "Ann@Gmail.com" << "aNN@GMAIL.COM";
    }

    // Starts from an empty table, so the SELECTs without a WHERE clause read the one row there
    // should be.
    void letterCaseNamesTheSameAccount()
    {
        QFETCH(QString, stored);
        QFETCH(QString, incoming);
        QVERIFY(store(signInResult(stored, m_base)));
        const int id = sqlScalar("SELECT id FROM Account").toInt();

        // Stored in the row of the other letter case, not beside it.
        QVERIFY(store(signInResult(incoming, m_base.addSecs(1), "3")));
        QCOMPARE(rowCount("Account"), 1);
        QCOMPARE(sqlScalar("SELECT id FROM Account").toInt(), id);
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-3"));

        QJsonObject token;
        QVERIFY(AccountsTestAccess::tokenFromLocalDb(m_server, -1, token, stored.toUpper()));
        QCOMPARE(token.value("id").toInt(), id);
        QVERIFY(AccountsTestAccess::updateAccount(m_server, stored.toLower(), "sync_token", "after"));
        QCOMPARE(sqlScalar("SELECT sync_token FROM Account").toString(), QString("after"));
    }

    // The relay's clock may run a little ahead of ours.
    void stampAheadOfTheClock_data()
    {
        // The limit lies somewhere between 240 and 600 seconds. The rows keep well away from it,
        // so a slow run does not change their outcome.
        QTest::addColumn<int>("aheadSecs");
        QTest::addColumn<bool>("stored");
        QTest::newRow("one second") << 1 << true;
        QTest::newRow("four minutes") << 240 << true;
        QTest::newRow("ten minutes") << 600 << false;
    }

    void stampAheadOfTheClock()
    {
        QFETCH(int, aheadSecs);
        QFETCH(bool, stored);
        // The clock is read here and not in the data function, which runs before the first row and
        // would let the lead shrink while earlier rows run.
        const QDateTime ahead = wholeSeconds(QDateTime::currentDateTime().addSecs(aheadSecs));
        // store() uses m_base as the start of the sign-in, an hour earlier, so a refusal can come
        // from the future stamp but not from a late result.
        QCOMPARE(store(signInResult("amy@example.com", ahead)), stored);
        QCOMPARE(rowCount("Account"), stored ? 1 : 0);
        if (!stored)
            return;
        // A token stamped a little ahead is fresh, not expired.
        QJsonObject info;
        // The look-up fills info, which the validity check then reads, so the order matters. For a
        // stamp 240 seconds ahead the token's age is about -240 seconds, which must count as less
        // than its 3599 seconds of life.
        QVERIFY(AccountsTestAccess::tokenFromLocalDb(m_server, -1, info, "amy@example.com"));
        QVERIFY(AccountsTestAccess::checkTokenIsValid(m_server, info));
    }

    void numbersAsTextOrNumber_data()
    {
        QTest::addColumn<QJsonValue>("expiration");
        QTest::addColumn<QJsonValue>("cloudId");
        QTest::addColumn<int>("storedCloudId");
        QTest::newRow("text") << QJsonValue("3599") << QJsonValue("7") << 7;
        QTest::newRow("number") << QJsonValue(3599) << QJsonValue(1) << 1;
        // JSON has a single number type, so 7.0 must end up as the integer 7 as well.
        QTest::newRow("whole double") << QJsonValue(3599.0) << QJsonValue(7.0) << 7;
    }

    void numbersAsTextOrNumber()
    {
        QFETCH(QJsonValue, expiration);
        QFETCH(QJsonValue, cloudId);
        QFETCH(int, storedCloudId);
        QJsonObject msg = signInResult("num@example.com", m_base);
        msg["expiration"] = expiration;
        msg["cloud_id"] = cloudId;
        QVERIFY(store(msg));
        // typeof shows how SQLite holds the value. Reading it with toInt() alone would hide a
        // wrong type, since text 3599 converts just as well; here it would read text:3599.
        QCOMPARE(sqlScalar("SELECT typeof(expiration) || ':' || expiration FROM Account").toString(),
                 QString("integer:3599"));
        QCOMPARE(sqlScalar("SELECT typeof(cloud_id) || ':' || cloud_id FROM Account").toString(),
                 QString("integer:%1").arg(storedCloudId));
    }

    void createdAtForms_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("msec");
        QTest::newRow("blank") << "yyyy-MM-dd HH:mm:ss" << 0;
        QTest::newRow("T") << "yyyy-MM-ddTHH:mm:ss" << 0;
        QTest::newRow("fraction") << "yyyy-MM-dd HH:mm:ss.zzz" << 250;
    }

    void createdAtForms()
    {
        QFETCH(QString, format);
        QFETCH(int, msec);
        // m_base has no milliseconds, so the sum is exactly what the row's format can express.
        // With 250 ms the first two formats would lose the fraction and the comparison would fail.
        const QDateTime created = m_base.addMSecs(msec);
        QJsonObject msg = signInResult("stamp@example.com", created);
        msg["created_at"] = created.toString(format);
        QVERIFY(store(msg));
        // The fraction must survive storage. If .250 were cut off, the same result would look
        // newer than its own row and be stored a second time.
        QCOMPARE(QDateTime::fromString(sqlScalar("SELECT created_at FROM Account").toString(), Qt::ISODateWithMs),
                 created);
        // Read back equal, so the same result is still refused.
        QVERIFY(!store(msg));
    }

    void incompleteResultsAreNotStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("no account") << "account" << QJsonValue("");
        QTest::newRow("no access token") << "access_token" << QJsonValue("");
        // Undefined is a marker in this table: the test removes the key instead of storing a value
        // under it.
        QTest::newRow("refresh token absent") << "refresh_token" << QJsonValue(QJsonValue::Undefined);
        // The two bad cloud types come once as text and once as a number, so both ways of reading
        // the field are covered. Types 1 and 7 are accepted elsewhere in these tests.
        QTest::newRow("cloud type 0") << "cloud_id" << QJsonValue("0");
        QTest::newRow("cloud type 3") << "cloud_id" << QJsonValue(3);
        QTest::newRow("expiration 0") << "expiration" << QJsonValue(0);
        QTest::newRow("expiration negative") << "expiration" << QJsonValue("-5");
        QTest::newRow("expiration not a number") << "expiration" << QJsonValue("soon");
        QTest::newRow("created_at absent") << "created_at" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("created_at garbage") << "created_at" << QJsonValue("yesterday");
        QTest::newRow("created_at date only") << "created_at" << QJsonValue("2024-05-01");
        // An hour ahead is far beyond the ten minutes already refused above, so the time between
        // building this table and running the row does not matter.
        QTest::newRow("created_at in the future")
            << "created_at" << QJsonValue(stamp(QDateTime::currentDateTime().addSecs(3600)));
    }

    void incompleteResultsAreNotStored()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject msg = signInResult("bad@example.com", m_base);
        if (value.isUndefined())
            msg.remove(key);
        else
            msg[key] = value;
        QVERIFY(!store(msg));
        // The table was empty before, so a count of 0 also rules out a half-filled row.
        QCOMPARE(rowCount("Account"), 0);

        // Nor does such a result overwrite a stored row.
        QVERIFY(store(signInResult("bad@example.com", m_base.addSecs(-60))));
        // The stored row is 60 seconds older than msg, so a complete msg would replace it and the
        // refusal must come from the bad field. Without an account the message names no row to
        // overwrite, so that case is left out.
        if (key != "account") {
            QVERIFY(!store(msg));
            QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-1"));
            QCOMPARE(sqlScalar("SELECT expiration FROM Account").toInt(), 3599);
        }
    }

    void updateOneColumn_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("stored");
        // Month, day, hour, minute and second have one digit each, so the expected text also
        // proves the zero padding and the T between date and time.
        const QDateTime when(QDate(2024, 3, 9), QTime(8, 7, 6));
        QTest::newRow("created_at from a date-time") << "created_at" << QVariant(when) << true << "2024-03-09T08:07:06";
        QTest::newRow("sync token") << "sync_token" << QVariant("next-page") << true << "next-page";
        QTest::newRow("not a column") << "nickname" << QVariant("x") << false << "";
        // A column name cannot be bound as a value. Pasted unchecked into an UPDATE, this text
        // would set name as well as access_token, so it must be refused like an unknown column.
        QTest::newRow("statement text as column")
            << "name = 'x', access_token" << QVariant("changed") << false << "";
    }

    void updateOneColumn()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        QFETCH(QString, stored);
        QVERIFY(store(signInResult("col@example.com", m_base)));
        // Folds four columns into one value to compare. A NULL becomes null inside the array,
        // whereas joining with || would make the whole result NULL and hide changes.
        const auto before = sqlScalar("SELECT json_array(access_token, name, created_at, sync_token) FROM Account");

        QCOMPARE(AccountsTestAccess::updateAccount(m_server, "col@example.com", column, value), ok);
        if (ok) {
            // The name goes into the statement text; this line is reached for accepted columns,
            // which are real ones.
            QCOMPARE(sqlScalar(QString("SELECT %1 FROM Account").arg(column)).toString(), stored);
            QVERIFY(m_env->logText().contains(
                QString("updateAccount:: updated successfully!account=col@example.com fielName=%1").arg(column)));
        } else {
            QCOMPARE(sqlScalar("SELECT json_array(access_token, name, created_at, sync_token) FROM Account"), before);
        }
    }

    void removeAccount_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("with contacts") << "A";
        QTest::newRow("without contacts") << "C";
        QTest::newRow("no such account") << "none";
    }

    // Compares counts before and after, using what buildFixture() created. Removal is expected to
    // succeed even for an id that has no account.
    void removeAccount()
    {
        QFETCH(QString, which);
        buildFixture();
        const QMap<QString, int> before = tableCounts();
        // The fixture creates three accounts in a new database, so 999 matches none of them.
        const int id = which == "A" ? m_accountA : which == "C" ? m_accountC : 999;
        // Account C has a group but no contacts, so its list is empty, as it is for the missing
        // account.
        const QList<qint64> removed = which == "A" ? m_contactsA : QList<qint64>();

        QVERIFY(m_server->remove_local_account(id));

        // The account's own rows are gone...
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account WHERE id = ?", {id}).toInt(), 0);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Groups WHERE account_id = ?", {id}).toInt(), 0);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {id}).toInt(), 0);
        for (const char* t : kChildTables)
            QCOMPARE(childRows(t, removed), 0);
        for (qint64 c : removed)
            QVERIFY(!QFile::exists(photoPath(c)));

        // ...and nothing of the other accounts went with them.
        const QMap<QString, int> after = tableCounts();
        // The fixture gives each account one group, so removing A or C takes exactly one.
        const int ownGroups = which == "none" ? 0 : 1;
        QCOMPARE(after.value("Account"), before.value("Account") - (which == "none" ? 0 : 1));
        QCOMPARE(after.value("Groups"), before.value("Groups") - ownGroups);
        QCOMPARE(after.value("Contact"), before.value("Contact") - removed.size());
        for (const char* t : kChildTables) {
            QCOMPARE(childRows(t, m_contactsB), 1);
            // One child row per contact: for A each table goes from 3 rows to 1, for C it stays at
            // 3.
            QCOMPARE(after.value(t), before.value(t) - removed.size());
        }
        for (qint64 c : m_contactsB)
            QVERIFY(QFile::exists(photoPath(c)));
        // This name is not built from a contact id. It must survive, so removal has to delete
        // photos one by one and not empty the folder.
        QVERIFY(QFile::exists(cacheDir() + "/edited-photo.png"));
    }

    // The tables range from the account and its groups to contacts and their child rows, so the
    // failure can strike at different points of the removal.
    void failedRemovalChangesNothing_data()
    {
        QTest::addColumn<QString>("failingTable");
        QTest::newRow("Groups") << "Groups";
        QTest::newRow("ChangeLog") << "ChangeLog";
        QTest::newRow("Labels") << "Labels";
        QTest::newRow("IgnoredContacts") << "IgnoredContacts";
        QTest::newRow("Contact") << "Contact";
        QTest::newRow("Account") << "Account";
    }

    void failedRemovalChangesNothing()
    {
        QFETCH(QString, failingTable);
        buildFixture();
        // ABORT undoes the refused DELETE but leaves the transaction open with its earlier
        // deletions, so the removal must roll back by itself. The trigger fires per row, which is
        // why account A needs a row in each table named above.
        QVERIFY(sqlExec(QString("CREATE TRIGGER refuse_delete BEFORE DELETE ON %1 "
                                "BEGIN SELECT RAISE(ABORT, 'delete refused'); END")
                            .arg(failingTable)));
        const QMap<QString, int> before = tableCounts();

        QVERIFY(!m_server->remove_local_account(m_accountA));
        QVERIFY(m_env->logText().contains("Error during deletion:"));
        QCOMPARE(tableCounts(), before);
        // Files take no part in a database rollback. The photos can only still be here if they are
        // not deleted before the rows are gone for good.
        for (qint64 c : m_contactsA + m_contactsB)
            QVERIFY(QFile::exists(photoPath(c)));

        // The transaction is closed: once the obstacle is gone the removal works.
        QVERIFY(sqlExec("DROP TRIGGER refuse_delete"));
        QVERIFY(m_server->remove_local_account(m_accountA));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {m_accountA}).toInt(), 0);
    }

private:
    // A sign-in result as the sign-in started at `started` receives it.
    bool store(const QJsonObject& msg, const QDateTime& started = QDateTime())
    {
        // Without a start time the sign-in counts as started at m_base, so a result stamped m_base
        // is not older than its sign-in.
        return AccountsTestAccess::updateAccountTable(m_server, msg, started.isValid() ? started : m_base);
    }

    QString cacheDir() const { return m_env->dataDir() + "/cache"; }
    // The photo is named after the contact's row id, for example cache/5.png for contact 5.
    QString photoPath(qint64 contactId) const { return cacheDir() + QString("/%1.png").arg(contactId); }

    // Goes through the normal storing path and gives -1 when the result is refused, which
    // buildFixture() checks for.
    int addAccount(const QString& email)
    {
        if (!store(signInResult(email, m_base)))
            return -1;
        return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
    }

    QList<qint64> addContacts(int accountId, int count)
    {
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            // Account id and index make this unique, for example people/c2_0, so the SELECT below
            // finds exactly the row just inserted.
            const QString cloudId = QString("people/c%1_%2").arg(accountId).arg(i);
            sqlExec("INSERT INTO Contact (cloud_id, account_id, display_name) VALUES (?, ?, ?)",
                    {cloudId, accountId, "Contact " + cloudId});
            const qint64 id = sqlScalar("SELECT id FROM Contact WHERE cloud_id = ?", {cloudId}).toLongLong();
            ids.append(id);
            for (const char* t : kChildTables)
                sqlExec(QString("INSERT INTO %1 (contact_id) VALUES (?)").arg(t), {id});
            // The tests look at whether the file exists, so the content need not be a real image.
            // The file is closed when photo goes out of scope at the end of each pass.
            QFile photo(photoPath(id));
            photo.open(QIODevice::WriteOnly);
            photo.write("png");
        }
        return ids;
    }

    // Account A gets two contacts, B one and C none, and each gets a group. B shows that removal
    // spares other accounts, C that an account without contacts can be removed. The cache folder
    // must exist before addContacts() writes photos into it.
    void buildFixture()
    {
        QDir().mkpath(cacheDir());
        m_accountA = addAccount("a@example.com");
        m_accountB = addAccount("b@example.com");
        m_accountC = addAccount("c@example.com");
        QVERIFY(m_accountA > 0 && m_accountB > 0 && m_accountC > 0);
        m_contactsA = addContacts(m_accountA, 2);
        m_contactsB = addContacts(m_accountB, 1);
        for (int account : {m_accountA, m_accountB, m_accountC})
            QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, 'friends')",
                            {QString("contactGroups/g%1").arg(account), account}));
        QFile other(cacheDir() + "/edited-photo.png");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("png");
    }

    QScopedPointer<TestEnv> m_env;
    WCloudServer* m_server = nullptr;
    QDateTime m_base;
    // These stay -1 and empty in tests that do not call buildFixture().
    int m_accountA = -1, m_accountB = -1, m_accountC = -1;
    QList<qint64> m_contactsA, m_contactsB;
};

// Creates a QCoreApplication without a GUI, so the tests run on machines with no display.
QTEST_GUILESS_MAIN(TestAccountRows)
#include "tst_account_rows.moc"
