/*
 * Drives the import and restore calls of one WCloudServer against fake Google and Graph services
 * and checks the outcome from several sides. A test writes a file or inserts trashed rows, sets up
 * signal spies, makes the call, waits for the completion signal and then compares the signals, the
 * local database and what the fake service received. All tests share one engine and two accounts,
 * one per service, created once at the start. The Contact table is emptied before each test run,
 * so the tests can compare whole-account name lists and counts. The spies have to exist before the
 * call, because some completions are emitted before it returns.
 */
#include "BatchFixture.h"
#include "CloudProvider.h"
#include "ContactReader.h"
#include "CsvLayouts.h"
#include "EngineWithFakes.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

// Lets the enum travel in a QVariant, which the test data table uses for its cells;
// lostAnswersReadBack has a column of this type.
Q_DECLARE_METATYPE(FakeCloud::BodyFault)

using namespace batchfixture;
using completion::exactlyOne;

// The facade's import and restore operations: files in, trashed contacts
// back, signals under the right names, against the fake services.
class TestImportOps : public QObject
{
    Q_OBJECT

    EngineWithFakes m_cloud;
    // Local account ids, 0 until initTestCase fills them in. Tests choose between them by cloud
    // type: 1 selects the Google account and 7 the Graph account.
    int m_google = 0, m_graph = 0;
    const QString m_googleEmail = "ops@gmail.test";
    const QString m_graphEmail = "ops@graph.test";

    // Spies on the four signals of one server, recording from construction onwards. Import and
    // restore have separate pairs, so a test can also check that a run stayed silent under the
    // other operation's names.
    struct Signals
    {
        explicit Signals(WCloudServer* s)
            : importDone(s, &WCloudServer::onImportCompleted), importProgress(s, &WCloudServer::onImportProgress),
              restoreDone(s, &WCloudServer::onRestoryCompleted), restoreProgress(s, &WCloudServer::onRestoryProgress)
        {
        }
        // An emission becomes one list of arguments. A completion carries two numbers, the first
        // being the contacts created, so {2, 0} means two created. Progress carries the total
        // first and the number done so far second, as in {300, 200, 0}.
        QSignalSpy importDone, importProgress, restoreDone, restoreProgress;
    };

    int addAccount(const QString& email, int cloudType) { return m_cloud.addAccount(email, cloudType); }

    // Returns the full path, or an empty string when the file cannot be opened. Truncate lets data
    // rows reuse a name such as lost.csv without leftovers from a longer earlier file. The QFile
    // destructor closes and flushes on return, so the content is on disk before the caller passes
    // the path on.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_cloud.env().root() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(content);
        return path;
    }

    // Inserts a row straight into the database, bypassing the engine, and returns its id. An empty
    // first name also leaves the last name and web page NULL, so the row keeps just the
    // organization; with no child rows added, that is a contact without name, phone or e-mail.
    int insertContact(int accountId, const QString& first, bool deleted, const QString& extra = {})
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, last_name, organization, home_url, "
                  "is_deleted) VALUES (?, ?, ?, ?, 'Acme', ?, ?)");
        // The cloud id joins the first name and the clock, as in old/Ra/1700000000000, so two rows
        // inserted within the same millisecond still differ as long as their names do.
        q.addBindValue(QString("old/%1/%2").arg(first).arg(QDateTime::currentMSecsSinceEpoch()));
        q.addBindValue(accountId);
        q.addBindValue(first.isEmpty() ? QVariant() : QVariant(first));
        q.addBindValue(first.isEmpty() ? QVariant() : QVariant(extra.isEmpty() ? "Whole" : extra));
        q.addBindValue(first.isEmpty() ? QVariant() : QVariant("https://home.example.test/" + first));
        q.addBindValue(deleted ? 1 : 0);
        q.exec();
        return q.lastInsertId().toInt();
    }

    // Counts a contact's rows in a child table. SQL cannot bind a table name as a parameter, so it
    // is spliced into the text; callers pass fixed names, and the id is bound.
    int count(const char* table, int contactId)
    {
        return scalarInt(QString("SELECT COUNT(*) FROM %1 WHERE contact_id = ?").arg(table), {contactId});
    }

