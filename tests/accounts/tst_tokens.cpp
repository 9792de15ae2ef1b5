// Access tokens: the validity check, the refresh against the fake token
// endpoints, and the fetch of a sign-in result from the relay's token service.
#include "AccountStore.h"
#include "AccountsTestAccess.h"
#include "CannedHttpServer.h"
#include "ContactSyncWorker.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WNetServer.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

namespace {

// The tests put only this one account in the Account table, which is why some of their UPDATE
// statements can do without a WHERE clause.
const QString kAmy = "amy@example.com";

// Prefixes of every token and secret the fake hands out; none may reach the log.
const QStringList kSecretMarks = {"ya29.fake-", "1//fake-", "EwBfake-", "M.C5fake-", "FAKE-google-client-secret",
                                  "FAKE~microsoft-client-secret", "STORED-SENTINEL"};

// The Account columns that a refresh may rewrite, read in one go so a test can compare the row
// before and after a call.
struct Row
{
    QString accessToken;
    QString refreshToken;
    int expiration = 0;
    QString createdAt;
};

// Returns a default Row when the query fails or finds nothing, so a missing account shows up as
// empty strings and expiration 0 rather than as an error of its own.
Row accountRow(const QString& email)
{
    Row r;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT access_token, refresh_token, expiration, created_at FROM Account WHERE account = ?");
    q.addBindValue(email);
    if (q.exec() && q.next())
        r = Row{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()};
    return r;
}

// Reads the stamp through the parser in AccountStore, so the time checks don't depend on the text
// format in which created_at was written.
QDateTime storedTime(const QString& email)
{
    return AccountStore::parseDateTime(accountRow(email).createdAt);
}

// Drops the milliseconds so that lower bounds compare fairly with stamps kept in whole seconds.
// With a bound of 12:00:00.700, a stamp written in that same second as 12:00:00 would look older
// than the call that wrote it.
QDateTime nowSeconds()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
}

} // namespace

