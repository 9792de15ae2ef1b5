/*
 * Runs UploadContact, DeleteContact and the label call of WCloudServer against local HTTP fakes,
 * then compares the arguments of the completion signal, the requests the service logged and the
 * rows left in the local Contact table. initTestCase builds one environment, one fake cloud and
 * two signed-in accounts that the tests share, so contacts made by one test are still there in the
 * next. init puts both API bases back on the fake and clears its failures and log before each
 * test. A typical test seeds the cloud, adds matching local rows, starts a worker under a
 * QSignalSpy, waits for a single completion and then compares. Tests that need a fixed or cut
 * answer point a base at a CannedHttpServer, which the next init undoes.
 */
#include "CannedHttpServer.h"
#include "Completion.h"

#include <QRegularExpression>
#include "DeleteContact.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "NetworkThread.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "UploadContact.h"
#include "WCloudServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using completion::exactlyOne;

namespace {

// A body that is not JSON, or whose top level is an array, gives an empty object. A check on one
// of its keys then fails as an ordinary comparison.
QJsonObject jsonBody(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// The context object that goes with a worker call and comes back as the fourth completion
// argument. Cloud type 1 selects the Google account and 7 the Graph one throughout these tests.
// Creates and deletions leave the two strings out; the keys are still present then, with empty
// strings.
QJsonObject params(int accountId, int cloudType, const QString& cloudId = {}, const QString& etag = {})
{
    return QJsonObject{{"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", cloudId}, {"etag", etag}};
}

// The People API keeps names in an array of objects, while Graph has givenName at the top level,
// hence a builder for each service.
QJsonObject googleNames(const QString& given)
{
    return QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", given}}}}};
}

QJsonObject graphNames(const QString& given) { return QJsonObject{{"givenName", given}}; }

// NULL turns into 0 here, so a result of 0 does not tell an unset column from a stored 0.
int scalarInt(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

} // namespace

// The single upload and the batch deletion against the fake services.
class TestWorkers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Declared after m_env, so it is destroyed before it, the same order cleanupTestCase uses.
    std::unique_ptr<FakeCloud> m_fake;
    // Local account ids, 0 until initTestCase has signed the accounts in. They serve both as
    // account_id of the Contact rows and as accountId in the worker parameters.
    int m_google = 0;
    int m_graph = 0;
    // Filled through the pointer handed to addAccount. A worker call must get the token of the
    // account named in its parameters.
    QString m_googleToken;
    QString m_graphToken;
    // The fake keeps its contacts per address, so these also select whose contacts a test seeds,
    // changes or reads back.
    const QString m_googleEmail = "writer@gmail.test";
    const QString m_graphEmail = "writer@outlook.test";

    // Needs m_fake to exist already, since it is dereferenced here. Returns the account's local id
    // and writes its token to the pointer.
    int addAccount(const QString& email, int cloudType, QString* token)
    {
        return addSignedInAccount(*m_fake, email, cloudType, token);
    }

    // Both bases are set together. A test that redirects one service passes the fake's own base
    // for the other, and init puts both back.
    void pointAt(const QString& peopleBase, const QString& graphBase) { pointCloudApisAt(peopleBase, graphBase); }

    // Local rows for cloud ids; returns their local ids in order.
    QList<int> addLocalContacts(int accountId, const QStringList& cloudIds)
    {
        // The order matters: pairsOf later joins these ids with the same cloud ids by position.
        // Each row gets the first name 'x', which lets a test tell whether a worker wrote to the
        // row: still 'x' means it did not.
        QList<int> ids;
        QSqlDatabase db = QSqlDatabase::database();
        // One transaction for the list, so that 450 rows cost one commit and not 450.
        db.transaction();
        for (const QString& cloudId : cloudIds) {
            QSqlQuery q(db);
            q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, ?, 'x')");
            // An empty cloud id is stored as NULL, not as an empty string: a contact that has no
            // counterpart in the cloud.
            q.addBindValue(cloudId.isEmpty() ? QVariant() : QVariant(cloudId));
            q.addBindValue(accountId);
            q.exec();
            // Read right after its own insert, while the query still holds that row's id.
            ids << q.lastInsertId().toInt();
        }
        db.commit();
        return ids;
    }

    // Joins by index, local id first and cloud id second. cloudIds must be at least as long as
    // ids, or at() goes out of range.
    static DeleteContact::Pairs pairsOf(const QList<int>& ids, const QStringList& cloudIds)
    {
        DeleteContact::Pairs pairs;
        for (int i = 0; i < ids.size(); ++i)
            pairs.append({ids.at(i), cloudIds.at(i)});
        return pairs;
    }

    // One deletion run on the account of the cloud type: its completion's
    // arguments, or nothing when it did not start or end exactly once.
    QList<QVariant> deleteAndWait(int cloudType, const QList<int>& ids, const QStringList& cloudIds)
    {
        const bool google = cloudType == 1;
        DeleteContact worker(nullptr, testtiming::writes());
        // Connected before the run starts, so that no completion can be missed.
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        // The wait is skipped when the run was refused. Callers must check for an empty result
        // first: value(1).toInt() on an empty list gives 0, which would read as success.
        if (!worker.deleteContacts("DELETED", google ? m_googleToken : m_graphToken, pairsOf(ids, cloudIds),
                                   params(google ? m_google : m_graph, cloudType))
            || !exactlyOne(done))
            return {};
        return done.first();
    }

    // Adds up the is_deleted flags, which gives a count because the flag is 0 or 1.
    static int deletedCount(const QList<int>& ids)
    {
        int n = 0;
        for (int id : ids)
            n += scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {id});
        return n;
    }

