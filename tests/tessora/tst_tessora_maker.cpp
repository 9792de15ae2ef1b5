/*
 * Runs the install report and the update check against FakeCloud, which logs parsed requests and
 * can be told to fail, garble or withhold its answers. Each test starts with a new cloud and an
 * empty folder, calls TessoraInitApp, then changes the cloud's answer between checks on the same
 * instance. One spy therefore collects signals over several checks, and its indexes depend on
 * which of them emitted.
 */
#include "FakeCloud.h"
#include "Tessora.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The update check against the fake maker's web service.
class TestTessoraMaker : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_cloud.reset(new FakeCloud);
        // A failure here makes Qt Test skip the test function, so no test runs against a cloud
        // that did not start.
        QVERIFY(m_cloud->isRunning());
        m_dir.reset(new QTemporaryDir);
        Tessora::setServiceBaseForTesting(m_cloud->makerBase());
    }

    void cleanup()
    {
        Tessora::setServiceBaseForTesting(QString());
        Tessora::makeInstanceForTesting(UpdateCheckTiming());
    }

    void installReportAndUpdateOffer()
    {
        Tessora* t = Tessora::gInstance();
        t->TessoraInitApp("88", "2.0.3", m_dir->path());
        // The report is sent asynchronously. Waiting for it here also keeps it first in the log,
        // ahead of the update checks.
        QTRY_COMPARE(m_cloud->requests(FakeCloud::Maker).size(), 1);
        const FakeCloud::LoggedRequest report = m_cloud->requests(FakeCloud::Maker).first();
        QCOMPARE(report.method, QString("GET"));
        QCOMPARE(report.path, QString("/API/install_success/"));
        QCOMPARE(report.query.size(), 3);
        QCOMPARE(report.query.at(0).first, QString("product_id"));
        QCOMPARE(report.queryValue("version"), QString("2.0.3"));
        QCOMPARE(report.status, 200);

        m_cloud->setUpdateAnswer(400, "2.1.0", "https://downloads.example/rostella-2.1.0");
        QSignalSpy spy(t, &Tessora::checkVersionCompletion);
        QVERIFY(t->checkVersionUpdates());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 400);
        QCOMPARE(spy.at(0).at(1).toString(), QString("2.1.0"));
        QCOMPARE(spy.at(0).at(2).toString(), QString("https://downloads.example/rostella-2.1.0"));

        // Ignored: no prompt the next time.
        t->ignoreUpdates("2.1.0");
        QVERIFY(t->checkVersionUpdates());
        // Still 1: the ignored offer returned true but added no signal, so the next answer, 201,
        // lands at index 1 and 403 at index 2.
        QCOMPARE(spy.count(), 1);

        m_cloud->setUpdateAnswer(201);
        QVERIFY(t->checkVersionUpdates());
        QCOMPARE(spy.at(1).at(0).toInt(), 201);
        m_cloud->setUpdateAnswer(403);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(spy.at(2).at(0).toInt(), 403);

        const auto checks = m_cloud->requests(FakeCloud::Maker);
        // Uses the last entry because the log also holds the install report, at index 0.
        QCOMPARE(checks.last().path, QString("/API/update_information/"));
        QCOMPARE(checks.last().queryValue("product_id"), QString("88"));
    }

    void serviceFailures()
    {
        Tessora* t = Tessora::gInstance();
        // The temporary QSettings writes the file at the end of this statement. With the marker in
        // place no install report is sent, which could otherwise use up the single failure set by
        // failNext below.
        QSettings(m_dir->path() + "/config.cfg", QSettings::IniFormat).setValue("INIT_CODE", "2.0.0");
        t->TessoraInitApp("88", "2.0.0", m_dir->path());
        QSignalSpy spy(t, &Tessora::checkVersionCompletion);

        m_cloud->failNext(FakeCloud::Maker, 1, 500);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(spy.last().at(0).toInt(), 500);

        // The HTTP exchange succeeds but the body cannot be parsed, so the code is 0 and not an
        // HTTP status.
        m_cloud->faultNext(FakeCloud::Maker, 1, FakeCloud::BodyFault::NotJson);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(spy.last().at(0).toInt(), 0);

        // No answer: a short wait, so the test does not sit out the program's.
        UpdateCheckTiming timing;
        timing.answerWait = std::chrono::milliseconds(300);
        t = Tessora::makeInstanceForTesting(timing);
        // The new instance has not been given a product, version or folder yet, and the earlier
        // spy watches the old object, so both are set up again.
        t->TessoraInitApp("88", "2.0.0", m_dir->path());
        QSignalSpy unanswered(t, &Tessora::checkVersionCompletion);
        m_cloud->setHang(FakeCloud::Maker, true);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(unanswered.last().at(0).toInt(), 0);
        m_cloud->setHang(FakeCloud::Maker, false);
    }

private:
    QScopedPointer<FakeCloud> m_cloud;
    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestTessoraMaker)
#include "tst_tessora_maker.moc"