// Most tests insert an Account row, prepare the fake, call checkLocalTokenAndUpdate and then
// compare four things: the returned object, the stored row, the onAuthorizedError signals and the
// number of requests the fake received. The request count tells a token that was kept from one
// that was renewed.
class TestTokens : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so each row starts with its own environment, fake and engine.
    // The order matters: pointConfigAt reads its addresses and client registration from the fake,
    // and the engine is started only once the configuration points there.
    void init()
    {
        m_env.reset(new TestEnv);
        m_fake.reset(new FakeCloud);
        QVERIFY(m_fake->isRunning());
        pointConfigAt(m_fake->googleTokenUrl(), m_fake->microsoftTokenUrl());
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    // Runs after every data row, also when the test function failed. Workers must have ended
    // before the fake and the environment go away beneath them. The log checks come after the
    // teardown because a failing QVERIFY2 returns at once and would skip whatever followed it.
    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 30000);
        // Puts the default timing back, since the row "no answer in time" replaces it for the
        // whole process.
        WNetServer::makeInstanceForTesting(NetTiming());
        m_fake.reset();
        // The text has to be copied here, because the next line destroys the environment it is
        // read from.
        const QString log = m_env->logText();
        m_env.reset();
        ServiceConfig::reloadWithValuesForTesting(QMap<QString, QString>());
        for (const QString& mark : kSecretMarks)
            QVERIFY2(!log.contains(mark), qPrintable("the log holds a secret: " + mark));
        // The failure message leaves the id out, as it contains the account's address.
        for (const QString& secret : qAsConst(m_secrets))
            QVERIFY2(!log.contains(secret), "the log holds a relay user id");
        m_secrets.clear();
    }

    // The first two rows enclose the margin before expiry: with 15 s left the token is kept, with
    // 5 s left it is renewed. Qt Test calls this function once before all rows, so the stamps go
    // on ageing while earlier rows run; the 15 s case stands first and loses the least.
    void validityAndRenewal_data()
    {
        QTest::addColumn<int>("expiration");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("renewed");
        // Gives a local time without an offset. A negative argument lies ahead of now, so
        // ago(-600) is ten minutes in the future.
        const auto ago = [](int seconds) { return nowSeconds().addSecs(-seconds).toString(Qt::ISODate); };
        QTest::newRow("3585 s of 3600 used") << 3600 << ago(3585) << false;
        QTest::newRow("3595 s of 3600 used") << 3600 << ago(3595) << true;
        QTest::newRow("just issued, long life") << 3600 << ago(0) << false;
        QTest::newRow("expiration 0") << 0 << ago(0) << true;
        // This stamp and the next are only 100 s old, so a renewal here would mean that the format
        // was not understood.
        QTest::newRow("stamp with a blank")
            << 3600 << nowSeconds().addSecs(-100).toString("yyyy-MM-dd HH:mm:ss") << false;
        QTest::newRow("stamp with a fraction")
            << 3600 << nowSeconds().addSecs(-100).toString("yyyy-MM-ddTHH:mm:ss.zzz") << false;
        QTest::newRow("stamp unreadable") << 3600 << "not a time" << true;
        QTest::newRow("stamp empty") << 3600 << "" << true;
        // By plain subtraction this token would have 4200 s left, yet a stamp ahead of the clock
        // has to count as expired.
        QTest::newRow("stamp in the future") << 3600 << ago(-600) << true;
    }

    // Looks the account up by id alone and expects its address to be filled in. A renewal is a
    // success for the caller, so no row of this test may raise an authorization error.
    void validityAndRenewal()
    {
        QFETCH(int, expiration);
        QFETCH(QString, createdAt);
        QFETCH(bool, renewed);
        const auto tokens = m_fake->addAccount(kAmy, 1);
        const int id = insertAccount(kAmy, 1, tokens.accessToken, tokens.refreshToken, expiration, createdAt);

        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);
        // Taken before the call so that, together with the current time afterwards, it encloses
        // the moment at which a renewal may stamp the row.
        const QDateTime before = nowSeconds();
        QString account;
        QJsonObject out;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id, account, out, ACTION_SYNC_DATA));
        QCOMPARE(account, kAmy);
        QCOMPARE(out.value("id").toInt(), id);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), renewed ? 1 : 0);

        if (!renewed) {
            QCOMPARE(out.value("access_token").toString(), tokens.accessToken);
            return;
        }
        const Row row = accountRow(kAmy);
        QVERIFY(row.accessToken != tokens.accessToken);
        QCOMPARE(out.value("access_token").toString(), row.accessToken);
        // The data rows insert 3600 or 0, never 3599, so this value shows that the refresh wrote
        // the lifetime as well as the token.
        QCOMPARE(row.expiration, 3599);
        QCOMPARE(out.value("expiration").toInt(), 3599);
        QVERIFY(storedTime(kAmy) >= before);
        QVERIFY(storedTime(kAmy) <= QDateTime::currentDateTime());
        // The renewed token is good for the next caller without another request.
        QJsonObject again;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id, account, again, ACTION_SYNC_DATA));
        QCOMPARE(again.value("access_token").toString(), row.accessToken);
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 1);
    }

    // An answer may leave out the refresh token, and then the stored one must survive; when a new
    // one comes along it must replace the old one. The path column checks that each cloud type
    // uses its own endpoint.
    void refreshTokenKeptOrReplaced_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QString>("path");
        QTest::newRow("google answer without refresh token") << 1 << false << "/token";
        QTest::newRow("google answer with refresh token") << 1 << true << "/token";
        QTest::newRow("microsoft answer with refresh token") << 7 << true << "/consumers/oauth2/v2.0/token";
    }

    // Looks the account up by address, with -1 in place of an id. The token checks compare the row
    // with what the fake now holds, then the request itself is taken apart.
    void refreshTokenKeptOrReplaced()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, rotate);
        QFETCH(QString, path);
        const auto tokens = m_fake->addAccount(kAmy, cloudType);
        m_fake->setRotateRefreshTokens(kAmy, rotate);
        insertExpired(kAmy, cloudType, tokens);

        QString account = kAmy;
        QJsonObject out;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, -1, account, out, ACTION_UPDATE_CONTACT));

        const auto now = m_fake->tokens(kAmy);
        const Row row = accountRow(kAmy);
        QCOMPARE(row.accessToken, now.accessToken);
        QCOMPARE(row.refreshToken, now.refreshToken);
        // Both sides are booleans: without rotation the token must be the old one, with rotation
        // it must differ from it.
        QCOMPARE(row.refreshToken == tokens.refreshToken, !rotate);
        QCOMPARE(out.value("refresh_token").toString(), row.refreshToken);

        // The request: a refresh-token grant with the configured registration.
        const auto requests = m_fake->requests(cloudType == 1 ? FakeCloud::GoogleOAuth : FakeCloud::MicrosoftLogin);
        QCOMPARE(requests.size(), 1);
        const auto& r = requests.first();
        QCOMPARE(r.method, QString("POST"));
        QCOMPARE(r.path, path);
        // The client id and secret travel in the form body, so no authorization header is expected
        // beside them.
        QVERIFY(!r.headers.contains("authorization"));
        const QUrlQuery form(QString::fromUtf8(r.body));
        // An exact count, so a further form field fails the test even if the four below are right.
        QCOMPARE(form.queryItems(QUrl::FullyDecoded).size(), 4);
        QCOMPARE(form.queryItemValue("grant_type"), QString("refresh_token"));
        // Compared fully decoded, because characters such as the slashes in a refresh token may be
        // percent-encoded in the body.
        QCOMPARE(form.queryItemValue("refresh_token", QUrl::FullyDecoded), tokens.refreshToken);
        const auto& o = m_fake->options();
        QCOMPARE(form.queryItemValue("client_id", QUrl::FullyDecoded),
                 cloudType == 1 ? o.googleClientId : o.microsoftClientId);
        QCOMPARE(form.queryItemValue("client_secret", QUrl::FullyDecoded),
                 cloudType == 1 ? o.googleClientSecret : o.microsoftClientSecret);
    }

    // A refused refresh token is the one failure that touches the row: the tokens stay, but the
    // stamp is moved back so that the access token no longer counts as valid. The caller gets
    // false, an empty object and one signal with code 1.
    void refusedRefreshTokenAsksForSignIn()
    {
        const auto tokens = m_fake->addAccount(kAmy, 7);
        m_fake->revokeRefreshToken(kAmy);
        insertExpired(kAmy, 7, tokens);
        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);

        // Twice: each refusal moves the stamp to a day before now, not a day further back.
        for (int round = 0; round < 2; ++round) {
            const QDateTime before = nowSeconds();
            QString account = kAmy;
            QJsonObject out;
            QVERIFY(!AccountsTestAccess::checkLocalTokenAndUpdate(m_server, -1, account, out, ACTION_MERGE_CONTACTS));
            QVERIFY(out.isEmpty());
            QCOMPARE(errors.count(), round + 1);
            QCOMPARE(errors.last(), (QList<QVariant>{1, int(ACTION_MERGE_CONTACTS), kAmy}));
            const QDateTime stamp = storedTime(kAmy);
            // The row starts with a stamp two hours old, which the upper bound rejects if it is
            // left alone. In the second round a stamp moved back from the stored one would be two
            // days old, which this lower bound rejects.
            QVERIFY(stamp >= before.addDays(-1));
            QVERIFY(stamp <= QDateTime::currentDateTime().addDays(-1));
        }
        const Row row = accountRow(kAmy);
        QCOMPARE(row.accessToken, tokens.accessToken);
        QCOMPARE(row.refreshToken, tokens.refreshToken);
        // The log text names google although this account has cloud type 7, so the same wording
        // covers both services.
        QVERIFY(m_env->logText().contains("update_token_from_google :Error:invalid_grant"));
    }

    // The code column is the first argument of onAuthorizedError: 200 where an answer arrived with
    // that status but held no usable token, 2 for the other failures here. The requests column
    // counts what reached the fake.
    void otherRefreshFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("requests");
        QTest::newRow("server error") << "500" << 1 << 2 << 1;
        QTest::newRow("wrong client secret") << "secret" << 1 << 2 << 1;
        QTest::newRow("no answer in time") << "hang" << 7 << 2 << 1;
        QTest::newRow("200 that is not JSON") << "notjson" << 1 << 200 << 1;
        // The count is 0 because the request goes to the canned server instead of the fake.
        QTest::newRow("200 without access_token") << "canned" << 1 << 200 << 0;
        QTest::newRow("cloud type 0") << "" << 0 << 2 << 0;
        QTest::newRow("token address not configured") << "unset" << 7 << 2 << 0;
    }

    // Each fault is set up after the row is inserted and before the call. Whatever the fault, the
    // caller gets false and exactly one signal carrying the action it passed in.
    void otherRefreshFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, cloudType);
        QFETCH(int, code);
        QFETCH(int, requests);
        // Cloud type 0 has no service in the fake, so the account is created there as a Google one
        // while the local row keeps 0. The request count is then taken from the Google endpoint
        // and must stay 0.
        const auto tokens = m_fake->addAccount(kAmy, cloudType == 0 ? 1 : cloudType);
        insertExpired(kAmy, cloudType, tokens);
        const Row before = accountRow(kAmy);
        const FakeCloud::Service service = cloudType == 7 ? FakeCloud::MicrosoftLogin : FakeCloud::GoogleOAuth;

        CannedHttpServer canned;
        if (fault == "500")
            m_fake->failNext(service, 1, 500);
        else if (fault == "secret")
            pointConfigAt(m_fake->googleTokenUrl(), m_fake->microsoftTokenUrl(), "wrong-secret");
        else if (fault == "hang") {
            // Replaces only the first timing value and keeps the default getTimeout, so the
            // hanging request runs out quickly.
            WNetServer::makeInstanceForTesting(NetTiming{testtiming::kWaitedOut, NetTiming().getTimeout});
            m_fake->setHang(service, true);
        } else if (fault == "notjson")
            m_fake->faultNext(service, 1, FakeCloud::BodyFault::NotJson);
        else if (fault == "canned") {
            // Well-formed JSON with status 200 that lacks only access_token, so neither the status
            // nor the parser can be what rejects it.
            canned.setResponse("200 OK", R"({"token_type":"Bearer","expires_in":3599})");
            pointConfigAt(canned.baseUrl() + "token", m_fake->microsoftTokenUrl());
        } else if (fault == "unset")
            pointConfigAt(m_fake->googleTokenUrl(), QString());

        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);
        QString account = kAmy;
        QJsonObject out;
        QVERIFY(!AccountsTestAccess::checkLocalTokenAndUpdate(m_server, -1, account, out, ACTION_IMPORT_CONTACTS));
        // Lets go of a request still held by the fake before the checks, any of which may leave
        // the function early.
        m_fake->setHang(service, false);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first(), (QList<QVariant>{code, int(ACTION_IMPORT_CONTACTS), kAmy}));
        QCOMPARE(m_fake->requests(service).size(), requests);
        // Shows that the refresh was really attempted, which the fake's count of 0 can't tell.
        if (fault == "canned")
            QCOMPARE(canned.requests().size(), 1);
        if (fault == "hang")
            QVERIFY(m_env->logText().contains("Request timed out."));
        // Nothing of the row changes unless the refresh token was refused.
        const Row after = accountRow(kAmy);
        QCOMPARE(after.accessToken, before.accessToken);
        QCOMPARE(after.refreshToken, before.refreshToken);
        QCOMPARE(after.createdAt, before.createdAt);
    }

    // A renewed token is usable even if the database refuses it, so the call still succeeds and
    // hands it out. Only the log and the unchanged row show that storing it failed.
    void newTokenReachesCallerWhenItCannotBeStored()
    {
        const auto tokens = m_fake->addAccount(kAmy, 1);
        const int id = insertExpired(kAmy, 1, tokens);
        // The trigger aborts every UPDATE on Account but leaves INSERT alone. It is created after
        // the row and disappears with the test's environment.
        QVERIFY(sqlExec("CREATE TRIGGER refuse_update BEFORE UPDATE ON Account "
                        "BEGIN SELECT RAISE(ABORT, 'update refused'); END"));

        QString account;
        QJsonObject out;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id, account, out, ACTION_SYNC_DATA));
        const auto now = m_fake->tokens(kAmy);
        QVERIFY(now.accessToken != tokens.accessToken);
        QCOMPARE(out.value("access_token").toString(), now.accessToken);
        // The fake did not replace the refresh token here, so the caller must get the stored one
        // instead of an empty value.
        QCOMPARE(out.value("refresh_token").toString(), tokens.refreshToken);
        QCOMPARE(out.value("expiration").toInt(), 3599);
        QCOMPARE(out.value("account").toString(), kAmy);
        QCOMPARE(out.value("cloud_id").toInt(), 1);
        QCOMPARE(accountRow(kAmy).accessToken, tokens.accessToken);
        QVERIFY(m_env->logText().contains("update_local_auth_token: update refused"));
    }

    // A token the service refuses before its stored lifetime ends (revoked,
    // or the clocks disagree): the operation that met the refusal fails, the
    // next one renews the token first, whichever request saw the 401.
    void tokenRefusedByTheServiceIsRenewed_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("operation");
        QTest::newRow("google sync pass") << 1 << "sync";
        QTest::newRow("microsoft sync pass") << 7 << "sync";
        QTest::newRow("google create") << 1 << "create";
        QTest::newRow("microsoft delete") << 7 << "delete";
        QTest::newRow("google favourite") << 1 << "favourite";
        QTest::newRow("microsoft photo") << 7 << "photo";
    }

    // The row claims a fresh token with 3600 s to run while the fake has already expired it, so
    // the local check passes and the refusal can only come from the service. The same operation is
    // then run twice.
    void tokenRefusedByTheServiceIsRenewed()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, operation);
        const auto tokens = m_fake->addAccount(kAmy, cloudType);
        const int id = insertAccount(kAmy, cloudType, tokens.accessToken, tokens.refreshToken, 3600,
                                     nowSeconds().toString(Qt::ISODate));
        QString cloudId;
        if (cloudType == 1) {
            cloudId = m_fake->addGooglePerson(kAmy, {{"names", QJsonArray{QJsonObject{{"givenName", "Bo"}}}}});
        } else {
            cloudId = m_fake->addGraphContact(kAmy, {{"givenName", "Bo"}});
            // Only the photo row needs this, and that row uses a Microsoft account.
            QVERIFY(m_fake->setGraphPhoto(kAmy, cloudId, FakeCloudSeed::pngImage(1), "image/png"));
        }
        // Delete, favourite and photo take the local contact id, so the cloud contact needs a
        // matching row here.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, ?, 'Bo')", {cloudId, id}));
        const QString contact = sqlScalar("SELECT id FROM Contact WHERE cloud_id = ?", {cloudId}).toString();
        m_fake->expireAccessTokens(kAmy);

        // Whether the operation succeeded, once it has ended.
        auto run = [&]() -> bool {
            // The photo call returns its result directly, so there is no signal to wait for.
            if (operation == "photo")
                return !m_server->download_contact_photo(id, contact.toInt()).isEmpty();
            // The spies exist before the operation starts; otherwise a signal sent during the call
            // itself would be missed.
            QSignalSpy passes(m_server, &WCloudServer::onAddACountComplated);
            QSignalSpy creates(m_server, &WCloudServer::onCreateContactComplated);
            QSignalSpy deletes(m_server, &WCloudServer::onDeletedContactComplated);
            QSignalSpy favourites(m_server, &WCloudServer::onManageFavoritesComplated);
            QSignalSpy* done = nullptr;
            // Position of the result code among the signal's arguments: 0 for create and delete, 1
            // for a sync pass, 3 for favourites.
            int codeAt = 0;
            if (operation == "sync") {
                if (!m_server->get_modified_contacts(kAmy))
                    return false;
                done = &passes;
                codeAt = 1;
            } else if (operation == "create") {
                if (!m_server->add_contact(id, R"({"first_name": "Cy", "emails": [{"value": "cy@example.com"}]})"))
                    return false;
                done = &creates;
            } else if (operation == "delete") {
                if (!m_server->del_contact(id, contact))
                    return false;
                done = &deletes;
            } else {
                if (!m_server->manage_favorites(id, "add", contact, QString()))
                    return false;
                done = &favourites;
                codeAt = 3;
            }
            // The signal may have arrived already, and wait() only reports a new one, so the spy
            // is checked first.
            if (done->isEmpty() && !done->wait(20000))
                return false;
            // The group pass and photo run that follow a pass end too.
            for (int i = 0; i < 400 && ContactSyncWorker::liveWorkersForTesting() > 0; ++i)
                QTest::qWait(25);
            // Code 0 means success. It is read only after the workers have had up to 400 times 25
            // ms, or 10 s, to finish, so the second run does not overlap the first.
            return done->first().at(codeAt).toInt() == 0;
        };

        // The first run must fail without asking for a token, since nothing local shows that the
        // token is bad.
        QVERIFY(!run());
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size() + m_fake->requests(FakeCloud::MicrosoftLogin).size(), 0);
        QVERIFY(run());
        // Exactly one renewal across both services, even where an operation sends several requests
        // or starts follow-up workers.
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size() + m_fake->requests(FakeCloud::MicrosoftLogin).size(), 1);
        QCOMPARE(accountRow(kAmy).accessToken, m_fake->tokens(kAmy).accessToken);
        QVERIFY(accountRow(kAmy).accessToken != tokens.accessToken);
    }

    // The caller that finds a refresh under way gets false at once, with no second request and no
    // signal, so the user is not asked to sign in for a renewal that is about to succeed.
    void oneRefreshPerAccountAtATime()
    {
        const auto tokens = m_fake->addAccount(kAmy, 1);
        const int id = insertExpired(kAmy, 1, tokens);
        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);

        // The first refresh waits on the fake; the second caller runs inside that wait.
        m_fake->setHang(FakeCloud::GoogleOAuth, true);
        bool secondRan = false;
        // Starts as true so that the check for false can't pass merely because the second call
        // never ran.
        bool secondResult = true;
        QTimer::singleShot(0, this, [&]() {
            QString account;
            QJsonObject out;
            secondResult =
                AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id, account, out, ACTION_DELETE_CONTACTS);
            secondRan = true;
            // Released only after the second call has returned. Released earlier, the first
            // refresh might finish and the two would not overlap; never released, it would run
            // into its timeout.
            m_fake->setHang(FakeCloud::GoogleOAuth, false);
        });
        QString account = kAmy;
        QJsonObject out;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, -1, account, out, ACTION_UPDATE_CONTACT));

        QVERIFY(secondRan);
        QVERIFY(!secondResult);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 1);
        QCOMPARE(out.value("access_token").toString(), m_fake->tokens(kAmy).accessToken);

        // Once it is over, the account may refresh again.
        QVERIFY(sqlExec("UPDATE Account SET created_at = '2000-01-01T00:00:00'"));
        // A stamp from the year 2000 makes the renewed token count as expired. A mark for the
        // running refresh that was left set would turn this call away.
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id, account, out, ACTION_UPDATE_CONTACT));
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 2);
    }

    // A full pass asked for while the account's token is being renewed (here:
    // inside that renewal's wait) is not dropped: it runs once the renewal ends.
    void fullPassAskedDuringARefreshRunsAfterIt()
    {
        const auto tokens = m_fake->addAccount(kAmy, 1);
        m_fake->addGoogleContacts(kAmy, FakeCloudSeed::generate(3, 7));
        const int id = insertExpired(kAmy, 1, tokens);
        QSignalSpy passes(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);

        m_fake->setHang(FakeCloud::GoogleOAuth, true);
        QTimer::singleShot(0, this, [&]() {
            m_server->get_all_contacts(QString("{\"account\":\"%1\"}").arg(kAmy));
            m_fake->setHang(FakeCloud::GoogleOAuth, false);
        });
        QString account = kAmy;
        QJsonObject out;
        QVERIFY(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, -1, account, out, ACTION_UPDATE_CONTACT));

        // The pass may already have ended by the time the renewing call returns, so waiting is
        // needed only when no signal has been caught.
        QVERIFY(passes.count() == 1 || passes.wait(10000));
        QCOMPARE(passes.count(), 1);
        QCOMPARE(passes.first().at(0).toInt(), id);
        QCOMPARE(passes.first().at(1).toInt(), 0);
        QCOMPARE(errors.count(), 0);
        // The postponed pass has to use the token just renewed; a second request would mean that
        // it refreshed again.
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 1);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {id}).toInt(), 3);
    }

    // An id of 0 stands for the real id, which is known only after the insert. The id 12345
    // matches no row, so the lookup that pairs it with an address succeeds only if the address is
    // preferred.
    void tokenInfoFromTheRow_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("found");
        QTest::newRow("by address") << -1 << kAmy << true;
        QTest::newRow("by id") << 0 << "" << true;
        QTest::newRow("address wins over id") << 12345 << kAmy << true;
        QTest::newRow("address in other case") << -1 << "AMY@example.com" << true;
        QTest::newRow("unknown id") << 12345 << "" << false;
    }

    // The token is 60 s old with 3600 s to live, so the object is built from the row without a
    // refresh. The token texts are among the marks that cleanup looks for in the log.
    void tokenInfoFromTheRow()
    {
        QFETCH(int, id);
        QFETCH(QString, account);
        QFETCH(bool, found);
        const QDateTime issued = nowSeconds().addSecs(-60);
        const int realId =
            insertAccount(kAmy, 7, "STORED-SENTINEL-A", "STORED-SENTINEL-R", 3600, issued.toString("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(sqlExec("UPDATE Account SET sync_token = 'delta-1', group_sync_token = 'groups-1', name = 'Amy', "
                        "family_name = 'A', given_name = 'Amy', picture = 'p'"));
        QSignalSpy errors(m_server, &WCloudServer::onAuthorizedError);

        QString email = account;
        QJsonObject out;
        QCOMPARE(AccountsTestAccess::checkLocalTokenAndUpdate(m_server, id == 0 ? realId : id, email, out,
                                                              ACTION_GET_ALL_CONTACTS),
                 found);
        QCOMPARE(errors.count(), 0);
        if (!found) {
            QVERIFY(m_env->logText().contains(QString("No record found for account:%1").arg(id)));
            return;
        }
        // The address comes back as stored, also when the caller wrote it in capitals.
        QCOMPARE(email, kAmy);
        // Compared as a whole, so a surplus key fails too: group_sync_token is set in the row but
        // must not appear. The stamp is stored with a blank between date and time and returned
        // with a T.
        const QJsonObject expected{{"id", realId},
                                   {"access_token", "STORED-SENTINEL-A"},
                                   {"refresh_token", "STORED-SENTINEL-R"},
                                   {"sync_token", "delta-1"},
                                   {"account", kAmy},
                                   {"expiration", 3600},
                                   {"created_at", issued.toString("yyyy-MM-ddTHH:mm:ss")},
                                   {"picture", "p"},
                                   {"name", "Amy"},
                                   {"family_name", "A"},
                                   {"given_name", "Amy"},
                                   {"cloud_id", 7}};
        QCOMPARE(out, expected);
    }

    // The relay can fail at two levels: an answer whose own code is not 200, and an HTTP error
    // status. Each leaves a different log line.
    void relayTokenFetch_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("ok");
        QTest::newRow("success") << "" << true;
        QTest::newRow("code other than 200") << "unknown user id" << false;
        QTest::newRow("HTTP 404") << "404" << false;
        QTest::newRow("not JSON") << "notjson" << false;
    }

    // Completes a sign-in on the fake relay first, so that a result is stored under the user id,
    // and then fetches it as the engine would.
    void relayTokenFetch()
    {
        QFETCH(QString, fault);
        QFETCH(bool, ok);
        const QString state = QString("88-7-%1-0-1").arg(kAmy);
        m_secrets << state;
        m_fake->relaySignIn(state).wait();
        const QJsonObject stored = m_fake->storedSignInResult(state);
        QVERIFY(!stored.isEmpty());

        QString userId = state;
        // Differs from the stored id in its last character only, so the relay has no result for
        // it.
        if (fault == "unknown user id")
            userId = QString("88-7-%1-0-2").arg(kAmy);
        else if (fault == "404")
            m_fake->failNext(FakeCloud::Maker, 1, 404);
        else if (fault == "notjson")
            m_fake->faultNext(FakeCloud::Maker, 1, FakeCloud::BodyFault::NotJson);
        m_secrets << userId;

        QJsonObject out;
        QCOMPARE(AccountsTestAccess::tokenFromRemoteDb(m_server, userId, out), ok);
        const auto requests = m_fake->requests(FakeCloud::Maker);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QString("GET"));
        QCOMPARE(requests.first().path, QString("/API/get_cloud_access_token"));
        QCOMPARE(requests.first().query.size(), 1);
        QCOMPARE(requests.first().queryValue("user_id"), userId);
        if (fault == "unknown user id")
            QVERIFY(m_env->logText().contains("code:404,msg:No sign-in result for this user id"));
        if (fault == "404")
            QVERIFY(m_env->logText().contains("Request failed, error: 404"));
        if (!ok)
            return;

        for (const char* key : {"access_token", "refresh_token", "created_at", "account", "picture", "name",
                                "family_name", "given_name"}) {
            QVERIFY(out.value(key).isString());
            QCOMPARE(out.value(key).toString(), stored.value(key).toString());
        }
        // Comparing JSON values also checks the type: the text "3600" would not equal the number.
        QCOMPARE(out.value("expiration"), QJsonValue(3600));
        QCOMPARE(out.value("cloud_id"), QJsonValue(7));
        QVERIFY(!out.contains("authorize"));
        QVERIFY(!out.contains("action_code"));
    }

