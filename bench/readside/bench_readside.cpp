// The contact list of one account loaded into the model, searches and the
// search box's suggestions, each beside its floor: the plainest correct
// statement for the same rows, written here by hand, prepared, stepped
// through with every value read. Engine and floor run in pairs, alternated,
// seven times; medians.
//
//   bench_readside [contacts ...]     (default 25000; several sizes add
//                                      growth rows from the smallest to the largest)
//
// The growth rows are measured once every size's database is built: each
// repetition runs the row's work at the smallest and the largest size back to
// back (which goes first alternates), so a change of the machine's load falls
// on both sizes; the row gives both sizes' medians of those runs.

#include "../BenchFiles.h"
#include "../BenchTable.h"
#include "AppStartup.h"
#include "SqlTransaction.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/DbSqliteHelper.h"
#include "models/RostEnums.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const int kRuns = 7;

const char* const kFirst[] = {"Anna", "Bob", "Carl", "Dora", "Eve", "Frank", "Gina", "Hanna", "Ivan", "Jana",
                              "Karl", "Lena", "Mona", "Nils", "Olga", "Per", "Rita", "Sven", "Tina", "Ulf"};
const char* const kLast[] = {"Smith", "Berg", "Lund", "Dahl", "Holm", "Strand", "Nyberg", "Lind", "Ek", "Sand",
                             "Johannsen", "Moe", "Bakken", "Haug", "Vik", "Lie", "Aas", "Foss", "Ruud", "Kvam"};

bool fill(int count)
{
    QSqlDatabase db = QSqlDatabase::database();
    bool ok = true;
    {
        QSqlQuery wipe;
        ok &= wipe.exec("DELETE FROM Contact") && wipe.exec("DELETE FROM Account");
    }
    // Committed as the engine's writes are, which brings the search index up to date.
    SqlTransaction transaction(db);
    {
        QSqlQuery account;
        ok &= account.exec("INSERT INTO Account (id, account, cloud_id) VALUES (1, 'bench@example.com', 1)");
        QSqlQuery contact, email, phone, address;
        ok &= contact.prepare("INSERT INTO Contact (id, account_id, first_name, last_name, organization, cloud_id,"
                              " is_favorites) VALUES (?,1,?,?,?,?,?)");
        ok &= email.prepare("INSERT INTO Emails (contact_id, email, type) VALUES (?,?,'home')");
        ok &= phone.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (?,?,'mobile')");
        ok &= address.prepare("INSERT INTO Addresses (contact_id, street, city, country) VALUES (?,?,?,'Norway')");
        for (int i = 1; ok && i <= count; ++i) {
            const QString first = QString::fromLatin1(kFirst[(i * 7) % 20]) + QString::number(i % 13);
            const QString last = QString::fromLatin1(kLast[(i * 11) % 20]);
            contact.addBindValue(i);
            contact.addBindValue(first);
            contact.addBindValue(last);
            contact.addBindValue(QStringLiteral("Company %1").arg(i % 500));
            contact.addBindValue(QStringLiteral("people/c%1").arg(i));
            contact.addBindValue(i % 50 == 0 ? 1 : 0);
            ok &= contact.exec();
            email.addBindValue(i);
            email.addBindValue(QStringLiteral("%1.%2@example.com").arg(first, last).toLower());
            ok &= email.exec();
            phone.addBindValue(i);
            phone.addBindValue(QStringLiteral("+47 %1").arg(40000000 + i));
            ok &= phone.exec();
            address.addBindValue(i);
            address.addBindValue(QStringLiteral("Storgata %1").arg(i % 200));
            address.addBindValue(QStringLiteral("Town %1").arg(i % 300));
            ok &= address.exec();
        }
    }
    ok &= transaction.commit();
    QSqlQuery analyze;
    analyze.exec("ANALYZE");
    return ok;
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

const char kColumns[] = "c.id, c.account_id, c.middle_name, c.first_name, c.last_name, c.is_favorites, c.prefix, c.suffix";

// The list in first-name order, as the product shows it.
QString firstNameOrder()
{
    return DbSqliteHelper::orderByClause(int(RostEnums::SortOption::SortByFirstName));
}

QString listFloorSql()
{
    return QStringLiteral("SELECT %1 FROM Contact c WHERE c.account_id = :a AND c.is_deleted = 0").arg(kColumns) +
           firstNameOrder();
}

// A contact matches when the text is in a name, the name written first+last
// or last+first without blanks, an e-mail, a phone number or an address field.
QString matchFloor()
{
    const QString first = "IFNULL(c.prefix,'')||IFNULL(c.first_name,'')||IFNULL(c.middle_name,'')"
                          "||IFNULL(c.last_name,'')||IFNULL(c.suffix,'')";
    const QString last = "IFNULL(c.last_name,'')||IFNULL(c.middle_name,'')||IFNULL(c.first_name,'')"
                         "||IFNULL(c.prefix,'')||IFNULL(c.suffix,'')";
    return QStringLiteral(
               "(c.first_name LIKE :p OR c.middle_name LIKE :p OR c.last_name LIKE :p OR c.display_name LIKE :p"
               " OR REPLACE(%1,' ','') LIKE :p OR REPLACE(%2,' ','') LIKE :p"
               " OR EXISTS (SELECT 1 FROM Emails e WHERE e.contact_id = c.id AND e.email LIKE :p)"
               " OR EXISTS (SELECT 1 FROM PhoneNumbers n WHERE n.contact_id = c.id AND n.phone_number LIKE :p)"
               " OR EXISTS (SELECT 1 FROM Addresses a WHERE a.contact_id = c.id AND (a.street LIKE :p"
               " OR a.city LIKE :p OR a.state LIKE :p OR a.postal_code LIKE :p OR a.country LIKE :p)))")
        .arg(first, last);
}

// Every match found among the account's contacts, then sorted. (Left to
// itself, SQLite walks the first-name order index and reads each contact's
// row for the comparison, several times slower at 100,000 contacts: a floor
// that slow would flatter the engine.)
QString searchFloorSql()
{
    return QStringLiteral("SELECT %1 FROM Contact c INDEXED BY idx_contact_account"
                          " WHERE c.account_id = :a AND c.is_deleted = 0 AND %2")
               .arg(kColumns, matchFloor()) +
           firstNameOrder();
}

// What the suggestions popup shows: the first matches in order, no count.
QString suggestionFloorSql()
{
    return searchFloorSql() + QStringLiteral(" LIMIT :n");
}

// Steps through a statement and reads every value: what any loader must pay.
// Returns the rows.
int readNamed(const QString& sql, const QVariantMap& binds)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(sql);
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.bindValue(it.key(), it.value());
    q.exec();
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
        ++rows;
    }
    return rows;
}

