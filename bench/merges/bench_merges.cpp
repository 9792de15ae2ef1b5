// Merge-all of many two-contact duplicate groups through the engine against
// the fakes (batch updates, then batch deletions), beside its
// floor: the very requests the run sent, posted again one after the other,
// answers read, to a twin fake that was seeded the same way (the same ids and
// etags), so each replayed request is accepted and does the same writes.
// The fake's own serving time is measured apart ("serve ms"): the same
// requests sent over a plain socket to a third copy. "ratio less serving"
// sets the engine beside the floor with that time taken from both.
// Engine and floor run in pairs, alternated (a floor that goes first replays
// the run before's requests on a fresh copy of its account); medians.
// Each engine run's span on the monotonic clock goes to the error output, for
// `perf report --time`.
// The fakes serve from a process of their own (FakeProcess), for the engine
// and the floor alike, so serving takes nothing from this process.
//
//   bench_merges [groups] [Google|Graph] [--runs N] [--dump DIR]
//       default 500 groups, both services, 3 runs; --dump writes the engine's
//       requests of each run to DIR (service-run-call.txt: the request line, then the body).

#include "../BenchTable.h"
#include "../FakeProcess.h"
#include "../Hermetic.h"
#include "../PlainHttp.h"
#include "FakeCloud.h"
#include "NetworkAccess.h"
#include "ServiceConfig.h"
#include "SearchIndex.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WorkerTiming.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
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

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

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

