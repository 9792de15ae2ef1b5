// Writes against what the real services answer: throttling on every kind of
// request, Google's 1000 names per membership change and the etag that change
// moves on, Outlook categories for favourites and tags, and the values a Graph
// contact can hold. Each case runs against both fake services where the
// service has it.

#include "Completion.h"
#include "ContactSyncWorker.h"
#include "EngineWithFakes.h"
#include "FakeCloudSeed.h"
#include "WCloudServer.h"
#include "../writes/WritesTestAccess.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// toInt() turns a null or non-numeric value into 0, so callers cannot tell such a value from a
// real count of zero. Where an id is read this way, 0 means that none was found.
int count(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

// The server calls take contact data as JSON text, not objects. Compact output keeps the arguments
// on one line.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Sorted, so a comparison does not depend on the order in which the service keeps its list. A
// contact without the field yields an empty list, because toArray() on an absent value is an empty
// array.
QStringList categoriesOf(const QJsonObject& graphContact)
{
    QStringList out;
    for (const QJsonValue& v : graphContact.value("categories").toArray())
        out << v.toString();
    out.sort();
    return out;
}

// An entry that is not a contact group membership adds an empty string instead of being skipped.
// The callers ask only contains(), so such an entry does not disturb them; a comparison of the
// whole list would have to allow for it.
QStringList groupsOf(const QJsonObject& person)
{
    QStringList out;
    for (const QJsonValue& v : person.value("memberships").toArray())
        out << v.toObject().value("contactGroupMembership").toObject().value("contactGroupResourceName").toString();
    out.sort();
    return out;
}

} // namespace

// The two accounts are made once and shared by the cases, while each case first calls reseed() to
// set the contacts it works on. It then acts through the server, waits for the completion signal,
// and compares the local database with what the fake service holds. The request log and the queued
// failures are shared state too, which is why cases clear them at set points.
class TestWriteAnswers : public QObject
{
    Q_OBJECT

    struct Account
    {
        QString email;
        int cloudType = 1;
        // Stays 0 until initTestCase() stores the id that addAccount() returns. The SQL checks and
        // most server calls use this id, while passes, labels and the fake services go by the
        // e-mail address.
        int id = 0;
    };

    EngineWithFakes m_cloud;
    FakeCloud& fake() const { return m_cloud.fake(); }
    WCloudServer* server() const { return m_cloud.server(); }
    Account m_google{"writes@gmail.test", 1, 0};
    Account m_graph{"writes@outlook.test", 7, 0};

    Account& account(bool graph) { return graph ? m_graph : m_google; }
    static FakeCloud::Service service(bool graph) { return graph ? FakeCloud::Graph : FakeCloud::People; }

    // The spy exists before the pass is asked for, so it is already connected when the completion
    // signal comes. The same order, spy first and call second, is kept by every helper that waits
    // for a result.
    bool fullPass(const Account& a)
    {
        QSignalSpy done(server(), &WCloudServer::onAddACountComplated);
        server()->get_all_contacts(json(QJsonObject{{"account", a.email}}));
        return passEnded(done);
    }

    // A pass that the server declines to start returns at once; otherwise passEnded() would sit
    // out its full timeout for a signal that is not coming.
    bool incrementalPass(const Account& a)
    {
        QSignalSpy done(server(), &WCloudServer::onAddACountComplated);
        if (!server()->get_modified_contacts(a.email, true))
            return false;
        return passEnded(done);
    }

    // A pass is over once its workers are gone and the photo run it starts has
    // ended: that run, in the background, would take the failures a case sets
    // up next.
    bool passEnded(QSignalSpy& done)
    {
        // QSignalSpy::wait() counts only signals that arrive while it runs, so the pass has to
        // report after the starting call has returned. The short circuit also keeps first() from
        // being called on an empty spy after a timeout.
        const bool ok = done.wait(60000) && done.first().at(1).toInt() == 0;
        // The outcome is joined on last so that this wait runs even after a failed pass. With the
        // operands swapped, a failure would return early and leave workers running into the next
        // step.
        return waitUntil(
                   [this] {
                       return ContactSyncWorker::liveWorkersForTesting() == 0 && !WritesTestAccess::photosRunning(server());
                   },
                   std::chrono::seconds(60))
               && ok;
    }

