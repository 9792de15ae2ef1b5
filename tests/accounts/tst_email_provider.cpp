// Which cloud an e-mail address belongs to: fixed domain lists, then the
// mail-exchanger look-up through a fake look-up program placed first on PATH
// or handed to the facade, which keeps its thread's events running meanwhile.
#include "AccountsTestAccess.h"
#include "EmailProvider.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Answers in the two layouts the real program prints.
const char* const kGoogleMx = "Server:\t\t127.0.0.53\nAddress:\t127.0.0.53#53\n\nNon-authoritative answer:\n"
                              "company.example\tmail exchanger = 1 aspmx.l.GOOGLE.com.\n"
                              "company.example\tmail exchanger = 5 alt1.aspmx.l.google.com.\n";
// Unlike the answer above, the preference stands before the host on the same line and the host has
// no trailing dot.
const char* const kOffice365Mx = "Server:  resolver.local\nAddress:  10.0.0.1\n\n"
                                 "company.example\tMX preference = 0, mail exchanger = "
                                 "company-example.mail.protection.outlook.com\n";
const char* const kOutlookMx = "company.example\tmail exchanger = 10 mx1.outlook.com.\n";
// The Office 365 host comes first and has the lower preference, yet google is expected. The result
// therefore depends neither on line order nor on preference.
const char* const kBothMx = "company.example\tmail exchanger = 10 mx.office365.com.\n"
                            "company.example\tmail exchanger = 20 aspmx.l.google.com.\n";
const char* const kOtherMx = "company.example\tmail exchanger = 10 mx.company.example.\n";
// Provider names outside the answer lines prove nothing.
const char* const kNamesOutsideAnswers = "Server:\t\tdns.google.com\nAddress:\t8.8.8.8#53\n"
                                         "google.com.company.example\tmail exchanger = 10 mx.company.example.\n"
                                         "Authoritative answers can be found from: ns.outlook.com\n";
// Contains no mail exchanger line, so there is no host to judge.
const char* const kNoAnswer = "** server can't find company.example: NXDOMAIN\n";

} // namespace

