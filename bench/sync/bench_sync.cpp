// Full sync passes against the in-process fake services, each beside its floor:
// the same pages fetched again from the same fake, one request after the
// other over one connection, plus the time SQLite takes to insert the very
// rows the pass stored, with prepared statements in one transaction.
//
//   bench_sync [contacts [case]]     (default 25000; case: a part of a row's
//                                     name, such as "Google" or "pages of 10")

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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <cstdio>

namespace {

const QStringList kChildTables = {"Emails", "PhoneNumbers", "Labels", "Addresses"};

struct Rows
{
    QStringList contactColumns;
    QList<QVariantList> contacts; // first value: the old id
    QMap<QString, QStringList> childColumns;
    QMap<QString, QList<QVariantList>> children; // first value: the old contact id
};

QSqlDatabase openDb(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.open();
    applyConnectionPragmas(db);
    return db;
}

QList<QVariantList> readAll(QSqlDatabase& db, const QString& sql, QStringList* columns)
{
    QList<QVariantList> out;
    QSqlQuery q(db);
    q.exec(sql);
    columns->clear();
    for (int i = 0; i < q.record().count(); ++i)
        *columns << q.record().fieldName(i);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < columns->size(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

Rows readRows(const QString& path)
{
    Rows rows;
    {
        QSqlDatabase db = openDb("bench_read", path);
        rows.contacts = readAll(db, "SELECT * FROM Contact ORDER BY id", &rows.contactColumns);
        for (const QString& t : kChildTables) {
            QStringList cols;
            rows.children[t] = readAll(db, QString("SELECT contact_id, * FROM %1 ORDER BY id").arg(t), &cols);
            rows.childColumns[t] = cols;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_read");
    return rows;
}

// Milliseconds to insert rows into a fresh template copy at path.
qint64 floorMs(const Rows& rows, const QString& path)
{
    TestEnv::copyTemplate(path);
    qint64 ms = 0;
    {
        QSqlDatabase db = openDb("bench_floor", path);
        QStringList cols = rows.contactColumns.mid(1);
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << "?";
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        QSqlQuery contact(db);
        contact.prepare(QString("INSERT INTO Contact (%1) VALUES (%2)").arg(cols.join(','), marks.join(',')));
        QHash<qlonglong, qlonglong> newIds;
        for (const QVariantList& row : rows.contacts) {
            for (int i = 1; i < row.size(); ++i)
                contact.bindValue(i - 1, row.at(i));
            contact.exec();
            newIds.insert(row.first().toLongLong(), contact.lastInsertId().toLongLong());
        }
        for (const QString& t : kChildTables) {
            // columns: contact_id (read twice), id, contact_id, values...
            const QStringList all = rows.childColumns.value(t);
            const QStringList valueCols = all.mid(3);
            QStringList m{"?"};
            for (int i = 0; i < valueCols.size(); ++i)
                m << "?";
            QSqlQuery child(db);
            child.prepare(QString("INSERT INTO %1 (contact_id, %2) VALUES (%3)").arg(t, valueCols.join(','), m.join(',')));
            for (const QVariantList& row : rows.children.value(t)) {
                child.bindValue(0, newIds.value(row.first().toLongLong()));
                for (int i = 3; i < row.size(); ++i)
                    child.bindValue(i - 2, row.at(i));
                child.exec();
            }
        }
        db.commit();
        ms = timer.elapsed();
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_floor");
    return ms;
}

// Milliseconds to fetch again, one after the other, the pages the pass asked
// for; -1 when an answer is not a success.
qint64 fetchMs(const QList<FakeCloud::LoggedRequest>& requests, const QString& base, const QString& token)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    for (const FakeCloud::LoggedRequest& r : requests) {
        QByteArray query;
        for (const auto& item : r.query) {
            query += query.isEmpty() ? "?" : "&";
            query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
        }
        QNetworkRequest request(QUrl::fromEncoded(base.toUtf8() + QUrl::toPercentEncoding(r.path.mid(1), "/$") + query));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
        delete reply;
        if (!ok)
            return -1;
    }
    return timer.elapsed();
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

// One full contact pass; milliseconds, or -1 when it failed.
qint64 runPass(int accountId, const QString& token, int cloudType)
{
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
    const qint64 ms = timer.elapsed();
    worker.wait();
    return code == 0 ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The page timings the reader writes to the debug output would bury the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 25000;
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
    const QVector<FakeCloudSeed::Contact> seed = FakeCloudSeed::generate(n, 2024);

    struct Result
    {
        QString name;
        qint64 pass;
        qint64 fetch;
        qint64 insert;
    };
    const QString only = argc > 2 ? QString(argv[2]) : QString();
    QList<Result> results;
    auto measure = [&](const QString& name, const QString& email, int cloudType) {
        if (!only.isEmpty() && !name.contains(only))
            return;
        const QString token = fake.tokens(email).accessToken;
        const FakeCloud::Service service = cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
        // A first, untimed pass: the fake keeps the texts of the persons it
        // sent, so pass and floor both meet a warm fake.
        TestEnv::copyTemplate(env.databasePath());
        runPass(addAccountRow(env.databasePath(), email, token, cloudType), token, cloudType);
        TestEnv::copyTemplate(env.databasePath());
        const int accountId = addAccountRow(env.databasePath(), email, token, cloudType);
        fake.clearRequests();
        const qint64 pass = runPass(accountId, token, cloudType);
        const qint64 fetch = fetchMs(fake.requests(service), fake.baseUrl(service), token);
        const qint64 insert = floorMs(readRows(env.databasePath()), env.root() + "/floor.db");
        results << Result{name, pass, fetch, insert};
    };

    fake.addAccount("bench@gmail.com", 1);
    fake.addGoogleContacts("bench@gmail.com", seed);
    measure(QString("Google full pass, %1 contacts, pages of 100").arg(n), "bench@gmail.com", 1);

    fake.addAccount("bench@outlook.com", 7);
    fake.addGraphContacts("bench@outlook.com", seed);
    for (int pageSize : {10, 100}) {
        fake.setGraphPageSize(pageSize);
        measure(QString("Graph full pass, %1 contacts, pages of %2").arg(n).arg(pageSize), "bench@outlook.com", 7);
    }

    QTextStream out(stdout);
    out << QString("%1 | %2 | %3 | %4 | %5 | %6\n")
               .arg("benchmark", -50)
               .arg("pass ms", 8)
               .arg("floor ms", 8)
               .arg("ratio", 6)
               .arg("fetch ms", 8)
               .arg("insert ms", 9);
    bool ok = true;
    for (const Result& r : results) {
        const bool failed = r.pass < 0 || r.fetch < 0;
        const qint64 floor = failed ? -1 : r.fetch + r.insert;
        const double ratio = floor > 0 ? double(r.pass) / double(floor) : 0.0;
        out << QString("%1 | %2 | %3 | %4 | %5 | %6\n")
                   .arg(r.name, -50)
                   .arg(r.pass, 8)
                   .arg(floor, 8)
                   .arg(failed ? QString("failed") : QString::number(ratio, 'f', 2), 6)
                   .arg(r.fetch, 8)
                   .arg(r.insert, 9);
        ok = ok && !failed;
    }
    return ok ? 0 : 1;
}