// The same requests posted one after the other, with the headers and the
// kind of manager the engine's requests have; -1 when one is not answered as
// it was for the engine.
double replay(const QList<FakeCloud::LoggedRequest>& requests, const QString& base, const QString& token)
{
    NetworkAccess manager;
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    for (const auto& r : requests) {
        QNetworkRequest request(QUrl(base + r.path.mid(1)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setTransferTimeout(int(WriteTiming().transferTimeout.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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

// The fake's own serving time: the same requests over a plain socket.
double serveMs(const QList<FakeCloud::LoggedRequest>& requests, quint16 port, const QString& token)
{
    QList<bench::PlainRequest> plain;
    for (const FakeCloud::LoggedRequest& r : requests)
        plain << bench::plainRequest(r, port, token, {{"Content-Type", "application/json"}});
    return bench::plainMs(plain, port);
}

// Seconds of the monotonic clock, which `perf record -k CLOCK_MONOTONIC` stamps samples with.
double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Each request as a file: the method, the path and the query on the first line, then the body.
void dumpRequests(const QList<FakeCloud::LoggedRequest>& requests, const QString& prefix)
{
    for (int i = 0; i < requests.size(); ++i) {
        QFile f(QString("%1-%2.txt").arg(prefix).arg(i, 3, 10, QChar('0')));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        f.write(requests[i].method.toUtf8() + ' ' + bench::requestTarget(requests[i]) + '\n');
        f.write(requests[i].body);
    }
}

bool sameContacts(bench::RemoteFake& a, bench::RemoteFake& b, const QString& email)
{
    const QList<QJsonObject> x = a.liveContacts(email), y = b.liveContacts(email);
    bool same = x.size() == y.size();
    for (int i = 0; same && i < x.size(); ++i)
        same = withoutTimes(x[i]) == withoutTimes(y[i]);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    // fake: the engine's; twin and twin2: the floor's, seeded the same way (the
    // same ids and etags), so each replayed request is accepted and does the
    // same writes; plain: the fake's serving time. One request per connection:
    // the manager writes a POST's header and body apart, and on a kept-alive
    // connection the body then waits for the delayed ACK (40 ms a call, on
    // either side). Forked before any thread starts.
    bench::FakeProcess fakeProcess(4);
    QCoreApplication app(argc, argv);
    int groups = 500, runs = 3;
    QString only, dump;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == "--runs")
            runs = qMax(1, args.value(++i).toInt());
        else if (args.at(i) == "--dump")
            dump = args.value(++i);
        else if (args.at(i) == "Google" || args.at(i) == "Graph")
            only = args.at(i);
        else
            groups = args.at(i).toInt();
    }
    TestEnv env;
    WCloudServer* server = env.startEngine();
    if (!server)
        return 1;
    bench::RemoteFake &fake = fakeProcess.fake(0), &twin = fakeProcess.fake(1), &twin2 = fakeProcess.fake(2),
                      &plain = fakeProcess.fake(3);
    bench::RemoteFake* const fakes[] = {&fake, &twin, &twin2, &plain};
    for (bench::RemoteFake* f : fakes)
        f->setGoogleDefaultPhotos(false);
    ServiceConfig::reloadWithValuesForTesting(bench::loopbackServices(
        {{"Services/google_people_api_base", fake.peopleApiBase()}, {"Services/microsoft_graph_base", fake.graphBase()}}));

    int stamp = 0;
    bool ok = true;
    bench::Table table({"serve ms", "ratio less serving", "calls"});
    for (int cloudType : {7, 1}) {
        const QString service = cloudType == 1 ? "Google" : "Graph";
        if (!only.isEmpty() && only != service)
            continue;
        const FakeCloud::Service target = cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
        QVector<double> engineRuns, floorRuns, serveRuns;
        QList<FakeCloud::LoggedRequest> sent;
        QString sentEmail;
        for (int run = 0; run < runs; ++run) {
            QString token;
            const QString email = QString("bench%1@%2").arg(run).arg(cloudType == 1 ? "gmail.test" : "outlook.test");
            token = fake.addAccount(email, cloudType).accessToken;
            for (bench::RemoteFake* f : {&twin, &twin2, &plain})
                f->addAccount(email, cloudType);
            sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
                    "VALUES (?, ?, 'r', 3600, ?, ?)",
                    {email, token, QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
            const int account = sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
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
                        for (bench::RemoteFake* f : fakes)
                            cloudId = f->addGooglePerson(email, person);
                        etag = fake.googlePerson(email, cloudId).value("etag").toString();
                    } else {
                        const QJsonObject contact{{"givenName", "Same"}, {"surname", QString("Name%1").arg(g)}};
                        for (bench::RemoteFake* f : fakes)
                            cloudId = f->addGraphContact(email, contact);
                    }
                    group << QString::number(addLocal(account, cloudId, etag, ++stamp, g));
                }
                ids.append(group.join(','));
            }
            // As an engine commit leaves it: the search index up to date.
            catchUpSearchIndex(QSqlDatabase::database());
            sqlExec("COMMIT");
            const QString groupsText = QJsonDocument(ids).toJson(QJsonDocument::Compact);

            // Pairs alternate which side goes first; a floor that goes first
            // replays the requests of the run before, on twin2's copy of its account.
            const bool floorFirst = run % 2 == 1;
            double floor = -1;
            if (floorFirst) {
                floor = replay(sent, twin2.baseUrl(target), twin2.tokens(sentEmail).accessToken);
                if (floor >= 0 && !sameContacts(fake, twin2, sentEmail))
                    floor = -1;
            }
            fake.clearRequests();
            int code = 0;
            const double from = monotonicSeconds();
            const double engine = runMergeAll(server, account, groupsText, &code);
            std::fprintf(stderr, "engine span %s %.6f,%.6f\n", qPrintable(service), from, monotonicSeconds());
            sent = fake.requests(target);
            sentEmail = email;
            if (!dump.isEmpty())
                dumpRequests(sent, QString("%1/%2-%3").arg(dump, service).arg(run));
            if (!floorFirst) {
                floor = replay(sent, twin.baseUrl(target), twin.tokens(email).accessToken);
                if (floor >= 0 && !sameContacts(fake, twin, email))
                    floor = -1;
            }
            const double serve = serveMs(sent, plain.port(target), plain.tokens(email).accessToken);
            if (code != 0 || floor < 0 || serve < 0 || !sameContacts(fake, plain, email)) {
                std::fprintf(stderr, "%s run %d: engine code %d, replay %s, serving %s\n", qPrintable(service), run,
                             code, floor < 0 ? "refused or different" : "equal", serve < 0 ? "refused" : "done");
                ok = false;
            }
            engineRuns << (code == 0 ? engine : -1);
            floorRuns << floor;
            serveRuns << serve;
        }
        const auto failed = [](const QVector<double>& v) {
            return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
        };
        const double engine = failed(engineRuns) ? -1 : bench::median(engineRuns);
        const double floor = failed(floorRuns) ? -1 : bench::median(floorRuns);
        const double serve = failed(serveRuns) ? -1 : bench::median(serveRuns);
        const double lessServing =
            engine > serve && floor > serve && serve >= 0 ? (engine - serve) / (floor - serve) : -1;
        table.add(QString("merge-all %1 groups, %2").arg(groups).arg(service), engine, floor, "ratio <= 1.3",
                  {bench::number(serve), lessServing < 0 ? "-" : QString::number(lessServing, 'f', 2),
                   QString::number(sent.size())});
    }
    table.print();
    return ok ? 0 : 1;
}
