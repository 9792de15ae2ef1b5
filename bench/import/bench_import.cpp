// Reading of a large CSV file (the 50-column layout) and a large vCard 3.0
// file into contact records, each beside an independent reader of the same
// file timed inside the interpreter (start-up not counted):
//
// - CSV: readCsvContacts, the part of an import that turns the file into
//   contact records (decoding, tokenising, column mapping). An import then
//   hands the records to the batch creation worker; no database and no
//   service is involved here. Floor: Python's csv.reader splitting the same
//   file into rows, which are neither kept nor mapped.
// - vCard: readVCardContacts beside python3-vobject parsing every card.
//
// "ms" is the best of three reads in one process, "first ms" the first of
// them, which also pays for the memory the records take. "peak KiB" is how
// far the resident set rose above its level before that first read (heap
// returned to the system first), "x file" that peak over the file's size.
//
//   bench_import [contacts] [--no-peers]     (default 50000)

#include "CsvExport.h"
#include "CsvImport.h"
#include "CsvLayouts.h"
#include "VCardExport.h"
#include "VCardImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const int kRuns = 3;

long statusKiB(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts a peak measurement: freed heap goes back to the system and the
// peak resident set is reset to the current one. Returns the current one.
long startPeak()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile reset("/proc/self/clear_refs");
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return statusKiB("VmRSS:");
}

// How far the resident set rose since startPeak, or -1.
long peakGrowth(long start)
{
    const long peak = statusKiB("VmHWM:");
    return peak < 0 || start < 0 ? -1 : peak - start;
}

struct Person
{
    QString first, last, middle, display, org, title, birthday, notes, url;
    QString email1, email2, phone1, phone2, street, city, postal;
};

Person person(int i)
{
    static const QStringList firsts = {"Anna", "Bernd", "Chloé", "Dmitri", "Eve", "Fatima", "Grégoire", "Hana",
                                       "Ivo", "Jürgen", "Ярослава", "美咲"};
    static const QStringList lasts = {"Smith", "Müller", "O'Neil", "Nguyen", "García", "Kowalski", "Lee", "Rossi"};
    Person p;
    p.first = firsts.at(i % firsts.size());
    p.last = lasts.at((i / 7) % lasts.size()) + QString::number(i);
    p.middle = i % 3 ? QString() : QStringLiteral("M.");
    p.display = p.first + ' ' + p.last;
    p.org = QStringLiteral("Company %1, Inc.").arg(i % 400);
    p.title = QStringLiteral("Engineer");
    p.birthday = i % 4 ? QStringLiteral("19%1-0%2-1%3").arg(50 + i % 50).arg(1 + i % 9).arg(i % 10) : QString();
    p.notes = i % 2 ? QString()
                    : QStringLiteral("Met at the fair; likes \"tea\", not coffee.\nAsk about the garden, the "
                                     "bees and the long trip to Lisbon next spring.");
    p.url = i % 6 ? QString() : QStringLiteral("https://example.org/~u%1").arg(i);
    p.email1 = QStringLiteral("user%1.0@example.org").arg(i);
    p.email2 = QStringLiteral("user%1.1@example.org").arg(i);
    p.phone1 = QStringLiteral("+49 30 %1").arg(1000000 + i);
    p.phone2 = QStringLiteral("+49 30 %1").arg(2000000 + i);
    p.street = QStringLiteral("%1 Main Street").arg(i % 300);
    p.city = QStringLiteral("Springfield");
    p.postal = QStringLiteral("0%1").arg(6200 + i % 90);
    return p;
}

