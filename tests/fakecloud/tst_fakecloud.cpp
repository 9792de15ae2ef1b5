// Tests of the fake cloud services themselves: they must accept what the real
// services accept and refuse what they refuse, or the engine's tests prove nothing.

#include "FakeCloud.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <future>

namespace {

// The two accounts most tests use, one per service. They are registered with cloud id 1 for the
// Gmail address and 7 for the Outlook address, the same numbers that the relay tests later find in
// the state text and in the cloud_id of the message.
const QString kGmail = QStringLiteral("ada@gmail.com");
const QString kOutlook = QStringLiteral("ada@outlook.com");
// Field mask for tests that need the whole person. listAll asks for it as personFields, which lets
// a listed person be compared with the stored one member by member, and the batch create test
// sends it as readMask. A name that the service does not know in such a mask is answered with 400,
// as a row of refusedRequests_data shows.
const QString kFull = QStringLiteral("names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,photos,organizations,"
                                     "genders,biographies,metadata,memberships,urls,userDefined");

// One HTTP answer reduced to what the tests look at. Header members stay empty when the service
// did not send the header, so an empty retryAfter means that no wait was named.
struct Reply {
    int status = 0;             // 0: no answer (connection failed or timed out)
    QByteArray body;
    QString contentType;
    QString location;
    QString retryAfter;
    // A body that does not parse gives an empty object instead of an error, and the two readers
    // below then return an empty string. A test that must tell broken JSON from an empty object
    // has to parse the body itself with QJsonParseError, as failureSwitches and faultPlanKinds do.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Both services wrap their errors in an "error" object but keep the symbolic name in different
    // members: Google in "status", beside a numeric "code", and Graph in "code" as text. Reading a
    // Graph answer with this method therefore gives an empty string, not a wrong name.
    QString googleStatus() const { return json().value("error").toObject().value("status").toString(); }
    QString graphCode() const { return json().value("error").toObject().value("code").toString(); }
};

// Sends one blocking request to a fake service on this machine and turns the answer into a Reply.
// It asserts nothing: a connection that fails, is cut or runs into the timeout comes back with
// status 0, which the tests of cut connections and hanging services compare against. Because it
// blocks the calling thread, code that also has to serve a WebSocket on that thread must call it
// from another one.
Reply send(quint16 port, const QString& method, const QString& target, const QByteArray& body = {},
           const QString& token = {}, QList<QPair<QString, QString>> headers = {},
           std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    // A new client for each call means that no connection is carried over, so a connection cut by
    // one test step cannot disturb the next request.
    httplib::Client client("127.0.0.1", port);
    // The library takes whole seconds and the remaining microseconds apart. 300 ms becomes 0 s and
    // 300 * 1000 = 300000 us; the default of 20 s becomes 20 s and 0 us.
    client.set_read_timeout(time_t(timeout.count() / 1000), time_t(timeout.count() % 1000 * 1000));
    httplib::Headers h;
    // An empty token leaves the header out altogether instead of sending an empty bearer. The
    // tests for missing credentials and for photo addresses that need no token rely on this.
    if (!token.isEmpty())
        h.emplace("Authorization", ("Bearer " + token).toStdString());
    QString type = "application/json";
    for (const auto& p : headers) {
        // The content type is passed to the library as an argument of its own, so a caller's value
        // replaces the JSON default here. Added to the header list as well, it would go out twice.
        // The comparison ignores case because header names do.
        if (p.first.compare("content-type", Qt::CaseInsensitive) == 0)
            type = p.second;
        else
            h.emplace(p.first.toStdString(), p.second.toStdString());
    }
    // Targets are written ready to send; only blanks and the like need encoding.
    const std::string path = QUrl::toPercentEncoding(target, "/?&=:$@,;+%!*'()~").toStdString();
    // std::string keeps the length of the data, so a PNG body with zero bytes in it is sent whole.
    const std::string b = body.toStdString();
    const std::string t = type.toStdString();
    // GET and DELETE drop the body and the content type. Any method name not listed falls through
    // to GET, so a new verb needs its own branch before a test row can use it.
    auto perform = [&]() {
        if (method == "POST")
            return client.Post(path.c_str(), h, b, t.c_str());
        if (method == "PATCH")
            return client.Patch(path.c_str(), h, b, t.c_str());
        if (method == "PUT")
            return client.Put(path.c_str(), h, b, t.c_str());
        if (method == "DELETE")
            return client.Delete(path.c_str(), h);
        return client.Get(path.c_str(), h);
    };
    const httplib::Result res = perform();
    // The default status 0 stands when the library reports no result. Reading the result's members
    // in that case would dereference nothing, hence the return before they are touched.
    Reply r;
    if (!res)
        return r;
    r.status = res->status;
    r.body = QByteArray::fromStdString(res->body);
    r.contentType = QString::fromStdString(res->get_header_value("Content-Type"));
    r.location = QString::fromStdString(res->get_header_value("Location"));
    r.retryAfter = QString::fromStdString(res->get_header_value("Retry-After"));
    return r;
}

QByteArray toJson(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Path and query of an absolute address on the fake.
QString localPart(const QString& url)
{
    // Scheme, host and port are dropped because send() takes the port separately. The query is
    // taken in its encoded form so that escapes inside tokens survive, and send() leaves '%' alone
    // so they are not encoded a second time. A caller that cares where a link points must check
    // its start before calling this.
    const QUrl u(url);
    return u.path() + (u.hasQuery() ? "?" + u.query(QUrl::FullyEncoded) : QString());
}

// The smallest body that the Google create call accepts in these tests, also used as the patch for
// changeGooglePerson and as the contactPerson of a batch. It carries no etag, so an update has to
// insert one, as the batch update test does.
QJsonObject person(const QString& given, const QString& family)
{
    return QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", given}, {"familyName", family}}}}};
}

} // namespace

// Qt Test runs the private slots in turn; a slot with a "_data" partner runs once for each row
// that the partner adds. Each test that talks to the services builds its own FakeCloud, so
// accounts, tokens, fault switches and logs do not leak from one row into the next. Tests drive a
// service over HTTP through send() and use the FakeCloud object directly to seed data, switch on
// failures and inspect what was stored. The QCOMPARE and QVERIFY macros leave only the function
// they stand in, which is why the helpers report failure through their return values.
class TestFakeCloud : public QObject
{
    Q_OBJECT

private:
    // Lists every page of the connections; fails the test on an unexpected answer.
    QList<QJsonObject> listAll(FakeCloud& fake, const QString& token, const QString& syncToken, int pageSize)
    {
        // A successful listing holds at least one page, even for an account with no contacts. An
        // empty list can therefore stand for failure, and callers notice it when they compare the
        // number of pages.
        QList<QJsonObject> pages;
        QString pageToken;
        // The bound ends the loop if page tokens never run out. The largest listing here, 5000
        // contacts in pages of 100, needs 50 rounds.
        for (int guard = 0; guard < 1000; ++guard) {
            // requestSyncToken=true asks for the token that the last page then carries; the sync
            // tests start their next listing from it.
            QString target = "/v1/people/me/connections?personFields=" + kFull + "&requestSyncToken=true&pageSize="
                             + QString::number(pageSize);
            if (!pageToken.isEmpty())
                target += "&pageToken=" + pageToken;
            // The sync token goes out again with each following page, next to the page token, so
            // the whole chain of requests describes the same incremental listing.
            if (!syncToken.isEmpty())
                target += "&syncToken=" + syncToken;
            const Reply r = send(fake.port(FakeCloud::People), "GET", target, {}, token);
            if (r.status != 200) {
                // The test macros cannot be used here because they return without a value. The
                // warning carries the status and at most 300 bytes of the body, which keeps a full
                // page of contacts out of the test output.
                qWarning("listing answered %d: %s", r.status, r.body.left(300).constData());
                return {};
            }
            pages.append(r.json());
            pageToken = r.json().value("nextPageToken").toString();
            if (pageToken.isEmpty())
                break;
        }
        return pages;
    }

private slots:
    void googlePagingAndSync_data()
    {
        // pageSizes lists the expected number of people on each page, so its length is also the
        // expected number of pages. 250 contacts in pages of 100 give 100, 100 and 50.
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QList<int>>("pageSizes");
        QTest::newRow("250 in pages of 100") << 250 << 100 << QList<int>{100, 100, 50};
        // The boundary case: when the last contact exactly fills a page, that page ends the
        // listing and no empty page follows.
        QTest::newRow("exactly one page") << 100 << 100 << QList<int>{100};
        // No contacts still means one answer, with zero people, because the client needs somewhere
        // to find its first sync token.
        QTest::newRow("empty account") << 0 << 100 << QList<int>{0};
        QTest::newRow("pages of 7") << 15 << 7 << QList<int>{7, 7, 1};
    }

    void googlePagingAndSync()
    {
        QFETCH(int, contacts);
        QFETCH(int, pageSize);
        QFETCH(QList<int>, pageSizes);
        FakeCloud fake;
        QVERIFY(fake.isRunning());
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        // The resource names come back in the order of the generated contacts, and the steps below
        // pick the second and the third of them to change and to delete.
        const QStringList names = fake.addGoogleContacts(kGmail, FakeCloudSeed::generate(contacts, 11));

        const QList<QJsonObject> pages = listAll(fake, token, {}, pageSize);
        // Compared before the loop, since the loop indexes pageSizes by page number and
        // pages.last() is used further down.
        QCOMPARE(pages.size(), pageSizes.size());
        QSet<QString> seen;
        for (int i = 0; i < pages.size(); ++i) {
            const QJsonArray people = pages[i].value("connections").toArray();
            QCOMPARE(people.size(), pageSizes[i]);
            // An empty page leaves the member out instead of sending an empty array, so a client
            // has to treat a missing "connections" as zero people.
            QCOMPARE(pages[i].contains("connections"), pageSizes[i] > 0);
            for (const QJsonValue& p : people) {
                const QString rn = p.toObject().value("resourceName").toString();
                seen.insert(rn);
                // Pages are joined from stored text; they must say what the person says.
                QCOMPARE(p.toObject(), fake.googlePerson(kGmail, rn));
            }
            // The two tokens exclude each other: pages before the last carry only a page token,
            // and the last carries only a sync token. With 15 contacts in pages of 7, pages 0 and
            // 1 lead on and page 2 ends the listing.
            const bool last = i == pages.size() - 1;
            QCOMPARE(pages[i].contains("nextSyncToken"), last);
            QCOMPARE(pages[i].contains("nextPageToken"), !last);
            // The total on each page is that of the whole account, not of the page.
            QCOMPARE(pages[i].value("totalItems").toInt(), contacts);
        }
        // The page sizes already add up to the number of contacts, so as many distinct names means
        // that no person came twice and none was left out.
        QCOMPARE(seen.size(), contacts);

        // Changes after the token come back, and only they; deletions as metadata.deleted.
        const QString syncToken = pages.last().value("nextSyncToken").toString();
        QStringList changed, deleted;
        // Index 2 has to exist before a contact can be changed and another deleted. The empty
        // account skips this and still gets a delta with one entry, from the creation below.
        if (contacts >= 3) {
            QVERIFY(fake.changeGooglePerson(kGmail, names[1], person("Changed", "Once")));
            QVERIFY(fake.deleteGooglePerson(kGmail, names[2]));
            changed << names[1];
            deleted << names[2];
        }
        // Created over HTTP rather than through the FakeCloud object, so the delta has to pick up
        // a client's own write as well as changes made directly in the store.
        const Reply created = send(fake.port(FakeCloud::People), "POST", "/v1/people:createContact",
                                   toJson(person("New", "Person")), token);
        QCOMPARE(created.status, 200);
        changed << created.json().value("resourceName").toString();

        const QList<QJsonObject> delta = listAll(fake, token, syncToken, pageSize);
        QVERIFY(!delta.isEmpty());
        QStringList gotChanged, gotDeleted;
        for (const QJsonObject& page : delta)
            for (const QJsonValue& v : page.value("connections").toArray()) {
                const QJsonObject p = v.toObject();
                // A deleted contact stays in the delta as an entry that is marked in its metadata.
                // Counted as a change, it would make a client bring back the contact it should
                // drop.
                if (p.value("metadata").toObject().value("deleted").toBool())
                    gotDeleted << p.value("resourceName").toString();
                else
                    gotChanged << p.value("resourceName").toString();
            }
        // The order of entries inside a delta is not part of what is tested, so both sides are
        // sorted. The deleted list holds at most one name and needs no sorting.
        gotChanged.sort();
        changed.sort();
        QCOMPARE(gotChanged, changed);
        QCOMPARE(gotDeleted, deleted);

        // The newest token sees nothing: no connections member at all, as the real service sends it.
        const QList<QJsonObject> nothing = listAll(fake, token, delta.last().value("nextSyncToken").toString(), pageSize);
        QCOMPARE(nothing.size(), 1);
        QVERIFY(!nothing.first().contains("connections"));
        QVERIFY(nothing.first().contains("nextSyncToken"));
    }

