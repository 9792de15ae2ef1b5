// Reading of a large CSV file (the 50-column layout) and a large vCard 3.0
// file into contact records, each in a fresh process beside a peer reading
// the same file in a fresh process of its own, run in pairs, alternated,
// three times; medians. Each process times its read alone (start-up not
// counted) and reports how far its resident set rose during the read (freed
// heap handed back and the peak reset first), with what it read still held:
//
// - CSV: readCsvContacts, the part of an import that turns the file into
//   contact records (decoding, tokenising, column mapping), beside Python's
//   csv.reader keeping every row (a list of rows).
// - vCard: readVCardContacts beside the plainest reader that gives the same
//   records for this file (bench_import --floor vcard), written here by hand,
//   and beside KDE's contacts library parsing the same file through its
//   vCard converter, keeping the contacts (bench_import_vcard_peer, built
//   where Debian's libkf5contacts-dev is installed; without it that row
//   says the peer is missing and does not meet its goal).
//
//   bench_import [contacts] [--runs N]     (default 50000)
//   bench_import --read csv|vcard FILE     (one engine read; prints "ms KiB records")
//   bench_import --floor vcard FILE        (one floor read; the same output)
//   bench_import --paged csv|vcard FILE    (read as the import reads it, a page
//                                           at a time, nothing kept; the same output)
//   bench_import --make csv|vcard FILE [contacts]  (writes the benchmark's file,
//                                           to profile one read alone)
//
// The memory goal is the import's own: a page at a time. The whole read's
// peak is shown beside it.
//
// Before timing, the floor's records are compared with the engine's: a floor
// that reads less than the engine fails the benchmark. The library peer must
// report as many cards and e-mail addresses as the engine reads.

#include "../BenchTable.h"
#include "../PeakMemory.h"
#include "ContactReader.h"
#include "CsvExport.h"
#include "CsvImport.h"
#include "CsvLayouts.h"
#include "VCardExport.h"
#include "VCardImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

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

struct Read
{
    double ms = -1;
    double peakKiB = -1;
};

// One read in a fresh process: "ms KiB records [emails]" on its output.
// expectedEmails, when not negative, must equal the fourth figure.
Read runChild(const QString& program, const QStringList& args, int expected, QString* note,
              long expectedEmails = -1)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *note = program + ": " + QString::fromUtf8(p.readAllStandardError()).trimmed().section('\n', -1);
        return Read();
    }
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
    if (parts.size() < 3 || parts.at(2).toInt() != expected) {
        *note = program + ": saw another number of records (" + parts.value(2) + ")";
        return Read();
    }
    if (expectedEmails >= 0 && parts.value(3).toLong() != expectedEmails) {
        *note = program + ": saw another number of e-mail addresses (" + parts.value(3) + ")";
        return Read();
    }
    return Read{parts.at(0).toDouble(), parts.at(1).toDouble()};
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

// Keeps every row, as an importer must before it maps them.
const char* const kCsvPeer = R"(
import csv, ctypes, sys, time
def kib(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1])
try:
    ctypes.CDLL('libc.so.6').malloc_trim(0)
except OSError:
    pass
try:
    open('/proc/self/clear_refs', 'w').write('5')
except OSError:
    pass
before = kib('VmRSS:')
t = time.perf_counter()
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
ms = (time.perf_counter() - t) * 1000
print('%.1f %d %d' % (ms, kib('VmHWM:') - before, len(rows) - 1))
)";


// The vCard floor: UTF-8 3.0 cards with folded lines, TYPE parameters and
// escaped values, which is all the benchmark's file holds, read into the
// same records the engine gives and kept. No charsets, quoted-printable,
// groups or 2.1 rules: what the engine pays for those shows in the ratio.
QString unescaped(const char* s, int n)
{
    QString out = QString::fromUtf8(s, n);
    if (!out.contains(QLatin1Char('\\')))
        return out;
    QString plain;
    plain.reserve(out.size());
    for (int i = 0; i < out.size(); ++i) {
        QChar c = out.at(i);
        if (c == QLatin1Char('\\') && i + 1 < out.size()) {
            c = out.at(++i);
            if (c == QLatin1Char('n') || c == QLatin1Char('N'))
                c = QLatin1Char('\n');
        }
        plain += c;
    }
    return plain;
}

// A structured value's parts, split at ';' that is not escaped.
QStringList parts(const QByteArray& v, int atLeast)
{
    QStringList out;
    int start = 0;
    for (int i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v.at(i) == '\\') {
            ++i;
        } else if (i == v.size() || v.at(i) == ';') {
            out << unescaped(v.constData() + start, i - start).trimmed();
            start = i + 1;
        }
    }
    while (out.size() < atLeast)
        out << QString();
    return out;
}

