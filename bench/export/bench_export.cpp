// Exports of one account's contacts to each file format, each beside its
// floor: the bare export statement (default fields, first-name order) run and
// stepped through with every column read as text, as the writers do.
//
//   bench_export [contacts]     (default 25000)

#include "ContactFileService.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>

namespace {

const int kAccount = 1;
const int kRuns = 3;

QJsonObject defaultFields()
{
    QJsonObject fields;
    for (const char* key : {"first_name", "last_name", "middle_name", "prefix", "suffix", "nickname", "display_name",
                            "organization", "job_title", "birthday", "phones", "emails", "addresses", "home_url",
                            "notes"})
        fields.insert(QLatin1String(key), true);
    return fields;
}

bool fill(int count)
{
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction())
        return false;
    QSqlQuery contact(db), email(db), phone(db), address(db);
    contact.prepare("INSERT INTO Contact (account_id, cloud_id, first_name, last_name, middle_name, display_name, "
                    "nickname, prefix, suffix, organization, job_title, birthday, notes, home_url) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    email.prepare("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
    phone.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
    address.prepare("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)");
    const QStringList firsts = {"Anna", "Bernd", "Chloé", "Dmitri", "Eve", "Fatima", "Grégoire", "Hana", "Ivo", "Jürgen"};
    const QStringList lasts = {"Smith", "Müller", "O'Neil", "Nguyen", "García", "Kowalski", "Lee", "Rossi"};
    for (int i = 0; i < count; ++i) {
        const QString first = firsts.at(i % firsts.size());
        const QString last = lasts.at((i / 7) % lasts.size()) + QString::number(i);
        const QVariantList values = {kAccount, QString("people/c%1").arg(i), first, last, i % 3 ? "" : "M.",
                                     first + " " + last, i % 5 ? "" : "Nick", i % 9 ? "" : "Dr.", "",
                                     QString("Company %1, Inc.").arg(i % 400), "Engineer",
                                     i % 4 ? QString("19%1-0%2-1%3").arg(50 + i % 50).arg(1 + i % 9).arg(i % 10)
                                           : QString(),
                                     i % 2 ? QString() : QString("Met at the fair;\nlikes \"tea\", not coffee."),
                                     i % 6 ? QString() : QString("https://example.org/~u%1").arg(i)};
        for (int v = 0; v < values.size(); ++v)
            contact.bindValue(v, values.at(v));
        if (!contact.exec())
            return false;
        const qlonglong id = contact.lastInsertId().toLongLong();
        for (int k = 0; k < 2; ++k) {
            email.bindValue(0, id);
            email.bindValue(1, QString("user%1.%2@example.org").arg(i).arg(k));
            email.bindValue(2, k ? "work" : "home");
            email.bindValue(3, k ? 0 : 1);
            phone.bindValue(0, id);
            phone.bindValue(1, QString("+49 30 %1%2").arg(1000000 + i).arg(k));
            phone.bindValue(2, k ? "work" : "mobile");
            phone.bindValue(3, k ? 0 : 1);
            if (!email.exec() || !phone.exec())
                return false;
        }
        const QVariantList a = {id, QString("%1 Main Street").arg(i % 300), "Springfield", "IL",
                                QString("0%1").arg(6200 + i % 90), "USA", "home"};
        for (int v = 0; v < a.size(); ++v)
            address.bindValue(v, a.at(v));
        if (!address.exec())
            return false;
    }
    return db.commit();
}

qint64 floorMs(const ContactFileService& service)
{
    const ExportStatement statement = service.buildExportSql(kAccount, "all", 0, defaultFields());
    QElapsedTimer timer;
    timer.start();
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(statement.sql);
    for (int i = 0; i < statement.values.size(); ++i)
        q.bindValue(i, statement.values.at(i));
    if (!q.exec())
        return -1;
    const int columns = q.record().count();
    qint64 characters = 0;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            characters += q.value(c).toString().size();
    }
    return characters > 0 ? timer.elapsed() : -1;
}

template <typename F>
qint64 best(F run)
{
    qint64 result = -1;
    for (int i = 0; i < kRuns; ++i) {
        const qint64 ms = run();
        if (ms < 0)
            return -1;
        result = result < 0 ? ms : std::min(result, ms);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 25000;

    TestEnv env;
    if (!env.startEngine() || !fill(n)) {
        QTextStream(stderr) << "set-up failed\n";
        return 2;
    }
    ContactFileService service;

    struct Result
    {
        QString name;
        qint64 ms;
        double aim;
        qint64 bytes;
    };
    const qint64 floor = best([&] { return floorMs(service); });
    QList<Result> results;
    const struct
    {
        const char* name;
        int fileType;
        int layout;
        const char* suffix;
        double aim;
    } kinds[] = {{"CSV, 50 columns", 1, 2, "csv", 1.5},
                 {"vCard 3.0", 2, 0, "vcf", 1.5},
                 {"XLSX, 50 columns", 3, 2, "xlsx", 2.5}};
    for (const auto& kind : kinds) {
        const QString path = env.root() + "/contacts." + kind.suffix;
        const qint64 ms = best([&] {
            QElapsedTimer timer;
            timer.start();
            return service.exportContacts(kAccount, path, "all", kind.layout, kind.fileType, defaultFields(), 0)
                       ? timer.elapsed()
                       : qint64(-1);
        });
        results << Result{QString("export %1 contacts, %2").arg(n).arg(kind.name), ms, kind.aim,
                          QFileInfo(path).size()};
    }

    QTextStream out(stdout);
    out << QString("%1 | %2 | %3 | %4 | %5 | %6\n")
               .arg("benchmark", -40)
               .arg("ms", 6)
               .arg("floor ms", 8)
               .arg("ratio", 6)
               .arg("aim", 5)
               .arg("file KiB", 8);
    bool ok = floor >= 0;
    for (const Result& r : results) {
        const double ratio = floor > 0 ? double(r.ms) / double(floor) : 0.0;
        out << QString("%1 | %2 | %3 | %4 | %5 | %6\n")
                   .arg(r.name, -40)
                   .arg(r.ms, 6)
                   .arg(floor, 8)
                   .arg(r.ms < 0 ? QString("failed") : QString::number(ratio, 'f', 2), 6)
                   .arg(QString("<=") + QString::number(r.aim, 'f', 1), 5)
                   .arg(r.bytes / 1024, 8);
        ok = ok && r.ms >= 0;
    }
    return ok ? 0 : 1;
}