QByteArray csvFile(int n)
{
    const CsvLayout layout = makeCsvLayouts().value(LayoutGoogle);
    QStringList headers;
    for (const LayoutColumn& c : layout)
        headers << c.header;
    QByteArray out = "\xEF\xBB\xBF" + headers.join(',').toUtf8() + "\r\n";
    for (int i = 0; i < n; ++i) {
        const Person p = person(i);
        const QMap<QString, QString> values = {
            {"first_name", p.first},       {"middle_name", p.middle},       {"last_name", p.last},
            {"display_name", p.display},   {"organization", p.org},         {"job_title", p.title},
            {"birthday", p.birthday},      {"notes", p.notes},              {"home_url", p.url},
            {"emails:0:type", "home"},     {"emails:0:email", p.email1},    {"emails:1:type", "work"},
            {"emails:1:email", p.email2},  {"phones:0:type", "mobile"},     {"phones:0:phone", p.phone1},
            {"phones:1:type", "work"},     {"phones:1:phone", p.phone2},    {"addresses:0:type", "home"},
            {"addresses:0:street", p.street}, {"addresses:0:city", p.city}, {"addresses:0:state", "IL"},
            {"addresses:0:postal_code", p.postal}, {"addresses:0:country", "USA"}};
        QString line;
        for (int c = 0; c < layout.size(); ++c) {
            if (c)
                line += ',';
            line += csvField(values.value(layout.at(c).path));
        }
        out += line.toUtf8() + "\r\n";
    }
    return out;
}

QByteArray vcardFile(int n)
{
    QByteArray out;
    VCardLines lines(out);
    for (int i = 0; i < n; ++i) {
        const Person p = person(i);
        lines.add("BEGIN:VCARD");
        lines.add("VERSION:3.0");
        lines.add("N:" + vcardEscape(p.last) + ';' + vcardEscape(p.first) + ';' + vcardEscape(p.middle) + ";;");
        lines.add("FN:" + vcardEscape(p.display));
        lines.add("ORG:" + vcardEscape(p.org));
        lines.add("TITLE:" + vcardEscape(p.title));
        lines.add("TEL;TYPE=mobile:" + p.phone1);
        lines.add("TEL;TYPE=work:" + p.phone2);
        lines.add("EMAIL;TYPE=home:" + p.email1);
        lines.add("EMAIL;TYPE=work:" + p.email2);
        lines.add("ADR;TYPE=home:;;" + vcardEscape(p.street) + ';' + p.city + ";IL;" + p.postal + ";USA");
        if (!p.birthday.isEmpty())
            lines.add("BDAY:" + p.birthday);
        if (!p.notes.isEmpty())
            lines.add("NOTE:" + vcardEscape(p.notes));
        if (!p.url.isEmpty())
            lines.add("URL:" + vcardEscape(p.url));
        lines.add("END:VCARD");
    }
    return out;
}

struct Timing
{
    qint64 first = -1;
    qint64 best = -1;
    long peakKiB = -1;
};

// Three runs; the first from a heap handed back to the system, with its peak.
template <typename F>
Timing measure(F run)
{
    Timing t;
    for (int i = 0; i < kRuns; ++i) {
        const long start = i == 0 ? startPeak() : 0;
        const qint64 ms = run();
        if (ms < 0)
            return Timing();
        if (i == 0) {
            t.first = ms;
            t.peakKiB = peakGrowth(start);
        }
        t.best = t.best < 0 ? ms : std::min(t.best, ms);
    }
    return t;
}

QString python()
{
    const QString configured = qEnvironmentVariable("ROSTELLA_PYTHON");
    if (!configured.isEmpty())
        return configured;
    if (QFileInfo::exists("/usr/bin/python3"))
        return QStringLiteral("/usr/bin/python3");
    return QStringLiteral(ROSTELLA_PYTHON_DEFAULT);
}

// Runs a peer reader; it prints its parse time in milliseconds and the
// number of records it saw.
qint64 peerMs(const QString& script, const QString& path, int expected, QString* note)
{
    QProcess p;
    p.start(python(), {"-c", script, path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        *note = QString::fromUtf8(p.readAllStandardError()).trimmed().section('\n', -1);
        return -1;
    }
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).split(' ');
    if (parts.size() < 2 || parts.at(1).trimmed().toInt() != expected) {
        *note = QStringLiteral("peer saw another number of records");
        return -1;
    }
    return qint64(parts.at(0).toDouble());
}

