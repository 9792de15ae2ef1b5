/*
 * Runs merges through the server against a local database and fake Google and Microsoft services,
 * then compares the completion signal, the contacts the services hold and the local rows. A merge
 * updates the kept contact in the cloud first and deletes the others only after that has
 * succeeded. The code in the signal tells how far it came: 0 for done, 1 for failed without a
 * finished update, 2 for left incomplete. A call refused at once returns false and sends no
 * signal. The accounts are made once and shared by the tests, while each test makes its own
 * contacts, of which the newest in a group is the one kept.
 */
#include "Completion.h"
#include "EngineWithFakes.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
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

namespace {

int scalarInt(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }
// Text that is not a JSON object gives an empty object, so a typing slip in a data row would act
// like "{}".
QJsonObject jsonOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Sorted because the order in which a merge puts the entries together is not part of what is
// tested.
QStringList sortedValues(const QJsonArray& array, const QString& key)
{
    QStringList out;
    for (const QJsonValue& v : array)
        out << v.toObject().value(key).toString();
    out.sort();
    return out;
}

} // namespace

// Merges through the facade: the completion routing of every worker action,
// the single merge chain and merge-all, against the fake services.
class TestMergeFacade : public QObject
{
    Q_OBJECT

    EngineWithFakes m_cloud;
    int m_google = 0, m_graph = 0, m_other = 0;
    const QString m_googleEmail = "merger@gmail.test";
    const QString m_graphEmail = "merger@outlook.test";
    // Counts on through the whole run and is not reset between tests, so each new row is later
    // than all the rows made before it.
    int m_stamp = 0;

    int addAccount(const QString& email, int cloudType) { return m_cloud.addAccount(email, cloudType); }