    // Checks the list of labels in the same way as the contact list: a full listing gives a sync
    // token, and a later listing with that token shows a rename and a deletion but leaves out
    // groups that did not change.
    void googleGroupSync()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        const QString family = fake.addGoogleGroup(kGmail, "Family");
        const QString work = fake.addGoogleGroup(kGmail, "Work");
        const quint16 port = fake.port(FakeCloud::People);

        const Reply full = send(port, "GET", "/v1/contactGroups?pageSize=200", {}, token);
        QCOMPARE(full.status, 200);
        QSet<QString> types;
        QSet<QString> names;
        for (const QJsonValue& v : full.json().value("contactGroups").toArray()) {
            types.insert(v.toObject().value("groupType").toString());
            names.insert(v.toObject().value("resourceName").toString());
        }
        // Comparing the set of types shows that the system groups are listed beside the two user
        // groups and that no third type turns up.
        QCOMPARE(types, (QSet<QString>{"USER_CONTACT_GROUP", "SYSTEM_CONTACT_GROUP"}));
        QVERIFY(names.contains("contactGroups/starred") && names.contains("contactGroups/myContacts"));
        QVERIFY(names.contains(family) && names.contains(work));
        // Taken before the further groups are added and before the deletion and the rename, so all
        // of these count as changes for the delta below.
        const QString syncToken = full.json().value("nextSyncToken").toString();
        QVERIFY(!syncToken.isEmpty());

        // Default page size is 30, smaller than the system and user groups together.
        for (int i = 0; i < 30; ++i)
            fake.addGoogleGroup(kGmail, QString("Group %1").arg(i));
        // No pageSize is sent here on purpose. At this point 32 user groups exist besides the
        // system groups, so a page of 30 cannot be the last and must name a next one.
        const Reply firstPage = send(port, "GET", "/v1/contactGroups", {}, token);
        QCOMPARE(firstPage.json().value("contactGroups").toArray().size(), 30);
        QVERIFY(firstPage.json().contains("nextPageToken"));

        QVERIFY(fake.deleteGoogleGroup(kGmail, work));
        // Renaming needs the group's current etag, which is read from the store right before the
        // request.
        const Reply rename = send(port, "PUT", "/v1/" + family,
                                  toJson({{"contactGroup", QJsonObject{{"name", "Kin"}, {"etag", fake.googleGroup(kGmail, family).value("etag")}}}}),
                                  token);
        QCOMPARE(rename.status, 200);
        // The delta also contains the 30 groups added since the token was issued. A page size of
        // 200 keeps them together with the rename and the deletion in one answer, so there is no
        // page token to follow.
        const Reply delta = send(port, "GET", "/v1/contactGroups?pageSize=200&syncToken=" + syncToken, {}, token);
        QCOMPARE(delta.status, 200);
        QMap<QString, QJsonObject> byName;
        for (const QJsonValue& v : delta.json().value("contactGroups").toArray())
            byName.insert(v.toObject().value("resourceName").toString(), v.toObject());
        // Looking up a name that is missing yields an empty object, whose deleted flag reads as
        // false. The check therefore also fails if the deleted group is absent from the delta.
        QVERIFY(byName.value(work).value("metadata").toObject().value("deleted").toBool());
        QCOMPARE(byName.value(family).value("name").toString(), QString("Kin"));
        QVERIFY(!byName.contains("contactGroups/starred"));
    }

    void graphDeltaRoundTrip_data()
    {
        QTest::addColumn<int>("contacts");
        // A preferPageSize of 0 means that no Prefer header is sent and the service uses its own
        // page size of 10, which turns 25 contacts into pages of 10, 10 and 5.
        QTest::addColumn<int>("preferPageSize");
        QTest::addColumn<QList<int>>("pageSizes");
        QTest::newRow("default small pages") << 25 << 0 << QList<int>{10, 10, 5};
        QTest::newRow("client page size") << 25 << 7 << QList<int>{7, 7, 7, 4};
        // The service treats the header as a wish: a request for 1000 is cut to 200, so 250
        // contacts come as 200 and 50. A client must follow the links and not conclude from a
        // short page that the listing is over.
        QTest::newRow("client page size over the cap") << 250 << 1000 << QList<int>{200, 50};
        QTest::newRow("empty mailbox") << 0 << 0 << QList<int>{0};
    }

    // Walks the Graph delta protocol three times: a first full round, a round from its delta link
    // after a change, a deletion and an addition, and a round from the newest link with nothing to
    // report. Each round ends with a link from which the next one starts.
    void graphDeltaRoundTrip()
    {
        QFETCH(int, contacts);
        QFETCH(int, preferPageSize);
        QFETCH(QList<int>, pageSizes);
        FakeCloud fake;
        const QString token = fake.addAccount(kOutlook, 7).accessToken;
        const QStringList ids = fake.addGraphContacts(kOutlook, FakeCloudSeed::generate(contacts, 3));
        QList<QPair<QString, QString>> headers;
        if (preferPageSize)
            headers.append(qMakePair(QString("Prefer"), QString("odata.maxpagesize=%1").arg(preferPageSize)));

        // Follows next links until a page without one turns up and returns that page's delta link,
        // collecting the pages on the way. An empty string stands for failure: a status other than
        // 200, a next link that leaves the Graph address, or a hundred pages without an end. The
        // headers go out with each request, so the wished page size holds for the whole round.
        auto run = [&](QString link, QList<QJsonObject>* pages) -> QString {
            for (int guard = 0; guard < 100; ++guard) {
                const Reply r = send(fake.port(FakeCloud::Graph), "GET", localPart(link), {}, token, headers);
                if (r.status != 200)
                    return QString();
                pages->append(r.json());
                const QString next = r.json().value("@odata.nextLink").toString();
                if (next.isEmpty())
                    return r.json().value("@odata.deltaLink").toString();
                // localPart() throws the host away, so a link to a wrong address would still reach
                // the fake and go unnoticed. This comparison is what catches it.
                if (!next.startsWith(fake.graphBase()))
                    return QString();
                link = next;
            }
            return QString();
        };
        QList<QJsonObject> pages;
        const QString deltaLink = run(fake.graphBase() + "me/contacts/delta", &pages);
        // The delta link must be absolute and must carry a query, because the state of the sync
        // travels inside the link and the client keeps nothing else.
        QVERIFY(deltaLink.startsWith(fake.graphBase() + "me/contacts/delta?"));
        // A failed round leaves fewer pages than expected, so this also guards the indexing of
        // both lists in the loop below.
        QCOMPARE(pages.size(), pageSizes.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(pages[i].value("value").toArray().size(), pageSizes[i]);
        if (contacts > 0) {
            // Members the client never set come as the real service sends them.
            const QJsonObject first = pages[0].value("value").toArray().first().toObject();
            // An address that was never set comes as an empty object and a list without values as
            // an empty array. A client therefore cannot take the mere presence of such a member as
            // a sign that it holds data.
            QVERIFY(first.value("otherAddress").isObject());
            QVERIFY(first.value("children").isArray());
            QVERIFY(first.value("imAddresses").isArray());
            QVERIFY(!first.value("changeKey").toString().isEmpty());
        }

        QSet<QString> changed;
        QSet<QString> removed;
        // Both indices must exist before they are used. In the empty mailbox only the contact
        // added below shows up in the delta.
        if (contacts >= 2) {
            QVERIFY(fake.changeGraphContact(kOutlook, ids[0], QJsonObject{{"jobTitle", "Pilot"}}));
            QVERIFY(fake.deleteGraphContact(kOutlook, ids[1]));
            changed << ids[0];
            removed << ids[1];
        }
        changed << fake.addGraphContact(kOutlook, QJsonObject{{"givenName", "Late"}});
        QList<QJsonObject> delta;
        const QString nextDelta = run(deltaLink, &delta);
        QVERIFY(!nextDelta.isEmpty());
        QSet<QString> gotChanged, gotRemoved;
        // An entry with "@removed" reports a deletion and any other entry is a contact in its
        // present state. Sets are compared because the order of the entries does not matter.
        for (const QJsonObject& page : delta)
            for (const QJsonValue& v : page.value("value").toArray())
                (v.toObject().contains("@removed") ? gotRemoved : gotChanged).insert(v.toObject().value("id").toString());
        QCOMPARE(gotChanged, changed);
        QCOMPARE(gotRemoved, removed);

        QList<QJsonObject> empty;
        // With nothing changed, the round still gives one page with an empty "value" array and a
        // fresh delta link. The array is present here, unlike on the Google side, where
        // "connections" is left out.
        QVERIFY(!run(nextDelta, &empty).isEmpty());
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first().value("value").toArray().size(), 0);
    }

