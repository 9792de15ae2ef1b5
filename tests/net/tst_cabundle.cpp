// Every kind of request the engine sends trusts the configured ca_bundle and
// nothing else, and sends nothing while the bundle cannot be read.
#include "AvatarDownloader.h"
#include "Completion.h"
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "TokenRenewal.h"
#include "WCloudServer.h"
#include "WNetServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Runs one request kind; true when the service's answer came back as a success.
using Call = std::function<bool()>;

// The names and phoneNumbers fields are arrays even for a single value, so each value is wrapped
// in an object inside a one-element array.
QJsonObject person(const QString& given, const QString& phone)
{
    return QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", given}}}},
                       {"phoneNumbers", QJsonArray{QJsonObject{{"value", phone}}}}};
}

} // namespace

// Checks each request kind under three trust settings. initTestCase builds one account on the fake
// service, syncs it once and fills m_calls with one closure per request kind; eachRequestKind then
// picks a closure by name, so a row is just a kind and a mode. The account, the local database and
// the fake live through the whole run, so what one row changes is seen by the rows after it.
class TestCaBundle : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    // Obtained from m_env->startEngine() and not deleted here.
    WCloudServer* m_server = nullptr;
    const QString m_email = "trust@gmail.test";
    // Id of the Account row, read back after the insert in initTestCase; the calls that change
    // contacts pass it to the engine.
    int m_account = 0;
    QString m_refreshToken;
    // Keys must match the kind strings in eachRequestKind_data. An unknown key makes QMap::value
    // return an empty std::function, and calling that throws.
    QMap<QString, Call> m_calls;

    // trust: "bundle" (the test CA), "missing" (a bundle that is not there) or
    // "system" (no bundle: the system's store, which does not know the test CA).
    void trust(const QString& mode)
    {
        // The file is built afresh from the fake's fragment on each call, so a ca_bundle line from
        // an earlier mode can't linger. For "system" nothing is appended.
        QString ini = m_fake->iniFragment();
        if (mode == "bundle")
            ini += "[Network]\nca_bundle=" + m_pki.path("ca.pem") + "\n";
        else if (mode == "missing")
            ini += "[Network]\nca_bundle=" + m_pki.path("missing.pem") + "\n";
        const QString path = m_env->root() + "/Rostella.ini";
        QFile f(path);
        // A failed QVERIFY returns from trust() only. The failure is recorded, but the calling
        // test function carries on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini.toUtf8());
        // Closing flushes the text to disk before the configuration is read back from the same
        // path.
        f.close();
        ServiceConfig::reloadForTesting(path);
    }

    // Looked up at the time of the call, so a contact that an earlier row has deleted is no longer
    // found. Where several live contacts share the name, the lowest id wins.
    int localId(const QString& given)
    {
        return sqlScalar("SELECT id FROM Contact WHERE first_name = ? AND is_deleted = 0 ORDER BY id LIMIT 1", {given})
            .toInt();
    }

    // Starts an asynchronous engine call and reads the result code from its completion signal,
    // where 0 means success. The argument index tells which signal parameter holds the code: 0 by
    // default, 1 for the sync pass, 3 for favourites.
    template <typename Signal>
    bool firstArgumentZero(Signal signal, const std::function<bool()>& start, int argument = 0)
    {
        // The spy is connected before the start, so a signal emitted while start() is still
        // running is counted too.
        QSignalSpy done(m_server, signal);
        if (!start())
            return false;
        // The count is checked first, since done[0] is valid only when a signal has arrived.
        return completion::exactlyOne(done) && done[0][argument].toInt() == 0;
    }