    // The account holds these contacts, in the cloud and here; returns their local ids in the service's order.
    QList<int> reseed(bool graph, const QStringList& names)
    {
        const Account& a = account(graph);
        m_cloud.emptyAccount(a.id, a.email, graph);
        // The ids are collected in the order of the names, which fixes the order of the result: a
        // case can rely on ids[2] being the third name it passed.
        QStringList cloudIds;
        for (const QString& name : names) {
            cloudIds << (graph ? fake().addGraphContact(a.email, QJsonObject{{"givenName", name}, {"surname", "Writer"}})
                               : fake().addGooglePerson(a.email, QJsonObject{{"names", QJsonArray{QJsonObject{
                                                                                  {"givenName", name},
                                                                                  {"familyName", "Writer"}}}}}));
        }
        // An empty list reports the failed pass. For a case that seeds no names, success looks the
        // same, so its result says nothing there.
        if (!fullPass(a))
            return {};
        QList<int> ids;
        // Looked up by cloud id and not by name, because a case may seed the same name twice. The
        // list has one entry per name even when a contact did not arrive; that entry is then 0.
        for (const QString& cloudId : cloudIds)
            ids << count("SELECT id FROM Contact WHERE cloud_id = ? AND is_deleted = 0", {cloudId});
        // Seeding and its pass make requests of their own. Dropping them here lets a case count
        // requests, or look at the first ones, as the result of its own action.
        fake().clearRequests();
        return ids;
    }

    // Read from the database at each call, so a check made after a write or a pass uses the cloud
    // id the row has at that moment.
    QString cloudIdOf(int contactId) const
    {
        return sqlScalar("SELECT cloud_id FROM Contact WHERE id = ?", {contactId}).toString();
    }

    // Reads the contact as the fake service holds it, found through the local row's cloud id. This
    // is the counterpart to the SQL checks: a change that was stored only locally does not show
    // here.
    QJsonObject cloudContact(bool graph, int contactId) const
    {
        const Account& a = graph ? m_graph : m_google;
        return graph ? fake().graphContact(a.email, cloudIdOf(contactId))
                     : fake().googlePerson(a.email, cloudIdOf(contactId));
    }

    // A label of the account, made through the facade; its api_group_id.
    QString newLabel(const Account& a, const QString& name)
    {
        // Each way to fail gives an empty string: not started, not exactly one completion, or a
        // result code other than 0. The id is read only afterwards, so the Groups row must already
        // be stored when the signal arrives.
        QSignalSpy done(server(), &WCloudServer::onManageLabelComplated);
        if (!server()->manage_groups(a.email, "create", name, QString()) || !completion::exactlyOne(done)
            || done.first().at(2).toInt() != 0)
            return {};
        return sqlScalar("SELECT api_group_id FROM Groups WHERE account_id = ? AND name = ?", {a.id, name}).toString();
    }

    // Adds or removes the comma-separated local ids. An empty group means the favourites,
    // otherwise it is the api_group_id of a tag. Returns the result code from the signal, 0 for
    // success, or -1 when the call did not start or did not complete exactly once.
    int membership(const Account& a, const QString& action, const QString& ids, const QString& group)
    {
        QSignalSpy done(server(), &WCloudServer::onManageFavoritesComplated);
        if (!server()->manage_favorites(a.id, action, ids, group) || !completion::exactlyOne(done))
            return -1;
        return done.first().at(3).toInt();
    }

    // The -1 for a call that did not start or did not complete once is kept apart from the result
    // codes. A case that expects a refusal therefore asks for a value above 0, which a missing
    // answer cannot satisfy.
    int edit(int contactId, const QJsonObject& change)
    {
        QSignalSpy done(server(), &WCloudServer::onUpdateContactComplated);
        if (!server()->update_contact(contactId, json(change)) || !completion::exactlyOne(done))
            return -1;
        return done.first().at(0).toInt();
    }

