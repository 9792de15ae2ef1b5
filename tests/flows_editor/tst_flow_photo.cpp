// The photo dialog through the real window against the fake services: a
// picture cropped to the frame (dragged or not) becomes the contact's photo in
// the service and in the cache without a pixel of the frame's border; while the
// transfer runs the dialog cannot be closed or applied again; failures and
// files that are no picture are reported; the editor's picture opens the same
// dialog. ROSTELLA_FLOW_VARIANT picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "EditorFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace ContactsFlow;
using namespace EditorFlow;

namespace {
const QColor kLeft(220, 30, 30);
const QColor kMiddle(30, 160, 60);
const QColor kRight(30, 60, 200);
const QColor kBorder("#90C0E4");

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
}

// What a picture shows, column band by column band: the colour most of a band
// has, and how many pixels are of the frame's border colour.
struct Seen {
    QList<QColor> bands;
    int borderPixels = 0;
};

Seen look(const QImage& picture, int bands)
{
    Seen seen;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.borderPixels += near(image.pixelColor(x, y), kBorder, 24) ? 1 : 0;
    for (int b = 0; b < bands; ++b) {
        // The middle of each band, away from the smoothed seams.
        const int x = (2 * b + 1) * image.width() / (2 * bands);
        seen.bands << image.pixelColor(x, image.height() / 2);
    }
    return seen;
}
} // namespace

class TstFlowPhoto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cropAndApply_data();
    void cropAndApply();
    void noSecondTransferDuringTheFirst();
    void failedUploadKeepsTheDialog_data();
    void failedUploadKeepsTheDialog();
    void fileThatIsNoPicture();
    void fromTheEditor();
    void cleanupTestCase();

private:
    bool openDialogFor(const QString& displayName);
    bool choose(const QString& path);
    QByteArray cloudPhoto(const QString& cloudId);
    QString cachedPhoto(const QString& first) const;

    AppHarness* m_app = nullptr;
    QString m_email;
    QString m_picture;   // 400 x 200: three upright bands, the middle one twice as wide
    QString m_folder;
};

void TstFlowPhoto::initTestCase()
{
    m_app = new AppHarness();
    m_email = google() ? "paula.photo@gmail.com" : "paula.photo@outlook.com";
    const QVector<FakeCloudSeed::Contact> seed{plain("Pia", "Photo"), plain("Paul", "Picture"), plain("Pete", "Plain")};
    m_app->fake().setGoogleDefaultPhotos(false);

    m_folder = m_app->env().root() + "/pictures";
    QVERIFY(QDir().mkpath(m_folder));
    QImage image(400, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 200, kLeft);
    painter.fillRect(100, 0, 200, 200, kMiddle);
    painter.fillRect(300, 0, 100, 200, kRight);
    painter.end();
    m_picture = m_folder + "/wide picture.png";
    QVERIFY(image.save(m_picture));

    QVERIFY(startSignedIn(*m_app, m_email, seed));
}

void TstFlowPhoto::cleanupTestCase()
{
    delete m_app;
}

bool TstFlowPhoto::openDialogFor(const QString& displayName)
{
    const int row = rowOf(*m_app, displayName);
    return row >= 0 && clickRow(*m_app, row) && m_app->waitForProperty("contactFullName", "text", displayName)
           && m_app->click("contactPicture") && m_app->waitForVisible("changePhotoDialog");
}

