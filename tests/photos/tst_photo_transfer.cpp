// The photo cache and the single photo transfers of the facade, against the
// fake Google and Microsoft services.
#include "AvatarManager.h"
#include "CannedHttpServer.h"
#include "PhotoFixture.h"
#include "ServiceConfig.h"
#include "WCloudServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kGoogleMail = "gina@example.com";
const QString kGraphMail = "mika@example.com";

// A missing array, entry or field gives an empty string, because the Qt JSON accessors return
// defaults instead of failing. Tests should rule that out before comparing, or two empty strings
// would match.
QString googlePhotoUrl(const QJsonObject& person)
{
    return person.value("photos").toArray().first().toObject().value("url").toString();
}

} // namespace

// Qt Test runs init() before and cleanup() after every test function and every data row, and takes
// the rows from the slot with the same name plus _data. Each test therefore works on a freshly
// started m_fx. Most tests put an account on the fake service, insert matching rows, make one
// server call and then check the result, the cached file, the rows, the recorded requests and the
// log.
class TestPhotoTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // When start() fails, this check makes Qt Test skip the test function, so no test runs on
        // a half-built fixture.
        QVERIFY(m_fx.start());
    }

    void cleanup()
    {
        // Stopping the fixture yields its log text, so each test also checks that its transfers,
        // the failing ones included, logged none of the token marks.
        const QString log = m_fx.stop();
        for (const QString& mark : kTokenMarks)
            QVERIFY2(!log.contains(mark), qPrintable("the log holds a token: " + mark));
    }

    // The cached file is the only source: a contact with a photo address but
    // no file has no photo, and nothing goes over the network.
    void getPhotoReadsOnlyTheCache()
    {
        const auto tokens = m_fx.fake->addAccount(kGoogleMail, 1);
        const int account = m_fx.insertAccount(kGoogleMail, 1, tokens.accessToken);
        const int withFile = m_fx.insertContact(account, "people/c1", m_fx.defaultPhotoUrl());
        const int withoutFile = m_fx.insertContact(account, "people/c2", m_fx.defaultPhotoUrl());
        QVERIFY(writeFile(m_fx.photoPath(withFile), pngImage()));

        QCOMPARE(m_fx.server->get_contact_photo(account, withFile), m_fx.photoPath(withFile));
        QCOMPARE(m_fx.server->get_contact_photo(account, withoutFile), QString());
        QCOMPARE(m_fx.server->get_contact_photo(account, 0), QString());
        QCOMPARE(m_fx.requestCount(), 0);
    }

    void downloadContactPhoto_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QByteArray>("photo");   // what the cloud holds; empty: no photo
        QTest::addColumn<bool>("stored");
        QTest::newRow("google png") << 1 << pngImage(3) << true;
        QTest::newRow("google without photo (404)") << 1 << QByteArray() << false;
        QTest::newRow("graph jpeg") << 7 << jpegImage() << true;
        QTest::newRow("graph png") << 7 << pngImage(4) << true;
        QTest::newRow("graph without photo (404)") << 7 << QByteArray() << false;
    }

    // Google photos come from the stored address without a token, Graph photos
    // from the Graph photo path with the token; both land in "<id>.png".
    void downloadContactPhoto()
    {
        QFETCH(int, cloudType);
        QFETCH(QByteArray, photo);
        QFETCH(bool, stored);
        const QString mail = cloudType == 1 ? kGoogleMail : kGraphMail;
        const auto tokens = m_fx.fake->addAccount(mail, cloudType);
        const int account = m_fx.insertAccount(mail, cloudType, tokens.accessToken);
        m_fx.fake->setGoogleDefaultPhotos(false);

        int contact = 0;
        FakeCloud::Service service = FakeCloud::Graph;
        if (cloudType == 1) {
            const QString rn = m_fx.fake->addGooglePerson(mail, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Ann"}}}}});
            // Without a photo the contact still needs an address, or the download would end with
            // the empty-address message tested in refusedPhotoAddresses() and the single request
            // expected below would not be made.
            QString url = m_fx.fake->baseUrl(FakeCloud::GooglePhotos) + "contact/none/none/1";
            if (!photo.isEmpty()) {
                QVERIFY(m_fx.fake->setGooglePhoto(mail, rn, photo));
                url = googlePhotoUrl(m_fx.fake->googlePerson(mail, rn));
                QVERIFY(!url.isEmpty());
            }
            contact = m_fx.insertContact(account, rn, url);
            service = FakeCloud::GooglePhotos;
        } else {
            const QString id = m_fx.fake->addGraphContact(mail, QJsonObject{{"givenName", "Ann"}});
            // The MIME type follows the first bytes of the image. In the literal the hex escape
            // ends at 89 because P is no hex digit, so the bytes compared are 0x89, P, N, G, the
            // start of every PNG file.
            if (!photo.isEmpty())
                QVERIFY(m_fx.fake->setGraphPhoto(mail, id, photo, photo.startsWith("\x89PNG") ? "image/png" : "image/jpeg"));
            // The Graph row has an empty address, so its download has to work from the contact id
            // and not from avatar_path.
            contact = m_fx.insertContact(account, id, QString());
        }

        const QString path = m_fx.server->download_contact_photo(account, contact);
        QCOMPARE(path, stored ? m_fx.photoPath(contact) : QString());
        QCOMPARE(QFile::exists(m_fx.photoPath(contact)), stored);
        // Comparing raw bytes means the image must be stored as received: the JPEG row ends up in
        // a file named .png that still holds JPEG data.
        if (stored)
            QCOMPARE(readFile(path), photo);

        // One GET is expected in the 404 rows too, so a missing photo must not lead to a second
        // attempt.
        const auto requests = m_fx.fake->requests(service);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QString("GET"));
        if (cloudType == 7) {
            QCOMPARE(requests.first().headers.value("authorization"), "Bearer " + tokens.accessToken);
            QVERIFY(requests.first().path.endsWith("/photo/$value"));
        } else {
            QVERIFY(!requests.first().headers.contains("authorization"));
        }
        // A single download leaves the row alone.
        QCOMPARE(sqlScalar("SELECT re_download_avatar FROM Contact WHERE id = ?", {contact}).toInt(), 1);
    }

    void downloadUnknownAccountOrContact()
    {
        const auto tokens = m_fx.fake->addAccount(kGraphMail, 7);
        const int account = m_fx.insertAccount(kGraphMail, 7, tokens.accessToken);
        QCOMPARE(m_fx.server->download_contact_photo(account + 100, 1), QString());
        QCOMPARE(m_fx.server->download_contact_photo(account, 4242), QString());
        QCOMPARE(m_fx.requestCount(), 0);
        QVERIFY(m_fx.env->logText().contains("download_photo::Failed to contactId :4242"));
    }

    void refusedPhotoAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("ftp on loopback") << "ftp://127.0.0.1:9/x.png";
        QTest::newRow("no scheme") << "127.0.0.1/x.png";
        QTest::newRow("empty") << "";
    }

    // Photo addresses come from the cloud: only https, or http on a loopback host.
    void refusedPhotoAddresses()
    {
        QFETCH(QString, address);
        const auto tokens = m_fx.fake->addAccount(kGoogleMail, 1);
        const int account = m_fx.insertAccount(kGoogleMail, 1, tokens.accessToken);
        const int contact = m_fx.insertContact(account, "people/c9", address);
        QCOMPARE(m_fx.server->download_contact_photo(account, contact), QString());
        QVERIFY(!QFile::exists(m_fx.photoPath(contact)));
        // An empty address is reported as missing rather than refused, so that row expects another
        // message.
        QVERIFY(m_fx.env->logText().contains(address.isEmpty() ? "Avatar URL is empty for contact id:"
                                                                : "Refused photo address:"));
    }

    void failedDownloadKeepsTheCachedPhoto_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("html answer with status 200") << "html";
        QTest::newRow("status 500") << "500";
        QTest::newRow("connection cut") << "cut";
        QTest::newRow("answer over the size cap") << "huge";
        QTest::newRow("no answer within the time-out") << "hang";
    }

    void failedDownloadKeepsTheCachedPhoto()
    {
        QFETCH(QString, failure);
        // Only this row restarts the engine, with a transfer time-out that the test can wait out.
        // m_fx.server is replaced before the download, so the call below goes to the engine with
        // the changed timing.
        if (failure == "hang") {
            EngineTiming timing = testtiming::engine();
            timing.photos.transferTimeout = testtiming::kWaitedOut;
            m_fx.server = m_fx.env->startEngine(timing);
            QVERIFY(m_fx.server);
        }
        const auto tokens = m_fx.fake->addAccount(kGoogleMail, 1);
        const int account = m_fx.insertAccount(kGoogleMail, 1, tokens.accessToken);
        QString url = m_fx.defaultPhotoUrl();
        if (failure == "html") {
            m_fx.fake->faultNext(FakeCloud::GooglePhotos, 1, FakeCloud::BodyFault::NotJson);
        } else if (failure == "500") {
            m_fx.fake->failNext(FakeCloud::GooglePhotos, 1, 500);
        } else if (failure == "cut") {
            m_fx.fake->faultNext(FakeCloud::GooglePhotos, 1, FakeCloud::BodyFault::ConnectionCut);
        } else if (failure == "huge") {
            const QString rn = m_fx.fake->addGooglePerson(kGoogleMail, QJsonObject{});
            // The body begins with a PNG image, so its size is the reason to refuse it. The zero
            // padding alone is one byte over kMaxPhotoBytes, hence the total is over the cap
            // whatever length pngImage() has.
            QVERIFY(m_fx.fake->setGooglePhoto(kGoogleMail, rn,
                                              pngImage() + QByteArray(int(AvatarManager::kMaxPhotoBytes) + 1, '\0')));
            url = googlePhotoUrl(m_fx.fake->googlePerson(kGoogleMail, rn));
        } else if (failure == "hang") {
            m_fx.fake->setHang(FakeCloud::GooglePhotos, true);
        }
        // The name people/c5 differs from the person made for the huge case; that works because a
        // Google download uses the stored address, not the resource name.
        const int contact = m_fx.insertContact(account, "people/c5", url);
        // A distinct image is put in the cache first, so a download that deleted, truncated or
        // replaced the file would show up in the byte comparison below.
        const QByteArray old = pngImage(77);
        QVERIFY(writeFile(m_fx.photoPath(contact), old));

        QCOMPARE(m_fx.server->download_contact_photo(account, contact), QString());
        QCOMPARE(readFile(m_fx.photoPath(contact)), old);
        QVERIFY(m_fx.env->logText().contains(QString("Failed to download avatar for contact id:%1").arg(contact)));
        m_fx.fake->setHang(FakeCloud::GooglePhotos, false);
    }

    // The upload's answer names the new photo: the requested contact's row
    // takes its address and etag, and the new photo is fetched into the cache.
    void googleUploadUpdatesTheRequestedContact()
    {
        const auto tokens = m_fx.fake->addAccount(kGoogleMail, 1);
        const int account = m_fx.insertAccount(kGoogleMail, 1, tokens.accessToken);
        const QString rn = m_fx.fake->addGooglePerson(kGoogleMail, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Bo"}}}}});
        const QString otherRn = m_fx.fake->addGooglePerson(kGoogleMail, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Cy"}}}}});
        // The final 0 clears re_download_avatar in both rows, so the 1 checked later can only come
        // from the upload. The second contact belongs to the same account and would reveal an
        // update that matches on the account instead of the contact.
        const int contact = m_fx.insertContact(account, rn, m_fx.defaultPhotoUrl('B'), 0);
        const int other = m_fx.insertContact(account, otherRn, m_fx.defaultPhotoUrl('C'), 0);
        const QByteArray image = pngImage(11);
        const QString file = m_fx.env->root() + "/new photo.png";
        QVERIFY(writeFile(file, image));

        QVERIFY(m_fx.server->set_contact_photo(account, file, rn));

        const auto patches = m_fx.fake->requests(FakeCloud::People);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().method, QString("PATCH"));
        QVERIFY(patches.first().path.endsWith(rn + ":updateContactPhoto"));
        QCOMPARE(patches.first().headers.value("authorization"), "Bearer " + tokens.accessToken);
        const QJsonObject body = QJsonDocument::fromJson(patches.first().body).object();
        // Asking for the photos field makes the answer carry the new photo's address, which the
        // local row needs.
        QCOMPARE(body.value("personFields").toString(), QString("photos"));
        QCOMPARE(QByteArray::fromBase64(body.value("photoBytes").toString().toLatin1()), image);

        const QJsonObject person = m_fx.fake->googlePerson(kGoogleMail, rn);
        QVERIFY(!googlePhotoUrl(person).isEmpty());
        QCOMPARE(sqlScalar("SELECT avatar_path FROM Contact WHERE id = ?", {contact}).toString(), googlePhotoUrl(person));
        QCOMPARE(sqlScalar("SELECT etag FROM Contact WHERE id = ?", {contact}).toString(), person.value("etag").toString());
        // The flag is set even though the same call has already fetched the image, so a 1 does not
        // mean that the cached file is missing.
        QCOMPARE(sqlScalar("SELECT re_download_avatar FROM Contact WHERE id = ?", {contact}).toInt(), 1);
        QCOMPARE(readFile(m_fx.photoPath(contact)), image);
        QCOMPARE(m_fx.fake->requests(FakeCloud::GooglePhotos).size(), 1);

        QCOMPARE(sqlScalar("SELECT avatar_path FROM Contact WHERE id = ?", {other}).toString(), m_fx.defaultPhotoUrl('C'));
        QCOMPARE(sqlScalar("SELECT etag FROM Contact WHERE id = ?", {other}).toString(), QString("etag-0"));
        QVERIFY(!QFile::exists(m_fx.photoPath(other)));
    }

    // An answer about another contact than the one asked for changes no row.
    void googleUploadAnswerForAnotherContact()
    {
        // A server with one fixed answer takes the place of the fake People service, since the
        // test needs an answer that names the wrong contact.
        CannedHttpServer people;
        QVERIFY(people.isListening());
        // Only the People address moves to the canned server. Photo addresses in the rows and in
        // the answer still lead to the fake, so a wrongly started photo download would be counted
        // there.
        ServiceConfig::reloadWithValuesForTesting({{"Services/google_people_api_base", people.baseUrl() + "v1/"},
                                                   {"Services/microsoft_graph_base", m_fx.fake->graphBase()}});
        // The answer looks complete, with a new etag and a photo address, and names people/cOther,
        // which exists in the same account. Saving it under the asked contact or under the named
        // one would therefore change one of the two rows.
        const QJsonObject answer{{"person", QJsonObject{{"resourceName", "people/cOther"},
                                                        {"etag", "etag-new"},
                                                        {"photos", QJsonArray{QJsonObject{{"url", m_fx.defaultPhotoUrl('Z')}}}}}}};
        people.setResponse("200 OK", QJsonDocument(answer).toJson(QJsonDocument::Compact));
        const int account = m_fx.insertAccount(kGoogleMail, 1, "ya29.fake-canned");
        const int asked = m_fx.insertContact(account, "people/cAsked", m_fx.defaultPhotoUrl('A'), 0);
        const int other = m_fx.insertContact(account, "people/cOther", m_fx.defaultPhotoUrl('O'), 0);
        const QString file = m_fx.env->root() + "/p.png";
        QVERIFY(writeFile(file, pngImage(5)));

        // The call still succeeds: the upload was accepted, and the mismatch only keeps the local
        // rows and the cache as they are.
        QVERIFY(m_fx.server->set_contact_photo(account, file, "people/cAsked"));
        QCOMPARE(people.requests().size(), 1);
        for (int id : {asked, other}) {
            QCOMPARE(sqlScalar("SELECT etag FROM Contact WHERE id = ?", {id}).toString(), QString("etag-0"));
            QCOMPARE(sqlScalar("SELECT re_download_avatar FROM Contact WHERE id = ?", {id}).toInt(), 0);
            QVERIFY(!QFile::exists(m_fx.photoPath(id)));
        }
        QCOMPARE(m_fx.fake->requests(FakeCloud::GooglePhotos).size(), 0);
    }

    // Graph takes the raw bytes with their MIME type; the local row and the
    // cache wait for the next download.
    void graphUploadSendsRawBytes()
    {
        const auto tokens = m_fx.fake->addAccount(kGraphMail, 7);
        const int account = m_fx.insertAccount(kGraphMail, 7, tokens.accessToken);
        const QString id = m_fx.fake->addGraphContact(kGraphMail, QJsonObject{{"givenName", "Dee"}});
        const int contact = m_fx.insertContact(account, id, QString(), 0);
        const QByteArray image = jpegImage();
        const QString file = m_fx.env->root() + "/photo.jpg";
        QVERIFY(writeFile(file, image));

        QVERIFY(m_fx.server->set_contact_photo(account, file, id));
        const auto puts = m_fx.fake->requests(FakeCloud::Graph);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().method, QString("PUT"));
        QCOMPARE(puts.first().headers.value("content-type"), QString("image/jpeg"));
        QCOMPARE(puts.first().headers.value("authorization"), "Bearer " + tokens.accessToken);
        QCOMPARE(m_fx.fake->graphPhoto(kGraphMail, id), image);
        QCOMPARE(sqlScalar("SELECT re_download_avatar FROM Contact WHERE id = ?", {contact}).toInt(), 0);
        QVERIFY(!QFile::exists(m_fx.photoPath(contact)));
    }

    // Rows with an expired token show the order of the checks: using such a token would first need
    // a refresh request, and the test allows no request at all, so the file and the name must be
    // rejected before that.
    void uploadRefusedBeforeAnyRequest_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("fileKind");
        QTest::addColumn<bool>("expiredToken");
        QTest::addColumn<QString>("resourceName");
        QTest::addColumn<QString>("logLine");
        for (int type : {1, 7}) {
            const QString rn = type == 1 ? "people/c1" : "AAMkAGI2TG93AAA=";
            const QByteArray tag = type == 1 ? "google " : "graph ";
            QTest::newRow(tag + "text file") << type << "text" << false << rn << "Unsupported image format:text/plain";
            // The name ends in .png but the content is text, so the extension must not decide the
            // type. The expected message stops at the colon and leaves the detected type open.
            QTest::newRow(tag + "text file named .png, expired token")
                << type << "text.png" << true << rn << "Unsupported image format:";
            QTest::newRow(tag + "empty file") << type << "empty" << false << rn << "Image file is empty:";
            QTest::newRow(tag + "missing file") << type << "missing" << true << rn << "Failed to open image file:";
            QTest::newRow(tag + "too large") << type << "huge" << false << rn << "Image file is too large:";
            QTest::newRow(tag + "no resource name") << type << "png" << true << "" << "ResourceName cannot be empty";
        }
        // A resource name becomes part of the request path: the dot segments here would lead to
        // another resource, and the question mark in the next row would start a query.
        QTest::newRow("google resource name with a path")
            << 1 << "png" << false << "people/../contactGroups/x" << "Invalid resource name:";
        QTest::newRow("graph id with a query") << 7 << "png" << false << "abc?$select=x" << "Invalid resource name:";
    }

    void uploadRefusedBeforeAnyRequest()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, fileKind);
        QFETCH(bool, expiredToken);
        QFETCH(QString, resourceName);
        QFETCH(QString, logLine);
        const QString mail = cloudType == 1 ? kGoogleMail : kGraphMail;
        const auto tokens = m_fx.fake->addAccount(mail, cloudType);
        const int account = m_fx.insertAccount(mail, cloudType, tokens.accessToken, expiredToken);

        const QString base = m_fx.env->root() + "/upload";
        QString file = base + ".png";
        if (fileKind == "text") {
            file = base + ".txt";
            QVERIFY(writeFile(file, "just some words\n"));
        } else if (fileKind == "text.png") {
            QVERIFY(writeFile(file, "just some words\n"));
        } else if (fileKind == "empty") {
            QVERIFY(writeFile(file, QByteArray()));
        } else if (fileKind == "missing") {
            file = base + "-missing.png";
        } else if (fileKind == "huge") {
            // The padding is exactly kMaxUploadBytes long, so the PNG in front of it pushes the
            // file over the limit.
            QVERIFY(writeFile(file, pngImage() + QByteArray(int(AvatarManager::kMaxUploadBytes), '\0')));
        } else {
            QVERIFY(writeFile(file, pngImage()));
        }

        QVERIFY(!m_fx.server->set_contact_photo(account, file, resourceName));
        QCOMPARE(m_fx.requestCount(), 0);
        QVERIFY2(m_fx.env->logText().contains(logLine), qPrintable(logLine));
    }

    // The cache is emptied of every plain file, photos or not; folders stay.
    void clearCacheRemovesEveryFile()
    {
        AvatarManager manager(nullptr, testtiming::photos());
        // A mismatch ends the test here, before clearCache() could delete files from a folder
        // other than the fixture's.
        QCOMPARE(manager.cacheDir(), m_fx.cacheDir());
        const QDir dir(manager.cacheDir());
        for (const char* name : {"1.png", "22.png", "screenshot.jpg", ".hidden"})
            QVERIFY(writeFile(dir.filePath(name), "x"));
        QVERIFY(dir.mkpath("folder"));
        QVERIFY(writeFile(dir.filePath("folder/inner.png"), "x"));

        manager.clearCache();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(QFile::exists(dir.filePath("folder/inner.png")));

        // With the folder gone, clearing again must end with a log line instead of a failure.
        // removeRecursively() is not const, so it is called on a temporary QDir rather than on the
        // const dir.
        QVERIFY(QDir(dir.path()).removeRecursively());
        manager.clearCache();
        QVERIFY(m_fx.env->logText().contains("Directory does not exist!"));
    }

private:
    PhotoFixture m_fx;
};

// A QCoreApplication is enough, as no window is involved. The moc include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPhotoTransfer)
#include "tst_photo_transfer.moc"