// The engine's side of each row: one run, its time in ms.
double listIntoEmptyModel(int* rows)
{
    ContactsManage fresh;
    ContactsListModel freshModel(&fresh);
    const double ms =
        timed([&] { freshModel.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts)); });
    *rows = freshModel.rowCount();
    return ms;
}

double search(ContactsListModel& model, const QString& text, int* rows)
{
    return timed([&] {
        model.updateContactsList(text, int(RostEnums::ContactsListMode::SearchResults));
        *rows = model.rowCount();
    });
}

// One query, then the names of the rows the popup shows.
double suggest(ContactsListModel& suggestions, const QString& text, int* rows)
{
    return timed([&] {
        suggestions.updateContactsList(text, int(RostEnums::ContactsListMode::SearchResults));
        *rows = suggestions.rowCount();
        for (int row = 0; row < std::min(*rows, AppStartup::kSuggestionRows); ++row)
            suggestions.data(suggestions.index(row), RostRoles::ContactDisplayName);
    });
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

void checkSame(const QString& what, int engine, int floor)
{
    if (engine != floor)
        std::fprintf(stderr, "%s: the engine listed %d rows, the floor %d\n", qPrintable(what), engine, floor);
}

// The process's peak resident memory so far, in MB (-1 when unknown).
double peakMemoryMb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes << 25000;
    std::sort(sizes.begin(), sizes.end());

    TestEnv env;
    if (!env.startEngine()) {
        std::fprintf(stderr, "could not start the engine\n");
        return 1;
    }
    bench::Table table({"rows"});
    // Each size's database, kept for the growth rows.
    QMap<int, QString> built;
    const QStringList searches = {"a", "ann", "smith", "zzz"};
    const QStringList typed = {"a", "an", "ann", "smith", "zzz"};

    for (const int count : sizes) {
        if (!fill(count)) {
            std::fprintf(stderr, "could not fill the database\n");
            return 1;
        }
        const QString n = thousands(count);

        // Into an empty model (start-up, account switch after a clear).
        int loaded = 0;
        const bench::Pair list = bench::paired(
            kRuns,
            [&] { return listIntoEmptyModel(&loaded); },
            [&] { return timed([&] { readNamed(listFloorSql(), {{":a", 1}}); }); });
        table.add(QString("list, %1 contacts: all contacts into an empty model").arg(n), list.engine, list.floor,
                  "ratio <= 1.5", {QString::number(loaded)});
        checkSame("list", loaded, count);

        // A reload that also releases the contacts shown before.
        ContactsManage source;
        ContactsListModel model(&source);
        model.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
        const bench::Pair reload = bench::paired(
            kRuns,
            [&] { return timed([&] { model.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts)); }); },
            [&] { return timed([&] { readNamed(listFloorSql(), {{":a", 1}}); }); });
        table.add(QString("list, %1 contacts: all contacts, replacing the list").arg(n), reload.engine, reload.floor,
                  "ratio <= 1.5", {QString::number(model.rowCount())});

        // A search reloads the model with its result.
        for (const QString& t : searches) {
            int rows = 0, floorRows = 0;
            const QVariantMap binds{{":p", DbSqliteHelper::searchPattern(t)}, {":a", 1}};
            const bench::Pair p = bench::paired(
                kRuns,
                [&] { return search(model, t, &rows); },
                [&] { return timed([&] { floorRows = readNamed(searchFloorSql(), binds); }); });
            table.add(QString("list, %1 contacts: search \"%2\"").arg(n, t), p.engine, p.floor, "ratio <= 1.5",
                      {QString::number(rows)});
            checkSame("search " + t, rows, floorRows);
        }

        // The search box's suggestions as typing goes on: one query per
        // pause, then the names of the rows the popup shows.
        ContactsManage suggestionSource;
        suggestionSource.setPageRows(AppStartup::kSuggestionRows);
        ContactsListModel suggestions(&suggestionSource);
        suggestions.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
        for (const QString& t : typed) {
            int rows = 0, floorRows = 0;
            const QVariantMap binds{
                {":p", DbSqliteHelper::searchPattern(t)}, {":a", 1}, {":n", AppStartup::kSuggestionRows}};
            const bench::Pair p = bench::paired(
                kRuns,
                [&] { return suggest(suggestions, t, &rows); },
                [&] {
                    return timed([&] { floorRows = readNamed(suggestionFloorSql(), binds); });
                });
            table.add(QString("list, %1 contacts: suggestions \"%2\"").arg(n, t), p.engine, p.floor, "ms < 30",
                      {QString::number(rows)});
            checkSame("suggestions " + t, rows, floorRows);
        }
        std::fprintf(stderr, "peak memory of the process after %s contacts: %.1f MB\n", qPrintable(n),
                     peakMemoryMb());
        built[count] = env.root() + QStringLiteral("/bench-%1.db").arg(count);
        if (sizes.size() > 1 && !bench::keepCopy(env.databasePath(), built[count])) {
            std::fprintf(stderr, "could not keep the database of %d contacts\n", count);
            return 1;
        }
    }
    if (sizes.size() > 1) {
        const int small = sizes.first(), large = sizes.last();
        // Per row, each size's runs; every repetition runs each row at both
        // sizes, on the engine's connection moved onto that size's file, after
        // one untimed run of the same work that fills the page cache.
        enum Row { List, Search, Suggestions };
        const QStringList names = {"list into an empty model", "search, four texts", "suggestions, five texts"};
        QMap<int, QVector<double>> runs[3];
        QVector<double> ratios[3];
        QMap<QString, QMap<int, QVector<double>>> perText; // each timed text's runs, for the log
        const bool opened = bench::eachSizeInTurn(kRuns, small, large, built, [&](int count) {
            int rows = 0;
            listIntoEmptyModel(&rows);
            runs[List][count] << listIntoEmptyModel(&rows);
            checkSame("growth, list", rows, count);

            // Every text once untimed, then every text timed.
            const auto secondPass = [&](const QString& row, const QStringList& texts, const auto& run) {
                double sum = 0;
                for (int pass = 0; pass < 2; ++pass) {
                    sum = 0;
                    for (const QString& t : texts) {
                        const double ms = run(t);
                        sum += ms;
                        if (pass == 1)
                            perText[row + " \"" + t + "\""][count] << ms;
                    }
                }
                return sum;
            };
            ContactsManage source;
            ContactsListModel model(&source);
            model.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
            runs[Search][count] << secondPass("search", searches, [&](const QString& t) { return search(model, t, &rows); });

            ContactsManage suggestionSource;
            suggestionSource.setPageRows(AppStartup::kSuggestionRows);
            ContactsListModel suggestions(&suggestionSource);
            suggestions.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
            runs[Suggestions][count] <<
                secondPass("suggestions", typed, [&](const QString& t) { return suggest(suggestions, t, &rows); });
            return true;
        });
        if (!opened)
            return 1;
        for (int r = List; r <= Suggestions; ++r) {
            for (int i = 0; i < runs[r][small].size(); ++i)
                ratios[r] << runs[r][large].at(i) / runs[r][small].at(i);
        }
        const double linear = 1.1 * double(large) / double(small);
        for (int r = List; r <= Suggestions; ++r) {
            table.add(QString("growth %1 -> %2, %3").arg(thousands(small), thousands(large), names.at(r)),
                      bench::median(runs[r][large]), bench::median(runs[r][small]),
                      QString("ratio <= %1").arg(linear, 0, 'f', 1));
            QStringList each;
            for (double x : ratios[r])
                each << QString::number(x, 'f', 2);
            std::fprintf(stderr, "growth, %s: ratio of each repetition %s (median %.2f)\n", qPrintable(names.at(r)),
                         qPrintable(each.join(' ')), bench::median(ratios[r]));
        }
        for (auto it = perText.cbegin(); it != perText.cend(); ++it) {
            const double a = bench::median(it->value(small)), b = bench::median(it->value(large));
            std::fprintf(stderr, "growth, %s: %.1f -> %.1f ms, %.2fx\n", qPrintable(it.key()), a, b, b / a);
        }
        std::fprintf(stderr, "peak memory of the process: %.1f MB\n", peakMemoryMb());
    }
    table.print();
    return 0;
}
