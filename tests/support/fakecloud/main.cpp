// rostella-fakecloud: serves seeded fake cloud accounts on 127.0.0.1 so the
// program can be tried by hand without real accounts.

#include "FakeCloud.h"

#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

// Pages through every Google contact the way the engine's sync pass does and
// prints how long the fake took.
int pageBenchmark(FakeCloud& fake, const QString& email, int contacts)
{
    QTextStream out(stdout);
    const QString token = fake.tokens(email).accessToken;
    const std::string fields = "names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,photos,organizations,"
                               "genders,biographies,metadata,memberships,urls,userDefined";
    // The client blocks this thread while no Qt event loop is running, so the fake has to answer
    // from a thread of its own.
    httplib::Client client("127.0.0.1", fake.port(FakeCloud::People));
    client.set_read_timeout(60, 0);
    // Both rounds start without a page token and read the whole list again, so the second shows
    // the time once the fake has already served it.
    for (int round = 1; round <= 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::string pageToken;
        int pages = 0, people = 0;
        qint64 bytes = 0, parseMs = 0;
        for (;;) {
            std::string path = "/v1/people/me/connections?personFields=" + fields + "&requestSyncToken=true&pageSize=100";
            if (!pageToken.empty())
                path += "&pageToken=" + pageToken;
            auto res = client.Get(path.c_str(), {{"Authorization", "Bearer " + token.toStdString()}});
            // A missing response has to be tested before its status is read. Only finished pages
            // are counted, hence the + 1 for the page that failed.
            if (!res || res->status != 200) {
                out << "request failed on page " << pages + 1 << "\n";
                return 1;
            }
            ++pages;
            bytes += qint64(res->body.size());
            QElapsedTimer parse;
            parse.start();
            const QJsonObject page = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
            people += page.value("connections").toArray().size();
            // A reply without nextPageToken yields an empty string here, and that ends the loop
            // after the last page.
            pageToken = page.value("nextPageToken").toString().toStdString();
            parseMs += parse.elapsed();
            if (pageToken.empty())
                break;
        }
        const qint64 total = timer.elapsed();
        // Parsing time is subtracted before dividing by the pages: 400 ms in all with 100 ms of
        // parsing over 3 pages prints 100.00 ms per page.
        out << QString("round %1: %2 contacts in %3 pages, %4 MB, %5 ms in all, of which %6 ms parsing here; "
                       "the fake and the transfer: %7 ms per page\n")
                   .arg(round).arg(people).arg(pages).arg(bytes / 1048576.0, 0, 'f', 1)
                   .arg(total).arg(parseMs).arg(double(total - parseMs) / qMax(1, pages), 0, 'f', 2);
        out.flush();
    }
    Q_UNUSED(contacts);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("rostella-fakecloud");
    QCommandLineParser parser;
    parser.setApplicationDescription("Fake Google, Microsoft and maker's services on 127.0.0.1 for trying Vorlane Rostella by hand.");
    parser.addHelpOption();
    QCommandLineOption seed("seed", "Seed of the generated contacts.", "n", "1");
    QCommandLineOption googleAccount("google-account", "E-mail address of the seeded Google account.", "email", "rostella.tester@gmail.com");
    QCommandLineOption microsoftAccount("microsoft-account", "E-mail address of the seeded Microsoft account.", "email", "rostella.tester@outlook.com");
    QCommandLineOption googleContacts("google-contacts", "Number of seeded Google contacts.", "n", "300");
    QCommandLineOption microsoftContacts("microsoft-contacts", "Number of seeded Microsoft contacts.", "n", "120");
    QCommandLineOption basePort("base-port", "First of six consecutive ports (0: any free ports).", "port", "0");
    QCommandLineOption writeIni("write-ini", "Also write the Rostella.ini fragment to this file.", "file");
    QCommandLineOption graphPage("graph-page-size", "Contacts per Graph delta page.", "n", "10");
    QCommandLineOption googleId("google-client-id", "Google registration the fake accepts (default: its own).", "id");
    QCommandLineOption googleSecret("google-client-secret", "Google client secret the fake accepts.", "secret");
    QCommandLineOption msId("microsoft-client-id", "Microsoft registration the fake accepts (default: its own).", "id");
    QCommandLineOption msSecret("microsoft-client-secret", "Microsoft client secret the fake accepts.", "secret");
    QCommandLineOption bench("page-benchmark", "Seed the Google account, page through it twice, print the times and exit.");
    parser.addOptions({seed, googleAccount, microsoftAccount, googleContacts, microsoftContacts, basePort, writeIni, graphPage,
                       googleId, googleSecret, msId, msSecret, bench});
    // Prints the help or an option error and ends the process itself, so the code below runs only
    // with options the parser knows.
    parser.process(app);

    FakeCloud::Options options;
    // Text that is not a number turns into 0, which asks for any free ports just as the default
    // does.
    options.basePort = quint16(parser.value(basePort).toUInt());
    // These four options have no default value, so value() would return an empty string when they
    // are not given. The isSet() tests keep the fake's own registration in that case.
    if (parser.isSet(googleId))
        options.googleClientId = parser.value(googleId);
    if (parser.isSet(googleSecret))
        options.googleClientSecret = parser.value(googleSecret);
    if (parser.isSet(msId))
        options.microsoftClientId = parser.value(msId);
    if (parser.isSet(msSecret))
        options.microsoftClientSecret = parser.value(msSecret);
    // Lives on main's stack, so it exists until the event loop or the benchmark returns.
    FakeCloud fake(options);
    if (!fake.isRunning()) {
        std::fprintf(stderr, "rostella-fakecloud: could not start the services\n");
        return 1;
    }
    fake.setGraphPageSize(parser.value(graphPage).toInt());

    QTextStream out(stdout);
    const quint32 seedValue = parser.value(seed).toUInt();
    const QString gmail = parser.value(googleAccount);
    const QString outlook = parser.value(microsoftAccount);
    // The measured span covers creating the account, generating the contacts and adding them.
    QElapsedTimer timer;
    timer.start();
    fake.addAccount(gmail, 1, "Rostella Tester");
    fake.addGoogleContacts(gmail, FakeCloudSeed::generate(parser.value(googleContacts).toInt(), seedValue));
    const qint64 seeded = timer.elapsed();
    // Leaves before the Microsoft account is seeded and before the event loop starts. The
    // benchmark's result becomes the exit code, 1 if a request failed.
    if (parser.isSet(bench)) {
        out << QString("seeded %1 Google contacts in %2 ms\n").arg(fake.googlePersonCount(gmail)).arg(seeded);
        out.flush();
        return pageBenchmark(fake, gmail, parser.value(googleContacts).toInt());
    }
    fake.addAccount(outlook, 7, "Rostella Tester");
    // The next seed gives this account a different list; with the same one its contacts would
    // repeat the beginning of the Google list.
    fake.addGraphContacts(outlook, FakeCloudSeed::generate(parser.value(microsoftContacts).toInt(), seedValue + 1));

    const QString ini = fake.iniFragment();
    // An unwritable file ends the program here, before anything is announced as ready. The file
    // object goes out of scope with this block, which closes the file, so its contents can be read
    // while the services run.
    if (parser.isSet(writeIni)) {
        QFile f(parser.value(writeIni));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            std::fprintf(stderr, "rostella-fakecloud: cannot write %s\n", qPrintable(parser.value(writeIni)));
            return 1;
        }
        f.write(ini.toUtf8());
    }
    // The leading semicolon marks a comment in INI files, so the printed text as a whole still
    // reads as an INI fragment.
    out << "; Fake cloud services on 127.0.0.1\n";
    out << "; Google account " << gmail << ": " << fake.googlePersonCount(gmail) << " contacts\n";
    out << "; Microsoft account " << outlook << ": " << fake.graphContactCount(outlook) << " contacts\n";
    out << "; Sign in with either address in the program; any other address gets an empty account.\n";
    // Secrets stay out of the terminal; --write-ini puts them into the file.
    QString shown;
    // Only lines containing "_client_secret=" are masked, keeping the text before the first equals
    // sign: "x_client_secret=abc" prints as "x_client_secret=<see --write-ini>". A secret stored
    // under another kind of key needs its own test here. Blank lines are skipped on screen but
    // stay in the file.
    for (const QString& line : ini.split('\n', Qt::SkipEmptyParts))
        shown += (line.contains("_client_secret=") ? line.section('=', 0, 0) + "=<see --write-ini>" : line) + "\n";
    if (parser.isSet(writeIni))
        out << "; Written to " << parser.value(writeIni) << ":\n";
    else
        out << "; Rostella.ini (run with --write-ini FILE for the complete file):\n";
    out << shown;
    out << "; Press Ctrl+C to stop.\n";
    // The stream buffers its text and exec() does not return while the services run, so without
    // this flush the lines could stay unseen.
    out.flush();
    return app.exec();
}