// Tests the classifier on its own and then through WCloudServer. A shell script stands in for the
// look-up program and is steered by files in m_bin: it prints answer, hangs if hang exists, and
// leaves its arguments in args. A missing args file is thus the proof that no look-up ran, which
// is why init() clears these files before each row.
class TestEmailProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        // Kept so that cleanupTestCase() can restore it and the tests that change PATH can rebuild
        // it.
        m_savedPath = qgetenv("PATH");
        // The fake records its arguments, prints the prepared answer and, when
        // asked to, hangs after printing it.
        const QString script = QString("#!/bin/sh\n"
                                       "printf '%s\\n' \"$@\" > '%1/args'\n"
                                       "/bin/cat '%1/answer' 2>/dev/null\n"
                                       "if [ -f '%1/hang' ]; then exec /bin/sleep 60; fi\n"
                                       "exit 0\n")
                                   .arg(m_bin.path());
        // The name the default classifier runs, so it finds the fake through PATH without being
        // told.
        QFile f(m_bin.filePath("nslookup"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // Closed before the script is run, because Linux refuses to execute a file that is still
        // open for writing.
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The first match on PATH wins, so the fake hides an installed program of the same name.
        // The old entries stay behind it for other commands.
        qputenv("PATH", m_bin.path().toUtf8() + ":" + m_savedPath);
    }

    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    void init()
    {
        QFile::remove(m_bin.filePath("args"));
        QFile::remove(m_bin.filePath("answer"));
        QFile::remove(m_bin.filePath("hang"));
    }

    void knownDomainsNeedNoLookup_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("provider");
        QTest::newRow("consumer mail") << "ann@gmail.com" << "google";
        QTest::newRow("capitals") << "ANN@GMAIL.COM" << "google";
        QTest::newRow("older consumer mail") << "ann@GoogleMail.com" << "google";
        QTest::newRow("corporate") << "ann@google.com" << "google";
        QTest::newRow("outlook") << "bob@outlook.com" << "outlook";
        QTest::newRow("hotmail capitals") << "bob@HOTMAIL.com" << "outlook";
        QTest::newRow("live") << "bob@live.com" << "outlook";
        QTest::newRow("office365") << "bob@office365.com" << "outlook";
        QTest::newRow("microsoft") << "bob@microsoft.com" << "outlook";
        QTest::newRow("subdomain") << "bob@eu.mail.outlook.com" << "outlook";
        // The domain is compared by its ending, with no dot required in front, so notgmail.com
        // counts as gmail.com.
        QTest::newRow("plain suffix") << "eve@notgmail.com" << "google";
        // The text after the last at sign is the domain, here hotmail.com. The next row swaps the
        // two to show that it is the position that decides.
        QTest::newRow("two at signs") << "a@gmail.com@hotmail.com" << "outlook";
        QTest::newRow("two at signs, other order") << "a@hotmail.com@gmail.com" << "google";
        // Without an at sign the whole text is taken as the domain.
        QTest::newRow("no at sign") << "live.com" << "outlook";
    }

    void knownDomainsNeedNoLookup()
    {
        QFETCH(QString, email);
        QFETCH(QString, provider);
        QCOMPARE(EmailProviderClassifier().emailProvider(email), provider);
        // The fake writes args as its first step, so a missing file means it was never started.
        QVERIFY2(!QFile::exists(m_bin.filePath("args")), "the look-up program ran");
    }

    void mailExchangerLookup_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("provider");
        QTest::newRow("google hosts") << "x@company.example" << QByteArray(kGoogleMx) << "google";
        QTest::newRow("office 365 hosts") << "x@company.example" << QByteArray(kOffice365Mx) << "outlook";
        QTest::newRow("outlook hosts") << "x@company.example" << QByteArray(kOutlookMx) << "outlook";
        QTest::newRow("both, google first") << "x@company.example" << QByteArray(kBothMx) << "google";
        QTest::newRow("other hosts") << "x@company.example" << QByteArray(kOtherMx) << "unknown";
        QTest::newRow("names outside answers") << "x@company.example" << QByteArray(kNamesOutsideAnswers)
                                               << "unknown";
        QTest::newRow("no answer") << "x@company.example" << QByteArray(kNoAnswer) << "unknown";
        QTest::newRow("empty output") << "x@company.example" << QByteArray() << "unknown";
        QTest::newRow("no at sign") << "company.example" << QByteArray(kGoogleMx) << "google";
        QTest::newRow("two at signs") << "x@y@company.example" << QByteArray(kOffice365Mx) << "outlook";
    }

    void mailExchangerLookup()
    {
        QFETCH(QString, email);
        QFETCH(QByteArray, answer);
        QFETCH(QString, provider);
        // Has to be in place before the call, since the fake prints it as soon as it starts.
        writeFile("answer", answer);
        QCOMPARE(EmailProviderClassifier().emailProvider(email), provider);
        // Exactly the record type and the domain, as separate arguments.
        QCOMPARE(readFile("args"), QByteArray("-type=MX\ncompany.example\n"));
    }

    void unsafeDomainsAreNotLookedUp_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("empty") << "";
        QTest::newRow("nothing after the at sign") << "x@";
        // A domain with a leading dash would be read by the program as an option and not as a name
        // to look up.
        QTest::newRow("option-like") << "x@-type=A";
        QTest::newRow("blank") << "x@company example";
        QTest::newRow("shell characters") << "x@company.example;touch";
        QTest::newRow("quote") << "x@company'.example";
        // The literal is split because a hex escape takes in all hex digits that follow: the c of
        // cher would otherwise become part of \xbc.
        QTest::newRow("non-latin") << QString::fromUtf8("x@b\xc3\xbc" "cher.example");
    }

    void unsafeDomainsAreNotLookedUp()
    {
        QFETCH(QString, email);
        // With this answer ready, a look-up that did run would give google, so unknown alone
        // already points to a refusal.
        writeFile("answer", kGoogleMx);
        QCOMPARE(EmailProviderClassifier().emailProvider(email), QString("unknown"));
        QVERIFY2(!QFile::exists(m_bin.filePath("args")), "the look-up program ran");
    }

    void lookupFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("provider");
        QTest::newRow("not installed") << "no-such-lookup-program" << false << QByteArray(kGoogleMx) << "unknown";
        QTest::newRow("hangs without answer") << "nslookup" << true << QByteArray() << "unknown";
        // Output printed before the time-out still counts, even though the program never ended by
        // itself.
        QTest::newRow("hangs after answering") << "nslookup" << true << QByteArray(kGoogleMx) << "google";
    }

    void lookupFailures()
    {
        QFETCH(QString, program);
        QFETCH(bool, hang);
        QFETCH(QByteArray, answer);
        QFETCH(QString, provider);
        writeFile("answer", answer);
        // The 300 ms serve the program that does not exist; a hanging one needs a limit measured
        // on this machine.
        const int timeoutMs = hang ? hangTimeoutMs() : 300;
        // Written after hangTimeoutMs(), which runs the same fake to time it and would hang as
        // well if this file were already there.
        if (hang)
            writeFile("hang", "1");
        const EmailProviderClassifier classifier(program, timeoutMs);
        QCOMPARE(classifier.emailProvider("x@company.example"), provider);
        // Known domains do not depend on the program at all.
        QCOMPARE(classifier.emailProvider("x@gmail.com"), QString("google"));
    }

    void nothingOnPathGivesUnknown()
    {
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        // Both results are collected first and compared after PATH is restored. A failing QCOMPARE
        // returns at once and would leave the later tests with the empty PATH.
        const QString viaDefault = EmailProviderClassifier().emailProvider("x@company.example");
        const QString known = EmailProviderClassifier().emailProvider("x@outlook.com");
        qputenv("PATH", m_bin.path().toUtf8() + ":" + m_savedPath);
        QCOMPARE(viaDefault, QString("unknown"));
        QCOMPARE(known, QString("outlook"));
    }

    void facadeAnswersTheSame()
    {
        TestEnv env;
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        writeFile("answer", kOffice365Mx);
        QString viaInvoke;
        // Calls by name through the meta-object, so it also checks that the method stays invokable
        // with this signature; otherwise invokeMethod returns false.
        QVERIFY(QMetaObject::invokeMethod(server, "checkEmailProvider", Q_RETURN_ARG(QString, viaInvoke),
                                          Q_ARG(QString, "x@company.example")));
        QCOMPARE(viaInvoke, QString("outlook"));
        QCOMPARE(AccountsTestAccess::emailProvider(server, "Y@GMAIL.COM"), QString("google"));
        QCOMPARE(AccountsTestAccess::emailProvider(server, "x@-bad"), QString("unknown"));
    }

    // While the facade waits for a slow look-up, the calling thread's timers
    // still run: the fake look-up answers only once a GUI-thread timer has
    // let it, so a blocked thread would give "unknown" after the time-out.
    void facadeLookupLetsEventsRun()
    {
        TestEnv env;
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        // Records its arguments, then looks for the file go every 0.05 seconds and prints the
        // answer once it appears.
        const QString program = writeScript("gated-lookup", QString("printf '%s\\n' \"$@\" > '%1/args'\n"
                                                                    "while [ ! -f '%1/go' ]; do sleep 0.05; done\n"
                                                                    "/bin/cat '%1/answer'\n")
                                                                .arg(m_bin.path()));
        // The 20 seconds bound the wait if go never appears; in a good run the timer below
        // releases the script long before.
        AccountsTestAccess::setProviderClassifier(server, EmailProviderClassifier(program, 20000));
        // Must exist before go does, because the script prints it right after being released.
        writeFile("answer", kGoogleMx);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            // The first tick releases the script; later ones are just counted. This runs in the
            // calling thread, so it needs that thread's event loop to turn during the look-up.
            if (++ticks == 1)
                writeFile("go", "1");
        });
        timer.start(10);
        QString provider;
        QVERIFY(QMetaObject::invokeMethod(server, "checkEmailProvider", Q_RETURN_ARG(QString, provider),
                                          Q_ARG(QString, "x@company.example")));
        timer.stop();
        // init() does not remove this file, and a leftover would release the script at once when
        // the test runs again.
        QFile::remove(m_bin.filePath("go"));
        QCOMPARE(provider, QString("google"));
        QVERIFY(ticks >= 1);
        QCOMPARE(readFile("args"), QByteArray("-type=MX\ncompany.example\n"));
    }

    void facadeLookupFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("provider");
        // The whole limit: a wait for a program that never started would use it up.
        QTest::newRow("cannot be started") << "/nonexistent/lookup" << 30000 << false << QByteArray(kGoogleMx)
                                           << "unknown";
        // A hanging look-up is given hangTimeoutMs().
        QTest::newRow("hangs without answer") << "nslookup" << 0 << true << QByteArray() << "unknown";
        // The 0 is a placeholder that the test replaces with the measured limit.
        QTest::newRow("hangs after answering") << "nslookup" << 0 << true << QByteArray(kOffice365Mx)
                                               << "outlook";
    }

    void facadeLookupFailures()
    {
        QFETCH(QString, program);
        QFETCH(int, timeoutMs);
        QFETCH(bool, hang);
        QFETCH(QByteArray, answer);
        QFETCH(QString, provider);
        TestEnv env;
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        // A bare name becomes the full path of the fake, so PATH plays no part here; an absolute
        // path is used as it stands.
        const QString path = program.startsWith('/') ? program : m_bin.filePath(program);
        writeFile("answer", answer);
        if (hang) {
            // Measured before hang is written, or the measuring run would hang too. The answer is
            // already in place, so printing it is part of the measured time.
            timeoutMs = hangTimeoutMs();
            writeFile("hang", "1");
        }
        AccountsTestAccess::setProviderClassifier(server, EmailProviderClassifier(path, timeoutMs));
        // Runs alongside the look-up with the same limit. If a failed start were waited out for
        // the full 30 seconds, this timer would fire meanwhile and the spy would record it.
        QTimer limit;
        limit.setSingleShot(true);
        QSignalSpy limitReached(&limit, &QTimer::timeout);
        limit.start(timeoutMs);
        QCOMPARE(server->checkEmailProvider("x@company.example"), provider);
        // A hanging program is meant to use up its limit, so the check applies to the failed start
        // alone.
        if (!hang)
            QVERIFY2(limitReached.isEmpty(), "waited out the time-out for a program that never ran");
    }

    void facadeKnownDomainsAnswerAtOnce_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("provider");
        QTest::newRow("google") << "x@gmail.com" << "google";
        QTest::newRow("microsoft") << "x@Hotmail.com" << "outlook";
        QTest::newRow("unsafe domain") << "x@-type=A" << "unknown";
        QTest::newRow("no domain") << "x@" << "unknown";
    }

    // No program, no thread and no event loop: a zero timer posted before the
    // call has not fired when it returns.
    void facadeKnownDomainsAnswerAtOnce()
    {
        QFETCH(QString, email);
        QFETCH(QString, provider);
        TestEnv env;
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        // Points at the working fake with a google answer, so a needless look-up would leave args
        // behind and be noticed.
        AccountsTestAccess::setProviderClassifier(server, EmailProviderClassifier(m_bin.filePath("nslookup"), 20000));
        writeFile("answer", kGoogleMx);
        QTimer posted;
        posted.setSingleShot(true);
        QSignalSpy eventsRan(&posted, &QTimer::timeout);
        posted.start(0);
        QCOMPARE(server->checkEmailProvider(email), provider);
        QVERIFY2(eventsRan.isEmpty(), "an event loop ran");
        QVERIFY2(!QFile::exists(m_bin.filePath("args")), "the look-up program ran");
        // Now the event loop runs and the timer must fire. This proves that it was armed, so the
        // empty spy above means something.
        QVERIFY(eventsRan.wait());
    }

