// The vCard import's outside peer: KDE's contacts library reading a vCard
// file through its documented converter (VCardConverter::parseVCards), the
// parsed contacts kept, in a fresh process of its own. Prints what
// bench_import --read prints: "ms KiB records" (the read and parse timed
// alone; the resident set's rise during them, the contacts still held),
// then the number of e-mail addresses read, so the benchmark can tell that
// the cards' contents were parsed and not only counted.
//
//   bench_import_vcard_peer FILE

#include "../PeakMemory.h"

#include <KContacts/VCardConverter>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_import_vcard_peer FILE\n");
        return 2;
    }
    const long before = startPeak();
    QElapsedTimer t;
    t.start();
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args.at(1)));
        return 2;
    }
    KContacts::Addressee::List contacts;
    {
        // The file's bytes go once the contacts are parsed, as the engine's do.
        const QByteArray bytes = file.readAll();
        contacts = KContacts::VCardConverter().parseVCards(bytes);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const long peak = statusKiB("VmHWM:");
    long emails = 0;
    for (const KContacts::Addressee& contact : contacts)
        emails += contact.emails().size();
    std::printf("%.1f %ld %d %ld\n", ms, peak < 0 || before < 0 ? -1 : peak - before, int(contacts.size()), emails);
    return 0;
}