// What the file dialog hands over when a file is chosen in it.
bool TstFlowPhoto::choose(const QString& path)
{
    m_app->call("changePhotoDialog", "acceptFile",
                {QUrl::fromLocalFile(path), QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    return m_app->waitForProperty("changePhotoDialog", "photoFilePath", QUrl::fromLocalFile(path).toString());
}

QByteArray TstFlowPhoto::cloudPhoto(const QString& cloudId)
{
    if (!google())
        return m_app->fake().graphPhoto(m_email, cloudId);
    const QString url = m_app->fake().googlePerson(m_email, cloudId).value("photos").toArray().first().toObject()
                            .value("url").toString();
    if (url.isEmpty())
        return {};
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

QString TstFlowPhoto::cachedPhoto(const QString& first) const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache/"
           + QString::number(localId(first)) + ".png";
}

void TstFlowPhoto::cropAndApply_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<int>("drag");              // pixels to the right
    QTest::addColumn<QList<QColor>>("bands");   // four bands, left to right
    // Fitted by its height the picture is 512 px wide in the 256 px frame: the
    // middle band fills it; dragged right (as far as it goes, half the overflow)
    // the left band shows in the left half.
    QTest::newRow("centred") << "Pia Photo" << 0 << QList<QColor>{kMiddle, kMiddle, kMiddle, kMiddle};
    QTest::newRow("dragged beyond the left end") << "Paul Picture" << 200
                                                 << QList<QColor>{kLeft, kLeft, kMiddle, kMiddle};
}

void TstFlowPhoto::cropAndApply()
{
    QFETCH(QString, contact);
    QFETCH(int, drag);
    QFETCH(QList<QColor>, bands);
    const QString first = contact.section(' ', 0, 0);
    QVERIFY(openDialogFor(contact));
    QCOMPARE(m_app->property("changePhotoDialog", "accountId").toInt(),
             sqlScalar("SELECT id FROM Account WHERE account = ?", {m_email}).toInt());
    QCOMPARE(m_app->property("changePhotoDialog", "contactId").toInt(), localId(first));
    QCOMPARE(m_app->property("changePhotoDialog", "cloudId").toString(), cloudIdOf(first));
    QVERIFY(!m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled());
    QVERIFY(choose(m_picture));
    QVERIFY(m_app->waitFor([&] { return m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled(); }));
    if (drag) {
        // Only sideways: the picture is wider than the frame.
        QVERIFY(m_app->drag("changePhotoDialog/cropDragArea", QPointF(60, 60), QPointF(60 + drag, 160)));
        QVERIFY(m_app->waitForProperty("changePhotoDialog/cropArea", "offsetX", 128.0));
        QCOMPARE(m_app->property("changePhotoDialog/cropArea", "offsetY").toDouble(), 0.0);
    }
    if (drag)
        QVERIFY(m_app->screenshot(flow("photo-dialog-dragged")));
    else
        QVERIFY(m_app->checkScreen(flow("photo-dialog")));

    m_app->clearMessages();
    QVERIFY(m_app->click("changePhotoDialog/applyPhotoButton"));
    QVERIFY(m_app->waitForMessage("info", "Contact profile picture applied successfully."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("changePhotoDialog"); }));

    // The cached picture and the service's photo are what the frame held, and nothing of its border.
    for (const QByteArray& bytes : {cloudPhoto(cloudIdOf(first)), [&] {
             QFile file(cachedPhoto(first));
             return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
         }()}) {
        const QImage image = QImage::fromData(bytes);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        const Seen seen = look(image, bands.size());
        QCOMPARE(seen.borderPixels, 0);
        for (int i = 0; i < bands.size(); ++i)
            QVERIFY2(near(seen.bands.at(i), bands.at(i)), qPrintable(seen.bands.at(i).name()));
    }
    // The folder the picture came from is where the next choice starts.
    QCOMPARE(QSettings().value("lastFolder").toString(), m_folder);
}

void TstFlowPhoto::noSecondTransferDuringTheFirst()
{
    QVERIFY(openDialogFor("Pete Plain"));
    QVERIFY(choose(m_picture));
    QVERIFY(m_app->waitFor([&] { return m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled(); }));
    m_app->fake().setDelay(service(), 600);
    m_app->fake().clearRequests();

    // The transfer waits inside the click's handling; what the user could do
    // meanwhile is tried from a timer that runs in that wait.
    struct During {
        int seen = 0;
        bool applyEnabled = true, closeEnabled = true, cancelEnabled = true, uploadEnabled = true;
        bool closedMeanwhile = false;
    } during;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        QObject* dialog = m_app->find("changePhotoDialog");
        if (!dialog || !dialog->property("transferring").toBool() || during.seen > 0)
            return;
        ++during.seen;
        during.applyEnabled = m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled();
        during.closeEnabled = m_app->item("changePhotoDialog/changePhotoClose")->isEnabled();
        during.cancelEnabled = m_app->item("changePhotoDialog/changePhotoCancel")->isEnabled();
        during.uploadEnabled = m_app->item("changePhotoDialog/uploadPhotoButton")->isEnabled();
        m_app->click("changePhotoDialog/changePhotoClose");
        m_app->click("changePhotoDialog/applyPhotoButton");
        during.closedMeanwhile = !dialog->property("visible").toBool();
    });
    probe.start();
    m_app->clearMessages();
    QVERIFY(m_app->click("changePhotoDialog/applyPhotoButton"));
    QVERIFY(m_app->waitForMessage("info", "Contact profile picture applied successfully."));
    probe.stop();
    m_app->fake().setDelay(service(), 0);
    QCOMPARE(during.seen, 1);
    QVERIFY(!during.applyEnabled);
    QVERIFY(!during.closeEnabled);
    QVERIFY(!during.cancelEnabled);
    QVERIFY(!during.uploadEnabled);
    QVERIFY(!during.closedMeanwhile);
    // One upload only.
    int uploads = 0;
    for (const FakeCloud::LoggedRequest& r : m_app->fake().requests(service()))
        uploads += r.method == "PATCH" || r.method == "PUT" ? 1 : 0;
    QCOMPARE(uploads, 1);
    QVERIFY(m_app->waitFor([&] { return !m_app->find("changePhotoDialog"); }));
}