void floorProperty(const QByteArray& line, ContactRecord& r, bool& inCard, QList<ContactRecord>& cards)
{
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArray head = line.left(colon), value = line.mid(colon + 1);
    const int semi = head.indexOf(';');
    const QByteArray name = (semi < 0 ? head : head.left(semi)).toUpper();
    QString type;
    const int t = semi < 0 ? -1 : head.indexOf("TYPE=", semi);
    if (t >= 0) {
        const int end = head.indexOf(';', t);
        type = QString::fromUtf8(head.mid(t + 5, end < 0 ? -1 : end - t - 5));
    }
    const auto text = [&] { return unescaped(value.constData(), value.size()).trimmed(); };
    if (name == "BEGIN") {
        r = ContactRecord();
        inCard = true;
    } else if (name == "END") {
        if (inCard)
            cards << r;
        inCard = false;
    } else if (name == "N") {
        const QStringList c = parts(value, 5);
        r.last_name = c.at(0);
        r.first_name = c.at(1);
        r.middle_name = c.at(2);
        r.prefix = c.at(3);
        r.suffix = c.at(4);
    } else if (name == "FN") {
        r.display_name = text();
    } else if (name == "ORG") {
        r.organization = parts(value, 1).at(0);
    } else if (name == "TITLE") {
        r.job_title = text();
    } else if (name == "BDAY") {
        r.birthday = text();
    } else if (name == "NOTE") {
        r.notes = unescaped(value.constData(), value.size());
    } else if (name == "URL") {
        r.home_url = text();
    } else if (name == "TEL") {
        r.phone_numbers.append({text(), type});
    } else if (name == "EMAIL") {
        r.emails.append({text(), type});
    } else if (name == "ADR") {
        const QStringList c = parts(value, 7);
        QStringList street;
        for (int i : {2, 1, 0}) {
            if (!c.at(i).isEmpty())
                street << c.at(i);
        }
        r.addresses.append({street.join(QLatin1Char('\n')), c.at(3), c.at(4), c.at(5), c.at(6), type});
    }
}

QList<ContactRecord> floorVCards(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<ContactRecord> cards;
    ContactRecord r;
    bool inCard = false;
    QByteArray logical;
    int pos = 0;
    while (pos < bytes.size()) {
        int end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        const int size = end - pos - (end > pos && bytes.at(end - 1) == '\r' ? 1 : 0);
        if (size > 0 && (bytes.at(pos) == ' ' || bytes.at(pos) == '\t')) {
            logical.append(bytes.constData() + pos + 1, size - 1);
        } else {
            floorProperty(logical, r, inCard, cards);
            logical = QByteArray(bytes.constData() + pos, size);
        }
        pos = end + 1;
    }
    floorProperty(logical, r, inCard, cards);
    return cards;
}

// Pages as large as the import's counting pass reads.
const int kImportPage = 500;

