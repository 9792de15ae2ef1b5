/*
 * Runs BatchImportContacts through whole imports and checks its completion signal, its progress,
 * the requests it sends and the rows it stores. A typical test builds records, starts a run with
 * importContacts, which returns the number of contacts queued, and then waits for the completion
 * while the event loop delivers the answers. A completion carries the created count, the failed
 * count and the number given as the last argument of importContacts. The accounts are made once
 * and shared, while init restores the service addresses and empties the contact table before each
 * data row. Tests that need special answers point the worker at a canned server, which the next
 * init undoes.
 */
#include "BatchFixture.h"
#include "BatchImportContacts.h"
#include "CannedHttpServer.h"
#include "CloudConstants.h"
#include "DeletedContacts.h"
#include "EngineWithFakes.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "TestTiming.h"
#include "UploadContact.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace batchfixture;
using completion::exactlyOne;
using namespace std::chrono_literals;

namespace {

// Lets JSON be written with single quotes in C++ literals. Every single quote is replaced, so the
// text cannot hold an apostrophe inside a value.
QByteArray J(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Shared by all tests as the base timing; the tests that need another pause or time-out change a
// copy.
const BatchImportTiming kTiming = testtiming::batchImport();

// Makes its records as they are asked for, as a file's reader reads them, and
// notes how they were asked for.
class GeneratingReader : public ContactReader
{
public:
    // Held through a shared pointer because the reader itself is moved into the worker: the test
    // keeps its own reference and can read the figures after the run, whether or not the reader
    // still exists.
    struct Use
    {
        // The largest page asked for, not the largest delivered.
        int largestPage = 0;
        int rewinds = 0;
    };
    GeneratingReader(int count, std::shared_ptr<Use> use) : m_count(count), m_use(std::move(use)) {}

    // Appends to the page without clearing it. A short last page still returns true; false comes
    // on the call after it. With 450 records and a max of 200 the calls give 200, 200 and 50
    // records, then false.
    bool readPage(QList<ContactRecord>& page, int max) override
    {
        // Noted before the end check, so the call that finds nothing left counts too.
        m_use->largestPage = qMax(m_use->largestPage, max);
        if (m_next >= m_count)
            return false;
        // m_next counts from 0 and the names from 1, so the first record is P1. The first names
        // match those of people(count, "P"), which the batches test uses as its expected list.
        for (int i = 0; i < max && m_next < m_count; ++i, ++m_next)
            page.append(person(QString("P%1").arg(m_next + 1), "Test", QString("p%1@example.test").arg(m_next + 1)));
        return true;
    }
    bool rewind() override
    {
        ++m_use->rewinds;
        // Starting again at 0 makes the second reading yield exactly the same records as the
        // first.
        m_next = 0;
        return true;
    }

private:
    int m_count;
    int m_next = 0;
    std::shared_ptr<Use> m_use;
};

// The same bytes on every call, so the picture put into a record can later be compared with the
// one the fake Graph account holds.
QByteArray tinyPng()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

} // namespace

// The batch creation worker against the fake services and against canned
// answers the fake does not give.
class TestBatchWorker : public QObject
{
    Q_OBJECT

    EngineWithFakes m_cloud;
    // Local account ids, set in initTestCase and used by all tests. In this class cloud type 1
    // goes with the Google account and 7 with the Graph one.
    int m_google = 0, m_graph = 0;
    QString m_googleToken, m_graphToken;
    const QString m_googleEmail = "batch@gmail.test";
    const QString m_graphEmail = "batch@graph.test";

    int addAccount(const QString& email, int cloudType, QString* token)
    {
        return m_cloud.addAccount(email, cloudType, token);
    }

    // Changes where the worker's calls go until init points them back at the fakes, so a test need
    // not undo it.
    void pointAt(const QString& peopleBase, const QString& graphBase) { pointCloudApisAt(peopleBase, graphBase); }

