/*
 * Runs the contact, favourite and label writes of WCloudServer against fake cloud services and
 * checks three places after each call: the request the fake logged, the completion signal, and the
 * local SQL rows. A typical test puts a contact in the fake and a matching row in the database,
 * attaches its spies, makes the call, waits for the completion and then compares cloud and table.
 * The fake cloud, the database and the account ids set up in initTestCase are shared by the tests,
 * so each test makes its own contacts and labels. Spies have to exist before the call, because
 * some completions arrive before the call returns. The token check at the end reads the log that
 * the earlier tests filled.
 */
#include "Completion.h"
#include "ContactParser.h"
#include "ContactRows.h"
#include "EngineWithFakes.h"
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WritesTestAccess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Text that is not JSON, or whose root is not an object, gives an empty object, so a bad body
// shows up as missing members in the later comparison.
QJsonObject jsonBody(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }
// A NULL or missing value becomes 0 here. SUM over no rows is NULL in SQL, for example, and is
// read as 0.
int scalarInt(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }
// QJsonObject keeps its keys sorted, so the compact text depends on the content alone and two
// objects can be compared as strings.
QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
// Lets JSON be written in a C++ literal without escapes: {'a':1} becomes {"a":1}. Each apostrophe
// is replaced, so the values themselves cannot contain one.
QString quoted(const char* t) { return QString::fromLatin1(t).replace('\'', '"'); }

using Call = std::function<bool(WCloudServer*)>;

} // namespace
// Needed to hold a Call in a test data column and get it back with QFETCH. The macro specialises a
// Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

// The facade's contact writes, favourites and labels against the fake services.
class TestFacadeWrites : public QObject
{
    Q_OBJECT

    EngineWithFakes m_cloud;
    // Row ids in the Account table, 0 until initTestCase fills them. Tests pass them to the facade
    // as account ids.
    int m_google = 0, m_graph = 0, m_expired = 0, m_other = 0, m_odd = 0;
    // The address ties an Account row to the account in the fake, so both sides must use the same
    // text. The label rows in earlyExits_data repeat these addresses as literals, so a change here
    // has to be made there too.
    const QString m_googleEmail = "fav@gmail.test";
    const QString m_graphEmail = "fav@outlook.test";
    const QString m_expiredEmail = "expired@gmail.test";

    // Makes an account on both sides: the fake issues the tokens and the Account row stores them.
    // Cloud type 1 is Google and 7 is Microsoft; another type gets a row only, with no tokens from
    // the fake.
    int addAccount(const QString& email, int cloudType, bool fresh = true)
    {
        FakeCloud::AccountTokens tokens;
        if (cloudType == 1 || cloudType == 7)
            tokens = m_cloud.fake().addAccount(email, cloudType);
        // The row gives the token a life of 3600 seconds. Created two days ago, it is 172800
        // seconds old and so long expired, which leaves the account dependent on its refresh
        // token.
        const QDateTime created = fresh ? QDateTime::currentDateTime() : QDateTime::currentDateTime().addDays(-2);
        sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
                "VALUES (?, ?, ?, 3600, ?, ?)",
                {email, tokens.accessToken, tokens.refreshToken, created.toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
        // The id is found by address, so each account needs an address of its own.
        return scalarInt("SELECT id FROM Account WHERE account = ?", {email});
    }

    // Adds a local row only; nothing is put in the fake. The first name is a fixed 'x', so a
    // different name found later must have been written by the code under test. The test slot of
    // the same name takes no arguments and is a separate overload.
    int addContact(int accountId, const QString& cloudId, const QString& etag = {})
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("INSERT INTO Contact (cloud_id, account_id, etag, first_name) VALUES (?, ?, ?, 'x')");
        // An empty id is stored as NULL and not as an empty string, which is how a contact that
        // has not reached the cloud looks in the table.
        q.addBindValue(cloudId.isEmpty() ? QVariant() : QVariant(cloudId));
        q.addBindValue(accountId);
        q.addBindValue(etag);
        q.exec();
        return q.lastInsertId().toInt();
    }