private slots:
    void initTestCase()
    {
        // The certificates come first because the fake's options below point at the files made
        // here.
        QVERIFY2(m_pki.make(), qPrintable(m_pki.error()));
        m_env = std::make_unique<TestEnv>();
        m_server = m_env->startEngine();
        QVERIFY(m_server);
        FakeCloud::Options options;
        options.tlsCertificate = m_pki.path("server.pem");
        options.tlsKey = m_pki.path("server.key");
        m_fake = std::make_unique<FakeCloud>(options);
        QVERIFY(m_fake->isRunning());
        // One photo to fetch after a pass, not a placeholder for every contact.
        m_fake->setGoogleDefaultPhotos(false);
        // Over plain HTTP no certificate is checked, and the rows would then say nothing about the
        // bundle.
        QVERIFY(m_fake->makerBase().startsWith("https://"));

        const FakeCloud::AccountTokens tokens = m_fake->addAccount(m_email, 1);
        m_refreshToken = tokens.refreshToken;
        // The given names are the handles by which the closures find their contact again. "Merge"
        // is added twice with the same number, to give the merge call a pair to work on.
        for (const char* given : {"Delete", "Merge", "Merge", "Favourite"})
            m_fake->addGooglePerson(m_email, person(given, "+1 555 0100"));
        const QString pictured = m_fake->addGooglePerson(m_email, person("Pictured", "+1 555 0101"));
        QVERIFY(m_fake->setGooglePhoto(m_email, pictured, QByteArray::fromBase64(
                                                              "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                                                              "2mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")));
        // The account is written straight into the database with the fake's tokens, so no sign-in
        // has to run first.
        sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
                "VALUES (?, ?, ?, 3600, ?, 1)",
                {m_email, tokens.accessToken, tokens.refreshToken,
                 QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss")});
        m_account = sqlScalar("SELECT id FROM Account WHERE account = ?", {m_email}).toInt();

        // The account's contacts, read over TLS through the bundle.
        trust("bundle");
        // Both spies exist before the pass starts, because it reports the contacts and the labels
        // through separate signals.
        QSignalSpy synced(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy labels(m_server, &WCloudServer::onAddGroupComplated);
        QVERIFY(m_server->get_modified_contacts(m_email, true));
        QVERIFY(completion::exactlyOne(synced));
        QCOMPARE(synced[0][1].toInt(), 0);
        QVERIFY(localId("Pictured") > 0);
        // The pass's trailing work (labels, the photo) is over before the rows
        // count what reaches the service.
        QVERIFY(completion::exactlyOne(labels));
        // A photo request still under way here would be counted against a later row, and the rows
        // in failing modes demand a count of exactly 0.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake->requests(FakeCloud::GooglePhotos).size() == 1
                                     && m_fake->requestsInFlight() == 0,
                                 30000);

        const QString csv = m_env->root() + "/import.csv";
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("First Name,Last Name,E-mail Address\nImported,Person,imported@mail.test\n");
        file.close();

        // The closures run later, once per mode, so ids are looked up inside them and not captured
        // here.
        m_calls = {
            {"token renewal", [this] { return TokenRenewal::renew(1, m_refreshToken).code == 200; }},
            {"sign-in result", [this] {
                 // Only the status is judged; the body in out is not looked at.
                 QJsonObject out;
                 const QUrl url(m_fake->makerBase() + "API/get_cloud_access_token?user_id=nobody");
                 return WNetServer::shareInstance()->http_get_object(url, out) == 200;
             }},
            {"sync pass", [this] {
                 // The label pass follows, failed or not.
                 QSignalSpy labels(m_server, &WCloudServer::onAddGroupComplated);
                 // The result is kept rather than returned at once. Returning early on failure
                 // would let the label pass run on into the next row.
                 const bool ok = firstArgumentZero(&WCloudServer::onAddACountComplated,
                                                   [this] { return m_server->get_modified_contacts(m_email, true); }, 1);
                 return completion::exactlyOne(labels) && ok;
             }},
            {"create", [this] {
                 return firstArgumentZero(&WCloudServer::onCreateContactComplated,
                                          [this] { return m_server->add_contact(m_account, R"({"first_name":"New"})"); });
             }},
            {"delete", [this] {
                 return firstArgumentZero(&WCloudServer::onDeletedContactComplated, [this] {
                     return m_server->del_contact(m_account, QString::number(localId("Delete")));
                 });
             }},
            {"merge", [this] {
                 // Gives a comma-separated list such as "3,4", the form in which the ids are
                 // handed to the merge.
                 const QString ids = sqlScalar("SELECT group_concat(id) FROM Contact WHERE first_name = 'Merge' "
                                               "AND is_deleted = 0")
                                         .toString();
                 return firstArgumentZero(&WCloudServer::onMergerContactComplated,
                                          [this, ids] { return m_server->merge_duplicate_contacts(m_account, ids); });
             }},
            {"favourites", [this] {
                 return firstArgumentZero(&WCloudServer::onManageFavoritesComplated, [this] {
                     return m_server->manage_favorites(m_account, "add", QString::number(localId("Favourite")), "");
                 }, 3);
             }},
            {"import", [this, csv] {
                 // Success is 1 here, both as the return value and in the signal, so
                 // firstArgumentZero can't be used.
                 QSignalSpy done(m_server, &WCloudServer::onImportCompleted);
                 return m_server->import_contacts(m_account, csv) == 1 && completion::exactlyOne(done)
                        && done[0][0].toInt() == 1;
             }},
            {"photo", [this] {
                 // The cached copy is removed first, so that the picture has to be fetched again
                 // and an old file can't pass for a download.
                 const QString cached = m_server->get_contact_photo(m_account, localId("Pictured"));
                 if (!cached.isEmpty())
                     QFile::remove(cached);
                 return !m_server->download_contact_photo(m_account, localId("Pictured")).isEmpty();
             }},
            {"photos in bulk", [this] {
                 // Sets the flag on all contacts again for each mode, whatever an earlier run left
                 // in it.
                 sqlExec("UPDATE Contact SET re_download_avatar = 1");
                 AvatarDownloader downloader(QSqlDatabase::defaultConnection, m_env->root() + "/bulk");
                 QSignalSpy finished(&downloader, &AvatarDownloader::finished);
                 downloader.startDownload(m_account, m_fake->tokens(m_email).accessToken, 1);
                 if (!finished.wait(30000))
                     return false;
                 // The finished signal alone doesn't count as success; a file in the folder does.
                 // The folder isn't emptied between rows, so the trusted mode has to come last or
                 // its files would make a failing mode look successful.
                 return !QDir(m_env->root() + "/bulk").entryList(QDir::Files).isEmpty();
             }},
        };
    }

    void init()
    {
        // Runs before every data row, so the request counts checked below start from zero.
        m_fake->clearFailures();
        m_fake->clearRequests();
    }

    void cleanupTestCase()
    {
        // The configuration lets go of the fake's addresses and the bundle path before the objects
        // behind them are destroyed.
        ServiceConfig::reloadWithValuesForTesting({});
        m_fake.reset();
        m_env.reset();
    }

    void eachRequestKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        // The failing modes first: the trusted one changes the account.
        for (const char* kind : {"token renewal", "sign-in result", "sync pass", "create", "delete", "merge",
                                 "favourites", "import", "photo", "photos in bulk"}) {
            // Ten kinds in three modes give 30 rows, named like "create, missing".
            for (const char* mode : {"missing", "system", "bundle"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(kind, mode))) << QString(kind) << QString(mode);
        }
    }
    void eachRequestKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        trust(mode);
        // Remembers where the log ends now, so that only text written by this row is searched.
        // Other rows write the same message about the missing bundle.
        const qint64 logStart = m_env->logText().size();

        const bool succeeded = m_calls.value(kind)();

        const QString log = m_env->logText().mid(int(logStart));
        if (mode == "bundle") {
            QVERIFY2(succeeded, qPrintable(log));
            // Success without a request would mean that the answer came from local data and proved
            // nothing about trust.
            QVERIFY(!m_fake->requests().isEmpty());
            return;
        }
        QVERIFY2(!succeeded, qPrintable(log));
        // Refused before the request was sent, or at the handshake: the
        // service never saw it.
        QCOMPARE(m_fake->requests().size(), 0);
        // Only this mode has a message to look for, as in "system" mode no bundle is configured
        // that could be named.
        if (mode == "missing")
            QVERIFY2(log.contains("the ca_bundle file " + QDir::toNativeSeparators(m_pki.path("missing.pem"))
                                  + " does not exist; nothing is sent"),
                     qPrintable(log));
    }

    // A bundle that is there but holds no certificate trusts nothing either.
    void bundleWithoutCertificate()
    {
        // Unlike missing.pem this file exists and can be opened, so the refusal must come from its
        // content.
        const QString empty = m_env->root() + "/empty.pem";
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a certificate\n");
        f.close();
        // The values are set directly instead of through trust(), with the token address and
        // client data that a renewal needs, so the bundle is the one thing wrong.
        ServiceConfig::reloadWithValuesForTesting({{"Services/google_token_url", m_fake->googleTokenUrl()},
                                                   {"Services/google_client_id", m_fake->options().googleClientId},
                                                   {"Services/google_client_secret",
                                                    m_fake->options().googleClientSecret},
                                                   {"Network/ca_bundle", empty}});
        const qint64 logStart = m_env->logText().size();
        // The 2 can't be a status sent by the fake, since the next check shows that no request
        // reached it.
        QCOMPARE(TokenRenewal::renew(1, m_refreshToken).code, 2);
        QCOMPARE(m_fake->requests().size(), 0);
        QVERIFY(m_env->logText().mid(int(logStart)).contains("holds no certificate; nothing is sent"));
    }
};

QTEST_MAIN(TestCaBundle)
#include "tst_cabundle.moc"