void TstFlowPhoto::failedUploadKeepsTheDialog_data()
{
    QTest::addColumn<int>("status");   // 0: the connection is cut half way through the answer
    for (const int status : {400, 403, 404, 429, 500, 503})
        QTest::addRow("%d", status) << status;
    QTest::newRow("connection cut") << 0;
}

void TstFlowPhoto::failedUploadKeepsTheDialog()
{
    QFETCH(int, status);
    QVERIFY(openDialogFor("Pete Plain"));
    QVERIFY(choose(m_picture));
    QVERIFY(m_app->waitFor([&] { return m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled(); }));
    const QByteArray before = cloudPhoto(cloudIdOf("Pete"));
    // A throttled upload goes again: refused past its allowance of tries.
    // Every send of the upload is cut: the network layer sends a request again
    // by itself when the connection closes before it has seen the request's
    // body written, which a loaded machine makes likely with a picture's body.
    if (status)
        m_app->fake().failNext(service(), status == 429 || status == 503 ? 1000 : 1, status);
    else
        m_app->fake().faultNext(service(), 1000, FakeCloud::BodyFault::ConnectionCut);
    m_app->clearMessages();
    QVERIFY(m_app->click("changePhotoDialog/applyPhotoButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to apply contact profile picture."));
    m_app->fake().clearFailures();
    QVERIFY(m_app->find("changePhotoDialog"));
    QCOMPARE(m_app->property("changePhotoDialog", "transferring").toBool(), false);
    QVERIFY(m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled());
    QVERIFY(m_app->item("changePhotoDialog/changePhotoClose")->isEnabled());
    if (status)
        QCOMPARE(cloudPhoto(cloudIdOf("Pete")), before);
    QVERIFY(m_app->click("changePhotoDialog/changePhotoCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("changePhotoDialog"); }));
}

void TstFlowPhoto::fileThatIsNoPicture()
{
    const QString fake = m_folder + "/notes.png";
    QFile file(fake);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no picture\n");
    file.close();
    QVERIFY(openDialogFor("Pete Plain"));
    m_app->clearMessages();
    QVERIFY(choose(fake));
    QVERIFY(m_app->waitForMessage("error", "Failed to apply contact profile picture."));
    QVERIFY(!m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled());
    // A URL that names no local file is not taken at all.
    m_app->call("changePhotoDialog", "acceptFile", {QUrl("https://example.org/x.png"), QVariant()});
    QCOMPARE(m_app->property("changePhotoDialog", "photoFilePath").toString(), QUrl::fromLocalFile(fake).toString());
    QVERIFY(m_app->click("changePhotoDialog/changePhotoCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("changePhotoDialog"); }));
}

void TstFlowPhoto::fromTheEditor()
{
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Pete Plain")));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Pete Plain"));
    QVERIFY(m_app->click("editButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QVERIFY(press(*m_app, "editorPictureArea"));
    QVERIFY(m_app->waitForVisible("changePhotoDialog"));
    QCOMPARE(m_app->property("changePhotoDialog", "contactId").toInt(), localId("Pete"));
    QVERIFY(choose(m_picture));
    QVERIFY(m_app->waitFor([&] { return m_app->item("changePhotoDialog/applyPhotoButton")->isEnabled(); }));
    QVERIFY(m_app->click("changePhotoDialog/applyPhotoButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("changePhotoDialog"); }));
    QVERIFY(m_app->waitForProperty("createContactDialog", "editedAvatar", true));
    QCOMPARE(m_app->property("createContactDialog", "avatarPath").toString(), cachedPhoto("Pete"));
    QCOMPARE(m_app->property("createContactDialog", "avatarFilePath").toString(),
             QUrl::fromLocalFile(cachedPhoto("Pete")).toString());
    QVERIFY(m_app->screenshot(flow("editor-new-photo")));
    // Only the photo changed: the editor closes without sending an update.
    m_app->fake().clearRequests();
    QVERIFY(m_app->click(editorItem("createContactSave")));
    QVERIFY(waitEditorClosed(*m_app));
    QVERIFY(m_app->fake().requests(service()).isEmpty());
}

ROSTELLA_HARNESS_MAIN(TstFlowPhoto)
#include "tst_flow_photo.moc"