    // The file object is destroyed on return, which flushes and closes it, so the importer that
    // receives the path finds the whole content. An empty path means that opening or writing
    // failed.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_cloud.env().root() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start(false));
        QCOMPARE(m_cloud.pointAllAtFakes(), QStringList());
        // Goes through pointers because the new ids must land in the members themselves; a loop
        // over copies would leave both ids at 0.
        for (Account* a : {&m_google, &m_graph})
            a->id = m_cloud.addAccount(a->email, a->cloudType);
    }

    void init() { m_cloud.clear(); }

    void cleanupTestCase()
    {
        // A case that stopped at a failed check can leave failures queued and workers waiting on
        // them. Clearing the failures first lets those workers come to an end, and the fakes are
        // stopped only once none is left.
        fake().clearFailures();
        QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);
        m_cloud.stop();
        ServiceConfig::reloadForTesting();
    }

    // A star and a tag given here stay through the passes that follow: a
    // change made elsewhere and a full pass. Microsoft keeps them as the
    // contact's categories.
    void favouritesAndTagsSurvivePasses_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void favouritesAndTagsSurvivePasses()
    {
        QFETCH(bool, graph);
        const Account& a = account(graph);
        const QList<int> ids = reseed(graph, {"Stella", "Other"});
        QCOMPARE(ids.size(), 2);
        const int stella = ids.first();
        // The bool is formatted as a number, so the label is "Keepers 0" for Google and "Keepers
        // 1" for Graph. The category check below relies on that name.
        const QString tag = newLabel(a, QString("Keepers %1").arg(graph));
        QVERIFY(!tag.isEmpty());
        QCOMPARE(membership(a, "add", QString::number(stella), QString()), 0);
        QCOMPARE(membership(a, "add", QString::number(stella), tag), 0);
        if (graph) {
            QCOMPARE(categoriesOf(cloudContact(true, stella)), (QStringList{QString("Keepers 1"), "starred"}));
            // The whole list goes with the contact's version.
            for (const FakeCloud::LoggedRequest& r : fake().requests(FakeCloud::Graph)) {
                if (r.method != "PATCH")
                    continue;
                // The body must hold this one key. Any other field sent along with a star could
                // overwrite a value that was changed elsewhere in the meantime.
                QCOMPARE(QJsonDocument::fromJson(r.body).object().keys(), QStringList{"categories"});
                // The header names the version the list was built from, so the service can refuse
                // the write if the contact has moved on. W/ followed by a quote is how a weak etag
                // begins.
                QVERIFY(r.headers.value("if-match").startsWith("W/\""));
            }
        } else {
            QVERIFY(groupsOf(cloudContact(false, stella)).contains("contactGroups/starred"));
            QVERIFY(groupsOf(cloudContact(false, stella)).contains(tag));
        }

        // True while the star and the tag are both in the local database. Labels stores the
        // group's api_group_id in label_name, so the shown name is reached by joining Groups
        // within the same account. Comparing with exactly 1 catches a lost tag as well as one
        // stored twice. The local id must also survive the passes, since the cloud id is looked up
        // through it.
        auto kept = [&] {
            return count("SELECT is_favorites FROM Contact WHERE cloud_id = ? AND is_deleted = 0",
                         {cloudIdOf(stella)}) == 1
                   && count("SELECT COUNT(*) FROM Labels l JOIN Contact c ON c.id = l.contact_id "
                            "JOIN Groups g ON g.api_group_id = l.label_name AND g.account_id = c.account_id "
                            "WHERE c.cloud_id = ? AND c.is_deleted = 0 AND g.name = ?",
                            {cloudIdOf(stella), QString("Keepers %1").arg(graph)})
                          == 1;
        };
        QVERIFY(kept());
        // The change touches a field unrelated to stars and tags. It gives the incremental pass a
        // reason to fetch the contact again and rewrite its row, which is when the star or the tag
        // could be lost.
        if (graph)
            QVERIFY(fake().changeGraphContact(a.email, cloudIdOf(stella), QJsonObject{{"jobTitle", "Elsewhere"}}));
        else
            QVERIFY(fake().changeGooglePerson(a.email, cloudIdOf(stella),
                                               QJsonObject{{"biographies", QJsonArray{QJsonObject{{"value", "x"}}}}}));
        QVERIFY(incrementalPass(a));
        QVERIFY2(kept(), "after an incremental pass");
        QVERIFY(fullPass(a));
        QVERIFY2(kept(), "after a full pass");
        // The favourites label is not a tag.
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE account_id = ? AND name = 'starred'", {a.id}), 0);
        // The opposite direction: once the star is taken away, a full pass must not bring it back
        // from the service.
        QCOMPARE(membership(a, "remove", QString::number(stella), QString()), 0);
        QVERIFY(fullPass(a));
        QCOMPARE(count("SELECT is_favorites FROM Contact WHERE cloud_id = ?", {cloudIdOf(stella)}), 0);
    }

    // Categories given to the contact elsewhere since the last pass stay: the
    // refused version is read again and the change made on top of it.
    void categoriesChangedElsewhereStay()
    {
        const Account& a = m_graph;
        const QList<int> ids = reseed(true, {"Cat"});
        // No pass follows this change, so the version known locally is now out of date and the
        // star below starts from a stale copy.
        QVERIFY(fake().changeGraphContact(a.email, cloudIdOf(ids.first()),
                                           QJsonObject{{"categories", QJsonArray{"From phone"}}}));
        QCOMPARE(membership(a, "add", QString::number(ids.first()), QString()), 0);
        // A list with "starred" alone would mean that the local categories had replaced the ones
        // on the service.
        QCOMPARE(categoriesOf(cloudContact(true, ids.first())), (QStringList{"From phone", "starred"}));
    }

    // Google changes a person's etag when its memberships change, Graph the
    // change key when its categories do: an edit right after a star goes
    // through; an edit after a change made elsewhere is still refused.
    void editAfterStar_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void editAfterStar()
    {
        QFETCH(bool, graph);
        const Account& a = account(graph);
        const QList<int> ids = reseed(graph, {"Etta"});
        const int etta = ids.first();
        QCOMPARE(membership(a, "add", QString::number(etta), QString()), 0);
        // No pass runs between the star and this edit. It can succeed only if the star itself
        // stored the new version of the contact; with the version from before the star, the
        // service would refuse it.
        QCOMPARE(edit(etta, QJsonObject{{"notes", "after the star"}}), 0);
        const QJsonObject c = cloudContact(graph, etta);
        // The same note is stored under different names: a plain string in personalNotes for
        // Graph, the value of the first biographies entry for Google.
        QCOMPARE(graph ? c.value("personalNotes").toString()
                       : c.value("biographies").toArray().first().toObject().value("value").toString(),
                 QString("after the star"));
        // Another field than the notes is changed, so the refusal that follows comes from the
        // contact's version and not from two edits of the same value.
        if (graph)
            QVERIFY(fake().changeGraphContact(a.email, cloudIdOf(etta), QJsonObject{{"jobTitle", "Elsewhere"}}));
        else
            QVERIFY(fake().changeGooglePerson(a.email, cloudIdOf(etta),
                                               QJsonObject{{"nicknames", QJsonArray{QJsonObject{{"value", "E"}}}}}));
        QVERIFY(edit(etta, QJsonObject{{"notes", "over a change elsewhere"}}) > 0);
        // A refused edit must leave the service untouched, so the note from the first edit is
        // still there.
        const QJsonObject after = cloudContact(graph, etta);
        QCOMPARE(graph ? after.value("personalNotes").toString()
                       : after.value("biographies").toArray().first().toObject().value("value").toString(),
                 QString("after the star"));
    }

    // Google takes at most 1000 names per membership change: more go in
    // chunks, with one result.
    void starringMoreThanAThousand()
    {
        const Account& a = m_google;
        QStringList names;
        // Five above the limit, so the last chunk is a short one: 1005 names make one request with
        // 1000 and a second with 5.
        for (int i = 0; i < 1005; ++i)
            names << QString("Many%1").arg(i);
        const QList<int> ids = reseed(false, names);
        QCOMPARE(ids.size(), 1005);
        QStringList text;
        for (int id : ids)
            text << QString::number(id);
        QCOMPARE(membership(a, "add", text.join(','), QString()), 0);
        QList<int> sizes;
        for (const FakeCloud::LoggedRequest& r : fake().requests(FakeCloud::People))
            if (r.path.endsWith("members:modify"))
                sizes << QJsonDocument::fromJson(r.body).object().value("resourceNamesToAdd").toArray().size();
        // Checks the number of requests, their sizes and their order together. The single
        // completion for both was already required by membership(), which returns -1 otherwise.
        QCOMPARE(sizes, (QList<int>{1000, 5}));
        QCOMPARE(fake().googleGroupMembers(a.email, "contactGroups/starred").size(), 1005);
        // The local rows are counted as well as the group on the service, so a star from either
        // chunk that was not stored here would show.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_favorites = 1 AND is_deleted = 0",
                       {a.id}),
                 1005);
    }

    // Every kind of request waits out a throttled answer and goes on: the
    // operation completes once, successfully, and a batch goes again whole.
    void throttledWritesWaitAndGoOn_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<QString>("operation");
        for (bool graph : {false, true}) {
            const char* s = graph ? "graph" : "google";
            // Eight operations for each of two services make 16 rows, named like "google create"
            // or "graph token". The label row after the loop is added for Google alone.
            for (const char* op : {"create", "edit", "delete", "favourite", "import", "merge", "photo", "token"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(s, op))) << graph << QString(op);
        }
        QTest::newRow("google label") << false << "label";
    }

    void throttledWritesWaitAndGoOn()
    {
        QFETCH(bool, graph);
        QFETCH(QString, operation);
        const Account& a = account(graph);
        // The branches below count on this layout: the two Taras are the pair to merge, Theo at
        // index 2 is the contact to edit, star or fetch a photo for, and deleting the last three
        // leaves one.
        const QList<int> ids = reseed(graph, {"Tara", "Tara", "Theo", "Tim"});
        QCOMPARE(ids.size(), 4);
        // The service that is told to refuse must be the one the operation calls. Google photos
        // and the two sign-in services have their own queues, so the photo and token rows switch
        // to those.
        FakeCloud::Service throttled = service(graph);
        if (operation == "photo" && !graph)
            throttled = FakeCloud::GooglePhotos;
        if (operation == "photo") {
            if (graph)
                QVERIFY(fake().setGraphPhoto(a.email, cloudIdOf(ids[2]), FakeCloudSeed::pngImage(5), "image/png"));
            else
                QVERIFY(fake().setGooglePhoto(a.email, cloudIdOf(ids[2]), FakeCloudSeed::pngImage(5)));
            // This pass brings in the photo information before any failure is queued. Run later,
            // it would use up the refusals meant for the download, and its requests are cleared
            // from the log for the same reason.
            QVERIFY(fullPass(a));
            fake().clearRequests();
        }
        if (operation == "token") {
            // The stored token is too old: it is renewed first.
            QVERIFY(sqlExec("UPDATE Account SET created_at = ? WHERE id = ?",
                            {QDateTime::currentDateTime().addDays(-2).toString("yyyy-MM-ddTHH:mm:ss"), a.id}));
            throttled = graph ? FakeCloud::MicrosoftLogin : FakeCloud::GoogleOAuth;
        }
        // Set only now, after seeding and preparation, so that the operation under test meets both
        // refusals. Each one asks for a wait of two seconds.
        fake().setRetryAfter(throttled, 429, FakeCloud::RetryAfter::Seconds, 2);
        fake().failNext(throttled, 2, 429);

        QSignalSpy busy(server(), &WCloudServer::onServiceBusy);
        bool started = false;
        // Each branch fills in these two: done waits for the completion, ok then judges it. The
        // spies live on the heap because they must outlast their branch. ok reads the first signal
        // and deletes the spy, so it may run only once and only after done has succeeded.
        std::function<bool()> done;
        std::function<bool()> ok;
        // The token row has no call of its own. Creating a contact needs a valid token, so the
        // renewal, and with it the throttled sign-in, happens on the way.
        if (operation == "create" || operation == "token") {
            QSignalSpy* spy = new QSignalSpy(server(), &WCloudServer::onCreateContactComplated);
            started = server()->add_contact(a.id, json(QJsonObject{{"first_name", "Nova"}, {"last_name", "Writer"}}));
            done = [spy] { return completion::exactlyOne(*spy); };
            // Exactly one Nova in the local table shows that the repeated request did not store
            // the contact twice.
            ok = [spy, this, graph] {
                const bool good = spy->first().at(0).toInt() == 0 && count("SELECT COUNT(*) FROM Contact WHERE first_name = 'Nova' "
                                                                            "AND account_id = ? AND is_deleted = 0",
                                                                            {account(graph).id}) == 1;
                delete spy;
                return good;
            };
        } else if (operation == "edit") {
            QSignalSpy* spy = new QSignalSpy(server(), &WCloudServer::onUpdateContactComplated);
            started = server()->update_contact(ids[2], json(QJsonObject{{"notes", "throttled"}}));
            done = [spy] { return completion::exactlyOne(*spy); };
            ok = [spy] {
                const bool good = spy->first().at(0).toInt() == 0;
                delete spy;
                return good;
            };
        } else if (operation == "delete") {
            QSignalSpy* spy = new QSignalSpy(server(), &WCloudServer::onDeletedContactComplated);
            started = server()->del_contact(a.id, QString("%1,%2,%3").arg(ids[1]).arg(ids[2]).arg(ids[3]));
            done = [spy] { return completion::exactlyOne(*spy); };
            ok = [spy, this, graph] {
                // Four contacts were seeded and three are deleted in one call, so the service must
                // be left with one.
                const bool good = spy->first().at(0).toInt() == 0
                                  && (graph ? fake().graphContactCount(account(graph).email)
                                            : fake().googlePersonCount(account(graph).email))
                                         == 1;
                // Never split into single calls.
                int singles = 0;
                for (const FakeCloud::LoggedRequest& r : fake().requests(service(graph)))
                    singles += r.method == "DELETE" ? 1 : 0;
                delete spy;
                return good && singles == 0;
            };
        } else if (operation == "favourite" || operation == "label") {
            QSignalSpy* spy = operation == "label" ? new QSignalSpy(server(), &WCloudServer::onManageLabelComplated)
                                                   : new QSignalSpy(server(), &WCloudServer::onManageFavoritesComplated);
            started = operation == "label" ? server()->manage_groups(a.email, "create", "Throttled", QString())
                                           : server()->manage_favorites(a.id, "add", QString::number(ids[2]), QString());
            done = [spy] { return completion::exactlyOne(*spy); };
            ok = [spy, operation] {
                // The two signals carry their result code at different positions: third for
                // labels, fourth for favourites.
                const bool good = spy->first().at(operation == "label" ? 2 : 3).toInt() == 0;
                delete spy;
                return good;
            };
        } else if (operation == "import") {
            QSignalSpy* spy = new QSignalSpy(server(), &WCloudServer::onImportCompleted);
            const QString path = writeFile(QString("throttled-%1.csv").arg(graph),
                                           "First Name,E-mail Address\r\nIa,ia@x.test\r\nIb,ib@x.test\r\nIc,ic@x.test\r\n");
            // The call itself returns how many contacts it took from the file. The three rows must
            // give 3 before the completion is worth waiting for.
            started = server()->import_contacts(a.id, path) == 3;
            done = [spy] { return completion::exactlyOne(*spy); };
            ok = [spy, this, graph] {
                const bool good = spy->first().at(0).toInt() == 3 && spy->first().at(1).toInt() == 0;
                int creates = 0;
                for (const FakeCloud::LoggedRequest& r : fake().requests(service(graph)))
                    creates += r.method == "POST" ? 1 : 0;
                delete spy;
                // Three contacts in one batch, refused twice and then accepted, make three POST
                // requests. Sent one by one, the same contacts would need at least five: two
                // refused and three accepted.
                return good && creates == 3;
            };
        } else if (operation == "merge") {
            QSignalSpy* spy = new QSignalSpy(server(), &WCloudServer::onMergerContactComplated);
            started = server()->merge_duplicate_contacts(a.id, QString("%1,%2").arg(ids[0]).arg(ids[1]));
            done = [spy] { return completion::exactlyOne(*spy); };
            ok = [spy, this, graph] {
                // The two Taras become one, so four contacts on the service go down to three.
                const bool good = spy->first().at(0).toInt() == 0
                                  && (graph ? fake().graphContactCount(account(graph).email)
                                            : fake().googlePersonCount(account(graph).email))
                                         == 3;
                delete spy;
                return good;
            };
        } else if (operation == "photo") {
            // Waits for its answer in a local event loop.
            const QString file = server()->download_contact_photo(a.id, ids[2]);
            QVERIFY2(!file.isEmpty(), "no photo");
            // The download has already finished when the call returns, so there is no signal left
            // to wait for and both functions just answer true.
            started = true;
            done = [] { return true; };
            ok = [] { return true; };
        }
        QVERIFY(started);
        QVERIFY(done());
        QVERIFY(ok());
        // Three tries of the throttled request: two refusals, then the answer.
        QCOMPARE(fake().requests(throttled).size() >= 3, true);
        // The log was emptied before the failures were queued, so its first two entries for this
        // service must be the refusals.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(fake().requests(throttled).at(i).status, 429);
        // The user was told while the waits ran, and told when they ended.
        QVERIFY(busy.size() >= 2);
        // The first signal carries the account and true for a started wait. The last one must
        // carry false, or the screens would go on showing the account as busy.
        QCOMPARE(busy.first().at(0).toInt(), a.id);
        QCOMPARE(busy.first().at(1).toBool(), true);
        QCOMPARE(busy.last().at(1).toBool(), false);
        // The wait set for this row would otherwise apply to later cases. Graph goes on naming a
        // time, now one second, while the Google services name none.
        fake().setRetryAfter(throttled, 429, graph && throttled != FakeCloud::GooglePhotos ? FakeCloud::RetryAfter::Seconds
                                                                                             : FakeCloud::RetryAfter::None,
                              1);
        // Undoes the ageing done for the token row, so the next cases do not begin with a renewal.
        // For the other rows it merely refreshes the time.
        sqlExec("UPDATE Account SET created_at = ? WHERE id = ?",
                {QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), a.id});
    }

    // Throttled past its allowance, a request fails with the service's reason
    // and the wait is over for the screens too.
    void throttledPastTheAllowance_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void throttledPastTheAllowance()
    {
        QFETCH(bool, graph);
        const QList<int> ids = reseed(graph, {"Uma"});
        // Far more refusals than the client makes tries, so the operation ends because it gives up
        // and not because the queue runs dry.
        fake().failNext(service(graph), 1000, 429);
        QSignalSpy busy(server(), &WCloudServer::onServiceBusy);
        QSignalSpy done(server(), &WCloudServer::onUpdateContactComplated);
        QVERIFY(server()->update_contact(ids.first(), json(QJsonObject{{"notes", "never"}})));
        QVERIFY(completion::exactlyOne(done));
        // Most of the thousand refusals are still queued at this point. They are dropped before
        // the checks, since a failed check leaves the function and would pass them on to the next
        // case.
        fake().clearFailures();
        QVERIFY(done.first().at(0).toInt() != 0);
        // The text is the service's own, passed through to the completion signal, and it differs
        // between the two services.
        QVERIFY2(done.first().at(1).toString().contains(graph ? "Application is over its" : "Quota exceeded"),
                 qPrintable(done.first().at(1).toString()));
        const int tries = fake().requests(service(graph)).size();
        // Between 4 and 19 tries are accepted: enough to show that it retried, few enough to show
        // that it stopped. The exact number is left open.
        QVERIFY2(tries > 3 && tries < 20, qPrintable(QString::number(tries)));
        QVERIFY(!busy.isEmpty());
        QCOMPARE(busy.last().at(1).toBool(), false);
    }

    // What a Graph contact cannot hold is not sent: an import creates the
    // contact with what fits and says how many values were left out; Google
    // takes them all. Two addresses of one kind both stay.
    void importValuesThatDoNotFit_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void importValuesThatDoNotFit()
    {
        QFETCH(bool, graph);
        const Account& a = account(graph);
        reseed(graph, {});
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Many;Nina;;;\r\nFN:Nina Many\r\n";
        for (int i = 1; i <= 5; ++i)
            card += QString("EMAIL;TYPE=HOME:nina%1@x.test\r\n").arg(i).toUtf8();
        // arg() replaces both markers, so each round adds one home and one work number. Three
        // rounds make six, and the mobile number after the loop makes seven.
        for (int i = 1; i <= 3; ++i)
            card += QString("TEL;TYPE=HOME:+1 555 010%1\r\nTEL;TYPE=WORK:+1 555 020%1\r\n").arg(i).toUtf8();
        card += "TEL;TYPE=CELL:+1 555 0300\r\n";
        card += "ADR;TYPE=HOME:;;1 First St;Leeds;;LS1;UK\r\nADR;TYPE=HOME:;;2 Second St;York;;YO1;UK\r\n";
        card += "END:VCARD\r\n";
        const QString path = writeFile(QString("nina-%1.vcf").arg(graph), card);
        QSignalSpy done(server(), &WCloudServer::onImportCompleted);
        QSignalSpy leftOut(server(), &WCloudServer::onValuesLeftOut);
        QCOMPARE(server()->import_contacts(a.id, path), 1);
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done.first().at(0).toInt(), 1);
        QCOMPARE(done.first().at(1).toInt(), 0);
        const QList<QJsonObject> live = fake().liveContacts(a.email);
        QCOMPARE(live.size(), 1);
        const QJsonObject c = live.first();
        if (graph) {
            QCOMPARE(c.value("emailAddresses").toArray().size(), 3);
            // Two lists and one single field hold the numbers. The single field counts as one when
            // it is not empty, so five of the seven numbers are kept.
            QCOMPARE(c.value("homePhones").toArray().size() + c.value("businessPhones").toArray().size()
                         + (c.value("mobilePhone").toString().isEmpty() ? 0 : 1),
                     5);
            // Both home addresses: one in another slot.
            QStringList streets;
            // Which slot takes the second home address is left open, so the streets of all three
            // are collected and only their presence is checked.
            for (const char* slot : {"homeAddress", "businessAddress", "otherAddress"})
                streets << c.value(slot).toObject().value("street").toString();
            QVERIFY(streets.contains("1 First St") && streets.contains("2 Second St"));
            // Two e-mail addresses and two numbers did not fit, in one contact.
            QCOMPARE(leftOut.size(), 1);
            QCOMPARE(leftOut.first().at(0).toInt(), a.id);
            QCOMPARE(leftOut.first().at(1).toInt(), 1);
            // Five addresses less the three kept leaves two, and seven numbers less the five kept
            // leaves two more, so four values are reported for the one contact.
            QCOMPARE(leftOut.first().at(2).toInt(), 4);
        } else {
            QCOMPARE(c.value("emailAddresses").toArray().size(), 5);
            QCOMPARE(c.value("phoneNumbers").toArray().size(), 7);
            QCOMPARE(c.value("addresses").toArray().size(), 2);
            QCOMPARE(leftOut.size(), 0);
        }
    }

    // A restore of a contact with more than Graph holds brings it back with
    // what fits and says how much was left out.
    void restoreValuesThatDoNotFit()
    {
        const Account& a = m_graph;
        reseed(true, {});
        // The row is written directly as already deleted, with a cloud id the fake service never
        // gave out. The restore therefore has to create the contact from the local data.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name, last_name, is_deleted) "
                        "VALUES ('old/rhea', ?, 'Rhea', 'Four', 1)",
                        {a.id}));
        const int old = count("SELECT id FROM Contact WHERE cloud_id = 'old/rhea'");
        for (int i = 1; i <= 4; ++i)
            QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, 'home')",
                            {old, QString("rhea%1@x.test").arg(i)}));
        QSignalSpy done(server(), &WCloudServer::onRestoryCompleted);
        QSignalSpy leftOut(server(), &WCloudServer::onValuesLeftOut);
        QVERIFY(server()->restore_deleted_contact(a.id, QString::number(old)));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done.first().at(0).toInt(), 1);
        QCOMPARE(done.first().at(1).toInt(), 0);
        QCOMPARE(fake().liveContacts(a.email).first().value("emailAddresses").toArray().size(), 3);
        QCOMPARE(leftOut.size(), 1);
        QCOMPARE(leftOut.first().at(1).toInt(), 1);
        // Four addresses were stored and three fit, so one value is reported as left out.
        QCOMPARE(leftOut.first().at(2).toInt(), 1);
    }

    // The editor's five kinds of numbers fit a Graph contact's five places.
    void newContactWithEveryNumber()
    {
        const Account& a = m_graph;
        reseed(true, {});
        QJsonArray phones;
        const QStringList kinds{"mobile", "home", "business", "assistant", "other"};
        // The numbers run from +1 555 040 to +1 555 044, one for each kind, so no two are alike
        // and none can be dropped as a duplicate.
        for (int i = 0; i < kinds.size(); ++i)
            phones.append(QJsonObject{{"number", QString("+1 555 04%1").arg(i)}, {"type", kinds.at(i)}});
        QSignalSpy done(server(), &WCloudServer::onCreateContactComplated);
        QVERIFY(server()->add_contact(a.id, json(QJsonObject{{"first_name", "Penta"}, {"phone_numbers", phones}})));
        QVERIFY(completion::exactlyOne(done));
        QCOMPARE(done.first().at(0).toInt(), 0);
        const QJsonObject c = fake().liveContacts(a.email).first();
        // The mobile field takes one number at most, so the other four must be in the home and
        // business lists. The assistant and other kinds, which have no list of their own in this
        // sum, have to be placed there too.
        QCOMPARE(c.value("homePhones").toArray().size() + c.value("businessPhones").toArray().size()
                     + (c.value("mobilePhone").toString().isEmpty() ? 0 : 1),
                 5);
    }
};

// Runs the cases with a QCoreApplication, which supplies the event loop the signal waits need
// without requiring a display. The include after it brings in the generated meta-object code,
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestWriteAnswers)
#include "tst_write_answers.moc"
