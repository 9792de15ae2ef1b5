// When a throttled request goes again: the wait the service names, else a
// doubling pause with jitter, within the request's own allowance.

#include "CloudRequest.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestRetryPolicy : public QObject
{
    Q_OBJECT

    static RetryTiming timing()
    {
        RetryTiming t;
        t.backoffBase = 100ms;
        t.backoffCap = 1000ms;
        t.retryAfterUnit = 10ms;
        t.longestWait = 600ms;
        t.budget = 2000ms;
        t.attempts = 6;
        return t;
    }

private slots:
    void retryAfterSeconds_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<qint64>("seconds");
        const QByteArray date = "Wed, 21 Oct 2015 07:28:00 GMT";
        QTest::newRow("seconds") << QByteArray("30") << QByteArray() << qint64(30);
        QTest::newRow("seconds with blanks") << QByteArray(" 7 ") << date << qint64(7);
        QTest::newRow("zero") << QByteArray("0") << QByteArray() << qint64(0);
        QTest::newRow("date from the Date header") << QByteArray("Wed, 21 Oct 2015 07:28:45 GMT") << date << qint64(45);
        QTest::newRow("date in the old form") << QByteArray("Wednesday, 21-Oct-15 07:29:00 GMT") << date << qint64(60);
        QTest::newRow("date in the C form") << QByteArray("Wed Oct 21 07:28:10 2015") << date << qint64(10);
        QTest::newRow("date already past") << QByteArray("Wed, 21 Oct 2015 07:27:00 GMT") << date << qint64(0);
        QTest::newRow("none") << QByteArray() << date << qint64(-1);
        QTest::newRow("negative") << QByteArray("-5") << date << qint64(-1);
        QTest::newRow("not a number or date") << QByteArray("soon") << date << qint64(-1);
        QTest::newRow("fraction") << QByteArray("2.5") << date << qint64(-1);
    }

    void retryAfterSeconds()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, date);
        QFETCH(qint64, seconds);
        QCOMPARE(RetryPolicy::retryAfterSeconds(value, date), seconds);
    }

    // Without a Date header a date counts from now.
    void dateCountsFromNowWithoutDateHeader()
    {
        const QDateTime now(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(RetryPolicy::retryAfterSeconds("Fri, 01 Mar 2024 12:01:30 GMT", QByteArray(), now), qint64(90));
    }

    // A named wait is waited out in the unit's length; a wait longer than the
    // longest one allowed is not.
    void namedWaits()
    {
        RetryPolicy p(timing());
        RetryPolicy::Decision d = p.next("30", QByteArray());
        QVERIFY(d.retry);
        QCOMPARE(d.wait, 300ms);
        d = p.next("61", QByteArray());
        QVERIFY(!d.retry);
        QVERIFY(!d.reason.isEmpty());
    }

    // Without a named wait the pause doubles up to the cap, each between
    // half of it and all of it.
    void doublingPausesWithJitter()
    {
        for (int run = 0; run < 20; ++run) {
            RetryTiming t = timing();
            t.budget = 100000ms;
            t.attempts = 7;
            RetryPolicy p(t);
            for (const qint64 full : {100, 200, 400, 800, 1000, 1000}) {
                const RetryPolicy::Decision d = p.next(QByteArray(), QByteArray());
                QVERIFY(d.retry);
                QVERIFY2(d.wait.count() >= full / 2 && d.wait.count() <= full, qPrintable(QString::number(d.wait.count())));
            }
            QVERIFY(!p.next(QByteArray(), QByteArray()).retry);
            QCOMPARE(p.sends(), 7);
        }
    }

    // The allowance is the request's: so many sends, so much waiting.
    void allowance()
    {
        RetryPolicy tries(timing());
        for (int i = 1; i < timing().attempts; ++i)
            QVERIFY(tries.next("1", QByteArray()).retry);
        QVERIFY(!tries.next("1", QByteArray()).retry);

        RetryPolicy waits(timing());
        for (int i = 0; i < 3; ++i)
            QVERIFY(waits.next("60", QByteArray()).retry);   // 600 ms each
        QVERIFY(!waits.next("60", QByteArray()).retry);       // past 2000 ms
        QVERIFY(waits.next("20", QByteArray()).retry);        // 200 ms still fits
    }

    // Each account is busy while any of its requests waits.
    void busyPerAccount()
    {
        ServiceBusy* busy = ServiceBusy::instance();
        QSignalSpy changed(busy, &ServiceBusy::changed);
        busy->begin(41);
        busy->begin(41);
        busy->begin(42);
        QVERIFY(busy->isBusy(41) && busy->isBusy(42));
        busy->end(41);
        QVERIFY(busy->isBusy(41));
        busy->end(41);
        busy->end(42);
        busy->end(42);   // one end too many changes nothing
        QVERIFY(!busy->isBusy(41) && !busy->isBusy(42));
        QCOMPARE(changed.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_retry_policy.moc"
