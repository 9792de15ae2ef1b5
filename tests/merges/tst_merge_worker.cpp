/*
 * Drives MergeContact::mergeAllContacts through whole runs and checks what went over the wire,
 * what came back with the completion, and what the cloud and the local database hold afterwards. A
 * typical test creates cloud contacts with matching local Contact rows, wraps them with entry(),
 * starts a run, waits for onComplated on a signal spy and then reads the fake's request log. Two
 * tests use a canned HTTP server instead, to dictate answers the fake would not give. The tests
 * share one TestEnv, one FakeCloud and one database. Rows and contacts pile up from test to test,
 * so a test works on contacts it has created itself, while init() restores the service addresses
 * and empties the request log.
 */
#include "CannedHttpServer.h"
#include "Completion.h"
#include "CloudConstants.h"
#include "CloudRequest.h"
#include "CloudContactBuilder.h"
#include "FakeCloud.h"
#include "MergeContact.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "UploadContact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using completion::exactlyOne;

namespace {

// A body that is not a JSON object comes out as an empty object, so a malformed request shows up
// as a failed count or comparison.
QJsonObject jsonBody(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }
// A null or non-numeric result becomes 0, as QVariant::toInt() does without an ok flag.
int scalarInt(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

// Inserts a local row on the default connection and returns its row id, which entry() later sends
// along as contact_id. The default name "old" is a marker: a test that still finds it after a run
// knows that the local row was not overwritten.
int addLocal(int accountId, const QString& cloudId, const QString& firstName = "old")
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, ?, ?)");
    q.addBindValue(cloudId);
    q.addBindValue(accountId);
    q.addBindValue(firstName);
    q.exec();
    return q.lastInsertId().toInt();
}

// Builds one list item for mergeAllContacts: the body meant for the cloud plus three bookkeeping
// members. The local id travels as a decimal string, 17 as "17". The tests check that cloud_id and
// contact_id do not reach the service inside a contact.
QJsonObject entry(const QJsonObject& body, const QString& cloudId, const QString& etag, int localId)
{
    QJsonObject e = body;
    e.insert("cloud_id", cloudId);
    e.insert("etag", etag);
    e.insert("contact_id", QString::number(localId));
    return e;
}

// Keeps the order of the request log, which lets callers treat index 0 as the first call sent. The
// path must match exactly, so single-contact requests and other endpoints are left out.
QList<FakeCloud::LoggedRequest> posts(const FakeCloud& fake, FakeCloud::Service service, const QString& path)
{
    QList<FakeCloud::LoggedRequest> out;
    for (const auto& r : fake.requests(service))
        if (r.method == "POST" && r.path == path)
            out << r;
    return out;
}

} // namespace
// Lets a QVariant carry the list, which the data column in refusedRuns_data() and its QFETCH
// depend on. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<QJsonObject>)

// The batch update of merged contacts against the fake services and canned answers.
class TestMergeWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    // Row ids of the local Account table, read back in initTestCase(). They are not the cloud type
    // numbers: those are 1 for Google and 7 for Graph, used both in Account.cloud_id and as
    // cloudType in params().
    int m_google = 0, m_graph = 0;
    // Tokens issued by the fake for its two accounts. Runs against the canned server pass a plain
    // "tok" instead, because its answer is fixed beforehand.
    QString m_googleToken, m_graphToken;
    const QString m_googleEmail = "merge@gmail.test";
    const QString m_graphEmail = "merge@outlook.test";

    // Needed again before every test, not just once, because two tests redirect the Graph address
    // to a local server that is gone when they return.
    void pointAtFake()
    {
        ServiceConfig::reloadWithValuesForTesting({{"Services/google_people_api_base", m_fake->peopleApiBase()},
                                                   {"Services/microsoft_graph_base", m_fake->graphBase()}});
    }

    // Graph contacts in the fake and their local rows: (local id, cloud id).
    QList<QPair<int, QString>> graphContacts(int n, const QString& prefix)
    {
        return graphContactsOf(m_graphEmail, m_graph, n, prefix);
    }

    // Gives the cloud contact the name prefix plus index and leaves the local row at "old". With
    // the prefix "Before", contact 3 starts as "Before3" in the cloud and "old" locally, so a
    // later check can tell which side a run has written. List order is creation order, and the
    // tests use the index to work out expected names.
    QList<QPair<int, QString>> graphContactsOf(const QString& email, int accountId, int n, const QString& prefix)
    {
        QList<QPair<int, QString>> out;
        for (int i = 0; i < n; ++i) {
            const QString id = m_fake->addGraphContact(email, {{"givenName", prefix + QString::number(i)}});
            out << qMakePair(addLocal(accountId, id), id);
        }
        return out;
    }

    // The "kept" member means nothing to the run itself; graphMergesGoInCallsOfTwenty() looks for
    // it in the completion to see that the caller's parameters come back.
    QJsonObject params(int accountId, int cloudType) const
    {
        return QJsonObject{{"accountId", accountId}, {"cloudType", cloudType}, {"kept", "passed through"}};
    }