int readPaged(const QString& path)
{
    const long before = startPeak();
    QElapsedTimer t;
    t.start();
    int records = 0;
    const std::unique_ptr<ContactReader> reader = openContactFile(path, makeCsvLayouts());
    QList<ContactRecord> page;
    while (reader && reader->readPage(page, kImportPage)) {
        records += page.size();
        page.clear();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const long peak = statusKiB("VmHWM:");
    std::printf("%.1f %ld %d\n", ms, peak < 0 || before < 0 ? -1 : peak - before, records);
    return 0;
}

int readOnce(const QString& kind, const QString& path, bool floor)
{
    const long before = startPeak();
    QElapsedTimer t;
    t.start();
    const QList<ContactRecord> records = floor           ? floorVCards(path)
                                         : kind == "csv" ? readCsvContacts(path, makeCsvLayouts())
                                                         : readVCardContacts(path);
    const double ms = t.nsecsElapsed() / 1e6;
    const long peak = statusKiB("VmHWM:");
    std::printf("%.1f %ld %d\n", ms, peak < 0 || before < 0 ? -1 : peak - before, int(records.size()));
    return 0;
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--paged")
        return readPaged(args.value(2));
    if (args.value(0) == "--read" || args.value(0) == "--floor")
        return readOnce(args.value(1), args.value(2), args.value(0) == "--floor");
    if (args.value(0) == "--make") {
        const int count = args.size() > 3 ? args.at(3).toInt() : 50000;
        QFile out(args.value(2));
        return out.open(QIODevice::WriteOnly)
                       && out.write(args.value(1) == "csv" ? csvFile(count) : vcardFile(count)) >= 0
                   ? 0
                   : 2;
    }
    int n = 50000;
    int runs = 3;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == "--runs")
            runs = args.value(++i).toInt();
        else
            n = args.at(i).toInt();
    }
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
    if (floorVCards(vcfPath) != readVCardContacts(vcfPath)) {
        QTextStream(stderr) << "the vCard floor's records differ from the engine's\n";
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();

    bench::Table table({"engine KiB", "peer KiB", "file KiB"});
    bool ok = true;
    QStringList notes;
    // A program read beside the engine's, in fresh processes, paired and alternated.
    struct Peer
    {
        QString name, program;
        QStringList args;
        QString timeGoal, memoryGoal; // memoryGoal empty: no memory row against it
        long emails = -1;             // e-mail addresses it must report; -1: not reported
    };
    const auto measure = [&](const QString& name, const QString& kind, const QString& path, const QList<Peer>& peers) {
        const QString count = QString("%1 %2").arg(thousands(n), kind == "csv" ? "rows" : "cards");
        const double fileKiB = QFileInfo(path).size() / 1024.0;
        QVector<double> peaks;
        QString note;
        const auto engineRead = [&] {
            const Read r = runChild(self, {"--read", kind, path}, n, &note);
            peaks << r.peakKiB;
            return r.ms;
        };
        struct Row
        {
            QString name;
            double engine, peer;
            QString goal;
            QStringList kib;
        };
        QList<Row> memoryRows;
        for (const Peer& peer : peers) {
            QVector<double> peerPeaks;
            const int firstPeak = peaks.size();
            const bench::Pair pair = bench::paired(runs, engineRead, [&] {
                if (peer.program.isEmpty())
                    return -1.0;
                const Read r = runChild(peer.program, peer.args, n, &note, peer.emails);
                peerPeaks << r.peakKiB;
                return r.ms;
            });
            const double peak = bench::median(peaks.mid(firstPeak));
            const double peerPeak = pair.floor < 0 ? -1 : bench::median(peerPeaks);
            const QStringList kib{bench::number(peak, 0), bench::number(peerPeak, 0), bench::number(fileKiB, 0)};
            table.add(QString("%1 import, %2, fresh process, vs %3").arg(name, count, peer.name), pair.engine,
                      pair.floor, peer.timeGoal, kib);
            if (!peer.memoryGoal.isEmpty())
                memoryRows << Row{QString("%1 import, %2, peak memory in KiB vs %3").arg(name, count, peer.name), peak,
                                  peerPeak, peer.memoryGoal, kib};
            ok = ok && pair.engine >= 0;
        }
        const double peak = bench::median(peaks);
        table.add(QString("%1 read whole, %2, peak memory in KiB over the file's size").arg(name, thousands(n)),
                  peak, fileKiB, "-", {bench::number(peak, 0), "-", bench::number(fileKiB, 0)});
        QVector<double> pagedPeaks;
        bench::medianOf(runs, [&] {
            const Read r = runChild(self, {"--paged", kind, path}, n, &note);
            pagedPeaks << r.peakKiB;
            return r.ms;
        });
        const double pagedPeak = bench::median(pagedPeaks);
        table.add(QString("%1 import, %2, a page at a time, peak memory in KiB over the file's size")
                      .arg(name, thousands(n)),
                  pagedPeak, fileKiB, "ratio <= 3.0", {bench::number(pagedPeak, 0), "-", bench::number(fileKiB, 0)});
        for (const Row& row : memoryRows)
            table.add(row.name, row.engine, row.peer, row.goal, row.kib);
        if (!note.isEmpty())
            notes << note;
    };
    measure("CSV", "csv", csvPath,
            {Peer{"Python csv.reader keeping its rows", python(), {"-c", kCsvPeer, csvPath}, "ratio <= 1.0", {}}});
    long emails = 0;
    for (const ContactRecord& r : readVCardContacts(vcfPath))
        emails += r.emails.size();
#ifdef ROSTELLA_VCARD_PEER
    const QString libraryPeer = QStringLiteral(ROSTELLA_VCARD_PEER);
#else
    const QString libraryPeer;
    notes << "KDE KContacts peer not built: libkf5contacts-dev was not found when the benchmarks were configured";
#endif
    measure("vCard", "vcard", vcfPath,
            {Peer{"a plain reader keeping its records", self, {"--floor", "vcard", vcfPath}, "ratio <= 1.5", {}},
             Peer{"KDE KContacts keeping its contacts", libraryPeer, {vcfPath}, "ratio <= 0.4", "ratio < 1.0",
                  emails}});
    table.print();
    for (const QString& note : notes)
        std::fprintf(stderr, "peer: %s\n", qPrintable(note));
    return ok ? 0 : 1;
}
