// Merge-all of many two-contact duplicate groups through the engine against
// the in-process fakes (batch updates, then batch deletions), beside its
// floor: the very requests the run sent, posted again one after the other,
// answers read, to a twin fake that was seeded the same way (the same ids and
// etags), so each replayed request is accepted and does the same writes.
//
//   bench_merges [groups [Google|Graph]]     (default 500, both services)

#include "../BenchTable.h"
#include "../Hermetic.h"
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "SearchIndex.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

namespace {

int addAccount(FakeCloud& fake, FakeCloud& twin, const QString& email, int cloudType, QString* token)
{
    *token = fake.addAccount(email, cloudType).accessToken;
    twin.addAccount(email, cloudType);
    sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
            "VALUES (?, ?, 'r', 3600, ?, ?)",
            {email, *token, QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
    return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
}

int addLocal(int accountId, const QString& cloudId, const QString& etag, int stamp, int n)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("INSERT INTO Contact (cloud_id, account_id, etag, first_name, last_name, updated_at) "
              "VALUES (?, ?, ?, 'Same', ?, ?)");
    q.addBindValue(cloudId);
    q.addBindValue(accountId);
    q.addBindValue(etag);
    q.addBindValue(QString("Name%1").arg(n));
    q.addBindValue(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(stamp).toString("yyyy-MM-dd HH:mm:ss"));
    q.exec();
    const int id = q.lastInsertId().toInt();
    sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?, ?, 'mobile')",
            {id, QString("+1 555 %1").arg(stamp, 7, 10, QChar('0'))});
    sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, 'home')",
            {id, QString("p%1@example.test").arg(stamp)});
    return id;
}

// Seconds the engine took from the call to its merge-all completion; -1 on failure.
double runMergeAll(WCloudServer* server, int accountId, const QString& groups, int* code)
{
    QEventLoop loop;
    *code = -1;
    QObject::connect(server, &WCloudServer::onMergerAllContactComplated, &loop, [&](int errCode, const QString&) {
        *code = errCode;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    if (!server->merge_all_duplicate_contacts(accountId, groups))
        return -1;
    loop.exec();
    return *code == 0 ? timer.nsecsElapsed() / 1e6 : -1;
}

// The value without the times the fakes stamp on a write.
QJsonValue withoutTimes(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(withoutTimes(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != "updateTime" && it.key() != "lastModifiedDateTime" && it.key() != "createdDateTime")
            out.insert(it.key(), withoutTimes(it.value()));
    }
    return out;
}

// The same requests posted one after the other; -1 when one is not accepted.
double replay(const QList<FakeCloud::LoggedRequest>& requests, const QString& base, const QString& token)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    for (const auto& r : requests) {
        QNetworkRequest request(QUrl(base + r.path.mid(1)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = r.method == "POST" ? manager.post(request, r.body)
                                                  : manager.sendCustomRequest(request, r.method.toLatin1(), r.body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->readAll();
        ok = ok && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == r.status;
        delete reply;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int groups = argc > 1 ? QString(argv[1]).toInt() : 500;
    TestEnv env;
    WCloudServer* server = env.startEngine();
    if (!server)
        return 1;
    FakeCloud fake;
    FakeCloud twin;
    fake.setGoogleDefaultPhotos(false);
    twin.setGoogleDefaultPhotos(false);
    ServiceConfig::reloadWithValuesForTesting(bench::loopbackServices(
        {{"Services/google_people_api_base", fake.peopleApiBase()}, {"Services/microsoft_graph_base", fake.graphBase()}}));
    const QString only = argc > 2 ? QString(argv[2]) : QString();

    int stamp = 0;
    bool ok = true;
    bench::Table table({"calls"});
    for (int cloudType : {7, 1}) {
        const QString service = cloudType == 1 ? "Google" : "Graph";
        if (!only.isEmpty() && only != service)
            continue;
        QVector<double> engineRuns, floorRuns;
        int calls = 0;
        for (int run = 0; run < 3; ++run) {
            QString token;
            const QString email = QString("bench%1@%2").arg(run).arg(cloudType == 1 ? "gmail.test" : "outlook.test");
            const int account = addAccount(fake, twin, email, cloudType, &token);
            QJsonArray ids;
            sqlExec("BEGIN");
            for (int g = 0; g < groups; ++g) {
                QStringList group;
                for (int i = 0; i < 2; ++i) {
                    QString cloudId, etag;
                    if (cloudType == 1) {
                        const QJsonObject person{{"names", QJsonArray{QJsonObject{
                                                               {"givenName", "Same"},
                                                               {"familyName", QString("Name%1").arg(g)}}}}};
                        cloudId = fake.addGooglePerson(email, person);
                        twin.addGooglePerson(email, person);
                        etag = fake.googlePerson(email, cloudId).value("etag").toString();
                    } else {
                        const QJsonObject contact{{"givenName", "Same"}, {"surname", QString("Name%1").arg(g)}};
                        cloudId = fake.addGraphContact(email, contact);
                        twin.addGraphContact(email, contact);
                    }
                    group << QString::number(addLocal(account, cloudId, etag, ++stamp, g));
                }
                ids.append(group.join(','));
            }
            // As an engine commit leaves it: the search index up to date.
            catchUpSearchIndex(QSqlDatabase::database());
            sqlExec("COMMIT");
            fake.clearRequests();
            const FakeCloud::Service target = cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
            int code = 0;
            const double engine =
                runMergeAll(server, account, QJsonDocument(ids).toJson(QJsonDocument::Compact), &code);
            const QList<FakeCloud::LoggedRequest> sent = fake.requests(target);
            const double floor = replay(sent, twin.baseUrl(target), twin.tokens(email).accessToken);
            calls = sent.size();
            // The twin must end where the engine left the fake.
            const QList<QJsonObject> a = fake.liveContacts(email), b = twin.liveContacts(email);
            bool same = a.size() == b.size();
            for (int i = 0; same && i < a.size(); ++i)
                same = withoutTimes(a[i]) == withoutTimes(b[i]);
            if (code != 0 || floor < 0 || !same) {
                fprintf(stderr, "%s: engine code %d, replay %s, twin %s\n", qPrintable(service), code,
                        floor < 0 ? "refused" : "accepted", same ? "equal" : "different");
                ok = false;
            }
            engineRuns << (code == 0 ? engine : -1);
            floorRuns << floor;
        }
        const bool failed = std::any_of(engineRuns.begin(), engineRuns.end(), [](double v) { return v < 0; }) ||
                            std::any_of(floorRuns.begin(), floorRuns.end(), [](double v) { return v < 0; });
        table.add(QString("merge-all %1 groups, %2").arg(groups).arg(service), failed ? -1 : bench::median(engineRuns),
                  failed ? -1 : bench::median(floorRuns), "ratio <= 1.3", {QString::number(calls)});
    }
    table.print();
    return ok ? 0 : 1;
}