private:
    // The time-out of a look-up that hangs: the answer printed before the hang
    // must be out when it ends, so it is taken from how long the fake takes to
    // answer and end right now (a loaded machine starts a shell slowly), at
    // least 300 ms.
    int hangTimeoutMs()
    {
        QElapsedTimer clock;
        clock.start();
        // Times one complete run of the fake. The hang file must not exist yet, and the answer
        // file should already hold what the real run will print.
        const QString answered = EmailProviderClassifier("nslookup", 60000).emailProvider("x@company.example");
        const qint64 pace = clock.elapsed();
        // The timing run left its arguments behind; removing them keeps them from passing for
        // those of the look-up under test.
        QFile::remove(m_bin.filePath("args"));
        // Five times the measured run, within limits: 40 ms gives 200 and is raised to 300, 400 ms
        // gives 2000, 5000 ms gives 25000 and is cut to 20000. The upper limit stays below the
        // fake's 60 second sleep, so the time-out ends the look-up and not the sleep.
        return int(qBound<qint64>(300, 5 * pace, 20000));
    }

    // Puts the shell line in front of the body and makes the file executable. Returns its full
    // path, or an empty string if it cannot be opened.
    QString writeScript(const QString& name, const QString& body)
    {
        QFile f(m_bin.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("#!/bin/sh\n" + body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return f.fileName();
    }

    // Opening for writing cuts off older content, and the file is closed on return, so a program
    // started afterwards reads the complete data.
    void writeFile(const QString& name, const QByteArray& data)
    {
        QFile f(m_bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // A missing file reads as empty, so comparing args with the expected arguments also fails when
    // the program never ran.
    QByteArray readFile(const QString& name)
    {
        QFile f(m_bin.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The folder is deleted together with the test object, and the scripts and steering files with
    // it.
    QTemporaryDir m_bin;
    QByteArray m_savedPath;
};

// No GUI is needed, but the QCoreApplication created here is, since timers and the facade's
// waiting depend on an event loop.
QTEST_GUILESS_MAIN(TestEmailProvider)
#include "tst_email_provider.moc"