    // The rows combine the kind of token that expires with the way it expires: through the direct
    // switch, through the switch with the other Graph error body, or through a fault plan.
    void expiredTokens_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("how");   // "switch", "resync" (the other Graph body) or "plan"
        QTest::newRow("google sync token") << false << "connections" << 400 << "FAILED_PRECONDITION" << "switch";
        QTest::newRow("google group sync token") << false << "groups" << 400 << "FAILED_PRECONDITION" << "switch";
        QTest::newRow("graph delta link") << true << "delta" << 410 << "SyncStateNotFound" << "switch";
        QTest::newRow("graph next link") << true << "next" << 410 << "SyncStateNotFound" << "switch";
        // The status is 410 as in the other Graph rows and only the error code differs, so a
        // client that tests for one code alone would miss the other form.
        QTest::newRow("graph delta link, resync required") << true << "delta" << 410 << "resyncRequired" << "resync";
        QTest::newRow("google sync token, planned") << false << "connections" << 400 << "FAILED_PRECONDITION" << "plan";
        QTest::newRow("graph delta link, planned") << true << "delta" << 410 << "SyncStateNotFound" << "plan";
    }

    // Obtains a working sync or page token, shows that it works, lets it expire and then checks
    // the refusal. The client's answer to such a refusal is a full listing, so the error must be
    // told apart from others with the same status.
    void expiredTokens()
    {
        QFETCH(bool, graph);
        QFETCH(QString, what);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, how);
        FakeCloud fake;
        const QString email = graph ? kOutlook : kGmail;
        const QString token = fake.addAccount(email, graph ? 7 : 1).accessToken;
        QString target;
        if (graph) {
            // Twelve contacts exceed the default page of ten, so the first answer has a next link
            // and the second, with the last two contacts, has the delta link. The "next" rows stop
            // at the first link and expire it in the middle of a round.
            fake.addGraphContacts(email, FakeCloudSeed::generate(12, 1));
            const Reply first = send(fake.port(FakeCloud::Graph), "GET", "/v1.0/me/contacts/delta", {}, token);
            QString link = first.json().value("@odata.nextLink").toString();
            if (what == "delta") {
                const Reply second = send(fake.port(FakeCloud::Graph), "GET", localPart(link), {}, token);
                link = second.json().value("@odata.deltaLink").toString();
            }
            QVERIFY(!link.isEmpty());
            target = localPart(link);
        } else if (what == "groups") {
            const Reply first = send(fake.port(FakeCloud::People), "GET", "/v1/contactGroups?pageSize=200", {}, token);
            target = "/v1/contactGroups?pageSize=200&syncToken=" + first.json().value("nextSyncToken").toString();
        } else {
            fake.addGoogleContacts(email, FakeCloudSeed::generate(5, 1));
            const QList<QJsonObject> pages = listAll(fake, token, {}, 100);
            target = "/v1/people/me/connections?personFields=names&requestSyncToken=true&pageSize=100&syncToken="
                     + pages.last().value("nextSyncToken").toString();
        }
        const quint16 port = fake.port(graph ? FakeCloud::Graph : FakeCloud::People);
        // The same request has to succeed first. Otherwise a target put together wrongly would
        // also be refused and could pass for an expired one.
        QCOMPARE(send(port, "GET", target, {}, token).status, 200);
        if (how == "plan") {
            // The planned expiry goes only to listings that carry a sync state.
            FakeCloud::FaultPlan plan;
            // 1000 per mille selects each request that the fault applies to, so the outcome does
            // not depend on the draw.
            plan.perMille = 1000;
            plan.kinds = {FakeCloud::Fault::SyncStateExpired};
            fake.setFaultPlan(plan);
            // Listings without a sync state have nothing that could expire. They pass even under a
            // plan that hits every suitable request, and they leave no entry in the record of
            // faults.
            QCOMPARE(send(port, "GET", graph ? "/v1.0/me/contacts/delta" : "/v1/contactGroups", {}, token).status, 200);
            QVERIFY(fake.injectedFaults().isEmpty());
        } else {
            // The form of the refusal has to be chosen before the tokens expire and the next
            // request is sent.
            if (how == "resync")
                fake.setGraphExpiry(FakeCloud::GraphExpiry::ResyncRequired);
            fake.expireSyncTokens(email);
        }
        const Reply r = send(port, "GET", target, {}, token);
        QCOMPARE(r.status, status);
        if (how == "plan") {
            // The record holds a single entry, from the request with the token. Once the plan is
            // stopped, the repeated request shows that the fault changed the stored state of the
            // token and not just one answer.
            QCOMPARE(fake.injectedFaults().size(), 1);
            fake.stopFaultPlan();
            // Expired stays expired.
            QCOMPARE(send(port, "GET", target, {}, token).status, status);
        }
        if (graph) {
            QCOMPARE(r.graphCode(), code);
            // The fixed start of the message belongs to this code only; the resync answer is
            // checked by its code alone.
            if (code == "SyncStateNotFound")
                QVERIFY(r.json().value("error").toObject().value("message").toString().startsWith(
                    "The sync state generation is not found; generation="));
        } else {
            QCOMPARE(r.googleStatus(), code);
            QCOMPARE(r.json().value("error").toObject().value("code").toInt(), 400);
            // FAILED_PRECONDITION with status 400 is also the answer to an update with a stale
            // etag. The reason inside "details" is what identifies an expired sync token.
            QCOMPARE(r.json().value("error").toObject().value("details").toArray().first().toObject().value("reason").toString(),
                     QString("EXPIRED_SYNC_TOKEN"));
        }
    }

    // Most limits are tested in pairs, with the last accepted size and one more: 200 and 201 for
    // creating and updating, 500 and 501 for deleting, 1000 and 1001 for members, 20 and 21 for a
    // Graph batch. A limit that is off by one breaks one row of its pair.
    void batchLimits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("status");
        QTest::newRow("google create 200") << "create" << 200 << 200;
        QTest::newRow("google create 201") << "create" << 201 << 400;
        QTest::newRow("google update 200") << "update" << 200 << 200;
        QTest::newRow("google update 201") << "update" << 201 << 400;
        QTest::newRow("google delete 500") << "delete" << 500 << 200;
        QTest::newRow("google delete 501") << "delete" << 501 << 400;
        QTest::newRow("google delete of a missing contact") << "delete-missing" << 3 << 404;
        QTest::newRow("google members:modify 1000") << "modify" << 1000 << 200;
        QTest::newRow("google members:modify 1001") << "modify" << 1001 << 400;
        QTest::newRow("graph batch 20") << "graph" << 20 << 200;
        QTest::newRow("graph batch 21") << "graph" << 21 << 400;
        QTest::newRow("graph duplicate ids") << "graph-duplicate" << 3 << 400;
        QTest::newRow("graph body without content type") << "graph-no-type" << 2 << 400;
    }

    // Builds a batch of the wanted kind and size, sends it and compares the stored contacts
    // afterwards. A batch is accepted or refused as a whole, so the count in the store is either
    // what the full batch leads to or what it was before.
    void batchLimits()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(int, status);
        FakeCloud fake;
        Reply r;
        if (kind.startsWith("graph")) {
            const QString token = fake.addAccount(kOutlook, 7).accessToken;
            QJsonArray requests;
            for (int i = 0; i < count; ++i) {
                // Ids run from "1" upwards and must be unique within a batch, since the answers
                // refer to them. The duplicate row gives the same id to all three requests.
                QJsonObject req{{"id", kind == "graph-duplicate" ? "1" : QString::number(i + 1)}, {"method", "POST"},
                                {"url", "/me/contacts"}, {"body", QJsonObject{{"givenName", QString("N%1").arg(i)}}}};
                // The outer request is JSON in any case; each inner request with a body has to
                // state its own content type. Without it the batch is refused and not one contact
                // is stored.
                if (kind != "graph-no-type")
                    req.insert("headers", QJsonObject{{"Content-Type", "application/json"}});
                requests.append(req);
            }
            r = send(fake.port(FakeCloud::Graph), "POST", "/v1.0/$batch", toJson({{"requests", requests}}), token);
            QCOMPARE(r.status, status);
            QCOMPARE(fake.graphContactCount(kOutlook), status == 200 ? count : 0);
            if (status != 200)
                QCOMPARE(r.graphCode(), QString("BadRequest"));
            return;
        }
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        if (kind == "modify") {
            // Names to add and to remove count together.
            QJsonArray add, remove;
            // Alternating keeps each list well below the limit: 1001 names make 501 to add and 500
            // to remove. The refusal can then come only from counting both lists together. No
            // contact exists in this account, so the accepted row also shows that unknown names do
            // not fail the call.
            for (int i = 0; i < count; ++i)
                (i % 2 ? remove : add).append(QString("people/c%1").arg(1000 + i));
            r = send(fake.port(FakeCloud::People), "POST", "/v1/contactGroups/starred/members:modify",
                     toJson({{"resourceNamesToAdd", add}, {"resourceNamesToRemove", remove}}), token);
            QCOMPARE(r.status, status);
            if (status != 200) {
                QCOMPARE(r.googleStatus(), QString("INVALID_ARGUMENT"));
                QVERIFY(r.json().value("error").toObject().value("message").toString().contains("at most 1000"));
            }
            return;
        }
        // Creating starts from an empty account; updating and deleting need contacts to work on,
        // as many as the batch names.
        const QStringList existing = fake.addGoogleContacts(kGmail, FakeCloudSeed::generate(kind == "create" ? 0 : count, 5));
        QJsonObject body;
        QString path;
        if (kind == "create") {
            QJsonArray contacts;
            for (int i = 0; i < count; ++i)
                contacts.append(QJsonObject{{"contactPerson", person(QString("N%1").arg(i), "Batch")}});
            body = {{"contacts", contacts}, {"readMask", kFull}};
            path = "/v1/people:batchCreateContacts";
        } else if (kind == "update") {
            // The update takes an object keyed by resource name, not an array, and each person in
            // it carries the etag it has at this moment. The answer's updateResult is keyed in the
            // same way, so its size is compared with the count.
            QJsonObject contacts;
            for (const QString& rn : existing) {
                QJsonObject p = person("Up", "Dated");
                p.insert("etag", fake.googlePerson(kGmail, rn).value("etag"));
                contacts.insert(rn, p);
            }
            body = {{"contacts", contacts}, {"updateMask", "names"}, {"readMask", "names"}};
            path = "/v1/people:batchUpdateContacts";
        } else {
            QJsonArray names = QJsonArray::fromStringList(existing);
            // Three existing contacts and one that does not exist: the single missing name turns
            // the whole call into a 404, and the check below still finds all three in the store.
            if (kind == "delete-missing")
                names.append("people/c1");
            body = {{"resourceNames", names}};
            path = "/v1/people:batchDeleteContacts";
        }
        r = send(fake.port(FakeCloud::People), "POST", path, toJson(body), token);
        QCOMPARE(r.status, status);
        if (status != 200) {
            // Google sends the error code as a JSON number. toInt() would turn a code sent as text
            // into 0, while isDouble() names the fault directly.
            QVERIFY(r.json().value("error").toObject().value("code").isDouble());
            // A refused batch changes nothing.
            QCOMPARE(fake.googlePersonCount(kGmail), existing.size());
        } else if (kind == "create") {
            QCOMPARE(r.json().value("createdPeople").toArray().size(), count);
            QCOMPARE(fake.googlePersonCount(kGmail), count);
        } else if (kind == "update") {
            QCOMPARE(r.json().value("updateResult").toObject().size(), count);
        } else {
            QCOMPARE(fake.googlePersonCount(kGmail), 0);
        }
    }

    // A Graph batch may answer its requests in another order than they were sent. The test makes
    // the fake do so, so that a client which pairs answers by position fails against it.
    void graphBatchAnswersOutOfOrder()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kOutlook, 7).accessToken;
        const QString kept = fake.addGraphContact(kOutlook, QJsonObject{{"givenName", "Kept"}});
        QJsonArray requests;
        QMap<QString, int> expected;
        for (int i = 1; i <= 4; ++i) {
            // Both %1 are replaced by the same number, so the ids read 1_101, 2_102, 3_103 and
            // 4_104. They are plain text to the service and must come back unchanged.
            requests.append(QJsonObject{{"id", QString("%1_10%1").arg(i)}, {"method", "POST"}, {"url", "/me/contacts"},
                                        {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                                        {"body", QJsonObject{{"givenName", QString("G%1").arg(i)}}}});
            expected.insert(QString("%1_10%1").arg(i), 201);
        }
        // A request that fails inside a batch does not fail the batch: the outer status stays 200,
        // and the 404 stands only in the answer with the id "del".
        requests.append(QJsonObject{{"id", "del"}, {"method", "DELETE"}, {"url", "/me/contacts/AQMkADAwATM0MDAAMS1tissingAAAA"}});
        expected.insert("del", 404);
        requests.append(QJsonObject{{"id", "get"}, {"method", "GET"}, {"url", "/me/contacts/" + kept}});
        expected.insert("get", 200);
        const Reply r = send(fake.port(FakeCloud::Graph), "POST", "/v1.0/$batch", toJson({{"requests", requests}}), token);
        QCOMPARE(r.status, 200);
        const QJsonArray responses = r.json().value("responses").toArray();
        QStringList order;
        QMap<QString, int> got;
        for (const QJsonValue& v : responses) {
            order << v.toObject().value("id").toString();
            got.insert(v.toObject().value("id").toString(), v.toObject().value("status").toInt());
        }
        // Comparing maps checks each id with its own status regardless of order. An id that is
        // missing or not expected also breaks the equality.
        QCOMPARE(got, expected);
        QVERIFY(order != QStringList({"1_101", "2_102", "3_103", "4_104", "del", "get"}));
        for (const QJsonValue& v : responses) {
            const QJsonObject o = v.toObject();
            // Mixed-up bodies would pass the status check, since the four creations all answer
            // 201. The name G2 under the id 2_102 shows that a body stays with its id.
            if (o.value("id").toString() == "2_102")
                QCOMPARE(o.value("body").toObject().value("givenName").toString(), QString("G2"));
        }
    }

    // Each row is a request that must be refused, with the status and the error name expected.
    // {person}, {contact} and {etag} are filled in by the test once the contacts exist. A word
    // after '|' in the target is not sent but changes the request: "nobearer" leaves the token
    // out, "othertoken" uses the other account's token, and "text" sends the body as text/plain.
    void refusedRequests_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");   // Google error.status or Graph error.code; "" for a non-JSON page

        // A path or verb that the service does not have is answered before the API is reached,
        // with an HTML page instead of a JSON error. The empty code selects that check.
        QTest::newRow("google: contactGroups:batchModify does not exist") << false << "POST" << "/v1/contactGroups:batchModify"
            << QByteArray(R"({"resourceNamesToModify":["people/c1"],"addGroupIds":["contactGroups/starred"]})") << 404 << "";
        QTest::newRow("google: wrong verb") << false << "GET" << "/v1/people:createContact" << QByteArray() << 404 << "";
        // Parameter names are matched exactly: pagesize is not pageSize. Refusing it exposes a
        // misspelling that would otherwise quietly fall back to the default page size.
        QTest::newRow("google: unknown query parameter") << false << "GET"
            << "/v1/people/me/connections?personFields=names&pagesize=100" << QByteArray() << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: personFields missing") << false << "GET" << "/v1/people/me/connections" << QByteArray() << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: unknown person field") << false << "GET"
            << "/v1/people/me/connections?personFields=names,emails" << QByteArray() << 400 << "INVALID_ARGUMENT";
        // Only the words of a boolean count; the number 1 is not taken for true.
        QTest::newRow("google: requestSyncToken not a boolean") << false << "GET"
            << "/v1/people/me/connections?personFields=names&requestSyncToken=1" << QByteArray() << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: unknown member in a name") << false << "POST" << "/v1/people:createContact"
            << QByteArray(R"({"names":[{"givenName":"A","nickname":"B"}]})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: unknown top-level member") << false << "POST" << "/v1/people:createContact"
            << QByteArray(R"({"names":[{"givenName":"A"}],"notes":"x"})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: two names on a contact") << false << "POST" << "/v1/people:createContact"
            << QByteArray(R"({"names":[{"givenName":"A"},{"givenName":"B"}]})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: impossible birthday") << false << "POST" << "/v1/people:createContact"
            << QByteArray(R"({"birthdays":[{"date":{"year":1990,"month":13,"day":2}}]})") << 400 << "INVALID_ARGUMENT";
        // The two etag mistakes get the same status but different names: a missing etag is an
        // invalid argument, while an etag that is out of date is a failed precondition. Only the
        // second tells a client to fetch the contact again and retry.
        QTest::newRow("google: update without etag") << false << "PATCH"
            << "/v1/{person}:updateContact?updatePersonFields=names" << QByteArray(R"({"names":[{"givenName":"A"}]})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: update with stale etag") << false << "PATCH"
            << "/v1/{person}:updateContact?updatePersonFields=names"
            << QByteArray(R"({"etag":"%EgUBAgkLLhoEAQIFByIMstale","names":[{"givenName":"A"}]})") << 400 << "FAILED_PRECONDITION";
        // This row and the next one send the current etag, so the refusal comes from the field
        // mask and not from a version conflict.
        QTest::newRow("google: empty updatePersonFields") << false << "PATCH"
            << "/v1/{person}:updateContact?updatePersonFields=" << QByteArray(R"({"etag":"{etag}"})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: photos cannot be updated as a field") << false << "PATCH"
            << "/v1/{person}:updateContact?updatePersonFields=photos" << QByteArray(R"({"etag":"{etag}"})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: photo that is not an image") << false << "PATCH" << "/v1/{person}:updateContactPhoto"
            << QByteArray(R"({"photoBytes":"aGVsbG8gd29ybGQ=","personFields":"photos"})") << 400 << "INVALID_ARGUMENT";
        QTest::newRow("google: delete of a missing contact") << false << "DELETE" << "/v1/people/c42:deleteContact"
            << QByteArray() << 404 << "NOT_FOUND";
        QTest::newRow("google: no bearer") << false << "GET" << "/v1/people/me/connections?personFields=names|nobearer"
            << QByteArray() << 401 << "UNAUTHENTICATED";
        QTest::newRow("google: token of the other service") << false << "GET" << "/v1/contactGroups|othertoken"
            << QByteArray() << 401 << "UNAUTHENTICATED";
        // The label Family already exists, because the test creates it before each request.
        QTest::newRow("google: duplicate label name") << false << "POST" << "/v1/contactGroups"
            << QByteArray(R"({"contactGroup":{"name":"Family"}})") << 409 << "ALREADY_EXISTS";
        QTest::newRow("google: system group cannot be deleted") << false << "DELETE" << "/v1/contactGroups/starred"
            << QByteArray() << 400 << "FAILED_PRECONDITION";

        QTest::newRow("graph: unknown member") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"givenName":"A","nickname":"B"})") << 400 << "RequestBodyRead";
        QTest::newRow("graph: unknown member in an address") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"homeAddress":{"street":"1 Way","zip":"123"}})") << 400 << "RequestBodyRead";
        QTest::newRow("graph: phones as a text") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"homePhones":"123"})") << 400 << "RequestBodyRead";
        QTest::newRow("graph: birthday without time") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"birthday":"1990-05-07"})") << 400 << "RequestBodyRead";
        // One more than the three addresses a contact holds. The body is well formed, so the error
        // names an invalid property and not an unreadable body as in the rows above. graphWrites
        // sends exactly three and is accepted.
        QTest::newRow("graph: four e-mail addresses") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"givenName":"A","emailAddresses":[{"address":"a@x.test"},{"address":"b@x.test"},)"
                          R"({"address":"c@x.test"},{"address":"d@x.test"}]})") << 400 << "ErrorInvalidProperty";
        QTest::newRow("graph: three home numbers") << true << "PATCH" << "/v1.0/me/contacts/{contact}"
            << QByteArray(R"({"homePhones":["1","2","3"]})") << 400 << "ErrorInvalidProperty";
        QTest::newRow("graph: three business numbers") << true << "POST" << "/v1.0/me/contacts"
            << QByteArray(R"({"givenName":"A","businessPhones":["1","2","3"]})") << 400 << "ErrorInvalidProperty";
        QTest::newRow("graph: unknown segment") << true << "GET" << "/v1.0/me/contactz" << QByteArray() << 400 << "BadRequest";
        QTest::newRow("graph: unknown version") << true << "GET" << "/v2.0/me/contacts" << QByteArray() << 400 << "BadRequest";
        QTest::newRow("graph: PUT on a contact") << true << "PUT" << "/v1.0/me/contacts/{contact}"
            << QByteArray(R"({"givenName":"A"})") << 405 << "Request_BadRequest";
        QTest::newRow("graph: missing contact") << true << "PATCH" << "/v1.0/me/contacts/AQMkADAwATM0MDAAMS1tissingAAAA"
            << QByteArray(R"({"givenName":"A"})") << 404 << "ErrorItemNotFound";
        QTest::newRow("graph: photo of a contact without one") << true << "GET" << "/v1.0/me/contacts/{contact}/photo/$value"
            << QByteArray() << 404 << "ErrorItemNotFound";
        QTest::newRow("graph: photo upload that is not an image") << true << "PUT" << "/v1.0/me/contacts/{contact}/photo/$value|text"
            << QByteArray("hello") << 400 << "ErrorInvalidRequest";
        QTest::newRow("graph: unknown query option") << true << "GET" << "/v1.0/me/contacts/delta?$deltaToken=x"
            << QByteArray() << 400 << "BadRequest";
        QTest::newRow("graph: no bearer") << true << "GET" << "/v1.0/me/contacts/delta|nobearer" << QByteArray() << 401 << "InvalidAuthenticationToken";
        QTest::newRow("graph: token of the other service") << true << "GET" << "/v1.0/me/contacts/delta|othertoken"
            << QByteArray() << 401 << "InvalidAuthenticationToken";
    }

    // Fills in the row's placeholders, sends the request and compares the error in the form of its
    // service. Both accounts exist in each row, so the token of the other service is a real, valid
    // token, and the stored contacts of both sides can be checked at the end.
    void refusedRequests()
    {
        QFETCH(bool, graph);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        FakeCloud fake;
        const QString gToken = fake.addAccount(kGmail, 1).accessToken;
        const QString mToken = fake.addAccount(kOutlook, 7).accessToken;
        const QString rn = fake.addGooglePerson(kGmail, person("Ada", "Lovelace"));
        fake.addGoogleGroup(kGmail, "Family");
        const QString id = fake.addGraphContact(kOutlook, QJsonObject{{"givenName", "Ada"}});
        // A target such as "/v1/contactGroups|othertoken" splits into the path and the flag.
        // Without a '|' the flag is an empty string and the request goes out with the proper
        // token.
        const QString flag = target.section('|', 1);
        target = target.section('|', 0, 0).replace("{person}", rn).replace("{contact}", id);
        // Done after the person was created, since the etag is not known earlier. Bodies without
        // the placeholder, such as the one with the stale etag, stay as they are.
        body.replace("{etag}", fake.googlePerson(kGmail, rn).value("etag").toString().toUtf8());
        QString token = graph ? mToken : gToken;
        if (flag == "nobearer")
            token.clear();
        else if (flag == "othertoken")
            token = graph ? gToken : mToken;
        QList<QPair<QString, QString>> headers;
        if (flag == "text")
            headers.append(qMakePair(QString("Content-Type"), QString("text/plain")));
        const Reply r = send(fake.port(graph ? FakeCloud::Graph : FakeCloud::People), method, target, body, token, headers);
        QCOMPARE(r.status, status);
        if (code.isEmpty()) {
            QVERIFY(r.contentType.startsWith("text/html"));
        } else if (graph) {
            QCOMPARE(r.graphCode(), code);
            QVERIFY(!r.json().value("error").toObject().value("message").toString().isEmpty());
            // The number found is any digit, but the limit named must be 2 or 3, in line with two
            // numbers for home and business phones and three e-mail addresses.
            if (code == "ErrorInvalidProperty")
                QVERIFY(r.json().value("error").toObject().value("message").toString().contains(
                    QRegularExpression("^The multi value property (EmailAddresses|HomePhones|BusinessPhones) has \\d entries, "
                                       "that exceeds the max allowed value of [23]$")));
        } else {
            const QJsonObject error = r.json().value("error").toObject();
            // The code is checked twice: its value must repeat the HTTP status, and its type must
            // be a number.
            QCOMPARE(error.value("status").toString(), code);
            QCOMPARE(error.value("code").toInt(), status);
            QVERIFY(error.value("code").isDouble());
            QVERIFY(!error.value("message").toString().isEmpty());
        }
        // Nothing refused leaves a trace in the stored contacts.
        QCOMPARE(fake.googlePerson(kGmail, rn).value("names").toArray().first().toObject().value("givenName").toString(), QString("Ada"));
        QCOMPARE(fake.graphContact(kOutlook, id).value("givenName").toString(), QString("Ada"));
        QCOMPARE(fake.googlePersonCount(kGmail), 1);
        QCOMPARE(fake.graphContactCount(kOutlook), 1);
    }

    // Takes one contact through its life at the Google service: creation, updates with fresh and
    // stale etags, membership in labels, a photo and deletion. Later steps use etags from earlier
    // answers, so their order matters.
    void googleWrites()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        const quint16 port = fake.port(FakeCloud::People);
        // The display name sent here is not kept; the service builds its own from the given and
        // family names and answers "Émile Zola". The birthday has no year, which is accepted as
        // well.
        const Reply created = send(port, "POST", "/v1/people:createContact",
                                   R"({"names":[{"givenName":"Émile","familyName":"Zola","displayName":"ignored"}],
                                       "emailAddresses":[{"value":"emile@example.org","type":"home"}],
                                       "birthdays":[{"date":{"month":4,"day":2}}],
                                       "biographies":[{"value":"Line one\nline two, with comma"}]})",
                                   token);
        QCOMPARE(created.status, 200);
        const QJsonObject p = created.json();
        const QString rn = p.value("resourceName").toString();
        QVERIFY(rn.startsWith("people/c"));
        QCOMPARE(p.value("names").toArray().first().toObject().value("displayName").toString(), QString("Émile Zola"));
        QCOMPARE(p.value("emailAddresses").toArray().first().toObject().value("formattedType").toString(), QString("Home"));
        // The request named no group. The service puts a new contact into myContacts by itself, so
        // a client sees a membership that it never sent.
        QCOMPARE(p.value("memberships").toArray().first().toObject().value("contactGroupMembership").toObject()
                     .value("contactGroupResourceName").toString(), QString("contactGroups/myContacts"));
        const QJsonObject photo = p.value("photos").toArray().first().toObject();
        // A contact without an uploaded picture still lists a photo, marked as default. A client
        // must look at this flag before it treats the entry as a real picture.
        QVERIFY(photo.value("default").toBool());

        // Update with the current etag: the etag changes; the old one is then stale.
        const QString etag = p.value("etag").toString();
        // The mask decides what is touched, and the body supplies the values. E-mail addresses are
        // named in the mask but missing from the body, so they are emptied; the biography is not
        // named and survives.
        const Reply updated = send(port, "PATCH", "/v1/" + rn + ":updateContact?updatePersonFields=emailAddresses,names",
                                   toJson({{"etag", etag}, {"names", QJsonArray{QJsonObject{{"givenName", "Emile"}}}}}), token);
        QCOMPARE(updated.status, 200);
        QVERIFY(updated.json().value("etag").toString() != etag);
        QVERIFY(!updated.json().contains("emailAddresses"));   // listed and absent: cleared
        QVERIFY(updated.json().contains("biographies"));       // not listed: kept
        QCOMPARE(send(port, "PATCH", "/v1/" + rn + ":updateContact?updatePersonFields=names",
                      toJson({{"etag", etag}, {"names", QJsonArray{QJsonObject{{"givenName", "X"}}}}}), token).googleStatus(),
                 QString("FAILED_PRECONDITION"));

        // Labels: create, add a member, rename with the etag, delete.
        const Reply group = send(port, "POST", "/v1/contactGroups", R"({"contactGroup":{"name":"Writers"}})", token);
        QCOMPARE(group.status, 200);
        const QString g = group.json().value("resourceName").toString();
        QCOMPARE(group.json().value("groupType").toString(), QString("USER_CONTACT_GROUP"));
        // One known and one unknown name in the same call: the known contact is added, the unknown
        // one is reported back, and the status stays 200. A client has to read the list of names
        // not found to notice.
        const Reply modify = send(port, "POST", "/v1/" + g + "/members:modify",
                                  toJson({{"resourceNamesToAdd", QJsonArray{rn, "people/c404"}}}), token);
        QCOMPARE(modify.status, 200);
        QCOMPARE(modify.json().value("notFoundResourceNames").toArray(), QJsonArray{"people/c404"});
        QCOMPARE(fake.googleGroupMembers(kGmail, g), QStringList{rn});
        // A membership change is a change of the person: its etag moves on.
        const QString etagAfterModify = fake.googlePerson(kGmail, rn).value("etag").toString();
        QVERIFY(etagAfterModify != updated.json().value("etag").toString());
        // The etag from the last update is already out of date although no field was edited since.
        // A client that keeps etags must refresh them after changing memberships too.
        QCOMPARE(send(port, "PATCH", "/v1/" + rn + ":updateContact?updatePersonFields=names",
                      toJson({{"etag", updated.json().value("etag")}, {"names", QJsonArray{QJsonObject{{"givenName", "Y"}}}}}),
                      token).googleStatus(),
                 QString("FAILED_PRECONDITION"));
        // System groups differ: starred takes the contact, while the same request for friends is
        // refused with 400.
        QCOMPARE(send(port, "POST", "/v1/contactGroups/starred/members:modify", toJson({{"resourceNamesToAdd", QJsonArray{rn}}}), token).status, 200);
        QCOMPARE(send(port, "POST", "/v1/contactGroups/friends/members:modify", toJson({{"resourceNamesToAdd", QJsonArray{rn}}}), token).status, 400);
        // The etag is the one from the group's creation. It is still valid after a member was
        // added, so a change of members moves the person's etag but not the one needed here.
        const Reply renamed = send(port, "PUT", "/v1/" + g,
                                   toJson({{"contactGroup", QJsonObject{{"name", "Novelists"}, {"etag", group.json().value("etag")}}}}), token);
        QCOMPARE(renamed.status, 200);
        QCOMPARE(renamed.json().value("formattedName").toString(), QString("Novelists"));
        QCOMPARE(send(port, "DELETE", "/v1/" + g, {}, token).status, 200);
        QCOMPARE(send(port, "DELETE", "/v1/" + g, {}, token).status, 404);

        // Photo upload: the person gets a photo address that serves the bytes without a token.
        const QByteArray png = FakeCloudSeed::pngImage(9);
        const Reply up = send(port, "PATCH", "/v1/" + rn + ":updateContactPhoto",
                              toJson({{"photoBytes", QString::fromLatin1(png.toBase64())}, {"personFields", "photos"}}), token);
        QCOMPARE(up.status, 200);
        const QString url = up.json().value("person").toObject().value("photos").toArray().first().toObject().value("url").toString();
        QVERIFY(url.startsWith(fake.baseUrl(FakeCloud::GooglePhotos)));
        // The photo address belongs to a service on another port, so the request goes there and
        // carries no token. The bytes must come back exactly as uploaded.
        const Reply bytes = send(fake.port(FakeCloud::GooglePhotos), "GET", localPart(url));
        QCOMPARE(bytes.status, 200);
        QCOMPARE(bytes.body, png);

        QCOMPARE(send(port, "DELETE", "/v1/" + rn + ":deleteContact", {}, token).status, 200);
        QCOMPARE(send(port, "DELETE", "/v1/" + rn + ":deleteContact", {}, token).status, 404);
        // Deleting the contact takes its picture along; an address that a client remembered no
        // longer works.
        QCOMPARE(send(fake.port(FakeCloud::GooglePhotos), "GET", localPart(url)).status, 404);
    }

    // The counterpart of googleWrites for Graph. Concurrency is controlled by the changeKey in an
    // If-Match header instead of an etag in the body, and an update changes exactly the members
    // that the body names.
    void graphWrites()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kOutlook, 7).accessToken;
        const quint16 port = fake.port(FakeCloud::Graph);
        const Reply created = send(port, "POST", "/v1.0/me/contacts",
                                   R"({"givenName":"Grace","surname":"Hopper","birthday":"1906-12-09T11:59:00Z",
                                       "emailAddresses":[{"address":"grace@example.org","name":"Grace"}],"categories":["starred"]})",
                                   token);
        QCOMPARE(created.status, 201);
        const QJsonObject c = created.json();
        const QString id = c.value("id").toString();
        QCOMPARE(c.value("displayName").toString(), QString("Grace Hopper"));
        QCOMPARE(c.value("homeAddress").toObject(), QJsonObject());
        QCOMPARE(c.value("businessPhones").toArray(), QJsonArray());
        // A single value that was not set comes as null, while an unset address is an empty object
        // and an unset list an empty array. The three forms of "nothing" have to be read
        // differently.
        QVERIFY(c.value("mobilePhone").isNull());
        const QString changeKey = c.value("changeKey").toString();

        // There is no field mask here: members left out of the body keep their values, as the
        // surname shows, and an explicit null is the way to clear one.
        const Reply patched = send(port, "PATCH", "/v1.0/me/contacts/" + id, R"({"jobTitle":"Admiral","mobilePhone":null})", token);
        QCOMPARE(patched.status, 200);
        QVERIFY(patched.json().value("changeKey").toString() != changeKey);
        QCOMPARE(patched.json().value("surname").toString(), QString("Hopper"));
        // The key from the creation is outdated since the patch above, so the condition fails with
        // 412 and the job title stays as it was. The patch above sent no If-Match and went through
        // without a condition.
        QCOMPARE(send(port, "PATCH", "/v1.0/me/contacts/" + id, R"({"jobTitle":"X"})", token,
                      {{"If-Match", QString("W/\"%1\"").arg(changeKey)}}).status, 412);

        const QByteArray png = FakeCloudSeed::pngImage(4);
        // The content type given here replaces the JSON default of send() and is handed back when
        // the photo is read.
        QCOMPARE(send(port, "PUT", "/v1.0/me/contacts/" + id + "/photo/$value", png, token, {{"Content-Type", "image/png"}}).status, 200);
        const Reply photo = send(port, "GET", "/v1.0/me/contacts/" + id + "/photo/$value", {}, token);
        QCOMPARE(photo.status, 200);
        QCOMPARE(photo.body, png);
        QCOMPARE(photo.contentType, QString("image/png"));

        // Success has no body and answers 204; a repeated deletion answers 404, which a client can
        // take as already done.
        QCOMPARE(send(port, "DELETE", "/v1.0/me/contacts/" + id, {}, token).status, 204);
        QCOMPARE(send(port, "DELETE", "/v1.0/me/contacts/" + id, {}, token).status, 404);

        // As many values as a contact holds go in.
        const Reply full = send(port, "POST", "/v1.0/me/contacts",
                                R"({"givenName":"Full","emailAddresses":[{"address":"a@x.test"},{"address":"b@x.test"},)"
                                R"({"address":"c@x.test"}],"homePhones":["1","2"],"businessPhones":["3","4"],"mobilePhone":"5"})",
                                token);
        QCOMPARE(full.status, 201);
        QCOMPARE(full.json().value("emailAddresses").toArray().size(), 3);
    }

    // setup names what is wrong or special before the refresh, and an empty text means an ordinary
    // one. newRefresh tells whether the answer must carry a new refresh token: an ordinary Google
    // refresh leaves it out, so the client keeps the old one, while a Microsoft refresh sends a
    // new one.
    void tokenEndpoints_data()
    {
        QTest::addColumn<bool>("microsoft");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("newRefresh");
        QTest::newRow("google refresh") << false << "" << "/token" << 200 << "" << false;
        QTest::newRow("google rotated refresh token") << false << "rotate" << "/token" << 200 << "" << true;
        QTest::newRow("google revoked refresh token") << false << "revoke" << "/token" << 400 << "invalid_grant" << false;
        QTest::newRow("google unknown refresh token") << false << "unknown" << "/token" << 400 << "invalid_grant" << false;
        QTest::newRow("google wrong client secret") << false << "secret" << "/token" << 401 << "invalid_client" << false;
        QTest::newRow("google form without grant") << false << "nogrant" << "/token" << 400 << "invalid_request" << false;
        QTest::newRow("microsoft refresh rotates") << true << "" << "/consumers/oauth2/v2.0/token" << 200 << "" << true;
        // The answer that carried the new refresh token may never arrive: the one before keeps working.
        QTest::newRow("microsoft earlier refresh token") << true << "earlier" << "/consumers/oauth2/v2.0/token" << 200 << "" << true;
        QTest::newRow("microsoft earlier refresh token, grant revoked") << true << "earlier-revoked"
                                                                        << "/consumers/oauth2/v2.0/token" << 400 << "invalid_grant" << false;
        QTest::newRow("microsoft revoked refresh token") << true << "revoke" << "/consumers/oauth2/v2.0/token" << 400 << "invalid_grant" << false;
        QTest::newRow("microsoft wrong client secret") << true << "secret" << "/consumers/oauth2/v2.0/token" << 401 << "invalid_client" << false;
        // The request is complete and correct except for the path: the fake serves only the
        // consumers tenant.
        QTest::newRow("microsoft other tenant") << true << "" << "/common/oauth2/v2.0/token" << 400 << "invalid_request" << false;
    }

    // Refreshes an access token under the conditions of the row and then tries the old and the new
    // token at the API, so the token service and the contact service must agree on which tokens
    // are valid.
    void tokenEndpoints()
    {
        QFETCH(bool, microsoft);
        QFETCH(QString, setup);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, newRefresh);
        FakeCloud fake;
        const QString email = microsoft ? kOutlook : kGmail;
        const FakeCloud::AccountTokens tokens = fake.addAccount(email, microsoft ? 7 : 1);
        const auto& o = fake.options();
        // Sends the refresh form for the row. The values are percent-encoded because a '&' or '+'
        // in a secret would otherwise break the form. The arg() call with three arguments replaces
        // the markers in one pass; separate calls could take an escape such as %2F in an inserted
        // value for a marker.
        auto refresh = [&](const QString& refreshToken) {
            QString form = QString("grant_type=refresh_token&client_id=%1&client_secret=%2&refresh_token=%3")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(microsoft ? o.microsoftClientId : o.googleClientId)),
                                    QString::fromLatin1(QUrl::toPercentEncoding(setup == "secret" ? QString("wrong")
                                                                                : microsoft ? o.microsoftClientSecret : o.googleClientSecret)),
                                    QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
            // Cuts off the text up to the first '&', which is the grant_type field, and leaves the
            // other fields intact.
            if (setup == "nogrant")
                form = form.section('&', 1);
            return send(fake.port(microsoft ? FakeCloud::MicrosoftLogin : FakeCloud::GoogleOAuth), "POST", path,
                        form.toUtf8(), {}, {{"Content-Type", "application/x-www-form-urlencoded"}});
        };
        if (setup == "rotate")
            fake.setRotateRefreshTokens(email, true);
        // The first refresh hands out a new token that is then ignored, as if the answer had been
        // lost. The main refresh below uses the original token again and must succeed, unless the
        // grant was revoked in between.
        if (setup.startsWith("earlier")) {
            const Reply first = refresh(tokens.refreshToken);
            QCOMPARE(first.status, 200);
            QVERIFY(first.json().value("refresh_token").toString() != tokens.refreshToken);
        }
        if (setup == "revoke" || setup == "earlier-revoked")
            fake.revokeRefreshToken(email);
        // The old access token is made invalid before the refresh, so the probes at the end can
        // tell the two tokens apart: 200 for the new one and 401 for the old one.
        fake.expireAccessTokens(email);
        const Reply r = refresh(setup == "unknown" ? QString("1//nope") : tokens.refreshToken);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(r.json().value("error").toString(), error);
            QVERIFY(!r.json().value("error_description").toString().isEmpty());
            return;
        }
        QVERIFY(r.json().value("expires_in").toInt() > 0);
        QCOMPARE(r.json().contains("refresh_token"), newRefresh);
        const QString access = r.json().value("access_token").toString();
        // The new access token works; the expired one does not.
        const quint16 api = fake.port(microsoft ? FakeCloud::Graph : FakeCloud::People);
        const QString probe = microsoft ? "/v1.0/me/contacts/delta" : "/v1/contactGroups";
        QCOMPARE(send(api, "GET", probe, {}, access).status, 200);
        QCOMPARE(send(api, "GET", probe, {}, tokens.accessToken).status, 401);
        // The fake must report the token it just sent as the account's current one. QVERIFY prints
        // the expression and not the two values if this fails, so the token stays out of the test
        // output.
        if (newRefresh)
            QVERIFY(fake.tokens(email).refreshToken == r.json().value("refresh_token").toString());
    }

    void signInThroughTheRelay_data()
    {
        QTest::addColumn<bool>("microsoft");
        QTest::addColumn<bool>("denied");
        QTest::newRow("google") << false << false;
        QTest::newRow("microsoft") << true << false;
        QTest::newRow("google, consent refused") << false << true;
    }

    // Plays the browser's part in a sign-in: it opens the consent page, follows the redirect to
    // the relay page and waits for the relay to pass the result to a local WebSocket server.
    // Afterwards it fetches the same result over HTTP, the second way for a client to get it.
    void signInThroughTheRelay()
    {
        QFETCH(bool, microsoft);
        QFETCH(bool, denied);
        FakeCloud fake;
        fake.setConsentDenied(denied);
        QWebSocketServer server("test", QWebSocketServer::NonSecureMode);
        // Port 0 lets the system pick a free port, which is then written into the state so that
        // the relay knows where to connect.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QStringList messages;
        QString origin;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket* s = server.nextPendingConnection();
            origin = s->origin();
            connect(s, &QWebSocket::textMessageReceived, this, [&](const QString& m) { messages << m; });
        });
        // The address contains a '-', the same character that separates the parts of the state, so
        // splitting the state at each dash would cut the address in two.
        const QString email = microsoft ? "grace-h@outlook.com" : "grace-h@gmail.com";
        // For Google the parts are 88, cloud id 1, the address, the port of the WebSocket server
        // and a final 1. The message must return the cloud id, the address and that final number,
        // the latter as action_code.
        const QString state = QString("88-%1-%2-%3-1").arg(microsoft ? 7 : 1).arg(email).arg(server.serverPort());
        const QString authUrl = microsoft ? fake.microsoftAuthUrl() : fake.googleAuthUrl();
        // The scope contains a blank; localPart() returns the query in encoded form, so the
        // address is valid when it is sent.
        const QString consent = authUrl + QString("?client_id=%1&redirect_uri=%2&scope=%3&state=%4&response_type=code&prompt=consent")
            .arg(microsoft ? fake.options().microsoftClientId : fake.options().googleClientId,
                 fake.makerBase() + "API/receive_cloud_auth_notice", "contacts openid", state);
        // The library hands the redirect back instead of following it, so its target can be
        // checked and the second request can be made from another thread.
        const Reply redirect = send(fake.port(microsoft ? FakeCloud::MicrosoftLogin : FakeCloud::GoogleOAuth), "GET", localPart(consent));
        QCOMPARE(redirect.status, 302);
        QVERIFY(redirect.location.startsWith(fake.makerBase() + "API/receive_cloud_auth_notice?"));
        // The relay page talks to our WebSocket server, which runs on this thread.
        const quint16 makerPort = fake.port(FakeCloud::Maker);
        // The request has to run beside this thread. QTRY_COMPARE keeps this thread's event loop
        // going, which accepts the relay's connection and receives the message; a direct call to
        // send() would block that loop while the page is being served.
        auto page = std::async(std::launch::async, [&] { return send(makerPort, "GET", localPart(redirect.location)); });
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(page.get().status, 200);
        // An origin is scheme, host and port without a final slash, whereas makerBase() ends in
        // one. The slash is added before comparing.
        QCOMPARE(origin + "/", fake.makerBase());
        const QJsonObject m = QJsonDocument::fromJson(messages.first().toUtf8()).object();
        // The values of the message are strings, the numbers among them too: "1" or "0" for the
        // consent, and "7" or "1" for the cloud id.
        QCOMPARE(m.value("authorize").toString(), denied ? QString("0") : QString("1"));
        QCOMPARE(m.value("account").toString(), email);
        QCOMPARE(m.value("action_code").toString(), QString("1"));
        QCOMPARE(m.value("cloud_id").toString(), QString::number(microsoft ? 7 : 1));

        // The state serves as the key of the stored result. It is encoded because of the '@' in
        // it, and send() does not encode the escapes again.
        const Reply stored = send(makerPort, "GET", "/API/get_cloud_access_token?user_id=" + QUrl::toPercentEncoding(state));
        QCOMPARE(stored.status, 200);
        if (denied) {
            // A refusal is reported in the body and not in the HTTP status, which is 200 either
            // way. A client must read "code" before it looks for tokens.
            QVERIFY(stored.json().value("code").toInt() != 200);
            QVERIFY(!stored.json().value("msg").toString().isEmpty());
            return;
        }
        QCOMPARE(stored.json().value("code").toInt(), 200);
        // A string type is required for the times as well. The key is passed as the message so
        // that a failure names the member concerned.
        for (const char* key : {"access_token", "refresh_token", "created_at", "account", "expiration", "cloud_id"})
            QVERIFY2(stored.json().value(key).isString(), key);
        QVERIFY(stored.json().value("access_token") == m.value("access_token"));
        // The handed-out token opens the account's contacts.
        const Reply probe = microsoft ? send(fake.port(FakeCloud::Graph), "GET", "/v1.0/me/contacts/delta", {}, m.value("access_token").toString())
                                      : send(fake.port(FakeCloud::People), "GET", "/v1/contactGroups", {}, m.value("access_token").toString());
        QCOMPARE(probe.status, 200);
    }

    // The relay can also be set off directly, without consent page or redirect. The account did
    // not exist before; the sign-in creates it and stores its result under the state, as the
    // browser's way does.
    void relayWithoutBrowser()
    {
        FakeCloud fake;
        QWebSocketServer server("test", QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QStringList messages;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket* s = server.nextPendingConnection();
            connect(s, &QWebSocket::textMessageReceived, this, [&](const QString& m) { messages << m; });
        });
        const QString state = QString("88-1-a-b@gmail.com-%1-2").arg(server.serverPort());
        auto delivered = fake.relaySignIn(state);
        QTRY_COMPARE(messages.size(), 1);
        // The future is polled with a zero wait inside QTRY_VERIFY so that the event loop keeps
        // running. Calling get() straight away could block the thread that the relay needs for the
        // WebSocket handshake.
        QTRY_VERIFY(delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(delivered.get());
        const QJsonObject m = QJsonDocument::fromJson(messages.first().toUtf8()).object();
        QCOMPARE(m.value("account").toString(), QString("a-b@gmail.com"));
        QCOMPARE(m.value("action_code").toString(), QString("2"));
        QVERIFY(fake.hasAccount("a-b@gmail.com"));
        QVERIFY(fake.storedSignInResult(state).value("refresh_token") == m.value("refresh_token"));
        // Nobody listening: not delivered.
        server.close();
        // The port in the state is closed now. The future still completes, with false, so waiting
        // for it directly does not hang.
        QVERIFY(!fake.relaySignIn(state).get());
    }

    // code is what the fake is told to answer, answerCode what the client must find. They differ
    // in the last row: without a device id the configured 201 is not used and 200 comes back.
    void updateService_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("answerCode");
        QTest::newRow("newest") << 201 << "product_id=88&version=2.0.0&device_id=abc" << 201;
        QTest::newRow("newer offered") << 400 << "product_id=88&version=2.0.0&device_id=abc" << 400;
        QTest::newRow("too often") << 403 << "product_id=88&version=2.0.0&device_id=abc" << 403;
        QTest::newRow("missing device") << 201 << "product_id=88&version=2.0.0" << 200;
    }

    void updateService()
    {
        QFETCH(int, code);
        QFETCH(QString, query);
        QFETCH(int, answerCode);
        FakeCloud fake;
        fake.setUpdateAnswer(code, "2.1.0", "https://example.com/download");
        const quint16 port = fake.port(FakeCloud::Maker);
        // The update library joins its own path to the base, so a doubled slash must still work.
        const Reply r = send(port, "GET", "//API/update_information/?" + query);
        // The HTTP status is 200 in each row. The verdict on the update stands in the body's
        // "code", and only 400 brings a version and a download address with it.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("code").toInt(), answerCode);
        if (answerCode == 400) {
            QCOMPARE(r.json().value("version").toString(), QString("2.1.0"));
            QCOMPARE(r.json().value("download_url").toString(), QString("https://example.com/download"));
        }
        const Reply report = send(port, "GET", "/API/install_success/?" + query);
        QCOMPARE(report.status, 200);
        // Both requests are in the log, the one with the doubled slash included, and the query of
        // the later one can be read back by name.
        QCOMPARE(fake.requests(FakeCloud::Maker).size(), 2);
        QCOMPARE(fake.requests(FakeCloud::Maker).last().queryValue("product_id"), QString("88"));
    }

    void failureSwitches_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("graph");
        QTest::newRow("google fails twice with 503") << "fail" << false;
        QTest::newRow("graph fails twice with 503") << "fail" << true;
        QTest::newRow("google body not JSON") << "notjson" << false;
        QTest::newRow("graph body cut short") << "truncated" << true;
        QTest::newRow("google connection cut") << "cut" << false;
        QTest::newRow("google hangs") << "hang" << false;
        QTest::newRow("google page token repeats") << "repeat" << false;
        QTest::newRow("graph next link repeats") << "repeat" << true;
        QTest::newRow("google access token expired") << "expired" << false;
    }

    // Tests the switches that the engine's tests use to provoke failures. For those with a count,
    // two things matter: the fault appears as the right kind of answer, and the service works
    // again as soon as the count is used up.
    void failureSwitches()
    {
        QFETCH(QString, kind);
        QFETCH(bool, graph);
        FakeCloud fake;
        const QString email = graph ? kOutlook : kGmail;
        const QString token = fake.addAccount(email, graph ? 7 : 1).accessToken;
        if (graph)
            fake.addGraphContacts(email, FakeCloudSeed::generate(30, 2));
        else
            fake.addGoogleContacts(email, FakeCloudSeed::generate(30, 2));
        const FakeCloud::Service service = graph ? FakeCloud::Graph : FakeCloud::People;
        const quint16 port = fake.port(service);
        // 30 contacts and pages of ten on either side, asked for at Google and the default at
        // Graph, give three pages. The repeat rows need at least two.
        const QString first = graph ? "/v1.0/me/contacts/delta" : "/v1/people/me/connections?personFields=names&pageSize=10";
        auto get = [&](const QString& target, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
            return send(port, "GET", target, {}, token, {}, timeout);
        };

        if (kind == "fail") {
            fake.failNext(service, 2, 503);
            for (int i = 0; i < 2; ++i) {
                const Reply r = get(first);
                QCOMPARE(r.status, 503);
                if (graph)
                    QCOMPARE(r.graphCode(), QString("ServiceUnavailable"));
                else
                    QCOMPARE(r.googleStatus(), QString("UNAVAILABLE"));
            }
            QCOMPARE(get(first).status, 200);
        } else if (kind == "notjson" || kind == "truncated") {
            fake.faultNext(service, 1, kind == "notjson" ? FakeCloud::BodyFault::NotJson : FakeCloud::BodyFault::Truncated);
            const Reply r = get(first);
            // The status and headers announce success and only the body is damaged. A client that
            // trusts the status alone would take the result for an empty account.
            QCOMPARE(r.status, 200);
            QJsonParseError pe;
            QJsonDocument::fromJson(r.body, &pe);
            QVERIFY(pe.error != QJsonParseError::NoError);
            QVERIFY(!get(first).json().isEmpty());
        } else if (kind == "cut") {
            fake.faultNext(service, 1, FakeCloud::BodyFault::ConnectionCut);
            // Status 0 is how send() reports that the connection ended without an answer. The next
            // request gets through, so the cut applies once.
            QCOMPARE(get(first).status, 0);
            QCOMPARE(get(first).status, 200);
        } else if (kind == "hang") {
            fake.setHang(service, true);
            // The client gives up after 300 ms instead of the usual 20 s. The log counts two
            // requests afterwards: the one that was left hanging and the one answered after the
            // switch was turned off.
            QCOMPARE(get(first, std::chrono::milliseconds(300)).status, 0);
            fake.setHang(service, false);
            QCOMPARE(get(first).status, 200);
            QCOMPARE(fake.requests(service).size(), 2);
        } else if (kind == "repeat") {
            // With one repetition set, the token from page 1 brings page 1 again, and the token in
            // that answer leads on to other contacts. A client that adds up pages without checking
            // would store ten contacts twice.
            fake.repeatPageToken(1);
            const Reply one = get(first);
            const QString link = graph ? localPart(one.json().value("@odata.nextLink").toString())
                                       : first + "&pageToken=" + one.json().value("nextPageToken").toString();
            const Reply two = get(link);
            QCOMPARE(two.status, 200);
            // Without this check a missing next link would leave an empty target for the third
            // request, and the final comparison would no longer say anything about paging.
            if (graph)
                QCOMPARE(two.json().value("@odata.nextLink").toString().isEmpty(), false);
            const Reply three = get(graph ? localPart(two.json().value("@odata.nextLink").toString())
                                          : first + "&pageToken=" + two.json().value("nextPageToken").toString());
            // The first page's token leads back to the first page; after the switch paging moves on.
            QCOMPARE(two.json().value(graph ? "value" : "connections").toArray(),
                     one.json().value(graph ? "value" : "connections").toArray());
            QVERIFY(three.json().value(graph ? "value" : "connections").toArray() != one.json().value(graph ? "value" : "connections").toArray());
        } else if (kind == "expired") {
            fake.expireAccessTokens(email);
            const Reply r = get(first);
            QCOMPARE(r.status, 401);
            QCOMPARE(r.googleStatus(), QString("UNAUTHENTICATED"));
        }
    }

    // Each kind of planned fault, as the client sees it and as the service's
    // state shows it: a refused request changes nothing, the others change it
    // (a late one possibly only after the client gave up).
    void faultPlanKinds_data()
    {
        using F = FakeCloud::Fault;
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("graph");
        QTest::addColumn<int>("status");        // 0: no answer reached the client
        QTest::addColumn<QString>("applied");   // "no", "yes", or "after" the client gave up
        QTest::addColumn<bool>("json");
        QTest::newRow("google 429") << int(F::Status429) << false << 429 << "no" << true;
        QTest::newRow("graph 429") << int(F::Status429) << true << 429 << "no" << true;
        QTest::newRow("google 500") << int(F::Status500) << false << 500 << "no" << true;
        QTest::newRow("graph 503") << int(F::Status503) << true << 503 << "no" << true;
        QTest::newRow("google late, applied after the wait") << int(F::LateBeforeApply) << false << 0 << "after" << false;
        QTest::newRow("graph late, applied before the wait") << int(F::LateAfterApply) << true << 0 << "yes" << false;
        QTest::newRow("google truncated body") << int(F::TruncatedBody) << false << 200 << "yes" << false;
        QTest::newRow("graph body not JSON") << int(F::NotJsonBody) << true << 200 << "yes" << false;
        QTest::newRow("google connection closed") << int(F::ConnectionClosed) << false << 0 << "yes" << false;
        QTest::newRow("google token revoked") << int(F::TokenRevoked) << false << 401 << "no" << true;
        QTest::newRow("graph token revoked") << int(F::TokenRevoked) << true << 401 << "no" << true;
    }

    // Sends one creating request under a plan that hits each request with the row's fault, then
    // compares what the client saw with what the service stored. The two can disagree: a cut
    // connection leaves the client without an answer although the contact exists, and a client
    // that simply repeats the request then creates a duplicate.
    void faultPlanKinds()
    {
        QFETCH(int, fault);
        QFETCH(bool, graph);
        QFETCH(int, status);
        QFETCH(QString, applied);
        QFETCH(bool, json);
        FakeCloud fake;
        const QString email = graph ? kOutlook : kGmail;
        const QString token = fake.addAccount(email, graph ? 7 : 1).accessToken;
        const FakeCloud::Service service = graph ? FakeCloud::Graph : FakeCloud::People;
        FakeCloud::FaultPlan plan;
        plan.perMille = 1000;
        plan.kinds = {FakeCloud::Fault(fault)};
        plan.services = {service};
        // A late answer is held until released below, after the client has
        // given up; only then may it go out.
        const bool late = fault == int(FakeCloud::Fault::LateBeforeApply) || fault == int(FakeCloud::Fault::LateAfterApply);
        // Sixty seconds lie far beyond the 300 ms that the client waits, so the answer cannot go
        // out by itself before the test releases it.
        plan.lateMs = 60000;
        fake.setFaultPlan(plan);

        const QString target = graph ? "/v1.0/me/contacts" : "/v1/people:createContact?personFields=names";
        const QByteArray body = graph ? toJson({{"givenName", "Plan"}}) : toJson(person("Plan", "Kind"));
        const Reply r = late ? send(fake.port(service), "POST", target, body, token, {}, std::chrono::milliseconds(300))
                             : send(fake.port(service), "POST", target, body, token);
        auto count = [&] { return graph ? fake.graphContactCount(email) : fake.googlePersonCount(email); };
        QCOMPARE(r.status, status);
        if (status != 0) {
            QJsonParseError pe;
            QJsonDocument::fromJson(r.body, &pe);
            // This looks only at whether the body parses. The refusals carry a proper JSON error,
            // whereas the damaged bodies come with status 200 and must fail to parse.
            QCOMPARE(pe.error == QJsonParseError::NoError, json);
        }
        // Graph says when to come back after a 429; Google does not.
        QCOMPARE(!r.retryAfter.isEmpty(), graph && status == 429);
        if (late) {
            // The client gave up; the fake has the request and holds its answer.
            QTRY_COMPARE_WITH_TIMEOUT(fake.injectedFaults().size(), 1, 10000);
            if (applied == "yes")
                QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 10000);
            QCOMPARE(count(), applied == "yes" ? 1 : 0);
            fake.releaseLateAnswers();
        } else {
            QCOMPARE(count(), applied == "yes" ? 1 : 0);
        }
        // Releasing only lets the held requests go on. The change of the "after" row is complete
        // once no request is in flight, so the final count must not be read earlier.
        QTRY_COMPARE_WITH_TIMEOUT(fake.requestsInFlight(), 0, 10000);
        QCOMPARE(count(), applied == "no" ? 0 : 1);

        const QList<FakeCloud::InjectedFault> record = fake.injectedFaults();
        QCOMPARE(record.size(), 1);
        QCOMPARE(int(record[0].fault), fault);
        QCOMPARE(record[0].service, service);
        QCOMPARE(record[0].method, QString("POST"));
        // The record keeps the path without the query, while the Google target of this test has
        // one, so both are compared by path.
        QCOMPARE(record[0].path, QUrl(target).path());

        fake.stopFaultPlan();
        // The same request without the plan. It adds a second contact where the first one was
        // applied, which is accepted, and it must not add to the record of faults.
        const Reply again = send(fake.port(service), "POST", target, body, token);
        if (FakeCloud::Fault(fault) == FakeCloud::Fault::TokenRevoked) {
            // Revoked stays revoked, plan or not.
            QCOMPARE(again.status, 401);
        } else {
            QCOMPARE(again.status, graph ? 201 : 200);
        }
        QCOMPARE(fake.injectedFaults().size(), 1);
    }

    // The draws follow the seed and the requests, not the order in which
    // different requests arrive; only the planned services get faults.
    void faultPlanDraws()
    {
        using F = FakeCloud::Fault;
        // Returns the faults of one run, keyed by request. It cannot use the test macros because
        // it returns a value, so a fault at the wrong service comes back as a map with a single
        // entry, which in the first run falls below the lower bound checked later.
        auto run = [](quint32 seed, bool reversed) {
            FakeCloud fake;
            const QString google = fake.addAccount(kGmail, 1).accessToken;
            const QString graph = fake.addAccount(kOutlook, 7).accessToken;
            FakeCloud::FaultPlan plan;
            plan.seed = seed;
            plan.perMille = 300;
            plan.kinds = {F::Status429, F::Status500, F::Status503, F::TruncatedBody, F::NotJsonBody};
            plan.services = {FakeCloud::People};
            fake.setFaultPlan(plan);
            QList<int> sizes;
            // Fifty page sizes make fifty different requests. Each is sent four times, giving 200
            // requests to the planned service, with one Graph request after each group of four.
            for (int n = 1; n <= 50; ++n)
                sizes << n;
            if (reversed)
                std::reverse(sizes.begin(), sizes.end());
            for (int n : sizes) {
                for (int again = 0; again < 4; ++again)
                    send(fake.port(FakeCloud::People), "GET", QString("/v1/contactGroups?pageSize=%1").arg(n), {}, google);
                send(fake.port(FakeCloud::Graph), "GET", "/v1.0/me/contacts/delta", {}, graph);
            }
            // Per request: its path and how often it came before, with its fault.
            QMap<QString, int> drawn;
            QHash<QString, int> seen;
            QHash<quint64, F> bySerial;
            for (const FakeCloud::InjectedFault& f : fake.injectedFaults()) {
                if (f.service != FakeCloud::People)
                    return QMap<QString, int>{{"fault outside the plan", 1}};
                bySerial.insert(f.serial, f.fault);
            }
            // Faults refer to requests by serial number, which counts the requests of all services
            // from 1. The counter therefore advances before the Graph requests are skipped;
            // counting only the planned service would assign the faults to wrong requests.
            quint64 serial = 0;
            for (const FakeCloud::LoggedRequest& r : fake.requests()) {
                ++serial;
                if (r.service != FakeCloud::People)
                    continue;
                // The key consists of the path, the page size and how often that size came before:
                // the four requests for size 7 end in ?7#0 to ?7#3. The key does not depend on
                // when a request arrived, so the two orders can be compared.
                const QString key = r.path + "?" + r.queryValue("pageSize") + "#" + QString::number(seen[r.queryValue("pageSize")]++);
                if (bySerial.contains(serial))
                    drawn.insert(key, int(bySerial.value(serial)));
            }
            fake.stopFaultPlan();
            // Twenty more requests after the stop, of a kind that the plan would have covered. The
            // number of recorded faults must not grow.
            for (int i = 0; i < 20; ++i)
                send(fake.port(FakeCloud::People), "GET", "/v1/contactGroups?pageSize=7", {}, google);
            if (fake.injectedFaults().size() != bySerial.size())
                drawn.insert("fault after the plan stopped", 1);
            return drawn;
        };
        const QMap<QString, int> first = run(7, false);
        // 300 per mille of 200 requests is about 60. The range from 30 to 90 leaves room for
        // chance but excludes a plan that hits hardly anything or nearly everything.
        QVERIFY2(first.size() >= 30 && first.size() <= 90, qPrintable(QString::number(first.size())));
        QCOMPARE(run(7, true), first);
        QVERIFY(run(8, false) != first);
        QSet<int> kinds;
        for (int k : first)
            kinds.insert(k);
        // Five kinds were planned and each must have been drawn at least once, so the choice among
        // the kinds varies as well as the choice of the requests.
        QCOMPARE(kinds.size(), 5);
    }

    // Throttled answers say when to come back as the service's settings say:
    // nothing, seconds, or a date counted from the answer's own Date header.
    void retryAfter_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("form");      // FakeCloud::RetryAfter; -1: the service's default
        QTest::addColumn<bool>("planned");  // the fault plan's setting instead of the switch
        QTest::addColumn<QString>("expected");   // "" none, "N" seconds, "date+N"
        using R = FakeCloud::RetryAfter;
        QTest::newRow("google 429 names no wait") << false << 429 << -1 << false << "";
        QTest::newRow("graph 429 names a second") << true << 429 << -1 << false << "1";
        QTest::newRow("graph 503 names no wait") << true << 503 << -1 << false << "";
        QTest::newRow("google 503 in seconds") << false << 503 << int(R::Seconds) << false << "30";
        QTest::newRow("graph 429 as a date") << true << 429 << int(R::HttpDate) << false << "date+30";
        QTest::newRow("graph 503 as a date") << true << 503 << int(R::HttpDate) << false << "date+30";
        QTest::newRow("google 429 planned") << false << 429 << -1 << true << "plan";
        QTest::newRow("graph 503 planned") << true << 503 << -1 << true << "plan";
    }

    // Checks the Retry-After header in its possible forms. The date form is measured against the
    // Date header of the same answer, so the clock of the test and the time that the request took
    // play no part.
    void retryAfter()
    {
        QFETCH(bool, graph);
        QFETCH(int, status);
        QFETCH(int, form);
        QFETCH(bool, planned);
        QFETCH(QString, expected);
        FakeCloud fake;
        const QString token = fake.addAccount(graph ? kOutlook : kGmail, graph ? 7 : 1).accessToken;
        const FakeCloud::Service service = graph ? FakeCloud::Graph : FakeCloud::People;
        const QString target = graph ? "/v1.0/me/contacts/delta" : "/v1/contactGroups";
        // A form of -1 leaves the service's own behaviour in place. Otherwise the wait is 30
        // seconds, the number found in the expected texts "30" and "date+30".
        if (form >= 0)
            fake.setRetryAfter(service, status, FakeCloud::RetryAfter(form), 30);
        // Under a plan the form changes from answer to answer. Twelve tries give both forms the
        // chance to appear, which is required at the end; with the switch a single answer is
        // enough.
        const int tries = planned ? 12 : 1;
        if (planned) {
            FakeCloud::FaultPlan plan;
            plan.perMille = 1000;
            plan.kinds = {status == 429 ? FakeCloud::Fault::Status429 : FakeCloud::Fault::Status503};
            plan.retryAfterSeconds = 45;
            fake.setFaultPlan(plan);
        } else {
            fake.failNext(service, 1, status);
        }
        QSet<QString> forms;
        for (int i = 0; i < tries; ++i) {
            // The client is used directly because Reply does not carry the Date header.
            httplib::Client client("127.0.0.1", fake.port(service));
            const auto res = client.Get(target.toStdString().c_str(), {{"Authorization", ("Bearer " + token).toStdString()}});
            QVERIFY(res);
            QCOMPARE(res->status, status);
            const QString value = QString::fromStdString(res->get_header_value("Retry-After"));
            const QDateTime date = QDateTime::fromString(QString::fromStdString(res->get_header_value("Date")), Qt::RFC2822Date);
            QVERIFY(date.isValid());
            if (expected.isEmpty()) {
                QVERIFY2(value.isEmpty(), qPrintable(value));
                // With no wait expected, there is nothing left to convert or compare.
                continue;
            }
            bool number = false;
            // A date does not convert to an integer, so the flag tells the two forms apart. In the
            // other direction, a plain number gives an invalid date.
            const int seconds = value.toInt(&number);
            const QDateTime when = QDateTime::fromString(value, Qt::RFC2822Date);
            if (expected == "plan") {
                QVERIFY2(number ? seconds == 45 : date.secsTo(when) == 45, qPrintable(value));
                forms.insert(number ? "seconds" : "date");
            } else if (expected.startsWith("date+")) {
                QVERIFY2(when.isValid() && value.endsWith(" GMT"), qPrintable(value));
                // The number after "date+" is the distance expected: "date+30" gives 30, and the
                // named moment must lie exactly that many seconds after the Date header.
                QCOMPARE(date.secsTo(when), expected.mid(5).toInt());
            } else {
                QCOMPARE(value, expected);
            }
        }
        if (planned)
            QCOMPARE(forms.size(), 2);
    }

    // A quota per account: past it, every request of that account is
    // refused until the window ends; other accounts go on.
    void requestQuota_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<bool>("batch");
        QTest::newRow("google") << false << false;
        QTest::newRow("graph") << true << false;
        QTest::newRow("graph batch, each request counted") << true << true;
    }

    // Uses up an account's quota of three requests, checks the refusal and waits for the next
    // window. A second account sends requests throughout and must not be affected, which separates
    // a quota per account from one for the whole service.
    void requestQuota()
    {
        QFETCH(bool, graph);
        QFETCH(bool, batch);
        FakeCloud fake;
        const QString email = graph ? kOutlook : kGmail;
        const QString token = fake.addAccount(email, graph ? 7 : 1).accessToken;
        const QString other = fake.addAccount(graph ? "bob@outlook.com" : "bob@gmail.com", graph ? 7 : 1).accessToken;
        const FakeCloud::Service service = graph ? FakeCloud::Graph : FakeCloud::People;
        const quint16 port = fake.port(service);
        const QString target = graph ? "/v1.0/me/contacts/delta" : "/v1/contactGroups";
        // The window must outlast the requests below, which a loaded machine
        // slows: it is ten times what as many requests take right now, at
        // least 300 ms and at most the 1.5 s the refusal's wait may name.
        QElapsedTimer pace;
        pace.start();
        // These requests belong to the other account, so they measure the speed without using up
        // the quota under test.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(send(port, "GET", target, {}, other).status, 200);
        // If the six requests took 20 ms, ten times that is 200 and the window becomes 300 ms; 100
        // ms gives 1000 ms; 400 ms would give 4000 and is cut to 1500 ms.
        fake.setRequestQuota(email, 3, int(qBound<qint64>(300, 10 * pace.elapsed(), 1500)));

        if (batch) {
            QJsonArray requests;
            // The five requests inside the batch count one by one against the quota of three: the
            // first three are used up and two come back as 429. The outer answer remains 200, so a
            // client has to look for throttling inside the batch.
            for (int i = 0; i < 5; ++i)
                requests.append(QJsonObject{{"id", QString::number(i + 1)}, {"method", "GET"}, {"url", "/me/contacts"}});
            const Reply r = send(port, "POST", "/v1.0/$batch", toJson({{"requests", requests}}), token);
            QCOMPARE(r.status, 200);
            int throttled = 0;
            for (const QJsonValue& v : r.json().value("responses").toArray()) {
                const QJsonObject o = v.toObject();
                if (o.value("status").toInt() != 429)
                    continue;
                ++throttled;
                QCOMPARE(o.value("body").toObject().value("error").toObject().value("code").toString(), QString("ApplicationThrottled"));
                QVERIFY(o.value("headers").toObject().value("Retry-After").toString().toInt() >= 1);
            }
            QCOMPARE(throttled, 2);
        } else {
            for (int i = 0; i < 3; ++i)
                QCOMPARE(send(port, "GET", target, {}, token).status, 200);
        }
        // The quota is spent by now in either branch, by three single requests or by the batch,
        // and this further request is the first to be refused as a whole.
        const Reply refused = send(port, "GET", target, {}, token);
        QCOMPARE(refused.status, 429);
        if (graph) {
            QCOMPARE(refused.graphCode(), QString("ApplicationThrottled"));
            // Waits are given in whole seconds and the window is at most 1.5 s long, so 1 or 2 are
            // the values that can occur.
            QVERIFY(refused.retryAfter.toInt() >= 1 && refused.retryAfter.toInt() <= 2);
        } else {
            const QJsonObject error = refused.json().value("error").toObject();
            QCOMPARE(error.value("status").toString(), QString("RESOURCE_EXHAUSTED"));
            QCOMPARE(error.value("details").toArray().first().toObject().value("reason").toString(), QString("RATE_LIMIT_EXCEEDED"));
            QVERIFY(error.value("message").toString().startsWith("Quota exceeded for quota metric"));
            // Google names no wait in the header even when the quota is exceeded; a client has to
            // choose its own delay there.
            QVERIFY(refused.retryAfter.isEmpty());
        }
        QCOMPARE(send(port, "GET", target, {}, other).status, 200);
        QVERIFY(fake.quotaRefusals() >= 1);
        // The next window lets requests through again.
        QTRY_COMPARE_WITH_TIMEOUT(send(port, "GET", target, {}, token).status, 200, 5000);
        // A quota of 0 switches the limit off: five requests in a row, more than the former three,
        // go through.
        fake.setRequestQuota(email, 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(send(port, "GET", target, {}, token).status, 200);
    }

    // Other tests judge a client by the requests it sent, so the log must be exact: the path is
    // kept apart from the query, and the header name is stored in lower case although it was sent
    // with a capital.
    void requestLog()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        send(fake.port(FakeCloud::People), "POST", "/v1/people:createContact?personFields=names", toJson(person("Log", "Me")), token);
        const QList<FakeCloud::LoggedRequest> log = fake.requests(FakeCloud::People);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].method, QString("POST"));
        QCOMPARE(log[0].path, QString("/v1/people:createContact"));
        QCOMPARE(log[0].queryValue("personFields"), QString("names"));
        QVERIFY(log[0].headers.value("authorization") == "Bearer " + token);   // no token in the output
        QCOMPARE(QJsonDocument::fromJson(log[0].body).object(), person("Log", "Me"));
        QCOMPARE(log[0].status, 200);
        fake.clearRequests();
        QVERIFY(fake.requests().isEmpty());
    }

    // The generator must be repeatable, must vary with the seed and must produce the awkward cases
    // that a sync has to handle. The last part stores the contacts in both services, since seeds
    // that a service refuses would leave accounts smaller than the tests assume.
    void seedGenerator()
    {
        const QVector<FakeCloudSeed::Contact> a = FakeCloudSeed::generate(400, 17);
        const QVector<FakeCloudSeed::Contact> b = FakeCloudSeed::generate(400, 17);
        const QVector<FakeCloudSeed::Contact> c = FakeCloudSeed::generate(400, 18);
        QCOMPARE(a.size(), 400);
        bool same = true, differs = false;
        for (int i = 0; i < a.size(); ++i) {
            // "same" stays true only if all 400 pairs agree, while a single difference is enough
            // for "differs". Two seeds may well share some contacts.
            same = same && FakeCloudSeed::toGooglePerson(a[i]) == FakeCloudSeed::toGooglePerson(b[i]) && a[i].photo == b[i].photo;
            differs = differs || FakeCloudSeed::toGooglePerson(a[i]) != FakeCloudSeed::toGooglePerson(c[i]);
        }
        QVERIFY(same);
        QVERIFY(differs);

        QSet<QString> kinds;
        bool cyrillic = false, cjk = false, noYear = false, withYear = false, lineBreakNote = false, photo = false, label = false;
        int maxEmails = 0;
        // The flags collect features over the whole set, so it is enough for one contact to have
        // each of them.
        for (const auto& x : a) {
            kinds.insert(x.kind);
            for (QChar ch : x.givenName + x.familyName) {
                // 0x400 to 0x4FF is the Cyrillic block and 0x4E00 to 0x9FFF the main block of CJK
                // ideographs, so names outside the Latin script must occur.
                cyrillic = cyrillic || (ch.unicode() >= 0x400 && ch.unicode() < 0x500);
                cjk = cjk || (ch.unicode() >= 0x4e00 && ch.unicode() < 0xa000);
            }
            // A birthday without a year has a month but a year of 0, a case that must be kept
            // apart from having no birthday at all.
            noYear = noYear || (x.birthMonth > 0 && x.birthYear == 0);
            withYear = withYear || x.birthYear > 0;
            lineBreakNote = lineBreakNote || (x.notes.contains('\n') && x.notes.contains(','));
            photo = photo || !x.photo.isEmpty();
            label = label || !x.labels.isEmpty();
            maxEmails = qMax(maxEmails, int(x.emails.size()));
        }
        QCOMPARE(kinds, (QSet<QString>{"plain", "near-duplicate", "duplicate"}));
        QVERIFY(cyrillic && cjk && noYear && withYear && lineBreakNote && photo && label);
        // Three is the largest number of e-mail addresses that the Graph side accepts for a
        // contact. One more would make the loading below fail there, and fewer would leave the
        // limit untested.
        QCOMPARE(maxEmails, 3);

        // Every generated contact is one the services accept.
        FakeCloud fake;
        // The filters count only entries that look like an identifier, so a contact that got none
        // makes the number smaller even if the list has the full length. The counts below then
        // confirm what was really stored.
        QCOMPARE(fake.addGoogleContacts(kGmail, a).filter(QRegularExpression("^people/")).size(), a.size());
        QCOMPARE(fake.addGraphContacts(kOutlook, a).filter(QRegularExpression(".+")).size(), a.size());
        QCOMPARE(fake.googlePersonCount(kGmail), a.size());
        QCOMPARE(fake.graphContactCount(kOutlook), a.size());
    }

    // The fake goes out of scope right after the check, so each round starts the servers and stops
    // them at once. Forty rounds make it likely that a stop falls into the short time in which a
    // thread is still starting.
    void startAndStopRightAway()
    {
        // A fake stopped before its servers' threads got going must still stop (no hang).
        for (int i = 0; i < 40; ++i) {
            FakeCloud fake;
            QVERIFY(fake.isRunning());
        }
    }

    // Lists 5000 contacts twice and counts how often a person is turned into text. Building the
    // text anew for each listing would make tests with large accounts slow without breaking any
    // other check.
    void largeAccountPaging()
    {
        FakeCloud fake;
        const QString token = fake.addAccount(kGmail, 1).accessToken;
        fake.addGoogleContacts(kGmail, FakeCloudSeed::generate(5000, 1));
        for (int round = 0; round < 2; ++round) {
            // The counter runs on over the life of the fake, so each round takes its own starting
            // value and looks at the difference: 5000 in the first round, 0 in the second.
            const qint64 before = fake.personSerialisations();
            const QList<QJsonObject> pages = listAll(fake, token, {}, 100);
            QCOMPARE(pages.size(), 50);
            QSet<QString> seen;
            for (const QJsonObject& p : pages)
                for (const QJsonValue& v : p.value("connections").toArray())
                    seen.insert(v.toObject().value("resourceName").toString());
            QCOMPARE(seen.size(), 5000);
            QVERIFY(pages.last().contains("nextSyncToken"));
            // Each person is serialised once; a second pass reuses the stored text.
            QCOMPARE(fake.personSerialisations() - before, round == 0 ? qint64(5000) : qint64(0));
        }
    }
};

// Supplies a main() with a core application and no GUI, so the tests run without a display. The
// event loop it provides is needed by the WebSocket tests. The moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFakeCloud)
#include "tst_fakecloud.moc"
