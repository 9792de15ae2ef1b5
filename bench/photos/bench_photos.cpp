// The bulk photo download against the in-process fake photo host: total time,
// and the number of connections the pool opened (counted by a loopback relay
// in front of the fake), beside its floor: the same GETs replayed by four
// threads, each over one keep-alive connection of its own, each answer
// written to its cache file (beside it, then renamed over it, as the cache
// must). Engine and floor run in pairs, alternated, three times; medians.
//
//   bench_photos [photos [direct]]     (default 25000, through the relay)

#include "../BenchTable.h"
#include "../Hermetic.h"
#include "AvatarDownloader.h"
#include "FakeCloud.h"
#include "SearchIndex.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cstdio>

namespace {

// Relays every connection to the fake and counts them.
class CountingRelay : public QTcpServer
{
public:
    explicit CountingRelay(quint16 target) : m_target(target) {}
    std::atomic<int> connections{0};

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* in = new QTcpSocket(this);
        auto* out = new QTcpSocket(this);
        in->setSocketDescriptor(descriptor);
        out->connectToHost(QHostAddress::LocalHost, m_target);
        // Relayed pieces go out at once: on a kept-alive connection Nagle's
        // wait for the peer's delayed ACK would add ~40 ms to an answer.
        in->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        out->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(in, &QTcpSocket::readyRead, out, [in, out]() { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out]() { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, [out]() { out->disconnectFromHost(); });
        connect(out, &QTcpSocket::disconnected, in, [in]() { in->disconnectFromHost(); });
        connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        connect(out, &QTcpSocket::disconnected, out, &QObject::deleteLater);
    }

private:
    quint16 m_target;
};

// A PNG of about 5 KB: noise does not compress.
QByteArray photoOfAboutFiveKb()
{
    QImage image(40, 40, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() & 0xffffff);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Milliseconds to GET every address again, four at a time, each thread one
// request after the other on its own connection, and write each answer to
// folder/<n>.png; -1 when an answer is not a success or not written.
qint64 replayMs(const QStringList& urls, const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    QElapsedTimer timer;
    timer.start();
    QList<QThread*> threads;
    for (int t = 0; t < AvatarDownloader::kMaxThreads; ++t) {
        threads << QThread::create([&urls, &next, &ok, &folder]() {
            QNetworkAccessManager manager;
            for (int i = next++; i < urls.size(); i = next++) {
                QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(urls.at(i))));
                QEventLoop loop;
                QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
                const QByteArray body = reply->readAll();
                if (reply->error() != QNetworkReply::NoError || body.isEmpty())
                    ok = false;
                delete reply;
                const QString path = folder + QString("/%1.png").arg(i);
                QFile part(path + ".part");
                if (!part.open(QIODevice::WriteOnly) || part.write(body) != body.size())
                    ok = false;
                part.close();
                if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()))
                    ok = false;
            }
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    return ok ? timer.elapsed() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 25000;
    // "direct": without the counting relay, to see what the relay costs.
    const bool direct = argc > 2 && QString(argv[2]) == "direct";
    TestEnv env;
    FakeCloud fake(FakeCloud::keptAlive());
    ServiceConfig::reloadWithValuesForTesting(
        bench::loopbackServices({{"Services/google_people_api_base", fake.peopleApiBase()}}));
    if (!env.startEngine()) {
        fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    QThread relayThread;
    auto* relay = new CountingRelay(fake.port(FakeCloud::GooglePhotos));
    relay->moveToThread(&relayThread);
    relayThread.start();
    QMetaObject::invokeMethod(relay, [relay]() { relay->listen(QHostAddress::LocalHost, 0); },
                              Qt::BlockingQueuedConnection);

    const QString mail = "bench@gmail.com";
    fake.addAccount(mail, 1);
    fake.setGoogleDefaultPhotos(false);
    const QByteArray photo = photoOfAboutFiveKb();
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery q(db);
    q.exec("INSERT INTO Account (account, cloud_id) VALUES ('bench@gmail.com', 1)");
    const int accountId = q.lastInsertId().toInt();
    db.transaction();
    q.prepare("INSERT INTO Contact (cloud_id, account_id, avatar_path, re_download_avatar) VALUES (?, ?, ?, 1)");
    QStringList urls;
    for (int i = 0; i < n; ++i) {
        const QString rn = fake.addGooglePerson(mail, QJsonObject{});
        fake.setGooglePhoto(mail, rn, photo);
        QUrl url(fake.googlePerson(mail, rn).value("photos").toArray().first().toObject().value("url").toString());
        if (!direct)
            url.setPort(relay->serverPort());
        q.addBindValue(rn);
        q.addBindValue(accountId);
        q.addBindValue(url.toString());
        q.exec();
        urls << url.toString();
    }
    // As an engine commit leaves it: the search index up to date.
    catchUpSearchIndex(db);
    db.commit();
    q.finish();

    const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache";
    int stored = 0;
    int cleared = 0;
    int connections = 0;
    int floorConnections = 0;
    const bench::Pair pair = bench::paired(
        3,
        [&] {
            QDir(cacheDir).removeRecursively();
            QSqlQuery(db).exec("UPDATE Contact SET re_download_avatar = 1");
            relay->connections = 0;
            AvatarDownloader downloader(QString::fromLatin1(QSqlDatabase::defaultConnection), cacheDir);
            QEventLoop loop;
            QObject::connect(&downloader, &AvatarDownloader::finished, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            downloader.startDownload(accountId, QString(), 1);
            if (downloader.isRunning())
                loop.exec();
            const double ms = timer.nsecsElapsed() / 1e6;
            connections = relay->connections;
            stored = QDir(cacheDir).entryList(QDir::Files).size();
            QSqlQuery c(db);
            c.exec("SELECT count(*) FROM Contact WHERE re_download_avatar = 0");
            cleared = c.next() ? c.value(0).toInt() : 0;
            return stored == n && cleared == n ? ms : -1.0;
        },
        [&] {
            relay->connections = 0;
            const qint64 ms = replayMs(urls, env.root() + "/floor-cache");
            floorConnections = relay->connections;
            return ms < 0 ? -1.0 : double(ms);
        });
    QMetaObject::invokeMethod(relay, [relay]() { delete relay; }, Qt::BlockingQueuedConnection);
    relayThread.quit();
    relayThread.wait();

    bench::Table table({"connections", "floor connections", "stored", "cleared"});
    table.add(QString("bulk photo download, %1 x %2 B").arg(n).arg(photo.size()), pair.engine, pair.floor,
              "ratio <= 1.5",
              {QString::number(connections), QString::number(floorConnections), QString::number(stored),
               QString::number(cleared)});
    table.print();
    return pair.engine >= 0 && pair.floor >= 0 ? 0 : 1;
}