    // A Google contact in the cloud and its local row.
    int googleContact(const QString& given, QString* rn = nullptr)
    {
        // The url is there to be left alone: updateGoogleContact does not send it and then checks
        // that it is still in the cloud.
        const QString name = m_cloud.fake().addGooglePerson(
            m_googleEmail, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", given}}}},
                                       {"urls", QJsonArray{QJsonObject{{"value", "http://keep.test"}}}}});
        if (rn)
            *rn = name;
        // The row takes the etag the fake has just given the person, so an update that sends the
        // stored etag matches the cloud's current version.
        return addContact(m_google, name, m_cloud.fake().googlePerson(m_googleEmail, name).value("etag").toString());
    }

    // A Microsoft contact in the cloud (with these categories) and its local row.
    int graphContact(const QString& given, QString* id = nullptr, const QStringList& categories = {})
    {
        QJsonObject contact{{"givenName", given}};
        // Without categories the member is left out altogether, so the contact does not start with
        // an empty list that the test put there.
        if (!categories.isEmpty())
            contact.insert("categories", QJsonArray::fromStringList(categories));
        const QString cloudId = m_cloud.fake().addGraphContact(m_graphEmail, contact);
        if (id)
            *id = cloudId;
        // For Microsoft the contact's changeKey goes into the etag column, the same column that
        // holds a Google etag.
        return addContact(m_graph, cloudId, m_cloud.fake().graphContact(m_graphEmail, cloudId).value("changeKey").toString());
    }

    // The result is sorted, so expected lists in the tests must be in alphabetical order, such as
    // Crew before Keep. An unknown contact or a missing member gives an empty list.
    QStringList graphCategories(const QString& cloudId)
    {
        QStringList out;
        for (const QJsonValue& v : m_cloud.fake().graphContact(m_graphEmail, cloudId).value("categories").toArray())
            out << v.toString();
        out.sort();
        return out;
    }

    // Every completion the facade or its workers may give for a write.
    struct Completions
    {
        // A spy records only what is emitted after it is connected, so this object must be made
        // before the write it watches. Contact uploads and deletions report through the worker
        // objects, favourites and labels through the facade itself.
        explicit Completions(WCloudServer* s)
            : upload(WritesTestAccess::upload(s), &UploadContact::onComplated),
              deletion(WritesTestAccess::deletion(s), &DeleteContact::onComplated),
              favorites(s, &WCloudServer::onManageFavoritesComplated), labels(s, &WCloudServer::onManageLabelComplated)
        {
        }
        // The sum over all four signals matters: a write that reports through the wrong signal, or
        // through two of them, changes this number as well.
        int count() const { return upload.size() + deletion.size() + favorites.size() + labels.size(); }
        QSignalSpy upload, deletion, favorites, labels;
    };

    // The one completion; fails when none or more than one came.
    static bool oneCompletion(const Completions& c)
    {
        // The count is handed over as a function and not as a number, so that it can be read again
        // while completions are still coming in.
        return completion::exactlyOne([&c] { return c.count(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        m_cloud.pointAtFakes(m_cloud.googleTokenService(true));
        m_google = addAccount(m_googleEmail, 1);
        m_graph = addAccount(m_graphEmail, 7);
        // An expired access token together with a revoked refresh token: a write for this account
        // cannot get a usable token. Both halves are needed, since a fresh access token would
        // still work and a valid refresh token would fetch a new one.
        m_expired = addAccount(m_expiredEmail, 1, false);
        m_cloud.fake().revokeRefreshToken(m_expiredEmail);
        m_other = addAccount("other@gmail.test", 1);
        // Type 3 is neither of the two types the fake serves, so this account stands for an
        // unsupported cloud.
        m_odd = addAccount("odd@example.test", 3);
    }

    void init()
    {
        // Qt Test calls init before each data row, not once per test function. The account ids
        // from initTestCase are used throughout, so the Account rows have to outlive this call.
        m_cloud.clear();
    }

    void cleanupTestCase() { m_cloud.stop(); }

    void stripEmptyJsonMembers_data()
    {
        QTest::addColumn<bool>("alsoEmptyStrings");
        QTest::addColumn<QString>("expected");
        // From the input in the test, a (null), b (empty array) and c (empty object) go in both
        // rows. The number 0 and false are real values and stay. The null inside f stays too,
        // because only the top level is stripped.
        QTest::newRow("keep empty strings") << false << quoted("{'d':'','e':0,'f':{'g':null},'h':false}");
        QTest::newRow("drop empty strings") << true << quoted("{'e':0,'f':{'g':null},'h':false}");
    }

    void stripEmptyJsonMembers()
    {
        QFETCH(bool, alsoEmptyStrings);
        QFETCH(QString, expected);
        QJsonObject o = jsonBody(quoted("{'a':null,'b':[],'c':{},'d':'','e':0,'f':{'g':null},'h':false}").toUtf8());
        // The object is changed in place, so o holds the result afterwards.
        WritesTestAccess::strip(o, alsoEmptyStrings);
        QCOMPARE(text(o), expected);
    }

    void cloudIdsForContacts()
    {
        const int withId = addContact(m_google, "people/cPair1");
        const int without = addContact(m_google, QString());
        const int foreign = addContact(m_other, "people/cPair2");
        // Mixes the accepted forms of a list: with and without a space after the comma, a contact
        // of another account, and an id that has no row.
        const QString ids = QString("%1, %2,%3,999999").arg(withId).arg(without).arg(foreign);
        QList<QPair<int, QString>> pairs = WritesTestAccess::cloudIds(m_cloud.server(), ids, m_google);
        // No order is promised for the pairs, so they are sorted before the comparison.
        std::sort(pairs.begin(), pairs.end());
        // The foreign contact and 999999 drop out. The contact without a cloud id is kept with an
        // empty string, so the caller can tell "known but not in the cloud" from "not found".
        QCOMPARE(pairs, (QList<QPair<int, QString>>{{withId, "people/cPair1"}, {without, QString()}}));
        // With account -1 the account limit is lifted, so the foreign contact is counted too;
        // 999999 still has no row, which leaves three.
        QCOMPARE(WritesTestAccess::cloudIds(m_cloud.server(), ids, -1).size(), 3);
        // One part that is not an integer empties the whole result, even though the first id is
        // valid. The list is refused as a unit, not filtered.
        QCOMPARE(WritesTestAccess::cloudIds(m_cloud.server(), QString("%1,1 OR 1=1").arg(withId), m_google).size(), 0);
        QCOMPARE(WritesTestAccess::cloudIds(m_cloud.server(), "", m_google).size(), 0);
    }

    // false: nothing sent and no completion at all.
    void earlyExits_data()
    {
        QTest::addColumn<Call>("call");
        // Qt Test runs this function once, before the calls in the table, so these rows are shared
        // by all the cases below. None of the calls should change them.
        const int noCloud = addContact(m_google, QString());
        const int googleOwn = addContact(m_google, "people/cEarly1", "etag1");
        const int expiredOwn = addContact(m_expired, "people/cEarly2", "etag2");
        const int oddOwn = addContact(m_odd, "people/cEarly3", "etag3");
        // Copied into locals so that the lambdas capture plain numbers by value. They run after
        // this function has returned, when a reference to a local would no longer be valid.
        const int google = m_google, graph = m_graph, expired = m_expired, odd = m_odd;
        // A label that belongs to the Google account. The case "google delete of another account's
        // label" asks for it through a different account.
        sqlExec("INSERT OR IGNORE INTO Groups (api_group_id, account_id, name) VALUES ('contactGroups/ownedByFav', ?, 'F')",
                {m_google});
        QTest::newRow("add: empty object") << Call([=](WCloudServer* s) { return s->add_contact(google, "{}"); });
        // Text that cannot be parsed is refused in the same way as an object with no members:
        // neither has anything to send.
        QTest::newRow("add: not json") << Call([=](WCloudServer* s) { return s->add_contact(google, "{nope"); });
        QTest::newRow("add: unknown account")
            << Call([=](WCloudServer* s) { return s->add_contact(987654, "{\"first_name\":\"A\"}"); });
        QTest::newRow("add: refused token")
            << Call([=](WCloudServer* s) { return s->add_contact(expired, "{\"first_name\":\"A\"}"); });
        QTest::newRow("add: unsupported cloud type")
            << Call([=](WCloudServer* s) { return s->add_contact(odd, "{\"first_name\":\"A\"}"); });
        QTest::newRow("update: no such contact")
            << Call([=](WCloudServer* s) { return s->update_contact(987654, "{\"first_name\":\"A\"}"); });
        // An update needs a cloud id to address the contact, so a row that has not been in the
        // cloud is refused.
        QTest::newRow("update: no cloud id")
            << Call([=](WCloudServer* s) { return s->update_contact(noCloud, "{\"first_name\":\"A\"}"); });
        QTest::newRow("update: refused token")
            << Call([=](WCloudServer* s) { return s->update_contact(expiredOwn, "{\"first_name\":\"A\"}"); });
        QTest::newRow("update: unsupported cloud type")
            << Call([=](WCloudServer* s) { return s->update_contact(oddOwn, "{\"first_name\":\"A\"}"); });
        QTest::newRow("update: empty object") << Call([=](WCloudServer* s) { return s->update_contact(googleOwn, "{}"); });
        QTest::newRow("delete: unknown account")
            << Call([=](WCloudServer* s) { return s->del_contact(987654, QString::number(googleOwn)); });
        QTest::newRow("delete: refused token")
            << Call([=](WCloudServer* s) { return s->del_contact(expired, QString::number(expiredOwn)); });
        QTest::newRow("delete: no matching row") << Call([=](WCloudServer* s) { return s->del_contact(google, "987654"); });
        // The contact exists, but under the Google account. The given account must own the row,
        // otherwise nothing is left to delete.
        QTest::newRow("delete: another account's contact")
            << Call([=](WCloudServer* s) { return s->del_contact(graph, QString::number(googleOwn)); });
        // The first id alone would be a valid deletion. The bad second part has to stop the whole
        // call, so that half a list is not carried out.
        QTest::newRow("delete: ids not integers")
            << Call([=](WCloudServer* s) { return s->del_contact(google, QString::number(googleOwn) + ",x"); });
        QTest::newRow("delete: unsupported cloud type")
            << Call([=](WCloudServer* s) { return s->del_contact(odd, QString::number(oddOwn)); });
        QTest::newRow("favourite: unknown account")
            << Call([=](WCloudServer* s) { return s->manage_favorites(987654, "add", QString::number(googleOwn), ""); });
        QTest::newRow("favourite: refused token")
            << Call([=](WCloudServer* s) { return s->manage_favorites(expired, "add", QString::number(expiredOwn), ""); });
        QTest::newRow("favourite: unsupported cloud type")
            << Call([=](WCloudServer* s) { return s->manage_favorites(odd, "add", QString::number(oddOwn), ""); });
        QTest::newRow("favourite: ids not integers")
            << Call([=](WCloudServer* s) { return s->manage_favorites(google, "add", "1;2", ""); });
        // The group id has to name a contact group. A person's resource name is refused before a
        // request is built from it.
        QTest::newRow("favourite: group not a group")
            << Call([=](WCloudServer* s) { return s->manage_favorites(google, "add", QString::number(googleOwn), "people/c1"); });
        QTest::newRow("label: unknown account")
            << Call([](WCloudServer* s) { return s->manage_groups("nobody@x.test", "create", "L", ""); });
        // A Google rename sends the etag stored with the label, as googleLabels checks. This id
        // has no row in Groups, so there is no etag to send.
        QTest::newRow("label: google rename without stored etag")
            << Call([](WCloudServer* s) { return s->manage_groups("fav@gmail.test", "update", "L", "contactGroups/none"); });
        QTest::newRow("label: google unsupported action")
            << Call([](WCloudServer* s) { return s->manage_groups("fav@gmail.test", "merge", "L", ""); });
        QTest::newRow("label: google refused token")
            << Call([](WCloudServer* s) { return s->manage_groups("expired@gmail.test", "create", "L", ""); });
        QTest::newRow("label: google delete of another account's label")
            << Call([](WCloudServer* s) { return s->manage_groups("other@gmail.test", "delete", "", "contactGroups/ownedByFav"); });
        // The id becomes part of the request path, as in "/v1/" + id for a rename. With ".." in
        // it, the path could lead out of contactGroups to /v1/people, so the id must be refused.
        QTest::newRow("label: google id with a path")
            << Call([](WCloudServer* s) { return s->manage_groups("fav@gmail.test", "delete", "", "contactGroups/../people"); });
        QTest::newRow("label: microsoft unsupported action")
            << Call([](WCloudServer* s) { return s->manage_groups("fav@outlook.test", "merge", "L", ""); });
        QTest::newRow("label: unsupported cloud type")
            << Call([](WCloudServer* s) { return s->manage_groups("odd@example.test", "create", "L", ""); });
    }

    void earlyExits()
    {
        QFETCH(Call, call);
        Completions c(m_cloud.server());
        QVERIFY(!call(m_cloud.server()));
        // Asks for exactly zero completions. A false result tells the caller not to wait, so a
        // late signal would be an answer to a call that was already reported as refused.
        QVERIFY(completion::exactly([&c] { return c.count(); }, 0));
        // Only the contact services are counted. An attempt to refresh the token is not part of
        // this sum, so the refused-token cases may still contact the token service.
        QCOMPARE(m_cloud.fake().requests(FakeCloud::People).size() + m_cloud.fake().requests(FakeCloud::Graph).size(), 0);
    }

    // Members that were null, empty arrays or empty objects are not sent;
    // the local row appears with the cloud's answer.
    void addContact_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << 1;
        QTest::newRow("graph") << 7;
    }

    void addContact()
    {
        QFETCH(int, cloudType);
        const int account = cloudType == 1 ? m_google : m_graph;
        Completions c(m_cloud.server());
        // One member of each kind: a real name, an empty string, an empty array, a null and a
        // filled array. The loop below checks that no null or empty container is left at the top
        // level of the body.
        QVERIFY(m_cloud.server()->add_contact(account, quoted("{'first_name':'Added','nickname':'','emails':[],'notes':null,"
                                                      "'phone_numbers':[{'number':'123','type':'mobile'}]}")));
        QVERIFY(oneCompletion(c));
        // Argument 1 of the upload signal is the error code, 0 for success; argument 2 is the
        // message, empty on success.
        QCOMPARE(c.upload.first().at(1).toInt(), 0);
        const auto requests = m_cloud.fake().requests(cloudType == 1 ? FakeCloud::People : FakeCloud::Graph);
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = jsonBody(requests.first().body);
        for (auto it = body.begin(); it != body.end(); ++it) {
            QVERIFY2(!it.value().isNull(), qPrintable(it.key()));
            QVERIFY2(!(it.value().isArray() && it.value().toArray().isEmpty()), qPrintable(it.key()));
            QVERIFY2(!(it.value().isObject() && it.value().toObject().isEmpty()), qPrintable(it.key()));
        }
        if (cloudType == 7) {
            QCOMPARE(body.value("nickName").toString(), QString(""));
            QCOMPARE(body.value("mobilePhone").toString(), QString("123"));
        } else {
            // Google keeps nicknames as a list of entries, so an empty nickname gives no entry and
            // the member is absent.
            QVERIFY(!body.contains("nicknames"));
            QCOMPARE(body.value("phoneNumbers").toArray().size(), 1);
        }
        // The cloud id can only be known from the service's answer, so a row that has one was
        // stored after the upload. Each data row uses a different account, so the counts do not
        // mix.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND first_name = 'Added' "
                           "AND cloud_id IS NOT NULL", {account}), 1);
    }

    // The account and the etag come from the contact row; members the caller
    // did not send keep their cloud values.
    void updateGoogleContact()
    {
        QString rn;
        const int id = googleContact("Before", &rn);
        // Read before the update, because the answer brings a new etag that replaces it in the
        // row.
        const QString etag = sqlScalar("SELECT etag FROM Contact WHERE id = ?", {id}).toString();
        Completions c(m_cloud.server());
        // An empty array in an update means "clear this field", unlike in a new contact where it
        // is dropped. The account_id of 999 names no account used here; the call must succeed with
        // the account of the row.
        QVERIFY(m_cloud.server()->update_contact(id, quoted("{'first_name':'After','emails':[],'account_id':999}")));
        QVERIFY(oneCompletion(c));
        QCOMPARE(c.upload.first().at(2).toString(), QString());
        QCOMPARE(c.upload.first().at(1).toInt(), 0);
        const auto request = m_cloud.fake().requests(FakeCloud::People).first();
        // The mask names just the two members the caller sent. If urls were in the mask but not in
        // the body, the service would clear them.
        QCOMPARE(request.queryValue("updatePersonFields"), QString("emailAddresses,names"));
        QCOMPARE(jsonBody(request.body).value("etag").toString(), etag);
        const QJsonObject person = m_cloud.fake().googlePerson(m_googleEmail, rn);
        QCOMPARE(person.value("urls").toArray().first().toObject().value("value").toString(), QString("http://keep.test"));
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE id = ?", {id}).toString(), QString("After"));
        // The row was made without a home url, so this value can only have come from the person
        // the cloud returned.
        QCOMPARE(sqlScalar("SELECT home_url FROM Contact WHERE id = ?", {id}).toString(), QString("http://keep.test"));
        // The new etag must be stored, or the next update of this contact would be sent with an
        // outdated version.
        QVERIFY(sqlScalar("SELECT etag FROM Contact WHERE id = ?", {id}).toString() != etag);
    }

    void deleteContacts()
    {
        const int a = googleContact("A");
        const int b = googleContact("B");
        const int foreign = addContact(m_other, "people/cForeign9");
        Completions c(m_cloud.server());
        // Two contacts of this account and one of another. The call goes ahead for the two and
        // passes over the third, where a malformed id would have refused the whole list.
        QVERIFY(m_cloud.server()->del_contact(m_google, QString("%1,%2,%3").arg(a).arg(b).arg(foreign)));
        // The call has returned but the event loop has not run since, so the answer cannot have
        // been handled. The rows must still be unmarked, because the cloud may yet refuse.
        QCOMPARE(scalarInt("SELECT SUM(is_deleted) FROM Contact WHERE id IN (?, ?)", {a, b}), 0);
        QVERIFY(oneCompletion(c));
        QCOMPARE(c.deletion.first().at(0).toString(), QString("DELETED"));
        QCOMPARE(c.deletion.first().at(1).toInt(), 0);
        // Deleted contacts are marked and keep their rows, so the sum over the two is 2.
        QCOMPARE(scalarInt("SELECT SUM(is_deleted) FROM Contact WHERE id IN (?, ?)", {a, b}), 2);
        QCOMPARE(scalarInt("SELECT is_deleted FROM Contact WHERE id = ?", {foreign}), 0);
        // Both contacts go in one request, and the foreign one is not among the names.
        QCOMPARE(jsonBody(m_cloud.fake().requests(FakeCloud::People).first().body).value("resourceNames").toArray().size(), 2);
    }

    void googleFavourites_data()
    {
        QTest::addColumn<QString>("group");      // "" for the favourites
        QTest::addColumn<int>("failStatus");     // 0: the cloud accepts
        QTest::addColumn<bool>("page");          // a page with status 200 in place of the answer
        QTest::newRow("favourite") << "" << 0 << false;
        QTest::newRow("favourite refused") << "" << 403 << false;
        // A page in place of the answer hides the refusal. The change must still be reported as
        // failed, although the reply has status 200.
        QTest::newRow("favourite refused behind a page") << "" << 401 << true;
        QTest::newRow("label") << "label" << 0 << false;
        QTest::newRow("label refused") << "label" << 500 << false;
        QTest::newRow("label refused behind a page") << "label" << 500 << true;
    }

    // Add, then remove; the local state follows only confirmed changes.
    void googleFavourites()
    {
        QFETCH(QString, group);
        QFETCH(int, failStatus);
        QFETCH(bool, page);
        QString groupId;
        if (!group.isEmpty()) {
            // The random number keeps this name apart from the groups that earlier data rows made
            // in the same account.
            groupId = m_cloud.fake().addGoogleGroup(m_googleEmail, "Friends " + QString::number(QRandomGenerator::global()->generate()));
            sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, 'Friends')", {groupId, m_google});
        }
        // For Google a favourite is a member of the system group contactGroups/starred. The caller
        // passes an empty group and the facade fills in this name, which also comes back in the
        // completion.
        const QString cloudGroup = group.isEmpty() ? QString("contactGroups/starred") : groupId;
        QString rn;
        const int id = googleContact("Star", &rn);
        // A favourite is a flag on the contact, a label a row in Labels. The column label_name
        // holds the group's id and not its visible name.
        auto localState = [&]() {
            return group.isEmpty() ? scalarInt("SELECT is_favorites FROM Contact WHERE id = ?", {id})
                                   : scalarInt("SELECT COUNT(*) FROM Labels WHERE contact_id = ? AND label_name = ?",
                                               {id, groupId});
        };

        for (const QString action : {"add", "remove"}) {
            // init runs once per data row but this loop makes two writes, so the log is cleared
            // here to let first() below be the request of the current action.
            m_cloud.fake().clearRequests();
            const int before = localState();
            if (failStatus)
                m_cloud.fake().failNext(FakeCloud::People, 1, failStatus);
            if (page)
                m_cloud.fake().faultNext(FakeCloud::People, 1, FakeCloud::BodyFault::NotJson);
            // A new set of spies for each action; the one from the first pass would already hold a
            // completion.
            Completions c(m_cloud.server());
            QVERIFY(m_cloud.server()->manage_favorites(m_google, action, QString::number(id), groupId));
            QCOMPARE(localState(), before); // not before the cloud confirms
            QVERIFY(oneCompletion(c));
            const QList<QVariant> args = c.favorites.first();
            QCOMPARE(args.at(0).toInt(), m_google);
            QCOMPARE(args.at(1).toString(), action);
            QCOMPARE(args.at(2).toString(), cloudGroup);
            const auto request = m_cloud.fake().requests(FakeCloud::People).first();
            QCOMPARE(request.path, "/v1/" + cloudGroup + "/members:modify");
            // The whole list is compared, so the body must name this contact and no other.
            QCOMPARE(jsonBody(request.body).value(action == "add" ? "resourceNamesToAdd" : "resourceNamesToRemove"),
                     QJsonValue(QJsonArray{rn}));
            if (failStatus) {
                QVERIFY(args.at(3).toInt() != 0);
                QVERIFY(!args.at(4).toString().isEmpty());
                // Qt's own network error text has the form "Error transferring ... - server
                // replied: ...". The message for the user has to be something else, so that text
                // must not show through.
                QVERIFY2(!args.at(4).toString().contains("server replied"), qPrintable(args.at(4).toString()));
                QCOMPARE(localState(), before);
            } else {
                QCOMPARE(args.at(3).toInt(), 0);
                QCOMPARE(args.at(4).toString(), QString());
                // When accepted, the state goes from 0 to 1 with "add" and back to 0 with
                // "remove", and the fake's member list must agree at both steps.
                QCOMPARE(localState(), action == "add" ? 1 : 0);
                QCOMPARE(m_cloud.fake().googleGroupMembers(m_googleEmail, cloudGroup).contains(rn), action == "add");
            }
        }
    }

    // The action word means the same in the cloud and locally, whatever its
    // letter case: "Add" adds everywhere, anything else removes everywhere.
    void actionWordLetterCase_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("label"); // false: the favourites
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("added");
        QTest::newRow("Google label, Add") << 1 << true << "Add" << true;
        QTest::newRow("Google label, REMOVE") << 1 << true << "REMOVE" << false;
        QTest::newRow("Google favourite, ADD") << 1 << false << "ADD" << true;
        QTest::newRow("Microsoft label, Add") << 7 << true << "Add" << true;
        QTest::newRow("Microsoft favourite, aDD") << 7 << false << "aDD" << true;
    }

    void actionWordLetterCase()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, label);
        QFETCH(QString, action);
        QFETCH(bool, added);
        const int account = cloudType == 1 ? m_google : m_graph;
        QString rn;
        const int id = cloudType == 1 ? googleContact("Case", &rn) : graphContact("Case", &rn);
        QString groupId;
        if (label) {
            // A Google label must exist in the cloud before a contact can join it. A Microsoft
            // label needs only a local id, because the cloud knows it by its name in the contact's
            // categories.
            groupId = cloudType == 1 ? m_cloud.fake().addGoogleGroup(m_googleEmail, "Case " + action) : "local-case-" + action;
            sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, ?)",
                    {groupId, account, "Case " + action});
        }
        // Start from the opposite state.
        if (!added) {
            // Without this the REMOVE case would start at 0 and end at 0, and would pass even if
            // nothing was done.
            sqlExec("UPDATE Contact SET is_favorites = 1 WHERE id = ?", {id});
            if (label)
                sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)", {id, groupId});
        }
        m_cloud.fake().clearRequests();
        QSignalSpy fav(m_cloud.server(), &WCloudServer::onManageFavoritesComplated);
        QVERIFY(m_cloud.server()->manage_favorites(account, action, QString::number(id), groupId));
        QVERIFY(completion::exactlyOne(fav));
        QCOMPARE(fav.first().at(3).toInt(), 0);
        const int local = label ? scalarInt("SELECT COUNT(*) FROM Labels WHERE contact_id = ? AND label_name = ?",
                                            {id, groupId})
                                : scalarInt("SELECT is_favorites FROM Contact WHERE id = ?", {id});
        QCOMPARE(local, added ? 1 : 0);
        if (cloudType == 1) {
            const auto request = m_cloud.fake().requests(FakeCloud::People).first();
            QVERIFY(jsonBody(request.body).contains(added ? "resourceNamesToAdd" : "resourceNamesToRemove"));
        } else {
            // The cloud holds the label's name, here "Case Add", while Labels holds its id
            // "local-case-Add". A favourite is the category "starred". For a Microsoft account rn
            // carries the contact's id.
            QCOMPARE(graphCategories(rn).contains(label ? "Case " + action : QString("starred")), added);
        }
    }

    // true is always followed by one completion, also when nothing could be sent.
    void googleFavouriteWithoutCloudId()
    {
        const int id = addContact(m_google, QString());
        Completions c(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_favorites(m_google, "add", QString::number(id), ""));
        QVERIFY(oneCompletion(c));
        // With no cloud id there is nobody to send, yet the call returned true, so the failure has
        // to come through the completion. The flag stays 0 and no request goes out.
        QVERIFY(c.favorites.first().at(3).toInt() != 0);
        QCOMPARE(scalarInt("SELECT is_favorites FROM Contact WHERE id = ?", {id}), 0);
        QCOMPARE(m_cloud.fake().requests(FakeCloud::People).size(), 0);
    }

    // A Microsoft favourite or label is one of the contact's categories: the
    // whole list goes with the contact's version, and only the categories.
    void microsoftFavouritesAndLabels()
    {
        QString fiveId, sevenId;
        // The local flag and the Labels row added below mirror these two categories. The facade's
        // list must match the cloud, or sending the whole list would drop a category.
        const int five = graphContact("Five", &fiveId, {"Other", "starred"});
        const int seven = graphContact("Seven", &sevenId);
        const int foreign = addContact(m_google, "people/cMsForeign");
        sqlExec("UPDATE Contact SET is_favorites = 1 WHERE id = ?", {five});
        sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('local-other', ?, 'Other'), "
                "('local-work', ?, 'Work')",
                {m_graph, m_graph});
        sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, 'local-other')", {five});
        const QString ids = QString("%1,%2,%3").arg(five).arg(seven).arg(foreign);

        QSignalSpy fav(m_cloud.server(), &WCloudServer::onManageFavoritesComplated);
        m_cloud.fake().clearRequests();
        QVERIFY(m_cloud.server()->manage_favorites(m_graph, "remove", QString::number(five), ""));
        QVERIFY(completion::exactlyOne(fav));
        QCOMPARE(fav.first().at(3).toInt(), 0);
        QCOMPARE(scalarInt("SELECT is_favorites FROM Contact WHERE id = ?", {five}), 0);
        QCOMPARE(graphCategories(fiveId), QStringList{"Other"});
        const QList<FakeCloud::LoggedRequest> sent = m_cloud.fake().requests(FakeCloud::Graph);
        // One request, and it is the PATCH: the contact was not read from the cloud first. "Other"
        // in the body therefore comes from the local Groups and Labels rows.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QString("PATCH"));
        QCOMPARE(jsonBody(sent.first().body), (QJsonObject{{"categories", QJsonArray{"Other"}}}));
        // The If-Match header carries the contact's version as a weak etag, so a contact changed
        // elsewhere in the meantime is not overwritten.
        QVERIFY(sent.first().headers.value("if-match").startsWith("W/\""));

        QVERIFY(m_cloud.server()->manage_favorites(m_graph, "add", ids, "local-work"));
        // The spy is still the one from the first call, so the expected count is 2. One call gives
        // one completion, although two contacts were changed.
        QVERIFY(completion::exactly(fav, 2));
        QCOMPARE(fav.last().at(3).toInt(), 0);
        // The list had three ids, but the third belongs to the Google account and gets no label,
        // so two rows remain.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = 'local-work'"), 2);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = 'local-work' AND contact_id = ?", {foreign}), 0);
        QCOMPARE(graphCategories(fiveId), (QStringList{"Other", "Work"}));
        QCOMPARE(graphCategories(sevenId), QStringList{"Work"});

        QVERIFY(m_cloud.server()->manage_favorites(m_graph, "remove", ids, "local-work"));
        QVERIFY(completion::exactly(fav, 3));
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = 'local-work'"), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = 'local-other'"), 1);
        // Removing one label must leave the other category in place. For the second contact it was
        // the only one, so its list becomes empty.
        QCOMPARE(graphCategories(fiveId), QStringList{"Other"});
        QCOMPARE(graphCategories(sevenId), QStringList());
    }

    // A new Microsoft label lives here until a contact has it; a rename or
    // removal changes the categories of its contacts.
    void microsoftLabels()
    {
        QSignalSpy done(m_cloud.server(), &WCloudServer::onManageLabelComplated);
        m_cloud.fake().clearRequests();
        QVERIFY(m_cloud.server()->manage_groups(m_graphEmail, "create", "Team", ""));
        // Checked without waiting: the completion for a new Microsoft label is emitted before the
        // call returns, since no request is needed.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(2).toInt(), 0);
        QCOMPARE(m_cloud.fake().requests(FakeCloud::Graph).size(), 0);
        const QString groupId = sqlScalar("SELECT api_group_id FROM Groups WHERE account_id = ? AND name = 'Team'",
                                          {m_graph}).toString();
        QVERIFY(!groupId.isEmpty());
        QString memberId;
        // Made after the label, because the Labels row needs the id the facade chose. The second
        // category shows whether a rename or removal touches anything else.
        const int member = graphContact("Teamer", &memberId, {"Team", "Keep"});
        sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('local-keep', ?, 'Keep')", {m_graph});
        sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?), (?, 'local-keep')", {member, groupId, member});

        QVERIFY(m_cloud.server()->manage_groups(m_graphEmail, "Update", "Crew", groupId));
        QVERIFY(completion::exactly(done, 2));
        QCOMPARE(done.last().at(2).toInt(), 0);
        QCOMPARE(sqlScalar("SELECT name FROM Groups WHERE api_group_id = ?", {groupId}).toString(), QString("Crew"));
        QCOMPARE(graphCategories(memberId), (QStringList{"Crew", "Keep"}));
        // Labels refers to the id, so a rename leaves this row as it was; only the name in Groups
        // and the category in the cloud change.
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ? AND contact_id = ?", {groupId, member}), 1);

        // A label this account does not have.
        QVERIFY(m_cloud.server()->manage_groups(m_graphEmail, "update", "X", "contactGroups/notthere"));
        // The call returns true and the failure comes as code 1 before it returns. Had it come
        // later, last() would still be the rename's completion with code 0.
        QCOMPARE(done.last().at(2).toInt(), 1);

        QVERIFY(m_cloud.server()->manage_groups(m_graphEmail, "delete", "", groupId));
        // Four completions by now: create, rename, the unknown label and this delete.
        QVERIFY(completion::exactly(done, 4));
        QCOMPARE(done.last().at(2).toInt(), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {groupId}), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {groupId}), 0);
        QCOMPARE(graphCategories(memberId), QStringList{"Keep"});
    }

    void googleLabels()
    {
        Completions c(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "create", "Club", ""));
        QVERIFY(oneCompletion(c));
        QCOMPARE(c.labels.first().at(2).toInt(), 0);
        QCOMPARE(c.labels.first().at(3).toString(), QString());
        const QString groupId = sqlScalar("SELECT api_group_id FROM Groups WHERE account_id = ? AND name = 'Club'",
                                          {m_google}).toString();
        QVERIFY(groupId.startsWith("contactGroups/"));
        // The etag from the service's answer has to be stored, because the rename below sends it
        // back.
        const QString etag = sqlScalar("SELECT etag FROM Groups WHERE api_group_id = ?", {groupId}).toString();
        QCOMPARE(etag, m_cloud.fake().googleGroup(m_googleEmail, groupId).value("etag").toString());

        // Rename with the stored etag, the action in capitals.
        m_cloud.fake().clearRequests();
        // The spies in c stay connected and go on counting, so each write gets a fresh set to
        // check for exactly one completion.
        Completions rename(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "Update", "Society", groupId));
        QVERIFY(oneCompletion(rename));
        QCOMPARE(rename.labels.first().at(2).toInt(), 0);
        const auto put = m_cloud.fake().requests(FakeCloud::People).first();
        QCOMPARE(put.method, QString("PUT"));
        QCOMPARE(put.path, "/v1/" + groupId);
        // For a label the etag travels inside the contactGroup object of the body, not at the top
        // level as it does for a contact.
        QCOMPARE(jsonBody(put.body).value("contactGroup").toObject().value("etag").toString(), etag);
        QCOMPARE(sqlScalar("SELECT name FROM Groups WHERE api_group_id = ?", {groupId}).toString(), QString("Society"));

        // A stale etag is refused by the service and changes nothing here.
        sqlExec("UPDATE Groups SET etag = 'stale' WHERE api_group_id = ?", {groupId});
        Completions stale(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "update", "Guild", groupId));
        QVERIFY(oneCompletion(stale));
        QVERIFY(stale.labels.first().at(2).toInt() != 0);
        // The service's reason must reach the caller, so the message is expected to mention the
        // etag.
        QVERIFY(stale.labels.first().at(3).toString().contains("etag"));
        QCOMPARE(sqlScalar("SELECT name FROM Groups WHERE api_group_id = ?", {groupId}).toString(), QString("Society"));

        const int member = addContact(m_google, "people/cClubMember");
        // The member exists only as a local row. It is there to show that deleting a label also
        // removes the rows that tie contacts to it, so none is left pointing to a group that is
        // gone.
        sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)", {member, groupId});
        Completions del(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "delete", "", groupId));
        QVERIFY(oneCompletion(del));
        QCOMPARE(del.labels.first().at(2).toInt(), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {groupId}), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {groupId}), 0);
    }

    void cloudRoundTrip_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << 1;
        QTest::newRow("graph") << 7;
    }

    // A synced contact sent back unchanged from its rows: the service accepts
    // the body and the rows stored from its answer hold the same values.
    void cloudRoundTrip()
    {
        QFETCH(int, cloudType);
        QJsonObject stored;
        int account = 0;
        if (cloudType == 1) {
            const QString group = m_cloud.fake().addGoogleGroup(m_googleEmail, "Round trip");
            const QJsonObject person = jsonBody(quoted(
                "{'names':[{'givenName':'Ann','familyName':'Lee','middleName':'Q','honorificPrefix':'Dr',"
                "'honorificSuffix':'Jr'}],'nicknames':[{'value':'Annie'}],"
                "'organizations':[{'name':'Acme','title':'Boss'}],'birthdays':[{'date':{'year':1985,'month':3,'day':7}}],"
                "'biographies':[{'value':'likes tea'}],'urls':[{'value':'http://ann.test'}],"
                "'emailAddresses':[{'value':'a@x.test','type':'home'},{'value':'b@x.test','type':'work'}],"
                "'phoneNumbers':[{'value':'111','type':'mobile'},{'value':'222','type':'work'}],"
                "'addresses':[{'streetAddress':'1 Road','city':'Town','region':'ST','postalCode':'99',"
                "'country':'Land','type':'home'}]}").toUtf8());
            QJsonObject withGroup = person;
            // The membership is added separately because its group name is not known until the
            // fake has created the group.
            withGroup.insert("memberships", QJsonArray{QJsonObject{
                {"contactGroupMembership", QJsonObject{{"contactGroupResourceName", group}}}}});
            const QString rn = m_cloud.fake().addGooglePerson(m_googleEmail, withGroup);
            // Read back from the fake and not taken from the literal, so that it holds the id and
            // etag the service adds. The update below needs both.
            stored = m_cloud.fake().googlePerson(m_googleEmail, rn);
            account = m_google;
        } else {
            const QString cid = m_cloud.fake().addGraphContact(m_graphEmail, jsonBody(quoted(
                "{'givenName':'Ann','surname':'Lee','middleName':'Q','nickName':'Annie','title':'Dr',"
                "'generation':'Jr','companyName':'Acme','jobTitle':'Boss','birthday':'1985-03-07T00:00:00Z',"
                "'personalNotes':'likes tea','businessHomePage':'http://ann.test',"
                "'emailAddresses':[{'address':'a@x.test','name':'Ann'}],'mobilePhone':'111',"
                "'homePhones':['H1','H2'],'businessPhones':['B1'],"
                "'homeAddress':{'street':'1 Road','city':'Town','state':'ST','postalCode':'99','countryOrRegion':'Land'},"
                "'otherAddress':{'street':'9 Way','city':'Ville'},'categories':['Friends','Work']}").toUtf8()));
            stored = m_cloud.fake().graphContact(m_graphEmail, cid);
            account = m_graph;
        }
        ContactParser reader;
        // The sync code stores the contact, so the rows look as they would after a normal
        // download.
        QVERIFY(reader.parseAndSaveContact(account, cloudType, stored, QSqlDatabase::database()));
        const int id = scalarInt("SELECT id FROM Contact WHERE cloud_id = ?", {ContactParser::cloudIdOf(cloudType, stored)});
        const QStringList before = storedValues(id);
        // Guards the comparison at the end: two nearly empty lists would be equal too and would
        // show nothing.
        QVERIFY2(before.size() >= 7, qPrintable(before.join(" / ")));

        Completions c(m_cloud.server());
        // The rows are turned into the JSON a caller would send and passed back unchanged. A value
        // lost or altered in either direction makes the stored values differ from before.
        QVERIFY(m_cloud.server()->update_contact(id, text(contactJsonFromRows(id))));
        QVERIFY(oneCompletion(c));
        QCOMPARE(c.upload.first().at(2).toString(), QString());
        QCOMPARE(c.upload.first().at(1).toInt(), 0);
        QCOMPARE(storedValues(id), before);
    }

    // A page with status 200 in place of the service's answer deletes nothing here.
    void googleLabelDeleteBehindAPage()
    {
        const QString groupId = m_cloud.fake().addGoogleGroup(m_googleEmail, "Kept");
        sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, 'Kept')", {groupId, m_google});
        const int member = addContact(m_google, "people/cKeptMember");
        sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)", {member, groupId});
        // The two settings work together on the next request: the service refuses with 503, and
        // the reply's body is replaced by a page that is not JSON.
        m_cloud.fake().failNext(FakeCloud::People, 1, 503);
        m_cloud.fake().faultNext(FakeCloud::People, 1, FakeCloud::BodyFault::NotJson);
        Completions c(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "delete", "", groupId));
        QVERIFY(oneCompletion(c));
        QVERIFY(c.labels.first().at(2).toInt() != 0);
        // The exact text is compared, so a change of wording in the facade has to be made here
        // too.
        QCOMPARE(c.labels.first().at(3).toString(), QString("The answer did not come from the service."));
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {groupId}), 1);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {groupId}), 1);
    }

    // Already gone from the cloud: removed here as well, reported as done.
    void googleLabelDeleteNotFound()
    {
        const QString groupId = m_cloud.fake().addGoogleGroup(m_googleEmail, "Gone");
        // Created and then deleted, so the id has the right form but the cloud no longer knows it.
        QVERIFY(m_cloud.fake().deleteGoogleGroup(m_googleEmail, groupId));
        sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES (?, ?, 'Gone')", {groupId, m_google});
        const int member = addContact(m_google, "people/cGoneMember");
        sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)", {member, groupId});
        Completions c(m_cloud.server());
        QVERIFY(m_cloud.server()->manage_groups(m_googleEmail, "delete", "", groupId));
        QVERIFY(oneCompletion(c));
        // The goal of the delete is already reached when the service does not find the label, so
        // code 0 is right. An error here would leave a local label that could not be removed.
        QCOMPARE(c.labels.first().at(2).toInt(), 0);
        QCOMPARE(c.labels.first().at(3).toString(), QString());
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {groupId}), 0);
        QCOMPARE(scalarInt("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {groupId}), 0);
    }

    // Declared last, so it runs last: nothing the writes logged carries an account's tokens.
    void noTokenInLog()
    {
        const QString log = m_cloud.env().logText();
        // An empty log would pass the token search, so a line known from the contact writes must
        // be present first. This test makes no write of its own and depends on the earlier tests
        // having run.
        QVERIFY(log.contains("Contact updated successfully for deleted:"));
        QSqlQuery q(QSqlDatabase::database());
        // Accounts without a token are left out, because a search for an empty string succeeds in
        // any text and would look like a leak.
        QVERIFY(q.exec("SELECT access_token, refresh_token FROM Account WHERE access_token <> ''"));
        int checked = 0;
        while (q.next()) {
            for (int i = 0; i < 2; ++i) {
                const QString secret = q.value(i).toString();
                // The query filters on the access token only, so this also makes sure that the
                // refresh token is not empty before it is searched for.
                QVERIFY(!secret.isEmpty());
                QVERIFY2(!log.contains(secret), "a token reached the log");
                ++checked;
            }
        }
        // Fails if the query returned no rows, in which case no token would have been compared
        // with the log at all.
        QVERIFY(checked > 0);
    }
};

// Starts a QCoreApplication, which gives the event loop that network replies need without
// requiring a display. The .moc file is included afterwards because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestFacadeWrites)
#include "tst_facade_writes.moc"