    // A trashed contact of the account with one e-mail; its local id.
    int trashed(int accountId, const QString& first)
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, is_deleted) VALUES (?, ?, ?, 1)");
        // The time in milliseconds keeps the cloud id apart from those of rows made for the same
        // name in earlier tests.
        q.addBindValue("old-" + first + QString::number(QDateTime::currentMSecsSinceEpoch()));
        q.addBindValue(accountId);
        q.addBindValue(first);
        q.exec();
        const int id = q.lastInsertId().toInt();
        sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, 'home')",
                {id, first.toLower() + "@old.test"});
        // With the e-mail above this gives each trashed contact two child rows, the number the
        // restore tests count on.
        sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, '+1 555 0100', 'mobile')", {id});
        return id;
    }

    int childRows(int contactId)
    {
        // Adds both counts in one query, so the id has to be bound twice. A contact made by
        // trashed gives 2, and 0 means that both tables have been cleared of it.
        return scalarInt("SELECT (SELECT COUNT(*) FROM Emails WHERE contact_id = ?) + "
                         "(SELECT COUNT(*) FROM PhoneNumbers WHERE contact_id = ?)",
                         {contactId, contactId});
    }

    QList<QJsonObject> googleBodies()
    {
        QList<QJsonObject> out;
        // The same service also receives other calls, such as photo uploads, so the path picks out
        // the creation calls. One body is returned for each call, repeated ones included.
        for (const auto& r : m_cloud.fake().requests(FakeCloud::People))
            if (r.path.endsWith("people:batchCreateContacts"))
                out.append(QJsonDocument::fromJson(r.body).object());
        return out;
    }

    QList<QJsonObject> graphBodies()
    {
        QList<QJsonObject> out;
        // Graph photo uploads go to other paths, so this keeps just the batch calls.
        for (const auto& r : m_cloud.fake().requests(FakeCloud::Graph))
            if (r.path.endsWith("$batch"))
                out.append(QJsonDocument::fromJson(r.body).object());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start(false));
        // The token is written through the pointer and the local account id is returned; both are
        // needed to start a run.
        m_google = addAccount(m_googleEmail, 1, &m_googleToken);
        m_graph = addAccount(m_graphEmail, 7, &m_graphToken);
    }

    // Qt Test calls this before every test function and again before every data row, so each row
    // starts without local contacts.
    void init()
    {
        m_cloud.pointAtFakes();
        m_cloud.clear();
        // Shuffled answers make sure that results are matched to contacts by their id and not by
        // their place in the answer.
        m_cloud.fake().setGraphBatchShuffle(true);
        // The accounts are kept, since their ids were stored once in initTestCase.
        sqlExec("DELETE FROM Contact");
    }

    void cleanupTestCase() { m_cloud.stop(); }

    // Calls of 200, 200 and 50 for Google, 20, 20 and 5 for Graph, progress
    // after each answer and one completion with every contact stored. The
    // records are read a page at a time: counted once, then read again.
    void batches_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("google 450") << 1 << 450 << QList<int>{200, 200, 50};
        QTest::newRow("graph 45, answers shuffled") << 7 << 45 << QList<int>{20, 20, 5};
    }

    void batches()
    {
        QFETCH(int, cloudType);
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);
        const int account = cloudType == 1 ? m_google : m_graph;
        const QString token = cloudType == 1 ? m_googleToken : m_graphToken;
        // The fake account may already hold contacts from earlier tests, so the check at the end
        // compares the growth and not the total.
        const int cloudBefore = cloudType == 1 ? m_cloud.fake().googlePersonCount(m_googleEmail)
                                               : m_cloud.fake().graphContactCount(m_graphEmail);

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QSignalSpy progress(&worker, &BatchImportContacts::onProgress);
        auto use = std::make_shared<GeneratingReader::Use>();
        // The return value is the number queued, known before any answer has arrived. The created
        // count comes later with the completion.
        QCOMPARE(worker.importContacts(std::make_unique<GeneratingReader>(count, use), token, account, cloudType,
                                       QString(), 1),
                 count);
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), (QList<QVariantList>{{count, 0, 1}}));
        // One rewind means two readings: the first counts the records, the second sends them.
        QCOMPARE(use->rewinds, 1);
        QVERIFY(use->largestPage <= 500);

        QList<QVariantList> expectedProgress;
        int sum = 0;
        // Each progress row holds the total, the created count so far, the failed count and the
        // run's last argument. For 450 contacts the rows are {450, 200, 0, 1}, {450, 400, 0, 1}
        // and {450, 450, 0, 1}.
        for (int size : sizes)
            expectedProgress.append({count, sum += size, 0, 1});
        QCOMPARE(rows(progress), expectedProgress);

        QList<int> sent;
        const QList<QJsonObject> bodies = cloudType == 1 ? googleBodies() : graphBodies();
        for (const QJsonObject& body : bodies) {
            sent.append(sentNames(body).size());
            if (cloudType == 1) {
                QCOMPARE(body.value("readMask").toString(), kPersonFieldsFull);
            } else {
                const QJsonArray requests = body.value("requests").toArray();
                // Ids start at 1 again in every call, so the last Graph call, with five contacts,
                // uses 1 to 5. They are unique within a call but not across the run.
                for (int i = 0; i < requests.size(); ++i) {
                    const QJsonObject r = requests.at(i).toObject();
                    QCOMPARE(r.value("id").toString(), QString::number(i + 1));
                    QCOMPARE(r.value("method").toString(), QString("POST"));
                    QCOMPARE(r.value("url").toString(), QString("/me/contacts"));
                }
            }
        }
        QCOMPARE(sent, sizes);

        QStringList expectedNames;
        for (const ContactRecord& r : people(count, "P"))
            expectedNames << r.first_name;
        // The names are not padded, so text order puts P10 before P2. Sorting here gives the order
        // in which storedNames returns them.
        expectedNames.sort();
        QCOMPARE(storedNames(account), expectedNames);
        QCOMPARE(cloudType == 1 ? m_cloud.fake().googlePersonCount(m_googleEmail) : m_cloud.fake().graphContactCount(m_graphEmail),
                 cloudBefore + count);
    }

    // A created contact's picture is uploaded before the next call, counted,
    // and kept in the photo cache; contacts without one send none.
    void photosAfterCreation_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << 1;
        QTest::newRow("graph") << 7;
    }
    void photosAfterCreation()
    {
        QFETCH(int, cloudType);
        const int account = cloudType == 1 ? m_google : m_graph;
        m_cloud.fake().clearRequests();
        QList<ContactRecord> records{person("Pic1", "Photo", "pic1@example.test"),
                                     person("NoPic", "Photo", "nopic@example.test"),
                                     person("Pic2", "Photo", "pic2@example.test")};
        // The record in the middle stays without a picture. Matching pictures to created contacts
        // by counting only the pictures would give the second one to NoPic, which the checks by
        // name below would show.
        records[0].photo.data = tinyPng();
        records[2].photo.data = tinyPng();

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(records, cloudType == 1 ? m_googleToken : m_graphToken, account, cloudType,
                                       QString(), 1),
                 3);
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), (QList<QVariantList>{{3, 0, 1}}));
        QCOMPARE(worker.figures().photosUploaded, 2);
        QCOMPARE(worker.figures().photosFailed, 0);

        // Both indexes refer to the one list of recorded requests, so comparing them shows which
        // call came first.
        QStringList photoPaths;
        int createIndex = -1;
        int firstPhotoIndex = -1;
        const auto requests = m_cloud.fake().requests(cloudType == 1 ? FakeCloud::People : FakeCloud::Graph);
        for (int i = 0; i < requests.size(); ++i) {
            const QString path = requests.at(i).path;
            if (path.endsWith("batchCreateContacts") || path.endsWith("$batch"))
                createIndex = i;
            if (path.endsWith(":updateContactPhoto") || path.endsWith("/photo/$value")) {
                photoPaths << path;
                // Keeps the first photo call, while createIndex takes the last creation call; the
                // check below therefore covers every pair of them.
                if (firstPhotoIndex < 0)
                    firstPhotoIndex = i;
            }
        }
        QCOMPARE(photoPaths.size(), 2);
        QVERIFY(createIndex >= 0 && createIndex < firstPhotoIndex);
        for (const char* name : {"Pic1", "Pic2"}) {
            // The local id names the cached photo file, so it has to be read back after the run.
            const int id = scalarInt("SELECT id FROM Contact WHERE account_id = ? AND first_name = ?", {account, name});
            const QString cloudId =
                sqlScalar("SELECT cloud_id FROM Contact WHERE id = ?", {id}).toString();
            QVERIFY2(QFile::exists(AvatarManager::photoFilePath(AvatarManager().cacheDir(), id)), name);
            // The stored bytes are compared for Graph alone; for Google the test relies on the
            // request paths and the worker's figures.
            if (cloudType == 7)
                QCOMPARE(m_cloud.fake().graphPhoto(m_graphEmail, cloudId), tinyPng());
        }
    }

    // Records without a name, phone or e-mail are left out and not counted;
    // when nothing is left the run completes at once with (0, 0).
    void leftOut_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("queued");
        QTest::newRow("google: organisation only") << 1 << "org" << 0;
        QTest::newRow("google: phone only") << 1 << "phone" << 1;
        QTest::newRow("google: e-mail only") << 1 << "email" << 1;
        QTest::newRow("google: phone without number") << 1 << "typeonly" << 0;
        QTest::newRow("graph: organisation only") << 7 << "org" << 0;
        QTest::newRow("graph: phone only") << 7 << "phone" << 1;
        QTest::newRow("graph: last name only") << 7 << "last" << 1;
    }

    void leftOut()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, kind);
        QFETCH(int, queued);
        ContactRecord r;
        // Every case has an organisation, which shows that an organisation alone does not make a
        // record worth sending.
        r.organization = "Acme";
        if (kind == "phone")
            r.phone_numbers.append(ContactPhone{"+44 20 7946 0000", "mobile"});
        // A phone entry with a type but an empty number does not count as a phone, so nothing is
        // queued for this case.
        if (kind == "typeonly")
            r.phone_numbers.append(ContactPhone{QString(), "mobile"});
        if (kind == "email")
            r.emails.append(ContactEmail{"only@example.test", QString()});
        if (kind == "last")
            r.last_name = "Solo";
        // The second record is empty in every case, so a queued count of 1 also proves that it was
        // left out.
        const QList<ContactRecord> records{r, person(QString(), QString(), QString())};

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        const int result = worker.importContacts(records, cloudType == 1 ? m_googleToken : m_graphToken,
                                                 cloudType == 1 ? m_google : m_graph, cloudType, QString(), 1);
        // The return value leaves out the skipped records: two are handed over, and at most one is
        // queued.
        QCOMPARE(result, queued);
        if (queued == 0) {
            // Completed before the call returned, without a request.
            QCOMPARE(rows(done), (QList<QVariantList>{{0, 0, 1}}));
            QVERIFY(exactlyOne(done));
            QCOMPARE(m_cloud.fake().requests().size(), 0);
        } else {
            QVERIFY(exactlyOne(done));
            QCOMPARE(rows(done), (QList<QVariantList>{{1, 0, 1}}));
        }
    }

    // The run's label goes after the memberships or categories a record has.
    void label_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("groupRow");
        QTest::addColumn<bool>("alreadyIn");
        QTest::newRow("google contact group") << 1 << true << false;
        QTest::newRow("google contact group the record is in") << 1 << true << true;
        QTest::newRow("graph category") << 7 << true << false;
        QTest::newRow("graph category the record has") << 7 << true << true;
        QTest::newRow("graph category without its group row") << 7 << false << false;
    }

    void label()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, groupRow);
        QFETCH(bool, alreadyIn);
        const int account = cloudType == 1 ? m_google : m_graph;
        // For Google both are the resource names of contact groups. For Graph they are local group
        // ids, and the request carries the group's name as a category.
        QString own, target;
        if (cloudType == 1) {
            // The data tag goes into the group names, so each row gets groups with names of its
            // own.
            const QString tag = QString::fromLatin1(QTest::currentDataTag());
            own = m_cloud.fake().addGoogleGroup(m_googleEmail, "Own " + tag);
            target = m_cloud.fake().addGoogleGroup(m_googleEmail, "Target " + tag);
        } else {
            own = "local-own";
            // No group row is made for local-missing, so there is no name to send. The contacts
            // are still created, just without the label.
            target = groupRow ? "local-target" : "local-missing";
            // init deletes contacts but not groups, so an earlier data row may have left these
            // rows behind; OR IGNORE lets the insert run again.
            sqlExec("INSERT OR IGNORE INTO Groups (api_group_id, account_id, name) VALUES ('local-own', ?, 'Own')",
                    {account});
            sqlExec("INSERT OR IGNORE INTO Groups (api_group_id, account_id, name) VALUES ('local-target', ?, "
                    "'Target')",
                    {account});
        }
        // With own equal to target the record already carries the run's label, which must then
        // appear once and not twice.
        if (alreadyIn)
            own = target;
        ContactRecord withLabel = person("Labelled", "One", "l1@example.test");
        // Only the first record has a label of its own; the second shows what the run adds by
        // itself.
        withLabel.labels.append(ContactLabel{own, QString()});
        const QList<ContactRecord> records{withLabel, person("Plain", "Two", "p2@example.test")};

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(records, cloudType == 1 ? m_googleToken : m_graphToken, account, cloudType,
                                       target, 1),
                 2);
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), (QList<QVariantList>{{2, 0, 1}}));

        QList<QStringList> lists;
        if (cloudType == 1) {
            for (const QJsonValue& c : googleBodies().value(0).value("contacts").toArray()) {
                QStringList groups;
                for (const QJsonValue& m : c.toObject().value("contactPerson").toObject().value("memberships").toArray())
                    groups << m.toObject()
                                  .value("contactGroupMembership")
                                  .toObject()
                                  .value("contactGroupResourceName")
                                  .toString();
                lists.append(groups);
            }
            QCOMPARE(lists.size(), 2);
            // The label has to come last when it was added by the run. When the record had it
            // before, its place is not checked, only that it occurs once.
            if (!alreadyIn)
                QCOMPARE(lists.at(0).last(), target);
            QVERIFY(lists.at(0).contains(own));
            QCOMPARE(lists.at(0).count(target), 1);
            QCOMPARE(lists.at(1), QStringList{target});
            QCOMPARE(m_cloud.fake().googleGroupMembers(m_googleEmail, target).size(), 2);
        } else {
            for (const QJsonValue& r : graphBodies().value(0).value("requests").toArray()) {
                QStringList categories;
                for (const QJsonValue& c : r.toObject().value("body").toObject().value("categories").toArray())
                    categories << c.toString();
                lists.append(categories);
            }
            // If the record already has the label, both contacts carry Target once. With a group
            // row the first has Own and then Target. Without one the first keeps Own and the
            // second has no category.
            QCOMPARE(lists, alreadyIn ? (QList<QStringList>{{"Target"}, {"Target"}})
                            : groupRow ? (QList<QStringList>{{"Own", "Target"}, {"Target"}})
                                       : (QList<QStringList>{{"Own"}, {}}));
        }
    }

    // Answers the fake cannot give: out of order, partial, malformed. Three
    // contacts A, B, C are sent; after the first answer every call fails.
    // Only entries the answer refuses with an error status are sent again,
    // until the last pass; those it does not name may exist in the cloud and
    // count as not known, without being sent again.
    void cannedAnswers_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QStringList>("sentAgain");
        // The answers come as 3, 1, 2; each has to reach its contact through its id.
        QTest::newRow("graph: out of order, all created")
            << 7
            << J("{'responses':[{'id':'3','status':201,'body':{'id':'gC','givenName':'C'}},"
                 "{'id':'1','status':201,'body':{'id':'gA','givenName':'A'}},"
                 "{'id':'2','status':201,'body':{'id':'gB','givenName':'B'}}]}")
            << QStringList{"A", "B", "C"} << QStringList{};
        // Both error statuses, 500 and 400, lead to another attempt. The answer names C before A,
        // yet they are sent again in their first order, A and then C.
        QTest::newRow("graph: mixed statuses, out of order")
            << 7
            << J("{'responses':[{'id':'3','status':500,'body':{'error':{'message':'broken'}}},"
                 "{'id':'2','status':201,'body':{'id':'gB','givenName':'B'}},"
                 "{'id':'1','status':400,'body':{'error':{'message':'bad'}}}]}")
            << QStringList{"B"} << QStringList{"A", "C"};
        // Id 9 belongs to no contact, and 01 is not taken for 1. The 204 for B has no body and so
        // no cloud id. C is answered twice and the first answer counts. That leaves one created,
        // none failed and A and B not known.
        QTest::newRow("graph: missing, bodiless and stray answers")
            << 7
            << J("{'responses':[{'id':'9','status':201,'body':{'id':'g9','givenName':'X'}},"
                 "{'id':'2','status':204},{'id':'01','status':201,'body':{'id':'g01','givenName':'Y'}},"
                 "{'id':'3','status':201,'body':{'id':'gC','givenName':'C'}},"
                 "{'id':'3','status':201,'body':{'id':'gC2','givenName':'C2'}}]}")
            << QStringList{"C"} << QStringList{};
        // Google entries have no id and are matched by position. The 5 holds B's place, so the
        // third entry still belongs to C, and B counts as not known.
        QTest::newRow("google: an element that is no object")
            << 1
            << J("{'createdPeople':[{'person':{'resourceName':'people/cA','names':[{'givenName':'A'}]}},5,"
                 "{'person':{'resourceName':'people/cC','names':[{'givenName':'C'}]}}]}")
            << QStringList{"A", "C"} << QStringList{};
        // A status in place of a person is a clear refusal, so B is sent again, unlike the element
        // in the case above.
        QTest::newRow("google: an entry refused with its status")
            << 1
            << J("{'createdPeople':[{'person':{'resourceName':'people/cA','names':[{'givenName':'A'}]}},"
                 "{'status':{'code':3,'message':'invalid'}},"
                 "{'person':{'resourceName':'people/cC','names':[{'givenName':'C'}]}}]}")
            << QStringList{"A", "C"} << QStringList{"B"};
        // The answer ends after A, so nothing is said about B and C: they are not known and are
        // not sent again.
        QTest::newRow("google: short answer") << 1
                                               << J("{'createdPeople':[{'person':{'resourceName':'people/cA',"
                                                    "'names':[{'givenName':'A'}]}}]}")
                                               << QStringList{"A"} << QStringList{};
        // Without a resource name there is no cloud id to store, so even A counts as not known.
        QTest::newRow("google: person without resource name")
            << 1 << J("{'createdPeople':[{'person':{'names':[{'givenName':'A'}]}}]}") << QStringList{}
            << QStringList{};
        QTest::newRow("google: no createdPeople") << 1 << QByteArray("{}") << QStringList{} << QStringList{};
        QTest::newRow("google: not JSON") << 1 << QByteArray("<html>ok</html>") << QStringList{} << QStringList{};
    }

    void cannedAnswers()
    {
        QFETCH(int, cloudType);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, created);
        QFETCH(QStringList, sentAgain);
        CannedHttpServer server;
        server.setResponse("200 OK", answer);
        // Both services are pointed at the one canned server, so the same code serves the Google
        // and the Graph rows.
        pointAt(server.baseUrl() + "v1/", server.baseUrl() + "v1.0/");
        const int account = cloudType == 1 ? m_google : m_graph;

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QSignalSpy progress(&worker, &BatchImportContacts::onProgress);
        // Every later call fails (not throttled: that is waited out); switched
        // as the first answer is read, before any pause.
        connect(&worker, &BatchImportContacts::onProgress, &server, [&server] {
            server.setResponse("500 Internal Server Error", J("{'error':{'code':500,'message':'broken'}}"));
        });
        const QList<ContactRecord> records{person("A", "x", "a@example.test"), person("B", "x", "b@example.test"),
                                           person("C", "x", "c@example.test")};
        QCOMPARE(worker.importContacts(records, "canned-token", account, cloudType, QString(), 1), 3);
        QVERIFY(exactlyOne(done));

        // The ones sent again failed in every pass; the others are not known
        // (no read-back is set here).
        const int failed = sentAgain.size();
        QCOMPARE(rows(done), (QList<QVariantList>{{created.size(), failed, 1}}));
        QCOMPARE(worker.figures().unknown, 3 - created.size() - failed);
        // The first progress reports no failures even when entries were refused, because those are
        // still to be sent again.
        QCOMPARE(progress.first(), (QVariantList{3, created.size(), 0, 1}));
        QCOMPARE(storedNames(account), created);

        // The first pass sent all three; every later pass only those refused.
        const QList<QByteArray> requests = server.requests();
        // Five calls are the first pass, the re-pass and three counted retries. With nothing
        // refused the run ends after one call.
        QCOMPARE(requests.size(), sentAgain.isEmpty() ? 1 : 5);
        QCOMPARE(sentNames(requestBody(requests.first())), (QStringList{"A", "B", "C"}));
        for (int i = 1; i < requests.size(); ++i)
            QCOMPARE(sentNames(requestBody(requests.at(i))), sentAgain);
    }

    // Whole calls that fail (other than by throttling, which is waited out):
    // a re-pass after the first pass, then up to three counted retries.
    void retries_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QVariantList>("completion");
        QTest::addColumn<QStringList>("logLines");
        // The second call is the re-pass, which creates all three, so no counted retry is logged.
        QTest::newRow("500 once, then created")
            << 1 << 2 << QVariantList{3, 0, 1}
            << QStringList{"First uploaded succes:0 failes:3", "Last uploaded succesed:3 failes:0"};
        // 100 failures are far more than the run can use up: it stops after 1 first pass, 1
        // re-pass and 3 retries, which makes 5 calls.
        QTest::newRow("always 500") << 100 << 5 << QVariantList{0, 3, 1}
                                    << QStringList{"First uploaded succes:0 failes:3", "Retry 1 times. failes:3",
                                                   "Retry 2 times. failes:3", "Retry 3 times. failes:3",
                                                   "Last uploaded succesed:0 failes:3"};
    }

    void retries()
    {
        QFETCH(int, failures);
        QFETCH(int, calls);
        QFETCH(QVariantList, completion);
        QFETCH(QStringList, logLines);
        // The log holds the text of earlier tests too, so only what follows this point is
        // searched.
        const int logBefore = m_cloud.env().logText().size();
        m_cloud.fake().failNext(FakeCloud::People, failures, 500);

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(people(3, "R"), m_googleToken, m_google, 1, QString(), 1), 3);
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), QList<QVariantList>{completion});

        const QList<QJsonObject> bodies = googleBodies();
        QCOMPARE(bodies.size(), calls);
        // A failed call is repeated with the same contacts in the same order.
        for (const QJsonObject& body : bodies)
            QCOMPARE(sentNames(body), (QStringList{"R1", "R2", "R3"}));

        const QString log = m_cloud.env().logText().mid(logBefore);
        // Each search starts behind the line found before, so the lines must appear in the order
        // given and a repeated text cannot match twice.
        int at = 0;
        for (const QString& line : logLines) {
            const int found = log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line));
            at = found + line.size();
        }
        // The first pass failed in both rows, so the message for a run without failures must not
        // appear, even when the re-pass created everything.
        QCOMPARE(log.contains("All uploaded succesed"), false);
    }

    // A cancel ends the run at its next answer or pause with the counts so
    // far and exactly one completion; an answer in flight is still stored.
    void cancel_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantList>("completion");
        QTest::addColumn<int>("calls");
        // The first of the three calls has stored its 200 contacts when the cancel comes. The
        // other 250 are neither sent nor counted as failed.
        QTest::newRow("in the pause after an answer") << "pause" << 450 << QVariantList{200, 0, 1} << 1;
        QTest::newRow("while a call is in flight") << "flight" << 450 << QVariantList{200, 0, 1} << 1;
        // The only call failed, so the three contacts waiting for the re-pass are reported as
        // failed.
        QTest::newRow("in the pause before a re-pass") << "repass" << 3 << QVariantList{0, 3, 1} << 1;
        // A cancel is not remembered for a later run: starting one clears it, and all three
        // contacts are created.
        QTest::newRow("before the run, cleared by it") << "before" << 3 << QVariantList{3, 0, 1} << 1;
    }

    void cancel()
    {
        QFETCH(QString, when);
        QFETCH(int, count);
        QFETCH(QVariantList, completion);
        QFETCH(int, calls);
        // Just one failure, so a re-pass that was sent in spite of the cancel would succeed and
        // show in the counts.
        if (when == "repass")
            m_cloud.fake().failNext(FakeCloud::People, 1, 500);
        const int logBefore = m_cloud.env().logText().size();

        // The cancel below is queued behind the answer; a pause as short as
        // the other cases' could end first on a loaded machine.
        BatchImportTiming timing = kTiming;
        if (when == "pause")
            timing.pauseAfterReply = std::chrono::milliseconds(300);
        BatchImportContacts worker(nullptr, timing);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        if (when == "before")
            worker.cancel();
        if (when == "pause") {
            // Queued: runs once the answer is handled, before the pause's timer.
            connect(&worker, &BatchImportContacts::onProgress, &worker, &BatchImportContacts::cancel,
                    Qt::QueuedConnection);
        }
        if (when == "repass") {
            // Timers fire in the order they are due: after the pause that
            // follows the answer, before the re-pass.
            connect(&worker, &BatchImportContacts::onProgress, &worker, [&worker] {
                // The delay is the pause after the answer plus half the wait before the re-pass,
                // so it ends in the middle of that wait. It can use kTiming because only the pause
                // case changes the worker's timing.
                QTimer::singleShot(kTiming.pauseAfterReply + kTiming.rePassDelay / 2, &worker,
                                   [&worker] { worker.cancel(); });
            });
        }
        QCOMPARE(worker.importContacts(people(count, "C"), m_googleToken, m_google, 1, QString(), 1), count);
        if (when == "flight") {
            // No answer is read before the event loop runs.
            QVERIFY(worker.isRunning());
            worker.cancel();
        }
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), QList<QVariantList>{completion});
        QCOMPARE(googleBodies().size(), calls);
        // Every contact reported as created must also have its local row, including those whose
        // answer came after the cancel.
        QCOMPARE(storedNames(m_google).size(), completion.at(0).toInt());
        const QString log = m_cloud.env().logText().mid(logBefore);
        QCOMPARE(log.contains("Batch upload canceled."), when != "before");
        // Only the re-pass case finishes a first pass with failures. In the pause and flight cases
        // the cancel ends the run before its first pass is complete.
        QCOMPARE(log.contains("First uploaded succes:0 failes:3"), when == "repass");
    }

    // A service that never answers, answers without end or closes the
    // connection unanswered fails the call instead of holding the run: it
    // still ends with its one completion. The service may have created the
    // contacts, so they are not sent again.
    void boundedCalls_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("no answer within the transfer time-out") << "hang";
        QTest::newRow("answer larger than the cap") << "cap";
        // Once: the network layer would send it again by itself.
        QTest::newRow("connection closed before any answer") << "cut";
    }

    void boundedCalls()
    {
        QFETCH(QString, loss);
        CannedHttpServer server;
        // Each row turns on one kind of loss. With neither switch set, the cap row gets the large
        // answer below.
        server.setHang(loss == "hang");
        server.setCutBeforeAnswer(loss == "cut");
        // Valid, and creating all three, but for its size.
        QByteArray answer = J("{'createdPeople':[{'person':{'resourceName':'people/cA'}},"
                              "{'person':{'resourceName':'people/cB'}},{'person':{'resourceName':'people/cC'}}],"
                              "'pad':'");
        // The padding alone is 1024 bytes over the limit. The answer would otherwise create all
        // three contacts, so a missing limit would show as three created.
        answer += QByteArray(int(UploadContact::kMaxAnswerBytes) + 1024, 'x') + "'}";
        // J has converted the first part already; this converts the closing quote added after the
        // padding, without which the answer would not be valid JSON.
        answer.replace('\'', '"');
        server.setResponse("200 OK", answer);
        pointAt(server.baseUrl() + "v1/", m_cloud.fake().graphBase());
        BatchImportTiming timing = kTiming;
        // Short enough that the row without an answer ends soon, and set on a copy so the other
        // tests keep their time-out.
        timing.transferTimeout = 400ms;

        BatchImportContacts worker(nullptr, timing);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(people(3, "B"), "canned-token", m_google, 1, QString(), 1), 3);
        QVERIFY(exactlyOne(done));
        // Not failed: not known (no read-back is set here).
        QCOMPARE(rows(done), (QList<QVariantList>{{0, 0, 1}}));
        QCOMPARE(worker.figures().unknown, 3);
        // A single request shows that neither the worker nor the network layer sent the contacts
        // again, which could have created them twice.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(storedNames(m_google), QStringList{});
    }

    // A second run while one is going is refused and leaves the first alone.
    void secondRunRefused()
    {
        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(people(3, "F"), m_googleToken, m_google, 1, QString(), 1), 3);
        // The second run passes 2 where the first passes 1. If it had replaced the first run's
        // state, the completion below would carry the wrong number or counts.
        QCOMPARE(worker.importContacts(people(2, "S"), m_googleToken, m_google, 1, QString(), 2), 0);
        QVERIFY(exactlyOne(done));
        QCOMPARE(rows(done), (QList<QVariantList>{{3, 0, 1}}));
        QCOMPARE(storedNames(m_google), (QStringList{"F1", "F2", "F3"}));

        // Once it has ended, a new run starts.
        QCOMPARE(worker.importContacts(people(2, "S"), m_googleToken, m_google, 1, QString(), 1), 2);
        // The spy keeps the first run's completion, so two in all means one for each accepted run.
        QVERIFY(completion::exactly(done, 2));
        QCOMPARE(done.last(), (QVariantList{2, 0, 1}));
    }

    void unsupportedCloudRefused_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("configured");
        QTest::newRow("unknown cloud type") << 3 << true;
        // Here the cloud type is supported, but its address has an ftp scheme, which does not
        // count as a service address.
        QTest::newRow("google without a service address") << 1 << false;
    }

    void unsupportedCloudRefused()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, configured);
        if (!configured)
            pointAt("ftp://example.test/v1/", m_cloud.fake().graphBase());
        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(people(2, "U"), m_googleToken, m_google, cloudType, QString(), 1), 0);
        // A refused run returns 0 and emits no completion. This differs from a run whose records
        // are all left out, which returns 0 but does complete with (0, 0). Callers that wait for
        // the signal have to tell the two apart.
        QVERIFY(completion::exactly(done, 0));
        QCOMPARE(m_cloud.fake().requests().size(), 0);
        QVERIFY(!worker.isRunning());
    }

    // A restore of three of which the cloud creates two: exactly those two old
    // rows and their child rows go, the third stays in the trash.
    void restorePurgesCreated()
    {
        CannedHttpServer server;
        // Answers 1, 2 and 3 belong to A, B and C in the order in which the records are loaded. B
        // is refused and, as every later call fails, ends up as the one failure.
        server.setResponse("200 OK", J("{'responses':[{'id':'1','status':201,'body':{'id':'nA','givenName':'A'}},"
                                       "{'id':'2','status':400,'body':{'error':{'message':'bad'}}},"
                                       "{'id':'3','status':201,'body':{'id':'nC','givenName':'C'}}]}"));
        pointAt(m_cloud.fake().peopleApiBase(), server.baseUrl() + "v1.0/");
        const int a = trashed(m_graph, "A"), b = trashed(m_graph, "B"), c = trashed(m_graph, "C");
        const QList<ContactRecord> records =
            loadDeletedContacts(m_graph, QString("%1,%2,%3").arg(a).arg(b).arg(c));
        QCOMPARE(records.size(), 3);

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        // Every later call fails; switched as the first answer is read.
        connect(&worker, &BatchImportContacts::onProgress, &server,
                [&server] { server.setResponse("500 Internal Server Error", "{}"); });
        QCOMPARE(worker.importContacts(records, "canned-token", m_graph, 7, QString(), 2), 3);
        QVERIFY(exactlyOne(done));
        // Two created and one failed. The third value is the 2 passed above, which both restore
        // tests use.
        QCOMPARE(rows(done), (QList<QVariantList>{{2, 1, 2}}));

        // No local id travels to the cloud.
        QVERIFY(!requestBody(server.requests().first()).value("requests").toArray().at(0).toObject()
                     .value("body").toObject().contains("id"));
        // The old rows of the created contacts are gone, so the live A and C found below are new
        // rows with other ids.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact WHERE id IN (?, ?)", {a, c}), 0);
        QCOMPARE(childRows(a) + childRows(c), 0);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {b}), 1);
        // B was not created in the cloud, so its row and both child rows must remain for another
        // restore.
        QCOMPARE(childRows(b), 2);
        QCOMPARE(storedNames(m_graph), (QStringList{"A", "C"}));
    }

    // When the old rows cannot be deleted, none of them is: they stay in the
    // trash with their child rows, beside the restored copies.
    void restorePurgeRollsBack()
    {
        const int a = trashed(m_google, "Keep1"), b = trashed(m_google, "Keep2");
        // The trigger refuses the deletion of the second row only. Deleting the first would work
        // by itself, so finding it still in the trash proves that both deletions are undone
        // together. A temporary trigger belongs to the connection that made it, so the worker has
        // to delete through that same connection.
        QVERIFY(sqlExec(QString("CREATE TEMP TRIGGER refuse_purge BEFORE DELETE ON Contact WHEN OLD.id = %1 "
                                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                            .arg(b)));
        const QList<ContactRecord> records = loadDeletedContacts(m_google, QString("%1,%2").arg(a).arg(b));
        const int logBefore = m_cloud.env().logText().size();

        BatchImportContacts worker(nullptr, kTiming);
        QSignalSpy done(&worker, &BatchImportContacts::batchCompleted);
        QCOMPARE(worker.importContacts(records, m_googleToken, m_google, 1, QString(), 2), 2);
        QVERIFY(exactlyOne(done));
        // Dropped before the comparisons, because a failing one returns from the test at once and
        // would leave the trigger in place for the tests that follow.
        QVERIFY(sqlExec("DROP TRIGGER temp.refuse_purge"));
        // The contacts were created, so the run reports two successes; the failed deletion appears
        // in the log and not in the counts.
        QCOMPARE(rows(done), (QList<QVariantList>{{2, 0, 2}}));
        QCOMPARE(storedNames(m_google, true), (QStringList{"Keep1", "Keep2"}));
        // Two contacts with two child rows each. Child rows deleted before the refusal must be
        // back as well.
        QCOMPARE(childRows(a) + childRows(b), 4);
        QCOMPARE(storedNames(m_google), (QStringList{"Keep1", "Keep2"}));
        const QString log = m_cloud.env().logText().mid(logBefore);
        QVERIFY(log.contains("Error during deletion:"));
        QVERIFY(!log.contains("deleted_records succesed!"));
    }
};

// Runs the tests with an event loop but without a GUI application. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBatchWorker)
#include "tst_batch_worker.moc"