private slots:
    // Order matters here: the fake must exist before its addresses can be configured, and the
    // Account rows must be inserted before their ids can be read. If the engine does not start,
    // QVERIFY returns at once and Qt Test runs none of the test functions.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->startEngine());
        m_fake = std::make_unique<FakeCloud>();
        pointAtFake();
        m_googleToken = m_fake->addAccount(m_googleEmail, 1).accessToken;
        m_graphToken = m_fake->addAccount(m_graphEmail, 7).accessToken;
        sqlExec("INSERT INTO Account (account, cloud_id) VALUES (?, 1)", {m_googleEmail});
        sqlExec("INSERT INTO Account (account, cloud_id) VALUES (?, 7)", {m_graphEmail});
        m_google = scalarInt("SELECT id FROM Account WHERE account = ?", {m_googleEmail});
        m_graph = scalarInt("SELECT id FROM Account WHERE account = ?", {m_graphEmail});
    }

    // Qt Test calls this before every test function and again for every data row. Clearing the log
    // lets a test count calls from zero, and clearing failures keeps injected errors from spilling
    // over. Local rows and cloud contacts are left in place.
    void init()
    {
        pointAtFake();
        m_fake->clearFailures();
        m_fake->clearRequests();
    }

    void cleanupTestCase()
    {
        // Torn down in the reverse of the order in which they were created.
        m_fake.reset();
        m_env.reset();
    }

    // 25 Graph merges: calls of 20 and 5, request ids restarting per call.
    void graphMergesGoInCallsOfTwenty()
    {
        const auto contacts = graphContacts(25, "Before");
        QList<QJsonObject> list;
        for (int i = 0; i < contacts.size(); ++i)
            list << entry(QJsonObject{{"givenName", QString("After%1").arg(i)}}, contacts[i].second, "etag-x",
                          contacts[i].first);
        // The spy is attached before the run starts, so no completion can slip past it. The same
        // order is kept in the other tests.
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_graphToken, list, params(m_graph, 7)));
        // The run is still busy when mergeAllContacts returns: its result arrives later through
        // the event loop, so the state can be checked here before any waiting.
        QVERIFY(worker.isMerging());
        // The reads of done[0] further down rely on this check, since indexing an empty spy would
        // be out of range.
        QVERIFY(exactlyOne(done));
        QVERIFY(!worker.isMerging());

        const auto calls = posts(*m_fake, FakeCloud::Graph, "/v1.0/$batch");
        QCOMPARE(calls.size(), 2);
        // n counts contacts across both calls, while i starts again with each call. For the first
        // request of the second call, i is 0 and n is 20, so the expected id is "1_" followed by
        // the local id of contacts[20], and the expected name is "After20".
        int n = 0;
        for (int c = 0; c < calls.size(); ++c) {
            const QJsonArray requests = jsonBody(calls[c].body).value("requests").toArray();
            QCOMPARE(requests.size(), c == 0 ? 20 : 5);
            for (int i = 0; i < requests.size(); ++i, ++n) {
                const QJsonObject r = requests[i].toObject();
                QCOMPARE(r.value("id").toString(), QString("%1_%2").arg(i + 1).arg(contacts[n].first));
                QCOMPARE(r.value("method").toString(), QString("PATCH"));
                QCOMPARE(r.value("url").toString(), "/me/contacts/" + contacts[n].second);
                QCOMPARE(r.value("headers").toObject(), (QJsonObject{{"Content-Type", "application/json"}}));
                // Comparing whole objects also proves absence: neither the etag nor the two ids
                // added by entry() may appear in the body, and the headers may hold nothing but
                // the content type.
                QCOMPARE(r.value("body").toObject(), (QJsonObject{{"givenName", QString("After%1").arg(n)}}));
            }
        }
        // Arguments of the completion as the tests read them: 1 is the result code, 2 the error
        // text, 3 the parameters handed back with the results added.
        QCOMPARE(done[0][1].toInt(), 0);
        const QJsonObject back = done[0][3].toJsonObject();
        QCOMPARE(back.value("kept").toString(), QString("passed through"));
        QStringList success;
        for (const QJsonValue& v : back.value("success").toArray())
            success << v.toString();
        QStringList expected;
        for (const auto& c : contacts)
            expected << c.second;
        // Both lists are sorted because the order of the success list is not what is being tested.
        // A lost or doubled id still makes the lists differ.
        success.sort();
        expected.sort();
        QCOMPARE(success, expected);
        for (int i = 0; i < contacts.size(); ++i) {
            // The cloud started at "Before" plus index and the local row at "old", so the two
            // comparisons prove two separate writes.
            QCOMPARE(m_fake->graphContact(m_graphEmail, contacts[i].second).value("givenName").toString(),
                     QString("After%1").arg(i));
            QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {contacts[i].first}).toString(),
                     QString("After%1").arg(i));
        }
        // Once the run's work is over, its contacts are in the search index.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearchPending").toInt(), 0);
        // Contact 24 is the last one of the second call, so its name in the index shows that
        // indexing covered more than the first call.
        QVERIFY(sqlScalar("SELECT text FROM ContactSearch WHERE rowid = ?", {contacts[24].first})
                    .toString()
                    .contains("After24"));
    }

    // One Google call per 200 persons; each person keeps its etag, loses the
    // local members and always carries a membership.
    void googleMergesGoInCallsOfTwoHundred_data()
    {
        // 201 is the smallest count that no longer fits one call, which leaves a second call with
        // a single person.
        QTest::addColumn<int>("groups");
        QTest::addColumn<QList<int>>("callSizes");
        QTest::newRow("3 groups") << 3 << QList<int>{3};
        QTest::newRow("201 groups") << 201 << QList<int>{200, 1};
    }

    void googleMergesGoInCallsOfTwoHundred()
    {
        QFETCH(int, groups);
        QFETCH(QList<int>, callSizes);
        // The group count is part of the label's name, which keeps the labels of the two data rows
        // apart on the shared account.
        const QString label = m_fake->addGoogleGroup(m_googleEmail, QString("Friends%1").arg(groups));
        QList<QJsonObject> list;
        QStringList names;
        for (int i = 0; i < groups; ++i) {
            const QString rn = m_fake->addGooglePerson(
                m_googleEmail, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Before"}}}},
                                           {"phoneNumbers", QJsonArray{QJsonObject{{"value", "+1 555 0100"}}}}});
            // The etag is read back from the fake, so the entry carries the value the service
            // currently holds for that person.
            const QString etag = m_fake->googlePerson(m_googleEmail, rn).value("etag").toString();
            // Written with local field names; buildGooglePerson() below turns it into the form
            // Google expects. The cloud person starts with one number and the merged one has two,
            // so finding two afterwards proves the update.
            QJsonObject merged{{"first_name", QString("G%1").arg(i)},
                               {"phone_numbers", QJsonArray{QJsonObject{{"number", "+1 555 0100"}},
                                                            QJsonObject{{"number", "+1 555 0199"}}}}};
            // Every other contact has a label; the rest must keep a membership all the same.
            if (i % 2 == 0)
                merged.insert("memberships", QJsonArray{QJsonObject{{"label_name", label}}});
            list << entry(CloudContactBuilder::buildGooglePerson(merged), rn, etag, addLocal(m_google, rn));
            names << rn;
        }
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_googleToken, list, params(m_google, 1)));
        QVERIFY(exactlyOne(done));
        QCOMPARE(done[0][1].toInt(), 0);

        const auto calls = posts(*m_fake, FakeCloud::People, "/v1/people:batchUpdateContacts");
        QCOMPARE(calls.size(), callSizes.size());
        int n = 0;
        for (int c = 0; c < calls.size(); ++c) {
            const QJsonObject body = jsonBody(calls[c].body);
            // Pins the mask as one exact string, so adding, dropping or reordering a field in the
            // worker has to be matched here.
            QCOMPARE(body.value("updateMask").toString(),
                     QString("names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,organizations,"
                             "biographies,memberships,urls"));
            QCOMPARE(body.value("readMask").toString(), kPersonFieldsFull);
            const QJsonObject contacts = body.value("contacts").toObject();
            QCOMPARE(contacts.size(), callSizes[c]);
            // The contacts member is an object keyed by resource name, and QJsonObject does not
            // keep insertion order. The test therefore asks whether the name is one of its own
            // instead of comparing positions.
            for (const QString& rn : contacts.keys()) {
                QVERIFY(names.contains(rn));
                const QJsonObject person = contacts.value(rn).toObject();
                QVERIFY(!person.value("etag").toString().isEmpty());
                QVERIFY(!person.contains("cloud_id"));
                QVERIFY(!person.contains("contact_id"));
                // Persons with an odd index were built without a label, so for them this
                // membership was not supplied by the test.
                QVERIFY(!person.value("memberships").toArray().isEmpty());
                ++n;
            }
        }
        QCOMPARE(n, groups);
        QCOMPARE(done[0][3].toJsonObject().value("success").toArray().size(), groups);
        // What the cloud now holds: both numbers, the label where there was one.
        for (int i = 0; i < groups; i += 100) {
            // Samples the result: with 201 persons it looks at 0, 100 and 200, the last being the
            // lone person of the second call; with 3 persons it looks at index 0.
            const QJsonObject person = m_fake->googlePerson(m_googleEmail, names[i]);
            QCOMPARE(person.value("phoneNumbers").toArray().size(), 2);
            const QString stored = QJsonDocument(person.value("memberships").toArray()).toJson();
            QCOMPARE(stored.contains(label), i % 2 == 0);
            QVERIFY(stored.contains("myContacts"));
        }
    }

    // Per-request statuses: stored, gone from the cloud, failed, foreign, another contact.
    void graphAnswerStatuses()
    {
        // The whole batch answer is written by hand, because it has to contain replies that do not
        // fit the requests, such as one for a contact that was not sent.
        CannedHttpServer server;
        QVERIFY(server.isListening());
        ServiceConfig::reloadWithValuesForTesting({{"Services/microsoft_graph_base", server.baseUrl() + "/v1.0/"}});
        const int a = addLocal(m_graph, "GRA"), b = addLocal(m_graph, "GRB"), c = addLocal(m_graph, "GRC"),
                  d = addLocal(m_graph, "GRD"), bystander = addLocal(m_graph, "GRX");
        // A response id is the position in the call, an underscore and the local id. The first
        // three entries fit their requests and differ in status. The fourth has the right id but a
        // body that names GRX, another contact. The fifth refers to position 9 and the bystander,
        // neither of which belongs to this call of four.
        const QJsonArray responses{
            QJsonObject{{"id", QString("1_%1").arg(a)}, {"status", 200},
                        {"body", QJsonObject{{"id", "GRA"}, {"givenName", "Stored"}}}},
            QJsonObject{{"id", QString("2_%1").arg(b)}, {"status", 404},
                        {"body", QJsonObject{{"error", QJsonObject{{"message", "gone"}}}}}},
            QJsonObject{{"id", QString("3_%1").arg(c)}, {"status", 500},
                        {"body", QJsonObject{{"error", QJsonObject{{"message", "boom"}}}}}},
            QJsonObject{{"id", QString("4_%1").arg(d)}, {"status", 200},
                        {"body", QJsonObject{{"id", "GRX"}, {"givenName", "Wrong"}}}},
            QJsonObject{{"id", QString("9_%1").arg(bystander)}, {"status", 404}},
        };
        server.setResponse("200 OK", QJsonDocument(QJsonObject{{"responses", responses}}).toJson());
        QList<QJsonObject> list{entry({{"givenName", "x"}}, "GRA", "", a), entry({{"givenName", "x"}}, "GRB", "", b),
                                entry({{"givenName", "x"}}, "GRC", "", c), entry({{"givenName", "x"}}, "GRD", "", d)};
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", "tok", list, params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        // One contact updated is enough for code 0, although three of the four were not;
        // failedRuns() covers the case with none.
        QCOMPARE(done[0][1].toInt(), 0);
        QCOMPARE(done[0][3].toJsonObject().value("success").toArray(), QJsonArray{"GRA"});
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {a}).toString(), QString("Stored"));
        // A 404 marks the local row as deleted, since the contact is gone from the cloud. A 500
        // says nothing about whether it still exists, so the row of c must stay.
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {b}), 1);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {c}), 0);
        // The answer for d spoke of GRX, so neither d nor the row of GRX may take the name
        // "Wrong". The bystander must not be marked deleted by the stray 404 either.
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {d}).toString(), QString("old"));
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {bystander}).toString(), QString("old"));
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {bystander}), 0);
    }

    // A contact the local database refuses is left as it was; the others of
    // the same answer are stored, and all count as updated in the cloud.
    void refusedLocalStoreSparesTheOthers()
    {
        CannedHttpServer server;
        QVERIFY(server.isListening());
        ServiceConfig::reloadWithValuesForTesting({{"Services/microsoft_graph_base", server.baseUrl() + "/v1.0/"}});
        const int a = addLocal(m_graph, "GSA"), b = addLocal(m_graph, "GSB"), c = addLocal(m_graph, "GSC");
        QJsonArray responses;
        const QList<QPair<int, QString>> sent{{a, "GSA"}, {b, "GSB"}, {c, "GSC"}};
        // The contact to be refused is the middle one, so the checks cover one stored before it
        // and one after it. Each body also brings an email address, which shows whether the rows
        // belonging to a contact follow its fate.
        for (int i = 0; i < sent.size(); ++i) {
            responses.append(QJsonObject{{"id", QString("%1_%2").arg(i + 1).arg(sent[i].first)},
                                         {"status", 200},
                                         {"body", QJsonObject{{"id", sent[i].second},
                                                              {"givenName", i == 1 ? "Boom" : "Stored"},
                                                              {"emailAddresses", QJsonArray{QJsonObject{
                                                                                     {"address", "s@example.org"}}}}}}});
        }
        server.setResponse("200 OK", QJsonDocument(QJsonObject{{"responses", responses}}).toJson());
        // A temporary trigger exists on this connection alone, so it acts on the store step
        // because that step writes through the shared connection. ABORT makes just the update to
        // "Boom" fail; SQLite keeps what the surrounding transaction had done before.
        QVERIFY(sqlExec("CREATE TEMP TRIGGER refuse_boom BEFORE UPDATE ON Contact WHEN NEW.first_name = 'Boom' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QList<QJsonObject> list;
        for (const auto& s : sent)
            list << entry({{"givenName", "x"}}, s.second, "", s.first);
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", "tok", list, params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        // Removed ahead of the comparisons, because a failing QCOMPARE leaves the function at once
        // and the trigger would stay for later tests.
        QVERIFY(sqlExec("DROP TRIGGER temp.refuse_boom"));
        QCOMPARE(done[0][1].toInt(), 0);
        // GSB is listed as well: the list tells what the cloud has accepted, not what was stored
        // locally.
        QCOMPARE(done[0][3].toJsonObject().value("success").toArray(), (QJsonArray{"GSA", "GSB", "GSC"}));
        for (int id : {a, c}) {
            QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("Stored"));
            QCOMPARE(scalarInt("SELECT COUNT(*) FROM Emails WHERE contact_id = ?", {id}), 1);
        }
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {b}).toString(), QString("old"));
        // The email must not be stored without its contact, so a refused contact leaves no part of
        // itself behind.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Emails WHERE contact_id = ?", {b}), 0);
        // No transaction was left open on the shared connection.
        QVERIFY(sqlExec("BEGIN") && sqlExec("COMMIT"));
    }

    // Nothing updated: code 1 with the last failure's text; the worker is free again.
    void failedRuns_data()
    {
        // The status is unused in the row with hang set, where no answer comes at all; its 0 is
        // just a filler.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::newRow("every call 401") << 401 << false;
        QTest::newRow("every call 503, past its allowance of retries") << 503 << false;
        QTest::newRow("no answer within the time-out") << 0 << true;
    }

    void failedRuns()
    {
        QFETCH(int, status);
        QFETCH(bool, hang);
        // 21 contacts make two calls, of 20 and 1, so the run has to carry on past a failed first
        // call and still end with a single completion.
        const auto contacts = graphContacts(21, "Fail");
        QList<QJsonObject> list;
        for (const auto& c : contacts)
            list << entry({{"givenName", "Changed"}}, c.second, "", c.first);
        WriteTiming timing = testtiming::writes();
        if (hang) {
            // With the service hanging, the transfer time-out is what brings the calls to an end.
            timing.transferTimeout = testtiming::kWaitedOut;
            m_fake->setHang(FakeCloud::Graph, true);
        } else {
            // A throttled call goes again, within its allowance.
            m_fake->failNext(FakeCloud::Graph, status == 503 ? 1000 : 2, status);
        }
        MergeContact worker(nullptr, timing);
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_graphToken, list, params(m_graph, 7)));
        QVERIFY(exactlyOne(done));
        // Released before the checks, as a failing one returns early and init() does not call
        // setHang().
        m_fake->setHang(FakeCloud::Graph, false);
        m_fake->clearFailures();
        QCOMPARE(done[0][1].toInt(), 1);
        QVERIFY(!done[0][2].toString().isEmpty());
        // The member must be absent altogether; an empty array would not do.
        QVERIFY(!done[0][3].toJsonObject().contains("success"));
        QVERIFY(!worker.isMerging());
        // Nothing is stored locally without a confirmed answer.
        for (const auto& c : contacts)
            QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {c.first}).toString(), QString("old"));
        // A refused call changed nothing in the cloud; a call given up on may
        // still be carried out by the service once it answers, so no check there.
        if (!hang) {
            for (const auto& c : contacts)
                QCOMPARE(m_fake->graphContact(m_graphEmail, c.second).value("givenName").toString(),
                         QString("Fail%1").arg(contacts.indexOf(c)));
        }
    }

    // Entries the service throttles inside a call go again after the wait it
    // names, in the call that follows, with the calls made ready or being
    // filled meanwhile behind them in their order; nothing goes out before them.
    void throttledEntriesGoAgainInTheNextCall_data()
    {
        // In the row of 45 contacts the calls start as 20, 20 and 5. Requests 30 to 39 are
        // throttled, so the third call becomes those ten plus the last five. With 65 contacts, 35
        // are left from index 30 on, which go as 20 and 15.
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("given"); // handed over at the start; the feed has the rest
        QTest::newRow("one call made ready") << 45 << 45;
        QTest::newRow("two calls made ready") << 65 << 65;
        // The feed hands over five, then nothing until the run waits: the
        // call after the one in flight is still being filled when the
        // throttled answer comes.
        QTest::newRow("a call being filled") << 65 << 45;
    }

    void throttledEntriesGoAgainInTheNextCall()
    {
        QFETCH(int, total);
        QFETCH(int, given);
        // An account of its own: a call of another test that the fake answers
        // late counts against no quota of this one.
        const QString email = QString("quota%1-%2@outlook.test").arg(total).arg(given);
        const QString token = m_fake->addAccount(email, 7).accessToken;
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES (?, 7)", {email}));
        const int account = scalarInt("SELECT id FROM Account WHERE account = ?", {email});
        const auto contacts = graphContactsOf(email, account, total, "Quota");
        QList<QJsonObject> list;
        // The cloud ids of this row's contacts, used below to pick its own calls out of the log.
        QSet<QString> ours;
        for (int i = 0; i < contacts.size(); ++i) {
            list << entry(QJsonObject{{"givenName", QString("Q%1").arg(i)}}, contacts[i].second, "", contacts[i].first);
            ours << contacts[i].second;
        }
        // 30 requests pass: the second call's last ten are throttled. The
        // quota is lifted as soon as the run waits. Slow answers: the calls
        // that follow are made ready before the throttled answer comes.
        m_fake->setRequestQuota(email, 30, 5000);
        m_fake->setDelay(FakeCloud::Graph, 100);
        bool waited = false;
        // The lambda refers to the local variable waited, while the connection is tied to the test
        // object, which lives longer than this function. That is why it is cut as soon as the run
        // is over.
        const QMetaObject::Connection lift =
            connect(ServiceBusy::instance(), &ServiceBusy::changed, this, [this, email, &waited] {
                m_fake->setRequestQuota(email, 0);
                waited = true;
            });
        int next = given;
        // A feed answers false when it has nothing more to give. True with nothing appended means
        // "not yet", and the worker asks again later.
        MergeContact::Feed feed = [&](QList<QJsonObject>& more, QJsonObject&) {
            if (next >= total)
                return false;
            // With 45 given and 65 in total, the first step hands over 45 to 49. The following
            // steps append nothing until the quota signal has set waited, and the next one then
            // gives 50 to 64 in one go.
            const int to = next == given ? next + 5 : waited ? total : next;
            for (; next < to; ++next)
                more << list[next];
            return true;
        };
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        // When everything is handed over at the start, an empty Feed is passed, so the worker has
        // nothing to ask for.
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", token, list.mid(0, given), params(account, 7),
                                        given < total ? feed : MergeContact::Feed()));
        QVERIFY(exactlyOne(done));
        disconnect(lift);
        m_fake->setRequestQuota(email, 0);
        m_fake->setDelay(FakeCloud::Graph, 0);
        QCOMPARE(done[0][1].toInt(), 0);
        // A throttled contact is sent twice but must be counted once, so the size has to equal the
        // total exactly.
        QCOMPARE(done[0][3].toJsonObject().value("success").toArray().size(), total);

        QList<QStringList> calls;
        QStringList sizes;
        for (const auto& r : posts(*m_fake, FakeCloud::Graph, "/v1.0/$batch")) {
            QStringList ids;
            for (const QJsonValue& v : jsonBody(r.body).value("requests").toArray())
                ids << v.toObject().value("url").toString().mid(QString("/me/contacts/").size());
            // A late call from another test may still turn up in the log and is skipped here.
            // value(0) yields an empty string for a call without requests, where indexing would be
            // out of range.
            if (!ours.contains(ids.value(0)))
                continue;
            calls << ids;
            sizes << QString::number(ids.size());
        }
        // From the throttled ones on, in order, in calls of twenty.
        QList<QStringList> again;
        // Builds the expected calls from index 30 on and opens a new one after every twenty
        // contacts: for 45 that is one call of 15. The comparison below skips the first two calls,
        // which carried 0 to 39.
        for (int i = 30; i < total; ++i) {
            if ((i - 30) % 20 == 0)
                again << QStringList();
            again.last() << contacts[i].second;
        }
        QVERIFY2(calls.mid(2) == again, qPrintable("calls of " + sizes.join(", ")));
        for (int i = 0; i < contacts.size(); ++i) {
            QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {contacts[i].first}).toString(),
                     QString("Q%1").arg(i));
            QCOMPARE(m_fake->graphContact(email, contacts[i].second).value("givenName").toString(),
                     QString("Q%1").arg(i));
        }
    }

    // A worker takes one run at a time: a second one is turned down with false, and the first must
    // finish as if nothing had happened.
    void secondRunRefusedWhileOneIsInFlight()
    {
        const auto contacts = graphContacts(2, "Busy");
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        // Holding back the answer guarantees that the first run is still out when the second is
        // tried.
        m_fake->setHang(FakeCloud::Graph, true);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_graphToken,
                                        {entry({{"givenName", "a"}}, contacts[0].second, "", contacts[0].first)},
                                        params(m_graph, 7)));
        QVERIFY(!worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_graphToken,
                                         {entry({{"givenName", "b"}}, contacts[1].second, "", contacts[1].first)},
                                         params(m_graph, 7)));
        m_fake->setHang(FakeCloud::Graph, false);
        QVERIFY(exactlyOne(done));
        QCOMPARE(done[0][1].toInt(), 0);
        // The refused contact must not be slipped into a call of the running merge either, so the
        // raw bodies are searched for its id.
        for (const auto& r : posts(*m_fake, FakeCloud::Graph, "/v1.0/$batch"))
            QVERIFY(!r.body.contains(contacts[1].second.toUtf8()));
        QCOMPARE(m_fake->graphContact(m_graphEmail, contacts[1].second).value("givenName").toString(), QString("Busy1"));
    }

    // Contacts supplied by the feed while the calls are on their way: each is
    // sent once, in order, in full calls; the run ends only when the feed is
    // dry, and the members the feed adds come back with the completion.
    void contactsFromTheFeed_data()
    {
        // The steps are repeated in a cycle until the total is reached. In the row "one at a time"
        // the run starts with 3 contacts and still sends 20 in its first call, so a call that is
        // not full waits for the feed. In the row with zeros, an empty step must not be taken for
        // the end.
        QTest::addColumn<int>("first");     // contacts handed over at the start
        QTest::addColumn<QList<int>>("steps"); // contacts per feed step, repeated
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("callSizes");
        QTest::newRow("one call, rest in one step") << 20 << QList<int>{25} << 45 << QList<int>{20, 20, 5};
        QTest::newRow("one at a time") << 3 << QList<int>{1} << 23 << QList<int>{20, 3};
        QTest::newRow("steps with nothing in them") << 20 << QList<int>{0, 0, 7} << 40 << QList<int>{20, 20};
        QTest::newRow("ends on a call boundary") << 20 << QList<int>{20} << 40 << QList<int>{20, 20};
        QTest::newRow("unusable ones left out") << 20 << QList<int>{6} << 32 << QList<int>{20, 8};
        // Slow answers: the calls that follow are all made ready and handed
        // over while the first is out, and still go in order.
        QTest::newRow("slow answers") << 20 << QList<int>{45} << 65 << QList<int>{20, 20, 20, 5};
    }

    void contactsFromTheFeed()
    {
        QFETCH(int, first);
        QFETCH(QList<int>, steps);
        QFETCH(int, total);
        QFETCH(QList<int>, callSizes);
        const auto contacts = graphContacts(total, "Feed");
        QList<QJsonObject> all;
        for (int i = 0; i < total; ++i)
            all << entry(QJsonObject{{"givenName", QString("Fed%1").arg(i)}}, contacts[i].second, "", contacts[i].first);
        // Every third contact past the first call cannot be named in a request.
        const bool unusable = QString(QTest::currentDataTag()) == "unusable ones left out";
        QSet<int> skipped;
        // With 20 at the start and 32 in total this hits 21, 24, 27 and 30. That leaves 28 usable
        // contacts, hence calls of 20 and 8: the gaps are filled up by the contacts behind them.
        for (int i = 21; unusable && i < total; i += 3) {
            all[i].insert("cloud_id", "ABC/../x");
            skipped << i;
        }
        int next = first, step = 0;
        MergeContact::Feed feed = [&](QList<QJsonObject>& more, QJsonObject& members) {
            if (next >= total)
                return false;
            // For steps {0, 0, 7} from 20 to 40, next stays at 20 twice, then goes to 27, later to
            // 34, and qMin stops the last step at 40 instead of 41.
            const int to = qMin(total, next + steps[step++ % steps.size()]);
            for (; next < to; ++next) {
                more << all[next];
                // The members are keyed by the real cloud id, even for an entry whose cloud_id was
                // spoilt above, so they are expected back for the unusable contacts too.
                members.insert(contacts[next].second, QString("member%1").arg(next));
            }
            return true;
        };
        const bool slow = QString(QTest::currentDataTag()) == "slow answers";
        m_fake->setDelay(FakeCloud::Graph, slow ? 100 : 0);
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(worker.mergeAllContacts("MERGE_BATCH_UPDATE", m_graphToken, all.mid(0, first), params(m_graph, 7),
                                        feed));
        QVERIFY(exactlyOne(done));
        m_fake->setDelay(FakeCloud::Graph, 0);
        QCOMPARE(done[0][1].toInt(), 0);
        // Shows that the run asked the feed until everything had been handed over.
        QCOMPARE(next, total);

        QList<int> sizes;
        QStringList sent;
        for (const auto& r : posts(*m_fake, FakeCloud::Graph, "/v1.0/$batch")) {
            const QJsonArray requests = jsonBody(r.body).value("requests").toArray();
            sizes << requests.size();
            for (const QJsonValue& v : requests)
                sent << v.toObject().value("url").toString().mid(QString("/me/contacts/").size());
        }
        QCOMPARE(sizes, callSizes);
        QStringList expected;
        for (int i = 0; i < total; ++i)
            if (!skipped.contains(i))
                expected << contacts[i].second;
        // Comparing the joined lists in order covers three things at once: nothing lost, nothing
        // sent twice and nothing overtaken.
        QCOMPARE(sent, expected);
        const QJsonObject back = done[0][3].toJsonObject();
        QCOMPARE(back.value("success").toArray().size(), expected.size());
        for (int i = first; i < total; ++i)
            QCOMPARE(back.value(contacts[i].second).toString(), QString("member%1").arg(i));
        for (int i = 0; i < total; ++i)
            QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {contacts[i].first}).toString(),
                     skipped.contains(i) ? QString("old") : QString("Fed%1").arg(i));
    }

    // Nothing is sent and no completion comes.
    void refusedRuns_data()
    {
        // Apart from the empty list, each row has a single entry and something in it or its cloud
        // type that the worker must reject. The row with the bad local id looks valid here, since
        // entry() takes an int; refusedRuns() puts the text in afterwards.
        QTest::addColumn<QList<QJsonObject>>("list");
        QTest::addColumn<int>("cloudType");
        QTest::newRow("empty list") << QList<QJsonObject>{} << 7;
        QTest::newRow("unsupported cloud type") << QList<QJsonObject>{entry({}, "ABC", "", 1)} << 3;
        QTest::newRow("cloud id with a path") << QList<QJsonObject>{entry({}, "ABC/../x", "", 1)} << 7;
        QTest::newRow("local id not decimal") << QList<QJsonObject>{entry({}, "ABC", "", 1)} << 7;
        QTest::newRow("Google id not a person") << QList<QJsonObject>{entry({}, "contactGroups/x", "e", 1)} << 1;
    }

    void refusedRuns()
    {
        QFETCH(QList<QJsonObject>, list);
        QFETCH(int, cloudType);
        // The id starts with a digit, so a check that reads just the leading number would let it
        // through; the whole text has to be decimal.
        if (QString(QTest::currentDataTag()) == "local id not decimal")
            list[0].insert("contact_id", "1 OR 1=1");
        MergeContact worker(nullptr, testtiming::writes());
        QSignalSpy done(&worker, &MergeContact::onComplated);
        QVERIFY(!worker.mergeAllContacts("MERGE_BATCH_UPDATE", "tok", list, params(m_graph, cloudType)));
        QVERIFY(!worker.isMerging());
        // A refusal is reported through the return value alone, so a caller must not wait for a
        // completion after false.
        QVERIFY(completion::exactly(done, 0));
        // Called without a service, so the log is not narrowed to Graph or People as it is in
        // posts().
        QCOMPARE(m_fake->requests().size(), 0);
    }
};

// Supplies main() with a QCoreApplication, enough for the event loop the runs depend on without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestMergeWorker)
#include "tst_merge_worker.moc"