// Splitting only: every row is made and dropped; the best of three passes.
const char* const kCsvPeer = R"(
import csv, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    rows = 0
    with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
        for row in csv.reader(f):
            rows += 1
    ms = (time.perf_counter() - t) * 1000
    best = ms if best is None else min(best, ms)
print(int(best), rows - 1)
)";

const char* const kVCardPeer = R"(
import sys, time, vobject
data = open(sys.argv[1], encoding='utf-8').read()
t = time.perf_counter()
cards = list(vobject.readComponents(data))
print(int((time.perf_counter() - t) * 1000), len(cards))
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 50000;
    const bool peers = !(argc > 2 && QString(argv[2]) == QLatin1String("--no-peers"));
    QTemporaryDir dir;
    const QString csvPath = dir.filePath("contacts.csv");
    const QString vcfPath = dir.filePath("contacts.vcf");
    {
        QFile csv(csvPath), vcf(vcfPath);
        if (!csv.open(QIODevice::WriteOnly) || csv.write(csvFile(n)) < 0 || !vcf.open(QIODevice::WriteOnly) ||
            vcf.write(vcardFile(n)) < 0) {
            QTextStream(stderr) << "set-up failed\n";
            return 2;
        }
    }
    const QMap<int, CsvLayout> layouts = makeCsvLayouts();

    struct Result
    {
        QString name;
        Timing engine;
        qint64 peer;
        QString peerName;
        qint64 bytes;
    };
    QList<Result> results;
    QString note;

    const Timing csv = measure([&] {
        QElapsedTimer t;
        t.start();
        return readCsvContacts(csvPath, layouts).size() == n ? t.elapsed() : qint64(-1);
    });
    results << Result{QString("CSV import, file to records only, %1 contacts").arg(n), csv,
                      peers ? peerMs(kCsvPeer, csvPath, n, &note) : -1, "python csv.reader split",
                      QFileInfo(csvPath).size()};

    const Timing vcf = measure([&] {
        QElapsedTimer t;
        t.start();
        return readVCardContacts(vcfPath).size() == n ? t.elapsed() : qint64(-1);
    });
    results << Result{QString("vCard import, file to records only, %1 contacts").arg(n), vcf,
                      peers ? peerMs(kVCardPeer, vcfPath, n, &note) : -1, "python3-vobject",
                      QFileInfo(vcfPath).size()};

    QTextStream out(stdout);
    out << QString("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9\n")
               .arg("benchmark", -50)
               .arg("ms", 6)
               .arg("first ms", 8)
               .arg("peer", -23)
               .arg("peer ms", 8)
               .arg("ratio", 6)
               .arg("file KiB", 8)
               .arg("peak KiB", 8)
               .arg("x file", 6);
    bool ok = true;
    for (const Result& r : results) {
        const QString ratio = r.engine.best >= 0 && r.peer > 0
                                  ? QString::number(double(r.engine.best) / double(r.peer), 'f', 2)
                                  : QString("-");
        const QString times = r.engine.peakKiB >= 0 && r.bytes > 0
                                  ? QString::number(r.engine.peakKiB * 1024.0 / double(r.bytes), 'f', 1)
                                  : QString("-");
        out << QString("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9\n")
                   .arg(r.name, -50)
                   .arg(r.engine.best < 0 ? QString("failed") : QString::number(r.engine.best), 6)
                   .arg(r.engine.first < 0 ? QString("failed") : QString::number(r.engine.first), 8)
                   .arg(r.peerName, -23)
                   .arg(r.peer < 0 ? QString("failed") : QString::number(r.peer), 8)
                   .arg(ratio, 6)
                   .arg(r.bytes / 1024, 8)
                   .arg(r.engine.peakKiB, 8)
                   .arg(times, 6);
        ok = ok && r.engine.best >= 0;
    }
    if (!note.isEmpty())
        out << "peer: " << note << "\n";
    out << "aim: CSV ratio 1.0 or less, peak at most 4 times the file size\n";
    return ok ? 0 : 1;
}