private slots:
    // The order is fixed: the accounts are signed in last because addAccount uses both the running
    // engine and the fake. A QVERIFY that fails here makes Qt Test skip the test functions.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->startEngine());
        m_fake = std::make_unique<FakeCloud>();
        QVERIFY(m_fake->isRunning());
        m_google = addAccount(m_googleEmail, 1, &m_googleToken);
        m_graph = addAccount(m_graphEmail, 7, &m_graphToken);
    }

    // Qt Test calls this before each test function and again before each data row. A failure armed
    // but not used up would otherwise hit the next test, and old log entries would spoil the
    // request counts. Contacts are not removed, so tests look rows up by id or compare with a
    // count taken beforehand.
    void init()
    {
        pointAt(m_fake->peopleApiBase(), m_fake->graphBase());
        m_fake->clearFailures();
        m_fake->clearRequests();
    }

    // The reverse of the order in which initTestCase made them.
    void cleanupTestCase()
    {
        m_fake.reset();
        m_env.reset();
    }

    void create_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("path");
        QTest::newRow("google") << 1 << "/v1/people:createContact";
        QTest::newRow("graph") << 7 << "/v1.0/me/contacts";
    }

    // The local row exists only because of the cloud's answer.
    void create()
    {
        // For each service, checks the completion, the one request sent and the row that was
        // stored from the answer.
        QFETCH(int, cloudType);
        QFETCH(QString, path);
        const bool google = cloudType == 1;
        const int account = google ? m_google : m_graph;
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        const QJsonObject body = google ? googleNames("Created") : graphNames("Created");
        QVERIFY(worker.createCloudContact("WHATEVER", google ? m_googleToken : m_graphToken, body,
                                          params(account, cloudType)));
        // The call only starts the work. The completion comes later through the event loop, so a
        // caller may still connect or store state after the call returns.
        QVERIFY(done.isEmpty());
        QVERIFY(exactlyOne(done));
        // Completion arguments by index: 0 the action, 1 the error code with 0 for success, 2 the
        // message, 3 the parameters passed in.
        const QList<QVariant> args = done.first();
        // A create reports ADD whatever action it was given; here that was "WHATEVER". An update
        // hands its own action back, as graphUpdate shows.
        QCOMPARE(args.value(0).toString(), QString("ADD"));
        QCOMPARE(args.value(1).toInt(), 0);
        QCOMPARE(args.value(2).toString(), QString());

        const auto requests = m_fake->requests(google ? FakeCloud::People : FakeCloud::Graph);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QString("POST"));
        QCOMPARE(requests.first().path, path);
        // The cloud id is made up by the fake, so the row is found by account and name. A
        // non-empty id shows that the row was filled from the answer and not just from the body
        // that was sent.
        const QString cloudId = sqlScalar("SELECT cloud_id FROM Contact WHERE account_id = ? AND first_name = 'Created'",
                                          {account}).toString();
        QVERIFY(!cloudId.isEmpty());
        // For Google the etag must be stored exactly as the cloud has it, because a later update
        // sends it back. For Graph the check is that the cloud really holds the new contact under
        // the stored id.
        if (google)
            QCOMPARE(sqlScalar("SELECT etag FROM Contact WHERE cloud_id = ?", {cloudId}).toString(),
                     m_fake->googlePerson(m_googleEmail, cloudId).value("etag").toString());
        else
            QCOMPARE(m_fake->graphContact(m_graphEmail, cloudId).value("givenName").toString(), QString("Created"));
    }

    // A create whose connection closes once the service has it, before any
    // answer: it reaches the service once (the network layer would send it
    // again by itself), and is reported as failed.
    void cutCreateIsSentOnce_data()
    {
        // Chooses between two senders of creates: false is UploadContact against the Graph base,
        // true is the label call of WCloudServer against the People base.
        QTest::addColumn<bool>("tag");
        QTest::newRow("contact") << false;
        QTest::newRow("tag") << true;
    }

    void cutCreateIsSentOnce()
    {
        QFETCH(bool, tag);
        CannedHttpServer canned;
        canned.setCutBeforeAnswer(true);
        // Both bases are redirected because the two rows use different services.
        pointAt(canned.baseUrl() + "v1/", canned.baseUrl() + "v1.0/");
        int code = -1;
        if (tag) {
            // The label call belongs to the shared engine, so the spy listens there and not on a
            // local worker.
            WCloudServer* engine = WCloudServer::shareInstance(nullptr);
            QSignalSpy done(engine, &WCloudServer::onManageLabelComplated);
            QVERIFY(engine->manage_groups(m_googleEmail, "create", "Cut", QString()));
            QVERIFY(exactlyOne(done));
            // The label signal carries its code as the third argument, whereas UploadContact has
            // it as the second.
            code = done.first().value(2).toInt();
        } else {
            UploadContact worker(nullptr, testtiming::writes());
            QSignalSpy done(&worker, &UploadContact::onComplated);
            QVERIFY(worker.createCloudContact("ADD", m_graphToken, graphNames("Cut"), params(m_graph, 7)));
            QVERIFY(exactlyOne(done));
            code = done.first().value(1).toInt();
        }
        QVERIFY(code != 0);
        // The point of the test. A create is not repeatable: a second POST could leave a duplicate
        // contact or label in the cloud.
        QCOMPARE(canned.requests().size(), 1);
    }

    // The field list is the sorted body keys; the stored etag goes with it.
    void googleUpdate()
    {
        // Seeding through m_fake does not enter the request log, so the first logged request below
        // is the worker's own.
        const QString rn = m_fake->addGooglePerson(m_googleEmail, googleNames("Old"));
        const QString etag = m_fake->googlePerson(m_googleEmail, rn).value("etag").toString();
        const int id = addLocalContacts(m_google, {rn}).first();
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QJsonObject body = googleNames("New");
        // Inserted after "names" but sorted before it: QJsonObject keeps its keys in order, which
        // gives the field list "emailAddresses,names" expected below.
        body.insert("emailAddresses", QJsonArray{QJsonObject{{"value", "new@x.test"}}});
        QVERIFY(worker.updateCloudContact("UPDATE", m_googleToken, body, params(m_google, 1, rn, etag)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        // The message is compared before the code, so a failing run prints its reason rather than
        // just a number.
        QCOMPARE(args.value(2).toString(), QString());
        QCOMPARE(args.value(1).toInt(), 0);
        QCOMPARE(args.value(0).toString(), QString("UPDATE"));

        const auto request = m_fake->requests(FakeCloud::People).first();
        QCOMPARE(request.method, QString("PATCH"));
        QCOMPARE(request.path, "/v1/" + rn + ":updateContact");
        QCOMPARE(request.queryValue("updatePersonFields"), QString("emailAddresses,names"));
        // The body passed in had no etag. The worker takes it from the parameters and adds it to
        // what it sends.
        QCOMPARE(jsonBody(request.body).value("etag").toString(), etag);
        // The row started as 'x'. The update writes the accepted contact back locally, with the
        // address in its own table.
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("New"));
        QCOMPARE(sqlScalar("SELECT email FROM Emails WHERE contact_id = ?", {id}).toString(), QString("new@x.test"));
    }

    // Someone changed the contact in the meantime: refused, nothing overwritten.
    void googleStaleEtag()
    {
        const QString rn = m_fake->addGooglePerson(m_googleEmail, googleNames("Mine"));
        const QString etag = m_fake->googlePerson(m_googleEmail, rn).value("etag").toString();
        const int id = addLocalContacts(m_google, {rn}).first();
        // Must come after the etag was read: the change gives the contact a new version, which
        // makes the etag held here stale.
        QVERIFY(m_fake->changeGooglePerson(m_googleEmail, rn, googleNames("Theirs")));
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QVERIFY(worker.updateCloudContact("UPDATE", m_googleToken, googleNames("Mine again"),
                                          params(m_google, 1, rn, etag)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 1);
        QVERIFY2(args.value(2).toString().contains("etag"), qPrintable(args.value(2).toString()));
        QCOMPARE(m_fake->googlePerson(m_googleEmail, rn).value("names").toArray().first().toObject()
                     .value("givenName").toString(), QString("Theirs"));
        // A refused update leaves the local row alone too, so 'x' is still there and not "Mine
        // again".
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("x"));
    }

    void graphUpdate()
    {
        const QString cid = m_fake->addGraphContact(m_graphEmail, graphNames("Old"));
        const int id = addLocalContacts(m_graph, {cid}).first();
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        // A merge passes a version string here on purpose. It must not turn up in the body, since
        // Graph takes versions in a header and the body holds contact fields only.
        QVERIFY(worker.updateCloudContact("MERGE_UPDATE", m_graphToken, graphNames("New"),
                                          params(m_graph, 7, cid, "ignored")));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(2).toString(), QString());
        QCOMPARE(args.value(0).toString(), QString("MERGE_UPDATE"));
        const auto request = m_fake->requests(FakeCloud::Graph).first();
        QCOMPARE(request.method, QString("PATCH"));
        QCOMPARE(request.path, "/v1.0/me/contacts/" + cid);
        QVERIFY(!jsonBody(request.body).contains("etag"));
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("New"));
    }

    // An edit names the version it started from (the change key), so a contact
    // changed elsewhere meanwhile is refused, not overwritten; a merge does not.
    void graphUpdateNamesItsVersion_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("changedElsewhere");
        QTest::addColumn<int>("errCode");
        QTest::addColumn<QString>("givenName");
        QTest::newRow("edit of the stored version") << "UPDATE" << false << 0 << "Mine";
        QTest::newRow("edit after a change elsewhere") << "UPDATE" << true << 1 << "Theirs";
        QTest::newRow("merge after a change elsewhere") << "MERGE_UPDATE" << true << 0 << "Mine";
    }

    void graphUpdateNamesItsVersion()
    {
        QFETCH(QString, action);
        QFETCH(bool, changedElsewhere);
        QFETCH(int, errCode);
        QFETCH(QString, givenName);
        const QString cid = m_fake->addGraphContact(m_graphEmail, graphNames("Old"));
        // Taken before the possible change elsewhere, so it stands for the version the edit
        // started from.
        const QString changeKey = m_fake->graphContact(m_graphEmail, cid).value("changeKey").toString();
        const int id = addLocalContacts(m_graph, {cid}).first();
        if (changedElsewhere)
            QVERIFY(m_fake->changeGraphContact(m_graphEmail, cid, graphNames("Theirs")));
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QVERIFY(worker.updateCloudContact(action, m_graphToken, graphNames("Mine"), params(m_graph, 7, cid, changeKey)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), errCode);
        const auto request = m_fake->requests(FakeCloud::Graph).first();
        // A key abc is sent as W/"abc" with UPDATE. With MERGE_UPDATE the header is absent, and
        // the missing value equals an empty QString. Without the header the service has nothing to
        // compare, so the merge overwrites.
        QCOMPARE(request.headers.value("if-match"),
                 action == "UPDATE" ? QString("W/\"%1\"").arg(changeKey) : QString());
        QCOMPARE(m_fake->graphContact(m_graphEmail, cid).value("givenName").toString(), givenName);
        // Local and cloud state go together: 'Mine' is stored only when the cloud accepted it,
        // otherwise the row keeps its 'x'.
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(),
                 errCode == 0 ? QString("Mine") : QString("x"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");     // fake's error answer; 0: contact missing in the cloud
        QTest::addColumn<int>("errCode");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("message"); // part of the reported message

        // An empty message column accepts any text, because contains() is true for an empty
        // string. Such rows still need a non-empty, single-line message when an error is expected.
        QTest::newRow("google 403 shape") << 1 << "UPDATE" << 403 << 1 << 0 << "permission";
        QTest::newRow("graph 400 shape") << 7 << "UPDATE" << 400 << 1 << 0 << "";
        QTest::newRow("google update of a missing contact") << 1 << "UPDATE" << 0 << 1 << 0 << "";
        QTest::newRow("graph update of a missing contact") << 7 << "UPDATE" << 0 << 1 << 0 << "";
        // The same missing contact ends differently by action. UPDATE reports error 1 and keeps
        // the row, while MERGE_UPDATE ends with code 0 and marks the local row as deleted.
        QTest::newRow("google merge: kept contact gone") << 1 << "MERGE_UPDATE" << 0 << 0 << 1 << "";
        QTest::newRow("graph merge: kept contact gone") << 7 << "MERGE_UPDATE" << 0 << 0 << 1 << "";
    }

    void failures()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(int, errCode);
        QFETCH(int, deleted);
        QFETCH(QString, message);
        const bool google = cloudType == 1;
        QString cloudId = google ? m_fake->addGooglePerson(m_googleEmail, googleNames("F"))
                                 : m_fake->addGraphContact(m_graphEmail, graphNames("F"));
        // Graph rows run without a version, so what fails is the armed status or the missing
        // contact and not a version check.
        const QString etag = google ? m_fake->googlePerson(m_googleEmail, cloudId).value("etag").toString() : QString();
        // Status 0 removes the contact from the cloud so that the fake answers by itself.
        // Otherwise exactly one failure is armed, enough for the single update sent below.
        if (status == 0) {
            QVERIFY(google ? m_fake->deleteGooglePerson(m_googleEmail, cloudId)
                           : m_fake->deleteGraphContact(m_graphEmail, cloudId));
        } else {
            m_fake->failNext(google ? FakeCloud::People : FakeCloud::Graph, 1, status);
        }
        // The local row is added in both cases: the contact may be gone from the cloud while this
        // side still lists it.
        const int id = addLocalContacts(google ? m_google : m_graph, {cloudId}).first();
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QVERIFY(worker.updateCloudContact(action, google ? m_googleToken : m_graphToken,
                                          google ? googleNames("G") : graphNames("G"),
                                          params(google ? m_google : m_graph, cloudType, cloudId, etag)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), errCode);
        const QString reported = args.value(2).toString();
        if (errCode) {
            QVERIFY(!reported.isEmpty());
            QVERIFY2(!reported.contains('\n'), qPrintable(reported));
            // The service's own words, not the network layer's.
            QVERIFY2(!reported.contains("server replied"), qPrintable(reported));
            QVERIFY2(reported.contains(message, Qt::CaseInsensitive), qPrintable(reported));
        } else {
            QCOMPARE(reported, QString());
        }
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {id}), deleted);
        // Holds for all six rows. Even the merges that end with code 0 only set is_deleted and do
        // not write the new name "G".
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("x"));
    }

    // Answers the reader cannot use change nothing and count as failures.
    void unusableAnswers_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A 200 status alone is not enough: without a contact id in the answer there is nothing to
        // store, so the create counts as failed.
        QTest::newRow("html page") << QByteArray("200 OK") << QByteArray("<html>hi</html>") << "no contact id";
        QTest::newRow("object without id") << QByteArray("200 OK") << QByteArray("{\"names\": []}") << "no contact id";
        // With no JSON to take a message from, the reason phrase of the status line is reported.
        QTest::newRow("error without json") << QByteArray("502 Bad Gateway") << QByteArray("oops") << "Bad Gateway";
        // The JSON message holds a line break and two spaces. They must come out as one space,
        // "bad thing", since the reported message is a single line.
        QTest::newRow("error object, code a number, message on two lines")
            << QByteArray("400 Bad Request")
            << QByteArray("{\"error\": {\"code\": 400, \"message\": \"bad\\n  thing\"}}") << "bad thing";
        // A valid answer over the cap, sent in one piece.
        QTest::newRow("answer over the size cap")
            << QByteArray("200 OK")
            << QByteArray("{\"resourceName\": \"people/c9\", \"etag\": \"e\", \"biographies\": [{\"value\": \"")
                   + QByteArray(int(UploadContact::kMaxAnswerBytes), 'x') + QByteArray("\"}]}")
            << "no contact id|canceled"; // stopped while arriving, or refused once read
    }

    void unusableAnswers()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        CannedHttpServer canned;
        // The type follows from the first byte of the body: only the HTML page starts with '<'.
        // The plain "oops" is therefore sent as JSON, which it is not.
        canned.setResponse(statusLine, body, body.startsWith('<') ? "text/html" : "application/json");
        pointAt(canned.baseUrl() + "v1/", canned.baseUrl() + "v1.0/");
        // Earlier tests leave rows behind, so the check compares with this count and not with
        // zero.
        const int before = scalarInt("SELECT COUNT(*) FROM Contact");
        UploadContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QVERIFY(worker.createCloudContact("ADD", m_googleToken, googleNames("Z"), params(m_google, 1)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 1);
        // message: alternatives separated by "|".
        QVERIFY2(QRegularExpression(message).match(args.value(2).toString()).hasMatch(),
                 qPrintable(args.value(2).toString()));
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact"), before);
    }

    void timeout()
    {
        // The fake takes the request but holds its answer back, so only the worker's own time
        // limit can end the call.
        m_fake->setHang(FakeCloud::Graph, true);
        UploadContact worker(nullptr, WriteTiming{testtiming::kWaitedOut, RetryTiming()});
        QSignalSpy done(&worker, &UploadContact::onComplated);
        QVERIFY(worker.createCloudContact("ADD", m_graphToken, graphNames("Slow"), params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        // Copied now and compared after the wait below, so that a failed comparison does not end
        // the test while the fake still holds the request.
        const QList<QVariant> args = done.first();
        // Must be lifted before the log is read: while the fake hangs, the request does not show
        // up there.
        m_fake->setHang(FakeCloud::Graph, false);
        // The fake logs the abandoned request once it lets go of it.
        // ... and has answered it: nothing of this test reaches the next one.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake->requests(FakeCloud::Graph).size() == 1
                                     && m_fake->requests(FakeCloud::Graph).first().status != 0,
                                 10000);
        QCOMPARE(args.value(1).toInt(), 1);
        QVERIFY(!args.value(2).toString().isEmpty());
    }

    // Nothing is sent and no completion follows.
    void refused_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("cloudId");
        QTest::newRow("unknown cloud type") << 3 << "people/c1";
        // It begins like a contact name, but the ".." would lead the request to another resource.
        QTest::newRow("google id with a path") << 1 << "people/../contactGroups/x";
        QTest::newRow("google id of another kind") << 1 << "contactGroups/abc";
        // The '?' would end the path and start a query, so the request would address something
        // other than this id.
        QTest::newRow("graph id with a query") << 7 << "AAM?x=1";
        QTest::newRow("no cloud id") << 7 << "";
    }

    void refused()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, cloudId);
        UploadContact upload(nullptr, testtiming::writes());
        QSignalSpy done(&upload, &UploadContact::onComplated);
        // The Google token and account serve all rows, since each is turned down before anything
        // is sent.
        QVERIFY(!upload.updateCloudContact("UPDATE", m_googleToken, googleNames("N"), params(m_google, cloudType, cloudId, "e")));
        // A create has no cloud id to reject, so only the rows with an unknown cloud type can
        // expect it to be refused.
        if (cloudType != 1 && cloudType != 7)
            QVERIFY(!upload.createCloudContact("ADD", m_googleToken, googleNames("N"), params(m_google, cloudType)));
        QVERIFY(completion::exactly(done, 0));
        // Called without a service, so that a request sent to the wrong one would be counted too.
        QCOMPARE(m_fake->requests().size(), 0);
    }

    // ---- deletion --------------------------------------------------------

    void deleteOneGoogle()
    {
        const QString rn = m_fake->addGooglePerson(m_googleEmail, googleNames("Bye"));
        const QList<int> ids = addLocalContacts(m_google, {rn});
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(worker.deleteContacts("DELETED", m_googleToken, pairsOf(ids, {rn}), params(m_google, 1)));
        QCOMPARE(deletedCount(ids), 0); // not before the cloud confirms
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 0);
        // The parameters come back unchanged, so a caller can tell from them which run has ended.
        QCOMPARE(args.value(3).toJsonObject(), params(m_google, 1));
        const auto requests = m_fake->requests(FakeCloud::People);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QString("DELETE"));
        // A single contact goes through its own deleteContact call, not through a batch of one.
        QCOMPARE(requests.first().path, "/v1/" + rn + ":deleteContact");
        QCOMPARE(deletedCount(ids), 1);
        // The fake gives an empty object for a contact it no longer has.
        QCOMPARE(m_fake->googlePerson(m_googleEmail, rn), QJsonObject());
    }

    void deleteManyGoogle()
    {
        const QStringList rns = m_fake->addGoogleContacts(m_googleEmail, FakeCloudSeed::generate(450, 11));
        QCOMPARE(rns.size(), 450);
        const QList<int> ids = addLocalContacts(m_google, rns);
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(worker.deleteContacts("DELETED", m_googleToken, pairsOf(ids, rns), params(m_google, 1)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 0);
        QList<int> sizes;
        for (const auto& r : m_fake->requests(FakeCloud::People)) {
            QCOMPARE(r.path, QString("/v1/people:batchDeleteContacts"));
            sizes << jsonBody(r.body).value("resourceNames").toArray().size();
        }
        // 450 contacts are cut into batches of at most 200, sent in list order: 200, 200 and the
        // remaining 50.
        QCOMPARE(sizes, (QList<int>{200, 200, 50}));
        QCOMPARE(deletedCount(ids), 450);
    }

    void deleteManyGraph()
    {
        // Other tests leave Graph contacts in the fake, so the end state is compared with this
        // count.
        const int before = m_fake->graphContactCount(m_graphEmail);
        QStringList cids;
        for (int i = 0; i < 45; ++i)
            cids << m_fake->addGraphContact(m_graphEmail, graphNames(QString("G%1").arg(i)));
        const QList<int> ids = addLocalContacts(m_graph, cids);
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(worker.deleteContacts("MERGE_DELETED", m_graphToken, pairsOf(ids, cids), params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(0).toString(), QString("MERGE_DELETED"));
        QCOMPARE(args.value(1).toInt(), 0);
        QList<int> sizes;
        QStringList requestIds;
        for (const auto& r : m_fake->requests(FakeCloud::Graph)) {
            if (r.path != "/v1.0/$batch")
                continue;
            const QJsonArray requests = jsonBody(r.body).value("requests").toArray();
            sizes << requests.size();
            for (const QJsonValue& v : requests)
                requestIds << v.toObject().value("id").toString();
        }
        // Graph batches hold at most 20 requests, so 45 contacts make 20, 20 and 5.
        QCOMPARE(sizes, (QList<int>{20, 20, 5}));
        QStringList localIds;
        for (int id : ids)
            localIds << QString::number(id);
        // Each request inside a batch carries the local contact id as its id, in list order.
        // Answers find their way back to the local rows through it, as graphBatchMixedAnswers
        // checks.
        QCOMPARE(requestIds, localIds);
        QCOMPARE(deletedCount(ids), 45);
        QCOMPARE(m_fake->graphContactCount(m_graphEmail), before);
    }

    // One batch fails at first: its contacts are tried one by one; a contact
    // gone from the cloud already counts as deleted.
    void googleBatchFallsBackToSingles()
    {
        QStringList rns = m_fake->addGoogleContacts(m_googleEmail, FakeCloudSeed::generate(3, 5));
        // Removes the middle contact first, which makes the service refuse the whole batch that
        // names it.
        QVERIFY(m_fake->deleteGooglePerson(m_googleEmail, rns.at(1)));
        const QList<int> ids = addLocalContacts(m_google, rns);
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(worker.deleteContacts("DELETED", m_googleToken, pairsOf(ids, rns), params(m_google, 1)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 0);
        QCOMPARE(deletedCount(ids), 3);
        // One batch of three that fails, then three single calls: 4 requests.
        QCOMPARE(m_fake->requests(FakeCloud::People).size(), 4);
    }

    // Only the service's own answer confirms a deletion: a page in its place
    // (a proxy's, a portal's) with status 200 leaves the contacts as they are.
    void answerNotFromTheService_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("expectDeleted");
        const QByteArray page = "<html><body>Please try again later.</body></html>";
        // The number of contacts picks the kind of call: 1 goes out as a single deletion, 3 as a
        // batch. Each kind has its own way of recognising a genuine answer.
        QTest::newRow("google single, page") << 1 << 1 << QByteArray("200 OK") << page << QByteArray("text/html") << 0;
        QTest::newRow("google batch, page") << 1 << 3 << QByteArray("200 OK") << page << QByteArray("text/html") << 0;
        QTest::newRow("graph single, page") << 7 << 1 << QByteArray("200 OK") << page << QByteArray("text/html") << 0;
        QTest::newRow("graph batch, page") << 7 << 3 << QByteArray("200 OK") << page << QByteArray("text/html") << 0;
        // The other side of the rule: an empty JSON object from Google, or a 204 without a body
        // from Graph, does confirm a single deletion.
        QTest::newRow("google single, empty object") << 1 << 1 << QByteArray("200 OK") << QByteArray("{}\n")
                                                     << QByteArray("application/json") << 1;
        QTest::newRow("graph single, no content") << 7 << 1 << QByteArray("204 No Content") << QByteArray()
                                                  << QByteArray("application/json") << 1;
    }

    void answerNotFromTheService()
    {
        QFETCH(int, cloudType);
        QFETCH(int, contacts);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, expectDeleted);
        const bool google = cloudType == 1;
        // Static, so numbering goes on across data rows. Local rows stay in the table, and each
        // needs a cloud id of its own: the first row makes people/cPage1, the next people/cPage2
        // to 4.
        static int made = 0;
        QStringList cids;
        for (int i = 0; i < contacts; ++i)
            cids << (google ? QString("people/cPage%1").arg(++made) : QString("AAMpage%1").arg(++made));
        const QList<int> ids = addLocalContacts(google ? m_google : m_graph, cids);
        CannedHttpServer canned;
        canned.setResponse(statusLine, body, contentType);
        // Only the service under test is redirected. These contacts exist just as local rows,
        // since the canned answer does not depend on them.
        if (google)
            pointAt(canned.baseUrl() + "v1/", m_fake->graphBase());
        else
            pointAt(m_fake->peopleApiBase(), canned.baseUrl() + "v1.0/");
        const QList<QVariant> args = deleteAndWait(cloudType, ids, cids);
        QVERIFY(!args.isEmpty());
        // Code 0 only when all contacts were deleted: 1 of 1 gives 0, while 0 of 1 and 0 of 3 give
        // 1.
        QCOMPARE(args.value(1).toInt(), expectDeleted == contacts ? 0 : 1);
        if (expectDeleted == 0)
            QCOMPARE(args.value(2).toString(), QString("The answer did not come from the service."));
        QCOMPARE(deletedCount(ids), expectDeleted);
    }

    void partialAndFailedRuns_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<int>("failCount");
        QTest::addColumn<int>("expectDeleted");
        QTest::addColumn<QString>("message");
        // Only one failure is armed, so a second try would succeed. No deletion in the end shows
        // that the refused call is not repeated.
        QTest::newRow("google single refused") << 1 << 1 << 500 << 1 << 0 << "";
        QTest::newRow("google every call refused") << 1 << 3 << 401 << 5 << 0 << "";
        // 201 contacts make batches of 200 and 1. A 401 on the first does not fall back to single
        // calls, which would have succeeded, so its 200 contacts fail. The run still goes on to
        // the second batch and deletes 1.
        QTest::newRow("google first of two batches refused") << 1 << 201 << 401 << 1 << 1 << "Deleted 1 of 201 contacts; 200 failed";
        // A 404 for the whole call says nothing about the contacts. Only a 404 given for one
        // contact means that it is already gone.
        QTest::newRow("graph whole-call 404 is no deletion") << 7 << 3 << 404 << 1 << 0 << "";
        // 25 contacts make batches of 20 and 5. The first fails whole and the second still goes
        // through.
        QTest::newRow("graph first of two batches fails") << 7 << 25 << 500 << 1 << 5 << "Deleted 5 of 25 contacts; 20 failed";
    }

    void partialAndFailedRuns()
    {
        QFETCH(int, cloudType);
        QFETCH(int, contacts);
        QFETCH(int, failStatus);
        QFETCH(int, failCount);
        QFETCH(int, expectDeleted);
        QFETCH(QString, message);
        const bool google = cloudType == 1;
        QStringList cids;
        if (google) {
            cids = m_fake->addGoogleContacts(m_googleEmail, FakeCloudSeed::generate(contacts, 3));
        } else {
            for (int i = 0; i < contacts; ++i)
                cids << m_fake->addGraphContact(m_graphEmail, graphNames("P"));
        }
        const QList<int> ids = addLocalContacts(google ? m_google : m_graph, cids);
        // Armed after the seeding and right before the run, so that the run's first call meets it.
        m_fake->failNext(google ? FakeCloud::People : FakeCloud::Graph, failCount, failStatus);
        const QList<QVariant> args = deleteAndWait(cloudType, ids, cids);
        QVERIFY(!args.isEmpty());
        // One failed contact is enough for code 1, even when others were deleted. The message
        // tells how many.
        QCOMPARE(args.value(1).toInt(), 1);
        QVERIFY(!args.value(2).toString().isEmpty());
        // startsWith() is true for an empty string, so rows without a message only require that
        // some text is reported.
        QVERIFY2(args.value(2).toString().startsWith(message), qPrintable(args.value(2).toString()));
        QCOMPARE(deletedCount(ids), expectDeleted);
    }

    // Answers are matched by request id; a failed request is reported and stays.
    void graphBatchMixedAnswers()
    {
        const QList<int> ids = addLocalContacts(m_graph, {"AAMgone", "AAMdenied", "AAMunanswered"});
        // A contact of another account whose id an answer names: untouched.
        const QList<int> foreign = addLocalContacts(m_google, {"people/cForeign"});
        CannedHttpServer canned;
        // Three contacts are asked about, but the answers come in another order, one names a
        // foreign row and the third contact gets none. A worker that matched by position would
        // mark the wrong rows.
        const QJsonArray responses{
            QJsonObject{{"id", QString::number(ids.at(1))}, {"status", 403},
                        {"body", QJsonObject{{"error", QJsonObject{{"code", "ErrorAccessDenied"},
                                                                   {"message", "Access is denied."}}}}}},
            QJsonObject{{"id", QString::number(foreign.first())}, {"status", 204}},
            QJsonObject{{"id", QString::number(ids.at(0))}, {"status", 404}},
        };
        canned.setResponse("200 OK", QJsonDocument(QJsonObject{{"responses", responses}}).toJson());
        pointAt(m_fake->peopleApiBase(), canned.baseUrl() + "v1.0/");
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(worker.deleteContacts("DELETED", m_graphToken,
                                      pairsOf(ids, {"AAMgone", "AAMdenied", "AAMunanswered"}), params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        const QList<QVariant> args = done.first();
        QCOMPARE(args.value(1).toInt(), 1);
        // The 404 counts as deleted. The 403 and the contact without an answer are the 2 failed
        // ones, so silence is not taken for success.
        QVERIFY2(args.value(2).toString().startsWith("Deleted 1 of 3 contacts; 2 failed"), qPrintable(args.value(2).toString()));
        QVERIFY(m_env->logText().contains(QRegularExpression("Failed to delete Outlook contact ID: \\d+ Status: 403")));
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {ids.at(0)}), 1);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {ids.at(1)}), 0);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {ids.at(2)}), 0);
        // The answer gave 204 for this id, but the run did not ask about it. Only ids from the
        // run's own batch may change a row.
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {foreign.first()}), 0);
    }

    // Two runs of the same token at once: each ends once with its own result.
    void overlappingRuns()
    {
        // 250 contacts need two batches, so this run is still under way when the second one is
        // started on the same worker.
        const QStringList first = m_fake->addGoogleContacts(m_googleEmail, FakeCloudSeed::generate(250, 21));
        const QList<int> firstIds = addLocalContacts(m_google, first);
        const QList<int> secondIds = addLocalContacts(m_google, {QString()});
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QJsonObject p1 = params(m_google, 1);
        // An extra key the worker merely hands back. It tells the two completions apart.
        p1.insert("run", 1);
        QJsonObject p2 = params(m_google, 1);
        p2.insert("run", 2);
        QVERIFY(worker.deleteContacts("DELETED", m_googleToken, pairsOf(firstIds, first), p1));
        QVERIFY(worker.deleteContacts("MERGE_DELETED", m_googleToken, pairsOf(secondIds, {QString()}), p2));
        QVERIFY(completion::exactly(done, 2));
        // Keyed by run because the order of the completions is not assumed: the second run sends
        // nothing and may well end first.
        QMap<int, QList<QVariant>> byRun;
        for (const auto& args : done)
            byRun.insert(args.at(3).toJsonObject().value("run").toInt(), args);
        QCOMPARE(byRun.value(1).value(0).toString(), QString("DELETED"));
        QCOMPARE(byRun.value(1).value(1).toInt(), 0);
        QCOMPARE(byRun.value(2).value(0).toString(), QString("MERGE_DELETED"));
        QCOMPARE(byRun.value(2).value(1).toInt(), 1); // no cloud id: never sent, not trashed
        QCOMPARE(deletedCount(firstIds), 250);
        QCOMPARE(deletedCount(secondIds), 0);
    }

    // A run whose calls go from a network thread, the next one handed over
    // before the one in flight ends, makes the same requests in the same
    // order and ends the same way as a run on this thread, through a batch
    // that fails whole (its contacts go one by one before the next batch)
    // and a failed call.
    void deletionFromANetworkThread_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("gone"); // a contact already deleted in the cloud, or -1
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<int>("unusable"); // a contact whose cloud id cannot go into a request, or -1
        // A -1 means no such contact and status 0 means no failure. Contact numbers are positions
        // in the list, counted from 0.
        QTest::newRow("graph, three batches") << 7 << 45 << -1 << 0 << -1;
        QTest::newRow("graph, first of three fails") << 7 << 45 << -1 << 500 << -1;
        // Its batch is made ready while the first is on its way.
        QTest::newRow("graph, an unusable id in the second batch") << 7 << 45 << -1 << 0 << 25;
        QTest::newRow("google, three batches") << 1 << 450 << -1 << 0 << -1;
        // 203 contacts make batches of 200 and 3. Contact 1 is gone, so the first batch fails and
        // its 200 contacts go singly before the batch of 3: 202 requests, whose order must be the
        // same in both runs.
        QTest::newRow("google, first batch one by one") << 1 << 203 << 1 << 0 << -1;
    }

    void deletionFromANetworkThread()
    {
        QFETCH(int, cloudType);
        QFETCH(int, contacts);
        QFETCH(int, gone);
        QFETCH(int, failStatus);
        QFETCH(int, unusable);
        const bool google = cloudType == 1;
        const FakeCloud::Service service = google ? FakeCloud::People : FakeCloud::Graph;
        // What one run left behind, in a form free of ids so that two runs on different contacts
        // can be compared.
        struct Outcome
        {
            QStringList requests; // method, path and number of contacts of each
            QList<QVariant> done;
            int deleted = 0;
        };
        // One full run on contacts of its own. With a null pointer the calls go from this thread,
        // otherwise from the given network thread. If the run is refused or does not end exactly
        // once, done stays empty, which the checks after both runs catch.
        auto runOnce = [&](NetworkThread* calls) {
            Outcome out;
            QStringList cids;
            if (google) {
                cids = m_fake->addGoogleContacts(m_googleEmail, FakeCloudSeed::generate(contacts, 7));
            } else {
                for (int i = 0; i < contacts; ++i)
                    cids << m_fake->addGraphContact(m_graphEmail, graphNames(QString("T%1").arg(i)));
            }
            if (gone >= 0 && google)
                m_fake->deleteGooglePerson(m_googleEmail, cids.at(gone));
            // Replaced only after the contact was made, so the list keeps its length and the bad
            // id sits at a known place in its batch.
            if (unusable >= 0)
                cids[unusable] = google ? "contactGroups/abc" : "AAM?x=1";
            const QList<int> ids = addLocalContacts(google ? m_google : m_graph, cids);
            // Cleared after the seeding and the removal above, so that the log compared later
            // holds this run's requests alone.
            m_fake->clearRequests();
            if (failStatus)
                m_fake->failNext(service, 1, failStatus);
            DeleteContact worker(nullptr, testtiming::writes());
            QSignalSpy done(&worker, &DeleteContact::onComplated);
            if (!worker.deleteContacts("MERGE_BATCH_DELETED", google ? m_googleToken : m_graphToken,
                                       pairsOf(ids, cids), params(google ? m_google : m_graph, cloudType), calls)
                || !exactlyOne(done))
                return out;
            out.done = done.first();
            out.deleted = deletedCount(ids);
            for (const auto& r : m_fake->requests(service)) {
                const QJsonObject body = jsonBody(r.body);
                // A single deletion has no list in its body, so its count is 0.
                const int n = google ? body.value("resourceNames").toArray().size()
                                     : body.value("requests").toArray().size();
                // Paths of single calls hold the contact's id, which differs between the two runs,
                // so they are replaced by "one". A single deletion becomes "DELETE one 0", and a
                // full Graph batch "POST /v1.0/$batch 20".
                out.requests << QString("%1 %2 %3").arg(r.method, r.path.contains("$batch") || r.path.contains(":batch")
                                                                       ? r.path
                                                                       : QString("one"))
                                    .arg(n);
            }
            return out;
        };
        const Outcome here = runOnce(nullptr);
        // Made outside runOnce, so it outlives the worker that uses it.
        NetworkThread calls;
        const Outcome there = runOnce(&calls);
        QVERIFY(!here.done.isEmpty());
        QVERIFY(!there.done.isEmpty());
        QCOMPARE(there.requests, here.requests);
        // Compares the action, code, message and parameters together, so a different failure count
        // in the message would show up as well.
        QCOMPARE(there.done, here.done);
        QCOMPARE(there.deleted, here.deleted);
        // Guards against both runs being wrong in the same way. 45 contacts with a failed first
        // batch leave 25, and one unusable id leaves 44. The contact already gone counts as
        // deleted, so 203 stays 203. The 20 is the Graph batch size: a Google row with a failing
        // status would need another number.
        QCOMPARE(here.deleted, contacts - (failStatus ? 20 : 0) - (unusable >= 0 ? 1 : 0));
    }

    // Two refusals, an empty list and a cloud type that is neither 1 nor 7. Both return false
    // without a completion, so a caller must not wait for one.
    void emptyList()
    {
        DeleteContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &DeleteContact::onComplated);
        QVERIFY(!worker.deleteContacts("DELETED", m_googleToken, {}, params(m_google, 1)));
        QVERIFY(!worker.deleteContacts("DELETED", m_googleToken, {{1, "people/c1"}}, params(m_google, 2)));
        QVERIFY(completion::exactly(done, 0));
    }
};

// Runs on a QCoreApplication without a GUI, which still provides the event loop that the workers
// and spies need. The moc output is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
