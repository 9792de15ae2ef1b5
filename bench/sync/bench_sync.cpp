// Full sync passes against the in-process fake services, each beside its
// floor, which does the pass's work by hand:
//   fetch:  the same pages asked again from the same fake, one after the
//           other over one connection, with the same headers;
//   parse:  each answer parsed into a JSON document, every value read;
//   insert: each page's contacts (the rows the pass stored, with their
//           e-mails, phones, addresses and labels) written in one
//           transaction per page, as the pass commits: an upsert on the
//           contact's cloud id, its lists replaced.
// The fake's own serving time is measured apart ("serve ms"): the same
// requests sent over a plain socket, answers read and dropped. "ratio less
// serving" sets the pass beside the floor with that time taken from both.
// Pass and floor run in pairs, alternated, three times; medians.
//
//   bench_sync [contacts ...] [--runs N] [--only TEXT]
//        (default 25000; several sizes add a growth row from the smallest to
//         the largest; --only keeps the rows whose name holds TEXT)

#include "../BenchTable.h"
#include "../PlainHttp.h"
#include "ContactSyncWorker.h"
#include "Database.h"
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>


#include <cstdio>
#include <cstring>

namespace {

const QStringList kChildTables = {"Emails", "PhoneNumbers", "Addresses", "Labels"};

// The rows a pass stored, by cloud id.
struct StoredContact
{
    QVariantList values;                        // contact columns but id
    QMap<QString, QList<QVariantList>> children; // table -> rows, columns but id and contact_id
};

struct Stored
{
    QStringList contactColumns; // without id
    QMap<QString, QStringList> childColumns;
    QHash<QString, StoredContact> byCloudId;
};

QSqlDatabase openDb(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.open();
    applyConnectionPragmas(db);
    return db;
}

QStringList columnsBut(const QSqlRecord& record, const QStringList& skip)
{
    QStringList out;
    for (int i = 0; i < record.count(); ++i) {
        if (!skip.contains(record.fieldName(i)))
            out << record.fieldName(i);
    }
    return out;
}

Stored readStored(const QString& path)
{
    Stored s;
    {
        QSqlDatabase db = openDb("bench_read", path);
        QHash<qlonglong, QString> cloudIds;
        QSqlQuery q(db);
        q.exec("SELECT * FROM Contact");
        s.contactColumns = columnsBut(q.record(), {"id"});
        const int cloudColumn = q.record().indexOf("cloud_id");
        while (q.next()) {
            StoredContact c;
            for (const QString& col : s.contactColumns)
                c.values << q.value(col);
            const QString cloudId = q.value(cloudColumn).toString();
            cloudIds.insert(q.value("id").toLongLong(), cloudId);
            s.byCloudId.insert(cloudId, c);
        }
        for (const QString& t : kChildTables) {
            QSqlQuery child(db);
            child.exec(QString("SELECT * FROM %1 ORDER BY id").arg(t));
            const QStringList cols = columnsBut(child.record(), {"id", "contact_id"});
            s.childColumns[t] = cols;
            while (child.next()) {
                QVariantList row;
                for (const QString& col : cols)
                    row << child.value(col);
                s.byCloudId[cloudIds.value(child.value("contact_id").toLongLong())].children[t] << row;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_read");
    return s;
}

QString marks(int n)
{
    QStringList m;
    for (int i = 0; i < n; ++i)
        m << "?";
    return m.join(',');
}

// The floor's writer: per page one transaction, as the pass commits.
class FloorWriter
{
public:
    FloorWriter(const Stored& stored, const QString& path) : m_stored(stored)
    {
        m_db = openDb("bench_floor", path);
        QStringList updates;
        for (const QString& c : stored.contactColumns)
            updates << c + "=excluded." + c;
        m_contact = QSqlQuery(m_db);
        m_contact.prepare(QString("INSERT INTO Contact (%1) VALUES (%2) ON CONFLICT(cloud_id) DO UPDATE SET %3 "
                                  "RETURNING id")
                              .arg(stored.contactColumns.join(','), marks(stored.contactColumns.size()),
                                   updates.join(',')));
        for (const QString& t : kChildTables) {
            const QStringList cols = stored.childColumns.value(t);
            QSqlQuery del(m_db), ins(m_db);
            del.prepare(QString("DELETE FROM %1 WHERE contact_id = ?").arg(t));
            ins.prepare(QString("INSERT INTO %1 (contact_id,%2) VALUES (?,%3)").arg(t, cols.join(','), marks(cols.size())));
            m_deletes << del;
            m_inserts << ins;
        }
    }
    ~FloorWriter()
    {
        m_contact = QSqlQuery();
        m_deletes.clear();
        m_inserts.clear();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("bench_floor");
    }

    // The log copied and emptied at the end, as the pass does before it reports.
    void checkpoint() { checkpointLog(m_db); }

    bool writePage(const QStringList& cloudIds)
    {
        if (!m_db.transaction())
            return false;
        for (const QString& id : cloudIds) {
            const auto it = m_stored.byCloudId.constFind(id);
            if (it == m_stored.byCloudId.constEnd())
                return false;
            for (int i = 0; i < it->values.size(); ++i)
                m_contact.bindValue(i, it->values.at(i));
            if (!m_contact.exec() || !m_contact.next())
                return fail(m_contact);
            const qlonglong contactId = m_contact.value(0).toLongLong();
            m_contact.finish();
            for (int t = 0; t < kChildTables.size(); ++t) {
                m_deletes[t].bindValue(0, contactId);
                if (!m_deletes[t].exec())
                    return fail(m_deletes[t]);
                for (const QVariantList& row : it->children.value(kChildTables.at(t))) {
                    QSqlQuery& ins = m_inserts[t];
                    ins.bindValue(0, contactId);
                    for (int i = 0; i < row.size(); ++i)
                        ins.bindValue(i + 1, row.at(i));
                    if (!ins.exec())
                        return fail(ins);
                }
            }
        }
        return m_db.commit();
    }

private:
    bool fail(const QSqlQuery& q)
    {
        std::fprintf(stderr, "floor insert: %s\n", qPrintable(q.lastError().text()));
        m_db.rollback();
        return false;
    }

    const Stored& m_stored;
    QSqlDatabase m_db;
    QSqlQuery m_contact;
    QList<QSqlQuery> m_deletes, m_inserts;
};

// Reads every value of a parsed answer, as a mapper must.
int touch(const QJsonValue& v)
{
    if (v.isObject()) {
        int n = 0;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            n += touch(it.value());
        return n;
    }
    if (v.isArray()) {
        int n = 0;
        for (const QJsonValue& item : v.toArray())
            n += touch(item);
        return n;
    }
    return v.isString() ? v.toString().size() : 1;
}

// The headers a page request carries beside the token.
QList<QPair<QByteArray, QByteArray>> pageHeaders(const FakeCloud::LoggedRequest& r)
{
    QList<QPair<QByteArray, QByteArray>> h;
    for (const char* name : {"accept", "prefer"}) {
        if (r.headers.contains(name))
            h.append({name, r.headers.value(name).toUtf8()});
    }
    return h;
}

struct FloorTimes
{
    double fetch = -1, parse = -1, insert = -1;
    double total() const { return fetch < 0 || parse < 0 || insert < 0 ? -1 : fetch + parse + insert; }
};

// The floor: each page fetched, parsed and written before the next is asked for.
FloorTimes runFloor(const QList<FakeCloud::LoggedRequest>& requests, const QString& base, const QString& token,
                    const Stored& stored, const QString& path, const QString& itemsKey, const QString& idKey)
{
    FloorTimes t{0, 0, 0};
    TestEnv::copyTemplate(path);
    FloorWriter writer(stored, path);
    // The same checkpoint window as the pass's: a long writer while it runs.
    LongWrites longWrites;
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    for (const FakeCloud::LoggedRequest& r : requests) {
        clock.start();
        QNetworkRequest request(QUrl::fromEncoded(base.toUtf8() + bench::requestTarget(r)));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        for (const auto& h : pageHeaders(r))
            request.setRawHeader(h.first, h.second);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError && !body.isEmpty();
        delete reply;
        if (!ok)
            return FloorTimes();
        t.fetch += clock.nsecsElapsed() / 1e6;

        clock.start();
        const QJsonObject page = QJsonDocument::fromJson(body).object();
        touch(page);
        QStringList ids;
        for (const QJsonValue& item : page.value(itemsKey).toArray())
            ids << item.toObject().value(idKey).toString();
        t.parse += clock.nsecsElapsed() / 1e6;

        clock.start();
        if (!ids.isEmpty() && !writer.writePage(ids))
            return FloorTimes();
        t.insert += clock.nsecsElapsed() / 1e6;
    }
    clock.start();
    writer.checkpoint();
    t.insert += clock.nsecsElapsed() / 1e6;
    return t;
}

// The fake's own serving time: the same requests over a plain socket.
double serveMs(const QList<FakeCloud::LoggedRequest>& requests, quint16 port, const QString& token)
{
    QList<bench::PlainRequest> plain;
    for (const FakeCloud::LoggedRequest& r : requests) {
        plain << bench::plainRequest(r, port, token, pageHeaders(r));
        plain.last().status = 200;
    }
    return bench::plainMs(plain, port);
}

int addAccountRow(const QString& path, const QString& email, const QString& token, int cloudType)
{
    int id = 0;
    {
        QSqlDatabase db = openDb("bench_account", path);
        QSqlQuery q(db);
        q.prepare("INSERT INTO Account (account, access_token, expiration, cloud_id) VALUES (?, ?, 3600, ?)");
        q.addBindValue(email);
        q.addBindValue(token);
        q.addBindValue(cloudType);
        q.exec();
        id = q.lastInsertId().toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_account");
    return id;
}

// One full contact pass into a fresh database; milliseconds, or -1 when it failed.
double runPass(const QString& dbPath, const QString& email, const QString& token, int cloudType)
{
    TestEnv::copyTemplate(dbPath);
    const int accountId = addAccountRow(dbPath, email, token, cloudType);
    const QJsonObject params{{"accountId", accountId}, {"accessToken", token}, {"cloudType", cloudType},
                             {"pageToken", ""},        {"syncToken", ""},      {"account_email", ""}};
    ContactSyncWorker worker(params, 0);
    QEventLoop loop;
    int code = -1;
    QObject::connect(&worker, &ContactSyncWorker::syncCompleted, &loop,
                     [&](const QJsonObject&, int errCode, const QString&) {
                         code = errCode;
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    worker.start();
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    worker.wait();
    return code == 0 ? ms : -1;
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

int main(int argc, char** argv)
{
    // The page timings the reader writes to the debug output would bury the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    int runs = 3;
    QString only;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == "--runs")
            runs = args.value(++i).toInt();
        else if (args.at(i) == "--only")
            only = args.value(++i);
        else
            sizes << args.at(i).toInt();
    }
    if (sizes.isEmpty())
        sizes << 25000;
    std::sort(sizes.begin(), sizes.end());

    TestEnv env;
    FakeCloud fake(FakeCloud::keptAlive());
    const QString ini = env.root() + "/Rostella.ini";
    {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write(fake.iniFragment().toUtf8());
    }
    ServiceConfig::reloadForTesting(ini);
    QDir().mkpath(env.dataDir());

    bench::Table table({"fetch ms", "parse ms", "insert ms", "serve ms", "ratio less serving", "pages", "floor growth"});
    QMap<QString, QMap<int, double>> passBySize, floorBySize;
    bool ok = true;
    for (const int n : sizes) {
        const QVector<FakeCloudSeed::Contact> seed = FakeCloudSeed::generate(n, 2024);
        const struct
        {
            const char* service;
            int cloudType;
            FakeCloud::Service fakeService;
            const char* items;
            const char* id;
        } kinds[] = {{"Google", 1, FakeCloud::People, "connections", "resourceName"},
                     {"Graph", 7, FakeCloud::Graph, "value", "id"}};
        for (const auto& kind : kinds) {
            const QString name = QString("%1 full pass, %2 contacts").arg(kind.service, thousands(n));
            // A row not asked for costs no pass at all.
            if (!only.isEmpty() && !name.contains(only))
                continue;
            const QString email = QString("bench%1@%2.com").arg(n).arg(kind.cloudType == 1 ? "gmail" : "outlook");
            fake.addAccount(email, kind.cloudType);
            if (kind.cloudType == 1)
                fake.addGoogleContacts(email, seed);
            else
                fake.addGraphContacts(email, seed);
            const QString token = fake.tokens(email).accessToken;
            // A first, untimed pass: the fake keeps the texts of what it sent,
            // so pass and floor both meet a warm fake; its rows feed the floor.
            fake.clearRequests();
            if (runPass(env.databasePath(), email, token, kind.cloudType) < 0) {
                std::fprintf(stderr, "%s: the first pass failed\n", kind.service);
                ok = false;
                continue;
            }
            const QList<FakeCloud::LoggedRequest> requests = fake.requests(kind.fakeService);
            const Stored stored = readStored(env.databasePath());
            QVector<FloorTimes> floors;
            const bench::Pair pair = bench::paired(
                runs, [&] { return runPass(env.databasePath(), email, token, kind.cloudType); },
                [&] {
                    const FloorTimes t = runFloor(requests, fake.baseUrl(kind.fakeService), token, stored,
                                                  env.root() + "/floor.db", kind.items, kind.id);
                    floors << t;
                    return t.total();
                });
            const double serve = bench::medianOf(runs, [&] {
                return serveMs(requests, fake.port(kind.fakeService), token);
            });
            QVector<double> fetch, parse, insert;
            for (const FloorTimes& t : floors)
                fetch << t.fetch, parse << t.parse, insert << t.insert;
            const double lessServing = pair.engine > serve && pair.floor > serve && serve >= 0
                                           ? (pair.engine - serve) / (pair.floor - serve)
                                           : -1;
            table.add(name, pair.engine, pair.floor, "ratio <= 1.5",
                      {bench::number(bench::median(fetch)), bench::number(bench::median(parse)),
                       bench::number(bench::median(insert)), bench::number(serve),
                       lessServing < 0 ? "-" : QString::number(lessServing, 'f', 2),
                       QString::number(requests.size())});
            passBySize[kind.service][n] = pair.engine;
            floorBySize[kind.service][n] = pair.floor;
            ok = ok && pair.engine >= 0 && pair.floor >= 0;
        }
    }
    // Growth: the pass at the largest size beside the pass at the smallest.
    if (sizes.size() > 1) {
        const int small = sizes.first(), large = sizes.last();
        const double linear = 1.1 * double(large) / double(small);
        for (auto it = passBySize.cbegin(); it != passBySize.cend(); ++it) {
            if (!it->contains(small) || !it->contains(large))
                continue;
            // The floor's own growth beside: what the database's work alone does.
            const QMap<int, double> floor = floorBySize.value(it.key());
            const QString floorGrowth = floor.value(small) > 0 && floor.value(large) > 0
                                            ? QString::number(floor.value(large) / floor.value(small), 'f', 2)
                                            : QStringLiteral("-");
            table.add(QString("growth %1 -> %2, %3 full pass").arg(thousands(small), thousands(large), it.key()),
                      it->value(large), it->value(small), QString("ratio <= %1").arg(linear, 0, 'f', 1),
                      {"-", "-", "-", "-", "-", "-", floorGrowth});
        }
    }
    table.print();
    return ok ? 0 : 1;
}