private:
    // Hands over the full set of service values on each call, changing only the token addresses
    // and, if given, the Google secret. An empty secret means the right one; an empty Microsoft
    // address is swapped for an ftp one, which the configuration refuses, leaving that address
    // unset.
    void pointConfigAt(const QString& googleToken, const QString& microsoftToken, const QString& secret = QString())
    {
        const auto& o = m_fake->options();
        const QStringList refused = ServiceConfig::reloadWithValuesForTesting(QMap<QString, QString>{
            {"Services/maker_base", m_fake->makerBase()},
            {"Services/google_token_url", googleToken},
            {"Services/microsoft_token_url", microsoftToken.isEmpty() ? QString("ftp://refused.invalid/")
                                                                      : microsoftToken},
            {"Services/google_client_id", o.googleClientId},
            {"Services/google_client_secret", secret.isEmpty() ? o.googleClientSecret : secret},
            {"Services/microsoft_client_id", o.microsoftClientId},
            {"Services/microsoft_client_secret", o.microsoftClientSecret},
            {"Services/google_people_api_base", m_fake->peopleApiBase()},
            {"Services/microsoft_graph_base", m_fake->graphBase()}});
        // Something must be refused exactly when the Microsoft address was empty. This also
        // catches a good address that is turned down. A failure is recorded, but it returns only
        // from this helper, not from its caller.
        QCOMPARE(refused.isEmpty(), !microsoftToken.isEmpty());
    }

    // Reads the id back by address, so an address should be inserted only once per test.
    int insertAccount(const QString& email, int cloudType, const QString& access, const QString& refresh,
                      int expiration, const QString& createdAt)
    {
        sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, name, cloud_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {email, access, refresh, expiration, createdAt, "Amy", cloudType});
        return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
    }

    // The stamp is 7200 s old and the lifetime 3599 s, so the token ran out 3601 s ago, far
    // outside any margin.
    int insertExpired(const QString& email, int cloudType, const FakeCloud::AccountTokens& tokens)
    {
        return insertAccount(email, cloudType, tokens.accessToken, tokens.refreshToken, 3599,
                             nowSeconds().addSecs(-7200).toString(Qt::ISODate));
    }

    QScopedPointer<TestEnv> m_env;
    QScopedPointer<FakeCloud> m_fake;
    // Set anew by each init and not deleted here; it must not be used once m_env has been reset.
    WCloudServer* m_server = nullptr;
    // Relay user ids used by the current test, which cleanup searches for in the log and then
    // forgets.
    QStringList m_secrets;
};

// Builds a main function with a QCoreApplication: timers, signals and sockets get their event
// loop, and no display is needed.
QTEST_GUILESS_MAIN(TestTokens)
#include "tst_tokens.moc"