    // A local row; later rows are newer, so the last one made in a group is kept.
    int addLocal(int accountId, const QString& cloudId, const QString& etag, const QString& firstName)
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("INSERT INTO Contact (cloud_id, account_id, etag, first_name, updated_at) VALUES (?, ?, ?, ?, ?)");
        q.addBindValue(cloudId);
        q.addBindValue(accountId);
        q.addBindValue(etag);
        q.addBindValue(firstName);
        // The counter is added in seconds to the start of 2026: the first row gets 00:00:01, the
        // next 00:00:02. A whole second is the smallest step this format can show, and the text
        // sorts in time order.
        q.addBindValue(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(++m_stamp).toString("yyyy-MM-dd HH:mm:ss"));
        q.exec();
        return q.lastInsertId().toInt();
    }

    // Creates both sides of a contact, the one in the fake service and the local row, under the
    // same cloud id, so a merge can match them. The etag is left empty. Callers that later look
    // into the cloud ask for the id through the pointer.
    int graphContact(const QString& given, QString* cloudId = nullptr)
    {
        const QString id = m_cloud.fake().addGraphContact(m_graphEmail, {{"givenName", given}});
        if (cloudId)
            *cloudId = id;
        return addLocal(m_graph, id, QString(), given);
    }

    // Reads the is_deleted flag, not whether the row exists: a merged-away contact is expected to
    // stay in the table with the flag set.
    bool alive(int contactId) { return scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {contactId}) == 0; }

    // Plays the part of a worker that reports its result. The slot is called by name over a direct
    // connection, so it has returned before the caller goes on, and a changed slot name or
    // argument list shows up as a failed call here instead of a missing signal later.
    void route(const QString& action, int errCode, const QString& message, const QJsonObject& params)
    {
        QVERIFY(QMetaObject::invokeMethod(m_cloud.server(), "on_contact_manager_complated", Qt::DirectConnection,
                                          Q_ARG(QString, action), Q_ARG(int, errCode), Q_ARG(QString, message),
                                          Q_ARG(QJsonObject, params)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start(false));
        // Cloud type 1 is Google and 7 is Microsoft. The second Microsoft account exists only to
        // own a contact that a merge in the first one must not accept.
        m_google = addAccount(m_googleEmail, 1);
        m_graph = addAccount(m_graphEmail, 7);
        m_other = addAccount("merger-other@outlook.test", 7);
    }

    // Qt Test runs this before each data row but after the test's _data function, so contacts that
    // a _data function creates have to outlast clear().
    void init()
    {
        m_cloud.clear();
    }

    void cleanupTestCase() { m_cloud.stop(); }

    // Each worker completion becomes exactly one user-interface signal.
    void completionRouting_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("errCode");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("signal"); // "" for none
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        // Two contacts that the parameters below refer to: one already trashed, to be named as the
        // kept contact, and one live, to be named as kept or as the one to delete.
        const int trashedKept = addLocal(m_graph, "ROUTE-KEPT-GONE", QString(), "k");
        sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = ?", {trashedKept});
        const int live = addLocal(m_graph, "ROUTE-LIVE", QString(), "l");
        const QString acc = QString::number(m_graph);

        // For a failed action the worker's own text goes to the user interface; the test sends "M"
        // whenever errCode is not 0.
        QTest::newRow("ADD failed") << "ADD" << 1 << "{}" << "create" << 1 << "M";
        QTest::newRow("ADD") << "ADD" << 0 << "{}" << "create" << 0 << "";
        QTest::newRow("UPDATE") << "UPDATE" << 0 << "{}" << "update" << 0 << "";
        QTest::newRow("UPDATE failed") << "UPDATE" << 1 << "{}" << "update" << 1 << "M";
        QTest::newRow("DELETED failed") << "DELETED" << 1 << "{}" << "deleted" << 1 << "M";
        QTest::newRow("DELETED") << "DELETED" << 0 << "{}" << "deleted" << 0 << "";
        QTest::newRow("MERGE_UPDATE failed") << "MERGE_UPDATE" << 1 << "{}" << "merge" << 1 << "M";
        // The update succeeded, but an empty delIds leaves nothing to delete. That is no merge, so
        // the code is 1, without a message.
        QTest::newRow("MERGE_UPDATE nothing to delete")
            << "MERGE_UPDATE" << 0 << "{\"accountId\":" + acc + ",\"cloudId\":\"ROUTE-LIVE\",\"delIds\":\"\"}"
            << "merge" << 1 << "";
        // The kept contact was updated, yet 987654 matches no contact, so the second half cannot
        // follow. Code 2 tells the user that the merge stopped halfway.
        QTest::newRow("MERGE_UPDATE delete ids match no row")
            << "MERGE_UPDATE" << 0
            << "{\"accountId\":" + acc + ",\"cloudType\":7,\"cloudId\":\"ROUTE-LIVE\",\"delIds\":\"987654\"}"
            << "merge" << 2 << "The merged contacts could not be deleted.";
        // Now the id to delete is a live contact and the kept one is missing. Going on would
        // delete the last contact of the group, so no deletion is started and the code is 1.
        QTest::newRow("MERGE_UPDATE kept contact gone")
            << "MERGE_UPDATE" << 0
            << "{\"accountId\":" + acc + ",\"cloudType\":7,\"cloudId\":\"ROUTE-KEPT-GONE\",\"delIds\":\""
                   + QString::number(live) + "\"}"
            << "merge" << 1 << "The contact to keep no longer exists in the cloud.";
        QTest::newRow("MERGE_DELETED") << "MERGE_DELETED" << 0 << "{}" << "merge" << 0 << "";
        // The deletion follows an update that succeeded, so the worker's error 1 is turned into 2.
        // The batch deletion below follows the same rule.
        QTest::newRow("MERGE_DELETED failed") << "MERGE_DELETED" << 1 << "{}" << "merge" << 2 << "M";
        QTest::newRow("MERGE_BATCH_UPDATE failed") << "MERGE_BATCH_UPDATE" << 1 << "{}" << "mergeAll" << 1 << "M";
        QTest::newRow("MERGE_BATCH_UPDATE nothing updated") << "MERGE_BATCH_UPDATE" << 0 << "{}" << "mergeAll" << 1 << "";
        // success lists the keys of the updated groups, and each key holds that group's ids to
        // delete. "accountId" is a parameter and must not be taken for a group, and "X" has no
        // entry, so no group is left and the code is 1.
        QTest::newRow("MERGE_BATCH_UPDATE success names no group")
            << "MERGE_BATCH_UPDATE" << 0 << "{\"success\":[\"accountId\",\"X\"],\"accountId\":" + acc + "}"
            << "mergeAll" << 1 << "";
        // "X" is a proper group this time, but its id matches no contact: the update is done, the
        // deletion cannot start, and the code is 2 as in the single merge.
        QTest::newRow("MERGE_BATCH_UPDATE delete ids match no row")
            << "MERGE_BATCH_UPDATE" << 0
            << "{\"success\":[\"X\"],\"X\":\"987654\",\"accountId\":" + acc + ",\"cloudType\":7,\"mergeGroups\":1}"
            << "mergeAll" << 2 << "The merged contacts could not be deleted.";
        QTest::newRow("MERGE_BATCH_DELETED") << "MERGE_BATCH_DELETED" << 0 << "{}" << "mergeAll" << 0 << "";
        QTest::newRow("MERGE_BATCH_DELETED failed") << "MERGE_BATCH_DELETED" << 1 << "{}" << "mergeAll" << 2 << "M";
        // With partial set, even a deletion without an error ends in code 2, so groups skipped at
        // the update are not reported as merged.
        QTest::newRow("MERGE_BATCH_DELETED some groups not updated")
            << "MERGE_BATCH_DELETED" << 0 << "{\"partial\":true}" << "mergeAll" << 2
            << "Some groups were not merged in the cloud.";
        // Action names must match whole and in upper case. Another name is logged but sends no
        // signal.
        QTest::newRow("unknown action") << "MERGE" << 0 << "{}" << "" << 0 << "";
        QTest::newRow("lower case action") << "add" << 0 << "{}" << "" << 0 << "";
    }

    void completionRouting()
    {
        QFETCH(QString, action);
        QFETCH(int, errCode);
        QFETCH(QString, params);
        QFETCH(QString, signal);
        QFETCH(int, code);
        QFETCH(QString, message);
        // All five completion signals are watched in every data row, so a completion that goes to
        // the wrong signal, or to two of them, is noticed.
        QMap<QString, std::shared_ptr<QSignalSpy>> spies{
            {"create", std::make_shared<QSignalSpy>(m_cloud.server(), &WCloudServer::onCreateContactComplated)},
            {"update", std::make_shared<QSignalSpy>(m_cloud.server(), &WCloudServer::onUpdateContactComplated)},
            {"deleted", std::make_shared<QSignalSpy>(m_cloud.server(), &WCloudServer::onDeletedContactComplated)},
            {"merge", std::make_shared<QSignalSpy>(m_cloud.server(), &WCloudServer::onMergerContactComplated)},
            {"mergeAll", std::make_shared<QSignalSpy>(m_cloud.server(), &WCloudServer::onMergerAllContactComplated)},
        };
        route(action, errCode, errCode ? QString("M") : QString(), jsonOf(params));
        // The sum over all spies is what has to be one, or zero for an action without a signal;
        // the loop below then checks that it was the right one.
        QVERIFY(completion::exactly(
            [&spies] {
                int n = 0;
                for (const auto& spy : spies)
                    n += spy->count();
                return n;
            },
            signal.isEmpty() ? 0 : 1));
        for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
            QCOMPARE(it.value()->size(), it.key() == signal ? 1 : 0);
            if (it.key() == signal) {
                QCOMPARE(it.value()->at(0).at(0).toInt(), code);
                QCOMPARE(it.value()->at(0).at(1).toString(), message);
            }
        }
        // In each data row that could lead on to a deletion, something the deletion needs is
        // missing, so no row may reach the cloud.
        QVERIFY(m_cloud.fake().requests().isEmpty());
        // The log holds the worker's code, not the one sent on: for a failed MERGE_DELETED it says
        // errCode=1 while the signal carries 2.
        QVERIFY(m_cloud.env().logText().contains(
            QString("action=%1;errCode=%2;message=%3").arg(action).arg(errCode).arg(errCode ? "M" : "")));
    }

    // The group keeps every phone, e-mail, address and label in the cloud;
    // the update goes first, the others are deleted after it succeeded.
    void singleMergeKeepsEveryEntry()
    {
        const QString friends = m_cloud.fake().addGoogleGroup(m_googleEmail, "Friends");
        const QString work = m_cloud.fake().addGoogleGroup(m_googleEmail, "Work");
        struct Seed {
            QString phone, email, street, label;
        };
        // No value occurs twice, so none can be dropped as a duplicate and the kept contact must
        // end up with four of each kind. Only the first and the third contact have a label.
        const QList<Seed> seeds{{"+1 555 0101", "a@x.test", "1 First St", friends},
                                {"+1 555 0102", "b@x.test", "2 Second St", QString()},
                                {"+1 555 0103", "c@x.test", "3 Third St", work},
                                {"+1 555 0104", "d@x.test", "4 Fourth St", QString()}};
        QList<int> ids;
        QStringList names;
        for (const Seed& s : seeds) {
            QJsonObject person{{"names", QJsonArray{QJsonObject{{"givenName", "Ann"}}}},
                               {"phoneNumbers", QJsonArray{QJsonObject{{"value", s.phone}}}},
                               {"emailAddresses", QJsonArray{QJsonObject{{"value", s.email}}}},
                               {"addresses", QJsonArray{QJsonObject{{"streetAddress", s.street}, {"city", "Town"}}}}};
            if (!s.label.isEmpty())
                person.insert("memberships", QJsonArray{QJsonObject{
                                                 {"contactGroupMembership",
                                                  QJsonObject{{"contactGroupResourceName", s.label}}}}});
            const QString rn = m_cloud.fake().addGooglePerson(m_googleEmail, person);
            // A Google update carries the contact's etag, so the local row takes the one the
            // service holds at this moment.
            const int id = addLocal(m_google, rn, m_cloud.fake().googlePerson(m_googleEmail, rn).value("etag").toString(), "Ann");
            sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, 'mobile')", {id, s.phone});
            sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, 'home')", {id, s.email});
            sqlExec("INSERT INTO Addresses (contact_id, street, city, type) VALUES (?, ?, 'Town', 'home')", {id, s.street});
            if (!s.label.isEmpty())
                sqlExec("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, '')", {id, s.label});
            ids << id;
            names << rn;
        }
        // The third is the newest and is kept; no list stops at three entries.
        sqlExec("UPDATE Contact SET updated_at = '2027-01-01 00:00:00' WHERE id = ?", {ids[2]});
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
        // The kept contact is second in the text and has neither the lowest nor the highest id, so
        // only its updated_at can have selected it.
        QVERIFY(m_cloud.server()->merge_duplicate_contacts(
            m_google, QString("%1,%2,%3,%4").arg(ids[0]).arg(ids[2]).arg(ids[3]).arg(ids[1])));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);
        QCOMPARE(done[0][1].toString(), QString());

        const QJsonObject kept = m_cloud.fake().googlePerson(m_googleEmail, names[2]);
        QCOMPARE(sortedValues(kept.value("phoneNumbers").toArray(), "value"),
                 (QStringList{"+1 555 0101", "+1 555 0102", "+1 555 0103", "+1 555 0104"}));
        QCOMPARE(sortedValues(kept.value("emailAddresses").toArray(), "value"),
                 (QStringList{"a@x.test", "b@x.test", "c@x.test", "d@x.test"}));
        QCOMPARE(sortedValues(kept.value("addresses").toArray(), "streetAddress"),
                 (QStringList{"1 First St", "2 Second St", "3 Third St", "4 Fourth St"}));
        // Friends came over from the first contact and Work was the kept one's own. It is the only
        // member of both, since the first contact has been deleted.
        QCOMPARE(m_cloud.fake().googleGroupMembers(m_googleEmail, friends), QStringList{names[2]});
        QCOMPARE(m_cloud.fake().googleGroupMembers(m_googleEmail, work), QStringList{names[2]});
        QVERIFY(m_cloud.fake().googlePerson(m_googleEmail, names[0]).isEmpty());
        QVERIFY(m_cloud.fake().googlePerson(m_googleEmail, names[1]).isEmpty());
        QVERIFY(m_cloud.fake().googlePerson(m_googleEmail, names[3]).isEmpty());
        QVERIFY(!alive(ids[0]) && !alive(ids[1]) && alive(ids[2]) && !alive(ids[3]));
        // The local rows must follow the cloud: one own number plus three taken over, and one own
        // label plus one taken over.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM PhoneNumbers WHERE contact_id = ?", {ids[2]}), 4);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE contact_id = ?", {ids[2]}), 2);

        // Update first, then the deletion.
        QStringList order;
        for (const auto& r : m_cloud.fake().requests(FakeCloud::People))
            order << r.method + " " + r.path;
        // Two requests are enough, as the three others go in a single batch deletion. With the
        // order reversed, a failed update would lose the values of contacts already deleted.
        QCOMPARE(order.size(), 2);
        QVERIFY(order[0].startsWith("PATCH /v1/" + names[2] + ":updateContact"));
        QCOMPARE(order[1], QString("POST /v1/people:batchDeleteContacts"));
    }

    // The kept contact is gone from the cloud: a failure, nothing else deleted.
    void singleMergeWhoseKeptContactIsGone()
    {
        QString x, y;
        const int a = graphContact("Bo", &x);
        const int b = graphContact("Bo", &y);
        // The second contact is newer and so the one to keep. It is removed only in the cloud; its
        // local row still looks alive when the merge begins.
        QVERIFY(m_cloud.fake().deleteGraphContact(m_graphEmail, y));
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
        // Accepted, because both contacts are present locally; the failure is found only in the
        // cloud and comes back through the signal.
        QVERIFY(m_cloud.server()->merge_duplicate_contacts(m_graph, QString("%1,%2").arg(a).arg(b)));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 1);
        QVERIFY(!m_cloud.fake().graphContact(m_graphEmail, x).isEmpty());
        QVERIFY(alive(a));
        // The merge learns that the cloud has lost this contact and marks the local row deleted,
        // while the older contact stays on both sides and keeps the data.
        QVERIFY(!alive(b));
        // A Microsoft deletion can travel as a plain DELETE or inside a batch, so both forms are
        // ruled out.
        for (const auto& r : m_cloud.fake().requests(FakeCloud::Graph))
            QVERIFY(r.method != "DELETE" && r.path != "/v1.0/$batch");
    }

    // false, no request, no merge signal.
    void singleMergeRefusals_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("account");
        const int a = graphContact("Cy"), b = graphContact("Cy");
        const int trashed = graphContact("Cy");
        sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = ?", {trashed});
        const int foreign = addLocal(m_other, "FOREIGN-1", QString(), "Cy");
        // One bad item refuses the whole list. It is not skipped, although the two proper ids
        // beside it would make a valid merge.
        QTest::newRow("an item is not an integer") << QString("%1, x,%2").arg(a).arg(b) << m_graph;
        QTest::newRow("an item is SQL") << QString("%1,%2 OR 1=1").arg(a).arg(b) << m_graph;
        QTest::newRow("one id") << QString::number(a) << m_graph;
        // Every %1 is replaced by the same id. Repeated ids count as one contact, and a merge
        // needs two.
        QTest::newRow("same id twice") << QString("%1,%1").arg(a) << m_graph;
        // In this row and the next both ids are numbers of existing contacts; what rules the merge
        // out is the second contact's deleted flag or its account.
        QTest::newRow("with a trashed contact") << QString("%1,%2").arg(a).arg(trashed) << m_graph;
        QTest::newRow("with another account's contact") << QString("%1,%2").arg(a).arg(foreign) << m_graph;
        QTest::newRow("unknown account") << QString("%1,%2").arg(a).arg(b) << 987654;
    }

    void singleMergeRefusals()
    {
        QFETCH(QString, ids);
        QFETCH(int, account);
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
        QVERIFY(!m_cloud.server()->merge_duplicate_contacts(account, ids));
        QVERIFY(completion::exactly(done, 0));
        QVERIFY(m_cloud.fake().requests().isEmpty());
    }

    // 25 groups: update calls of 20 and 5, then every merged-away contact deleted.
    void mergeAllGraphGroups()
    {
        QJsonArray groups;
        QList<QPair<int, int>> pairs;
        QStringList keptIds, goneIds;
        for (int i = 0; i < 25; ++i) {
            QString older, newer;
            const int a = graphContact(QString("Dee%1").arg(i), &older);
            const int b = graphContact(QString("Dee%1").arg(i), &newer);
            // Only the older contact gets the number, so finding it on the newer one at the end
            // proves that it was carried over.
            sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, 'home')",
                    {a, QString("+44 20 7946 %1").arg(1000 + i)});
            groups.append(QString("%1,%2").arg(a).arg(b));
            pairs << qMakePair(a, b);
            keptIds << newer;
            goneIds << older;
        }
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(m_graph, QJsonDocument(groups).toJson()));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);

        // Microsoft Graph takes at most 20 requests in one batch, so 25 updates need two calls.
        QList<int> patchCalls;
        for (const auto& r : m_cloud.fake().requests(FakeCloud::Graph)) {
            if (r.path != "/v1.0/$batch")
                continue;
            const QJsonArray requests = QJsonDocument::fromJson(r.body).object().value("requests").toArray();
            // Deletions use the same batch path, so a batch is classed by the method of its first
            // request and only updates are counted.
            if (requests.first().toObject().value("method").toString() == "PATCH") {
                patchCalls << requests.size();
                QVERIFY(requests.first().toObject().value("id").toString().startsWith("1_"));
            }
        }
        QCOMPARE(patchCalls, (QList<int>{20, 5}));
        for (int i = 0; i < 25; ++i) {
            QVERIFY(m_cloud.fake().graphContact(m_graphEmail, goneIds[i]).isEmpty());
            const QJsonObject kept = m_cloud.fake().graphContact(m_graphEmail, keptIds[i]);
            QVERIFY(QJsonDocument(kept).toJson().contains(QString("+44 20 7946 %1").arg(1000 + i).toUtf8()));
            QVERIFY(!alive(pairs[i].first));
            // The other contact is gone, so its number can be found in the search only through the
            // index text of the kept one.
            QVERIFY(alive(pairs[i].second));
            // The run leaves the search index current with what it stored.
            QVERIFY(sqlScalar("SELECT text FROM ContactSearch WHERE rowid = ?", {pairs[i].second})
                        .toString()
                        .contains(QString("+44 20 7946 %1").arg(1000 + i)));
        }
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearchPending").toInt(), 0);
    }

    // Groups past the first call are merged while it is on its way; one of
    // them that cannot be merged leaves the run partial, the others finish.
    void mergeAllGroupPastTheFirstCallThatCannotBeMerged()
    {
        QJsonArray groups;
        QList<QPair<int, int>> pairs;
        QStringList olderIds;
        // Groups 0 to 19 fill the first call of 20, and groups 20 to 22 come after it. Group 21,
        // spoiled below, is therefore among those handled while the first call is under way.
        for (int i = 0; i < 23; ++i) {
            QString older;
            const int a = graphContact(QString("Gus%1").arg(i), &older);
            const int b = graphContact(QString("Gus%1").arg(i));
            groups.append(QString("%1,%2").arg(a).arg(b));
            pairs << qMakePair(a, b);
            olderIds << older;
        }
        // Leaves group 21 with one live contact and so nothing to merge. The list still names it,
        // and that is why the run ends with code 2 and not 0.
        sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = ?", {pairs[21].first});
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(m_graph, QJsonDocument(groups).toJson()));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 2);
        for (int i = 0; i < pairs.size(); ++i) {
            // This holds for all 23 groups, but for two reasons: the older contact of group 21 was
            // trashed above, the others were merged away.
            QVERIFY(!alive(pairs[i].first));
            QVERIFY(alive(pairs[i].second));
            // Only the group that could not be merged keeps its other contact in the cloud.
            QCOMPARE(m_cloud.fake().graphContact(m_graphEmail, olderIds[i]).isEmpty(), i != 21);
        }
    }

    // Google: the merged-away contacts' labels move to the kept contact before they are deleted.
    void mergeAllGoogleKeepsLabels()
    {
        const QString club = m_cloud.fake().addGoogleGroup(m_googleEmail, "Club");
        QJsonArray groups;
        QStringList kept, gone;
        for (int g = 0; g < 2; ++g) {
            QList<int> ids;
            for (int i = 0; i < 2; ++i) {
                QJsonObject person{{"names", QJsonArray{QJsonObject{{"givenName", QString("Joy%1").arg(g)}}}}};
                // The person made first is the older one and will be deleted. Only that one has
                // the label, so the kept person can get it from nowhere else.
                if (i == 0)
                    person.insert("memberships", QJsonArray{QJsonObject{
                                                     {"contactGroupMembership",
                                                      QJsonObject{{"contactGroupResourceName", club}}}}});
                const QString rn = m_cloud.fake().addGooglePerson(m_googleEmail, person);
                const int id = addLocal(m_google, rn, m_cloud.fake().googlePerson(m_googleEmail, rn).value("etag").toString(),
                                        QString("Joy%1").arg(g));
                if (i == 0)
                    sqlExec("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, '')", {id, club});
                ids << id;
                (i == 0 ? gone : kept) << rn;
            }
            groups.append(QString("%1,%2").arg(ids[0]).arg(ids[1]));
        }
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(m_google, QJsonDocument(groups).toJson()));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);
        QStringList members = m_cloud.fake().googleGroupMembers(m_googleEmail, club);
        members.sort();
        kept.sort();
        // Exactly the two kept persons: each has taken over the label, and the deleted ones are no
        // longer members.
        QCOMPARE(members, kept);
        for (const QString& rn : gone)
            QVERIFY(m_cloud.fake().googlePerson(m_googleEmail, rn).isEmpty());
    }

    // Groups sharing a contact are merged as one; every contact is sent once.
    void mergeAllJoinsGroupsThatShareAContact()
    {
        QString ca, cb, cc;
        const int a = graphContact("Eve", &ca), b = graphContact("Eve", &cb), c = graphContact("Eve", &cc);
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        // With ids 1, 2 and 3 the text is ["1,2","2,3", 7, "x,1"]. The first two entries share 2
        // and become one group of three. The bare number and the entry with "x" are passed over,
        // and the run still ends with code 0.
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(
            m_graph, QString("[\"%1,%2\",\"%2,%3\", 7, \"x,%1\"]").arg(a).arg(b).arg(c)));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);
        // Adds up the requests of each batch that begins with a PATCH. Merging the two pairs
        // separately would give 2 here, and contact b would be both kept and deleted.
        int patches = 0;
        for (const auto& r : m_cloud.fake().requests(FakeCloud::Graph))
            if (r.path == "/v1.0/$batch")
                patches += QJsonDocument::fromJson(r.body).object().value("requests").toArray().first().toObject()
                               .value("method").toString() == "PATCH"
                               ? QJsonDocument::fromJson(r.body).object().value("requests").toArray().size()
                               : 0;
        QCOMPARE(patches, 1);
        QVERIFY(m_cloud.fake().graphContact(m_graphEmail, ca).isEmpty());
        QVERIFY(m_cloud.fake().graphContact(m_graphEmail, cb).isEmpty());
        QVERIFY(!m_cloud.fake().graphContact(m_graphEmail, cc).isEmpty());
        // c was made last, so it is kept for the joined group; b would have been kept if the first
        // pair had been merged alone.
        QVERIFY(!alive(a) && !alive(b) && alive(c));
    }

    // One group's kept contact is gone: the others finish, that one is left, code 2.
    void mergeAllWithAGroupThatFails()
    {
        QList<int> ids;
        QStringList cloud;
        for (int i = 0; i < 6; ++i) {
            QString id;
            // i / 2 gives the names Fay0, Fay0, Fay1, Fay1, Fay2, Fay2. In each pair the odd index
            // is newer and is the one kept.
            ids << graphContact(QString("Fay%1").arg(i / 2), &id);
            cloud << id;
        }
        QVERIFY(m_cloud.fake().deleteGraphContact(m_graphEmail, cloud[3])); // kept of the second group
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(
            m_graph, QString("[\"%1,%2\",\"%3,%4\",\"%5,%6\"]")
                         .arg(ids[0]).arg(ids[1]).arg(ids[2]).arg(ids[3]).arg(ids[4]).arg(ids[5])));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 2);
        QVERIFY(m_cloud.fake().graphContact(m_graphEmail, cloud[0]).isEmpty());
        QVERIFY(m_cloud.fake().graphContact(m_graphEmail, cloud[4]).isEmpty());
        // The older contact of the failed group must stay in both places, as it now holds the only
        // copy of that group's data.
        QVERIFY(!m_cloud.fake().graphContact(m_graphEmail, cloud[2]).isEmpty());
        QVERIFY(alive(ids[2]));
        // Marked deleted because the cloud no longer has it, as in the single merge.
        QVERIFY(!alive(ids[3]));
    }

    void mergeAllRefusals_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("logLine");
        const int a = graphContact("Gil");
        // A plain id list is what a single merge takes; here it is not valid JSON. An object is
        // valid JSON but no list of groups, and gets the same log line.
        QTest::newRow("not a JSON array") << "12,15" << "JSON format error:12,15";
        QTest::newRow("a JSON object") << "{\"a\":1}" << "JSON format error:{\"a\":1}";
        QTest::newRow("no group") << "[]" << "merge_all_duplicate_contacts:: post object is empty.ids=[]";
        // Both entries parse but fall away: the first has one contact only, the second has ids
        // that match no contact. What is left equals the empty list and is logged in the same way.
        QTest::newRow("no group that merges")
            << QString("[\"%1\",\"987654,987655\"]").arg(a)
            << QString("merge_all_duplicate_contacts:: post object is empty.ids=[\"%1\",\"987654,987655\"]").arg(a);
    }

    void mergeAllRefusals()
    {
        QFETCH(QString, ids);
        QFETCH(QString, logLine);
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        QVERIFY(!m_cloud.server()->merge_all_duplicate_contacts(m_graph, ids));
        QVERIFY(completion::exactly(done, 0));
        QVERIFY(m_cloud.fake().requests().isEmpty());
        QVERIFY(m_cloud.env().logText().contains(logLine));
    }

    // A home page held only by a merged-away contact ends on the kept one,
    // in a single merge and in a merge of all groups, for both services.
    void homePageOfAMergedAwayContactIsKept_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("all");
        QTest::newRow("Google, one group") << 1 << false;
        QTest::newRow("Google, all groups") << 1 << true;
        QTest::newRow("Microsoft, one group") << 7 << false;
        QTest::newRow("Microsoft, all groups") << 7 << true;
    }

    void homePageOfAMergedAwayContactIsKept()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, all);
        const QString page = "https://kim.example/home";
        const QString email = cloudType == 1 ? m_googleEmail : m_graphEmail;
        const int account = cloudType == 1 ? m_google : m_graph;
        QList<int> ids;
        QStringList cloudIds;
        for (int i = 0; i < 2; ++i) {
            QString id;
            if (cloudType == 1) {
                QJsonObject person{{"names", QJsonArray{QJsonObject{{"givenName", "Kim"}}}}};
                if (i == 0)
                    person.insert("urls", QJsonArray{QJsonObject{{"value", page}}});
                id = m_cloud.fake().addGooglePerson(email, person);
                ids << addLocal(account, id, m_cloud.fake().googlePerson(email, id).value("etag").toString(), "Kim");
            } else {
                QJsonObject contact{{"givenName", "Kim"}};
                if (i == 0)
                    contact.insert("businessHomePage", page);
                id = m_cloud.fake().addGraphContact(email, contact);
                ids << addLocal(account, id, QString(), "Kim");
            }
            cloudIds << id;
        }
        // Gives the older contact's local row the same page its cloud contact has; the kept
        // contact starts without one on both sides.
        QVERIFY(sqlExec("UPDATE Contact SET home_url = ? WHERE id = ?", {page, ids[0]}));

        const QString group = QString("%1,%2").arg(ids[0]).arg(ids[1]);
        bool ok = false;
        if (all) {
            QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
            QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(account, QJsonDocument(QJsonArray{group}).toJson()));
            // exactlyOne comes first so that done[0] is read only if a signal has arrived. The
            // result leaves the branch in ok, since each branch has a spy of its own.
            ok = completion::exactlyOne(done) && done[0][0].toInt() == 0;
        } else {
            QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
            QVERIFY(m_cloud.server()->merge_duplicate_contacts(account, group));
            ok = completion::exactlyOne(done) && done[0][0].toInt() == 0;
        }
        QVERIFY(ok);
        const QJsonObject kept = cloudType == 1 ? m_cloud.fake().googlePerson(email, cloudIds[1])
                                                : m_cloud.fake().graphContact(email, cloudIds[1]);
        // Google keeps pages in a list of urls, Microsoft in the single field businessHomePage, so
        // the page is read in two ways.
        const QString carried = cloudType == 1 ? kept.value("urls").toArray().first().toObject().value("value").toString()
                                               : kept.value("businessHomePage").toString();
        QCOMPARE(carried, page);
        QCOMPARE(sqlScalar("SELECT home_url FROM Contact WHERE id = ?", {ids[1]}).toString(), page);
        QVERIFY(!alive(ids[0]));
    }

    // A Microsoft contact holds three e-mail addresses, one mobile, two home
    // and two business numbers, and one home, one business and one other
    // address: a group with more is left as it is and reported as not merged.
    void graphGroupWithMoreValuesThanOneContactHolds_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("what");     // addresses, emails or phones
        QTest::addColumn<QStringList>("types"); // one value each, of these types, over two contacts
        // Four addresses against three places, one more than fit. The four e-mail addresses below
        // also exceed their limit of three by one.
        QTest::newRow("one group, four addresses") << false << "addresses" << QStringList{"home", "business", "other", "home"};
        QTest::newRow("all groups, four addresses") << true << "addresses" << QStringList{"home", "business", "other", "home"};
        QTest::newRow("one group, four e-mail addresses") << false << "emails" << QStringList{"home", "work", "home", "other"};
        // Six numbers against five places: the two home and two business numbers fit, but the
        // second mobile has no place left.
        QTest::newRow("one group, six numbers") << false << "phones"
                                                << QStringList{"mobile", "home", "work", "home", "work", "mobile"};
    }

    void graphGroupWithMoreValuesThanOneContactHolds()
    {
        QFETCH(bool, all);
        QFETCH(QString, what);
        QFETCH(QStringList, types);
        QString keptCloud, goneCloud;
        const int gone = graphContact("Lou", &goneCloud);
        const int kept = graphContact("Lou", &keptCloud);
        for (int i = 0; i < types.size(); ++i) {
            // Values are dealt out in turn, even positions to the older contact and odd ones to
            // the newer. In the six-number row one gets mobile, work, work and the other home,
            // home, mobile: each contact fits the limits alone, and only the group as a whole does
            // not.
            const int owner = i % 2 ? kept : gone;
            if (what == "addresses")
                QVERIFY(sqlExec("INSERT INTO Addresses (contact_id, street, city, type) VALUES (?, ?, 'Town', ?)",
                                {owner, QString("%1 Main St").arg(i + 1), types[i]}));
            else if (what == "emails")
                QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, ?)",
                                {owner, QString("lou%1@x.test").arg(i + 1), types[i]}));
            else
                QVERIFY(sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, ?)",
                                {owner, QString("+1 555 01%1").arg(i + 10), types[i]}));
        }
        const QString group = QString("%1,%2").arg(gone).arg(kept);

        if (all) {
            // Beside a group that does merge: that one finishes, this one is reported.
            QString otherGone, otherKept;
            const int a = graphContact("Max", &otherGone), b = graphContact("Max", &otherKept);
            QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
            QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(
                m_graph, QJsonDocument(QJsonArray{group, QString("%1,%2").arg(a).arg(b)}).toJson()));
            QVERIFY(completion::exactlyOne(done));
            // Code 2 although nothing went wrong in the cloud: a group left out counts as not
            // merged, and the other group is finished all the same.
            QCOMPARE(done[0][0].toInt(), 2);
            QVERIFY(!alive(a) && alive(b));
            QVERIFY(m_cloud.fake().graphContact(m_graphEmail, otherGone).isEmpty());
        } else {
            QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
            // With just one group the limit is found before anything starts, so the caller gets
            // false and no signal follows.
            QVERIFY(!m_cloud.server()->merge_duplicate_contacts(m_graph, group));
            QVERIFY(completion::exactly(done, 0));
            QVERIFY(m_cloud.fake().requests().isEmpty());
        }
        QVERIFY(m_cloud.env().logText().contains("is not merged: the service's contact cannot hold every value of the group"));
        QVERIFY(alive(gone) && alive(kept));
        QVERIFY(!m_cloud.fake().graphContact(m_graphEmail, goneCloud).isEmpty());
        // An update would have to name the kept contact by its cloud id, so that id in a request
        // body would mean the group was sent after all.
        for (const auto& r : m_cloud.fake().requests(FakeCloud::Graph))
            QVERIFY2(!r.body.contains(keptCloud.toUtf8()), "the group was sent");
    }

    // Two home addresses fit one Microsoft contact: the second takes a free
    // place, and neither overwrites the other.
    void graphGroupWithTwoHomeAddressesKeepsBoth()
    {
        QString keptCloud, goneCloud;
        const int gone = graphContact("Lea", &goneCloud);
        const int kept = graphContact("Lea", &keptCloud);
        QVERIFY(sqlExec("INSERT INTO Addresses (contact_id, street, city, type) VALUES (?, '1 Home Rd', 'Town', 'home')",
                        {gone}));
        QVERIFY(sqlExec("INSERT INTO Addresses (contact_id, street, city, type) VALUES (?, '2 Home Rd', 'Town', 'home')",
                        {kept}));
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerContactComplated);
        QVERIFY(m_cloud.server()->merge_duplicate_contacts(m_graph, QString("%1,%2").arg(gone).arg(kept)));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);
        // Picks the cloud contact by the local row that is alive, so the check doesn't rest on
        // which of the two was kept.
        const QJsonObject c = m_cloud.fake().graphContact(m_graphEmail, alive(kept) ? keptCloud : goneCloud);
        QStringList streets;
        // The second home address may have gone to the business or the other place, so all three
        // are read and only the presence of both streets counts.
        for (const char* slot : {"homeAddress", "businessAddress", "otherAddress"})
            streets << c.value(slot).toObject().value("street").toString();
        QVERIFY2(streets.contains("1 Home Rd") && streets.contains("2 Home Rd"), qPrintable(streets.join('|')));
    }

    void secondMergeAllRefusedWhileOneRuns()
    {
        const int a = graphContact("Hal"), b = graphContact("Hal"), c = graphContact("Ida"), d = graphContact("Ida");
        QSignalSpy done(m_cloud.server(), &WCloudServer::onMergerAllContactComplated);
        // Holds back the service's answers, so the first run is certain to be still going when the
        // second is asked for.
        m_cloud.fake().setHang(FakeCloud::Graph, true);
        QVERIFY(m_cloud.server()->merge_all_duplicate_contacts(m_graph, QString("[\"%1,%2\"]").arg(a).arg(b)));
        // The second list shares no contact with the first, so the running merge is the only
        // ground for refusing it.
        QVERIFY(!m_cloud.server()->merge_all_duplicate_contacts(m_graph, QString("[\"%1,%2\"]").arg(c).arg(d)));
        QVERIFY(m_cloud.env().logText().contains("Currently merging..."));
        m_cloud.fake().setHang(FakeCloud::Graph, false);
        // Once answers flow again the first run finishes; a second signal would mean that the
        // refused call had started something.
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done[0][0].toInt(), 0);
        // Refused means dropped, not put off: both contacts are untouched after the first run has
        // ended, and the caller would have to ask again.
        QVERIFY(alive(c) && alive(d));
    }
};

QTEST_GUILESS_MAIN(TestMergeFacade)
#include "tst_merge_facade.moc"