private slots:
    void initTestCase()
    {
        // When a check fails in initTestCase, QtTest skips the test functions, so none of them
        // runs against an engine that did not start.
        QVERIFY(m_cloud.start(false));
        m_cloud.pointAtFakes(m_cloud.googleTokenService(false));
        m_google = addAccount(m_googleEmail, 1);
        m_graph = addAccount(m_graphEmail, 7);
    }

    // QtTest calls this before every test function and again before every data row. The accounts
    // stay in place, which keeps the ids from initTestCase valid.
    void init()
    {
        m_cloud.clear();
        sqlExec("DELETE FROM Contact");
    }

    void cleanupTestCase() { m_cloud.stop(); }

    // The file's suffix picks the reader; a file without a usable record
    // starts nothing, or completes at once when its records lack a name,
    // phone and e-mail.
    void importFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The value import_contacts must return: the number of contacts queued, or 0 when nothing
        // is started.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("logLine");
        // A list of emissions rather than a single one, so that a row can expect none at all. An
        // empty list means no signal, and {{0, 0}} means one signal with two zeros; both go with a
        // result of 0.
        QTest::addColumn<QList<QVariantList>>("completions");
        const QByteArray vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                                 "EMAIL;TYPE=HOME:ann@example.test\r\nEND:VCARD\r\n"
                                 "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ng;Bo;;;\r\nFN:Bo Ng\r\nTEL:+1 555 0101\r\n"
                                 "END:VCARD\r\n";
        const QByteArray csv = "First Name,Last Name,E-mail Address\r\nAnn,Lee,ann@example.test\r\n";
        // The suffixes .VCARD and .Csv are in mixed or upper case on purpose: the reader must be
        // chosen without regard to case.
        QTest::newRow(".VCARD read as vCard") << "contacts.VCARD" << vcard << 2 << QString()
                                              << QList<QVariantList>{{2, 0}};
        QTest::newRow(".vcf") << "contacts.vcf" << vcard << 2 << QString() << QList<QVariantList>{{2, 0}};
        QTest::newRow(".Csv") << "contacts.Csv" << csv << 1 << QString() << QList<QVariantList>{{1, 0}};
        // The content is the same valid CSV that the .Csv row imports, so the refusal can come
        // from the suffix alone. The log line ends with that suffix, which is why nothing follows
        // the colons in the next row.
        QTest::newRow(".txt refused") << "contacts.txt" << csv << 0 << "Unsupported file format::txt"
                                      << QList<QVariantList>{};
        QTest::newRow("no suffix refused") << "contacts" << csv << 0 << "Unsupported file format::"
                                           << QList<QVariantList>{};
        QTest::newRow("header only") << "empty.csv" << QByteArray("First Name,Last Name\r\n") << 0 << "No contacts!"
                                     << QList<QVariantList>{};
        QTest::newRow("missing file") << "absent.vcf" << QByteArray() << 0 << "No contacts!" << QList<QVariantList>{};
        // Both cards parse as records but hold just an organization or a title. That sets this row
        // apart from the empty file above: the run completes with (0, 0) instead of ending without
        // a signal.
        QTest::newRow("no record with a name, phone or e-mail")
            << "orgs.vcf"
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Beta\r\nTITLE:Boss\r\nEND:VCARD\r\n")
            << 0 << QString() << QList<QVariantList>{{0, 0}};
    }

    void importFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        QFETCH(QString, logLine);
        QFETCH(QList<QVariantList>, completions);
        // The absent file is deliberately not written, so its path points at nothing.
        const QString path = name == "absent.vcf" ? m_cloud.env().root() + "/absent.vcf" : writeFile(name, content);
        // Remembers where the log ends now. The search further down starts there, so the same
        // message logged by an earlier row cannot satisfy the check.
        const int logBefore = m_cloud.env().logText().size();

        Signals s(m_cloud.server());
        QCOMPARE(m_cloud.server()->import_contacts(m_google, path), result);
        // The signals are compared right after the call, before the test waits for anything, which
        // pins the timing: a completion for an import that starts nothing must already have been
        // emitted. The comparison below the branches then repeats the check for both cases.
        if (result == 0) {
            // Nothing runs: any completion came before the call returned.
            QCOMPARE(rows(s.importDone), completions);
            QVERIFY(completion::exactly(s.importDone, completions.size()));
            QCOMPARE(m_cloud.fake().requests().size(), 0);
        } else {
            QVERIFY(exactlyOne(s.importDone));
        }
        QCOMPARE(rows(s.importDone), completions);
        QCOMPARE(s.restoreDone.size() + s.restoreProgress.size(), 0);
        if (!logLine.isEmpty())
            QVERIFY2(m_cloud.env().logText().mid(logBefore).contains(logLine), qPrintable(logLine));
        // Holds because init emptied the table: the account's stored names are exactly those this
        // import added, and a refused file leaves none.
        QCOMPARE(storedNames(m_google).size(), result);
    }

    // Files other programs wrote, through the whole import against the fake
    // services, which refuse what the real ones refuse: every card or row is
    // created or left out and counted (a card with only a photo), none fails,
    // and each picture the file gives is uploaded.
    void corpusToCloud_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(ROSTELLA_IMPORT_DATA_DIR));
        // Crosses every file in the two folders with both services. A file a.vcf gives the rows
        // "google: a.vcf" and "graph: a.vcf", so a new sample file is picked up without a change
        // here.
        for (const QString& sub : {QStringLiteral("vcard"), QStringLiteral("csv")}) {
            for (const QString& name : QDir(dir.filePath(sub)).entryList(QDir::Files, QDir::Name)) {
                for (const int cloudType : {1, 7})
                    QTest::newRow(qPrintable((cloudType == 1 ? "google: " : "graph: ") + name))
                        << cloudType << dir.filePath(sub + "/" + name);
            }
        }
    }
    void corpusToCloud()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, path);
        // Reads the file a second time, outside the server, to learn how many records and pictures
        // to expect. The expectations therefore follow the file and need no table of numbers per
        // sample.
        const std::unique_ptr<ContactReader> reader = openContactFile(path, makeCsvLayouts());
        QVERIFY(reader);
        const QList<ContactRecord> records = readAllRecords(*reader);
        const int photos = int(std::count_if(records.cbegin(), records.cend(),
                                             [](const ContactRecord& r) { return !r.photo.data.isEmpty(); }));
        const int account = cloudType == 1 ? m_google : m_graph;

        Signals s(m_cloud.server());
        // The number queued is not known in advance, so it is tied to the other figures instead.
        // With 5 records of which one has just a photo, 4 are queued, 1 is counted in
        // skippedNoName, the completion is (4, 0) and 4 names are stored.
        const int queued = m_cloud.server()->import_contacts(account, path);
        QVERIFY(exactlyOne(s.importDone));
        QCOMPARE(rows(s.importDone), (QList<QVariantList>{{queued, 0}}));
        const QVariantMap report = m_cloud.server()->importReport();
        QCOMPARE(report.value("refused").toString(), QString());
        QCOMPARE(queued + report.value("skippedNoName").toInt(), records.size());
        // A card left out takes its picture with it.
        if (queued == records.size())
            QCOMPARE(report.value("photos").toInt(), photos);
        else
            QVERIFY(report.value("photos").toInt() <= photos);
        QCOMPARE(report.value("photosFailed").toInt(), 0);
        QCOMPARE(storedNames(account).size(), queued);
    }

    // 300 contacts of a CSV file: 300 queued, progress out of 300, one
    // completion under the import names.
    void csvThreeHundred()
    {
        QByteArray csv = "First Name,Last Name,E-mail Address,Mobile Phone\r\n";
        for (int i = 1; i <= 300; ++i)
            csv += QString("Name%1,\"Family, %1\",n%1@example.test,+1 555 %2\r\n").arg(i).arg(1000 + i).toUtf8();
        const QString path = writeFile("three-hundred.csv", csv);

        Signals s(m_cloud.server());
        QCOMPARE(m_cloud.server()->import_contacts(m_google, path), 300);
        QVERIFY(exactlyOne(s.importDone));
        QCOMPARE(rows(s.importDone), (QList<QVariantList>{{300, 0}}));
        // Exactly two progress reports are expected, one at 200 and one at 300, both out of 300. A
        // change in how the contacts are grouped into calls would show up here.
        QCOMPARE(rows(s.importProgress), (QList<QVariantList>{{300, 200, 0}, {300, 300, 0}}));
        QCOMPARE(s.restoreDone.size() + s.restoreProgress.size(), 0);
        QCOMPARE(storedNames(m_google).size(), 300);
        // The stored last name keeps the comma and loses the quotes.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND last_name = 'Family, 7'",
                           {m_google}),
                 1);
    }

    // Every imported contact lands in the chosen label.
    void importIntoLabel()
    {
        // The group has to exist on the fake service first, because the value returned here is
        // what import_contacts takes as its label.
        const QString group = m_cloud.fake().addGoogleGroup(m_googleEmail, "Imported");
        const QString path = writeFile("label.csv", "First Name,E-mail Address\r\nLa,la@example.test\r\n"
                                                    "Lb,lb@example.test\r\n");
        Signals s(m_cloud.server());
        QCOMPARE(m_cloud.server()->import_contacts(m_google, path, group), 2);
        QVERIFY(exactlyOne(s.importDone));
        QCOMPARE(rows(s.importDone), (QList<QVariantList>{{2, 0}}));
        // Checked on both sides: the service lists two members, and the local Labels table has two
        // rows holding the same group value.
        QCOMPARE(m_cloud.fake().googleGroupMembers(m_googleEmail, group).size(), 2);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {group}), 2);
    }

    // A trashed contact comes back whole: every e-mail, phone, address and
    // label, its web page; the old row and its child rows are gone.
    void restoreWhole_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << 1;
        QTest::newRow("graph") << 7;
    }

    // Builds a trashed contact with 2 e-mails, 3 phones, 1 address and 2 labels directly in the
    // tables, restores it, and compares the new row with those numbers. Restoring creates a new
    // contact and removes the old row; it does not clear the deleted flag.
    void restoreWhole()
    {
        QFETCH(int, cloudType);
        const int account = cloudType == 1 ? m_google : m_graph;
        QStringList groups;
        // The clock value keeps the group names of one data row apart from those of the next.
        const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
        for (const QString& name : {"Family" + tag, "Work" + tag}) {
            // For Google the group is created on the fake service and its id used; for Graph an id
            // such as local-Work followed by the tag is made up here, with no group created on the
            // service.
            const QString id = cloudType == 1 ? m_cloud.fake().addGoogleGroup(m_googleEmail, name) : "local-" + name;
            QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, ?)",
                            {id, account, name}));
            groups << id;
        }
        const int old = insertContact(account, "Restored", true);
        // A second contact in the same trash that is not named in the call. It must still be
        // trashed afterwards, which shows that the restore is limited to the ids given.
        const int bystander = insertContact(account, "Bystander", true);
        for (const auto& e : QList<QStringList>{{"one@example.test", "home"}, {"two@example.test", "work"}})
            QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, ?)", {old, e[0], e[1]}));
        for (const auto& p : QList<QStringList>{{"+1 555 0001", "mobile"}, {"+1 555 0002", "home"},
                                                {"+1 555 0003", "work"}})
            QVERIFY(sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, ?)",
                            {old, p[0], p[1]}));
        QVERIFY(sqlExec("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                        "VALUES (?, '1 High St', 'Leeds', 'West Yorkshire', 'LS1 1AA', 'UK', 'home')",
                        {old}));
        // Labels.label_name holds the group's id, the value stored in Groups.api_group_id, and not
        // its display name.
        for (const QString& g : groups)
            QVERIFY(sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)", {old, g}));

        Signals s(m_cloud.server());
        QVERIFY(m_cloud.server()->restore_deleted_contact(account, QString::number(old)));
        QVERIFY(exactlyOne(s.restoreDone));
        QCOMPARE(rows(s.restoreDone), (QList<QVariantList>{{1, 0}}));
        QCOMPARE(rows(s.restoreProgress), (QList<QVariantList>{{1, 1, 0}}));
        QCOMPARE(s.importDone.size() + s.importProgress.size(), 0);

        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact WHERE id = ?", {old}), 0);
        for (const char* table : {"Emails", "PhoneNumbers", "Addresses", "Labels"})
            QCOMPARE(count(table, old), 0);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {bystander}), 1);

        // The old row had the same first name but is gone by now, so this finds the new copy.
        // COALESCE counts a NULL flag as not deleted.
        const int restored = scalarInt("SELECT id FROM Contact WHERE account_id = ? AND first_name = 'Restored' "
                                       "AND COALESCE(is_deleted, 0) = 0",
                                       {account});
        // A larger id proves that a new row was inserted and the old one was not revived.
        QVERIFY(restored > old);
        const QList<int> counts{count("Emails", restored), count("PhoneNumbers", restored),
                                count("Addresses", restored), count("Labels", restored)};
        QCOMPARE(counts, (QList<int>{2, 3, 1, 2}));
        QCOMPARE(sqlScalar("SELECT home_url FROM Contact WHERE id = ?", {restored}).toString(),
                 QString("https://home.example.test/Restored"));
        QCOMPARE(sqlScalar("SELECT last_name FROM Contact WHERE id = ?", {restored}).toString(), QString("Whole"));
        QStringList labels;
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT label_name FROM Labels WHERE contact_id = ? ORDER BY label_name");
        q.addBindValue(restored);
        q.exec();
        while (q.next())
            labels << q.value(0).toString();
        // The query returns the labels in order, so the expected list is sorted as well; the order
        // in which labels were stored does not matter.
        groups.sort();
        QCOMPARE(labels, groups);
    }

    // Restores that start nothing; one whose contacts all lack a name, phone
    // and e-mail completes at once with (0, 0).
    void restoreRefused_data()
    {
        // A keyword rather than the ids themselves, since the contact ids are not known until the
        // test has inserted its rows.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QList<QVariantList>>("completions");
        QTest::newRow("contact not in the trash") << "live" << "No deleted contacts!" << QList<QVariantList>{};
        QTest::newRow("another account's trash") << "foreign" << "No deleted contacts!" << QList<QVariantList>{};
        QTest::newRow("ids not a list of integers") << "garbage" << "No deleted contacts!" << QList<QVariantList>{};
        QTest::newRow("unknown account") << "account" << QString() << QList<QVariantList>{};
        QTest::newRow("nothing usable") << "nameless" << QString() << QList<QVariantList>{{0, 0}};
    }

    // Inserts three contacts, one live, one in the other account's trash and one trashed without a
    // name, then picks the account and id text for the case. Whatever the case, the call must
    // return false, send no request and leave all three rows in place.
    void restoreRefused()
    {
        QFETCH(QString, which);
        QFETCH(QString, logLine);
        QFETCH(QList<QVariantList>, completions);
        const int live = insertContact(m_google, "Live", false);
        const int foreign = insertContact(m_graph, "Foreign", true);
        const int nameless = insertContact(m_google, QString(), true);
        int account = m_google;
        QString ids;
        // The garbage case gives text such as "12 OR 1=1", which begins with a real id; used as
        // part of a query it would match every row, so the whole text has to be refused. The
        // account case pairs a trashed id with an account number that was not added.
        if (which == "live")
            ids = QString::number(live);
        else if (which == "foreign")
            ids = QString::number(foreign);
        else if (which == "garbage")
            ids = QString("%1 OR 1=1").arg(foreign);
        else if (which == "account")
            account = 987654, ids = QString::number(nameless);
        else
            ids = QString::number(nameless);
        const int logBefore = m_cloud.env().logText().size();

        Signals s(m_cloud.server());
        // False means that no run was started. The nameless case returns false too, although it
        // also emits a completion.
        QCOMPARE(m_cloud.server()->restore_deleted_contact(account, ids), false);
        QCOMPARE(rows(s.restoreDone), completions);
        QVERIFY(completion::exactly(s.restoreDone, completions.size()));
        QCOMPARE(rows(s.restoreDone), completions);
        QCOMPARE(s.importDone.size(), 0);
        QCOMPARE(m_cloud.fake().requests().size(), 0);
        if (!logLine.isEmpty())
            QVERIFY(m_cloud.env().logText().mid(logBefore).contains(logLine));
        // A refused restore must not purge anything, and that includes the nameless contact whose
        // restore completed with (0, 0).
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact WHERE id IN (?, ?, ?)", {live, foreign, nameless}), 3);
    }

    // A restored contact gets the photo its trashed copy still has in the
    // cache: sent to the new copy.
    void restoreKeepsPhoto_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << 1;
        QTest::newRow("graph") << 7;
    }

    // Puts a picture in the cache for a trashed contact, restores it, and checks that the service
    // received the same bytes for the new copy. The check follows directly after the completion
    // signal, so the upload has to be finished by then.
    void restoreKeepsPhoto()
    {
        QFETCH(int, cloudType);
        const int account = cloudType == 1 ? m_google : m_graph;
        const QString email = cloudType == 1 ? m_googleEmail : m_graphEmail;
        const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                                                      "2mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        const int old = insertContact(account, "Pictured", true);
        // The cached picture is found by the contact's local row id: contact 12 has cache/12.png.
        // The file must therefore be named after the old row, since the new id does not exist yet.
        const QString cache = m_cloud.env().dataDir() + "/cache";
        QVERIFY(QDir().mkpath(cache));
        QFile photo(cache + QString("/%1.png").arg(old));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write(png);
        // Closing flushes the bytes to disk before the restore looks for the file.
        photo.close();

        Signals s(m_cloud.server());
        QVERIFY(m_cloud.server()->restore_deleted_contact(account, QString::number(old)));
        QVERIFY(exactlyOne(s.restoreDone));
        QCOMPARE(rows(s.restoreDone), (QList<QVariantList>{{1, 0}}));
        const int restored = scalarInt("SELECT id FROM Contact WHERE account_id = ? AND first_name = 'Pictured' "
                                       "AND is_deleted = 0",
                                       {account});
        QVERIFY(restored > old);
        // The cloud id of the new copy, not the old one, is used to look up the picture on the
        // service.
        const QString cloudId = sqlScalar("SELECT cloud_id FROM Contact WHERE id = ?", {restored}).toString();
        if (cloudType == 7) {
            QCOMPARE(m_cloud.fake().graphPhoto(email, cloudId), png);
        } else {
            // The Google side is checked through the request log: the upload is recognised by a
            // path ending in the new cloud id and :updateContactPhoto, and its JSON body carries
            // the picture as base64. Comparing whole lists requires exactly one upload, so a
            // missing or repeated one fails.
            QList<QByteArray> sent;
            for (const FakeCloud::LoggedRequest& r : m_cloud.fake().requests(FakeCloud::People))
                if (r.path.endsWith(cloudId + ":updateContactPhoto"))
                    sent << QByteArray::fromBase64(
                        QJsonDocument::fromJson(r.body).object().value("photoBytes").toString().toLatin1());
            QCOMPARE(sent, QList<QByteArray>{png});
        }
    }

    // Cancelling with nothing running has no effect on the next run.
    void cancelWithoutRun()
    {
        // Called twice with nothing to cancel. If the request were remembered, it would stop the
        // import that follows, which must create all 3 contacts.
        m_cloud.server()->cancel_import_contacts();
        m_cloud.server()->cancel_import_contacts();
        const QString path = writeFile("after-cancel.csv", "First Name,E-mail Address\r\nCa,ca@example.test\r\n"
                                                           "Cb,cb@example.test\r\nCc,cc@example.test\r\n");
        Signals s(m_cloud.server());
        QCOMPARE(m_cloud.server()->import_contacts(m_google, path), 3);
        QVERIFY(exactlyOne(s.importDone));
        QCOMPARE(rows(s.importDone), (QList<QVariantList>{{3, 0}}));
    }

    // The service created every contact but its answers were lost (cut off,
    // not JSON): the account is read back afterwards and the contacts found
    // count as created. When the read-back fails too, they are reported as
    // not known, neither created nor failed.
    void lostAnswersReadBack_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<FakeCloud::BodyFault>("fault");
        QTest::addColumn<bool>("readBackFails");
        QTest::addColumn<QVariantList>("completion");
        // Contacts whose fate could not be settled. In every row the created and unknown numbers
        // add up to the 40 imported, so none is reported as failed.
        QTest::addColumn<int>("unknown");
        using F = FakeCloud::BodyFault;
        QTest::newRow("google cut off") << false << F::ConnectionCut << false << QVariantList{40, 0} << 0;
        QTest::newRow("google not JSON") << false << F::NotJson << false << QVariantList{40, 0} << 0;
        QTest::newRow("graph half an answer") << true << F::Truncated << false << QVariantList{40, 0} << 0;
        QTest::newRow("graph not JSON") << true << F::NotJson << false << QVariantList{40, 0} << 0;
        QTest::newRow("google, read-back fails") << false << F::NotJson << true << QVariantList{0, 0} << 40;
        QTest::newRow("graph, read-back fails") << true << F::NotJson << true << QVariantList{0, 0} << 40;
    }

    // Imports 40 contacts while the service does the work but spoils its answers. Three views are
    // then compared: the completion signal, the report's unknown count and what the fake service
    // really holds.
    void lostAnswersReadBack()
    {
        QFETCH(bool, graph);
        QFETCH(FakeCloud::BodyFault, fault);
        QFETCH(bool, readBackFails);
        QFETCH(QVariantList, completion);
        QFETCH(int, unknown);
        const int account = graph ? m_graph : m_google;
        const QString email = graph ? m_graphEmail : m_googleEmail;
        const auto held = [&] {
            return graph ? m_cloud.fake().graphContactCount(email) : m_cloud.fake().googlePersonCount(email);
        };
        // Removing the non-word characters turns "google, read-back fails" into
        // Lostgooglereadbackfails. The comma would otherwise split the CSV field, and the name
        // also serves as an e-mail address. Since the tag is part of it, the prefix differs from
        // row to row.
        const QString prefix = QString("Lost%1").arg(QTest::currentDataTag()).remove(QRegularExpression("\\W"));
        QByteArray csv = "First Name,Last Name,E-mail Address\r\n";
        for (int i = 1; i <= 40; ++i)
            csv += QString("%1%2,Test,%1%2@example.test\r\n").arg(prefix).arg(i).toUtf8();
        const QString path = writeFile("lost.csv", csv);
        const int batchSize = CloudProvider::forType(graph ? 7 : 1)->limits().batchSize;
        // Rounds up to whole calls: a batch size of 30 gives (40 + 29) / 30 = 2. The count must
        // match the create calls exactly, because one fault too many would also spoil the
        // read-back that is meant to succeed. The 1000 used for a failing read-back is simply more
        // than the run needs.
        const int batches = (40 + batchSize - 1) / batchSize;
        // Every batch's answer is lost; with a failing read-back, every listing page's too.
        m_cloud.fake().faultNext(graph ? FakeCloud::Graph : FakeCloud::People, readBackFails ? 1000 : batches, fault);
        // Taken before the import so that the later check measures growth, whatever the service
        // already held.
        const int before = held();

        Signals s(m_cloud.server());
        QCOMPARE(m_cloud.server()->import_contacts(account, path), 40);
        QVERIFY(exactlyOne(s.importDone));
        QCOMPARE(rows(s.importDone), QList<QVariantList>{completion});
        QCOMPARE(m_cloud.server()->importReport().value("unknown").toInt(), unknown);
        // The service holds 40 more in every row, including those reported as unknown, because the
        // fault spoils the answer and not the creation. A blind retry that created contacts twice
        // would push this above 40.
        QCOMPARE(held(), before + 40);
        // Local rows are expected just where the read-back worked.
        if (!readBackFails)
            QCOMPARE(storedNames(account).filter(prefix).size(), 40);
        QVERIFY(m_cloud.env().logText().contains("Batch create: reading back what the service holds, for 40 contacts"));
    }

    // A restore cancelled while its call is in flight keeps what the cloud
    // created: the new copies are stored, the old rows purged, and restoring
    // the same ids again creates nothing twice.
    void restoreCancelledInFlight()
    {
        const int a = insertContact(m_google, "Ra", true), b = insertContact(m_google, "Rb", true);
        // Several ids are passed as one comma-separated text, for example "12,13".
        const QString ids = QString("%1,%2").arg(a).arg(b);
        const int cloudBefore = m_cloud.fake().googlePersonCount(m_googleEmail);

        Signals s(m_cloud.server());
        QVERIFY(m_cloud.server()->restore_deleted_contact(m_google, ids));
        // The call is in flight: no answer is read before the event loop runs.
        m_cloud.server()->cancel_import_contacts();
        QVERIFY(exactlyOne(s.restoreDone));
        // The cancel does not reduce the result: both contacts were already part of the call that
        // was sent, so the completion counts 2.
        QCOMPARE(rows(s.restoreDone), (QList<QVariantList>{{2, 0}}));
        QCOMPARE(storedNames(m_google), (QStringList{"Ra", "Rb"}));
        // With the second argument set, the helper lists the trashed names; the list is empty
        // because the old rows were purged.
        QCOMPARE(storedNames(m_google, true), QStringList{});

        // The old ids are no longer in the trash, so the second restore starts nothing. The same
        // spies cover both calls, so finding still exactly one completion shows that the second
        // call emitted none, and the service has grown by 2 rather than 4.
        QCOMPARE(m_cloud.server()->restore_deleted_contact(m_google, ids), false);
        QVERIFY(exactlyOne(s.restoreDone));
        QCOMPARE(m_cloud.fake().googlePersonCount(m_googleEmail), cloudBefore + 2);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestImportOps)
#include "tst_import_ops.moc"
