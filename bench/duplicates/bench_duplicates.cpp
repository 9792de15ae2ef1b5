// Every duplicate and problem scan of one account, each beside its floor: the
// same statement with the same values, prepared, run and stepped through with
// every column read, as the scan does before it builds its rows. The summary
// (all counts at once) is set beside the count statements run one after the
// other. A scan's "ms" runs until the rows it returned are released again;
// "call ms" only until they are returned (one map per row, a node per column).
//
//   bench_duplicates [contacts-in-account ...]     (default 25000 50000)
//
// The database always holds the largest size given: a smaller account shares
// it with a second account holding the rest, so 25000 runs in a database of
// 50000 contacts.

#include "DuplicateService.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <random>

namespace {

const int kAccount = 1;
const int kOtherAccount = 2;
// A run slower than this is not repeated: the best of several only matters
// for the short ones.
const double kRepeatBelowMs = 2000;

QJsonObject allScansOn()
{
    QJsonObject conflicts;
    for (const QString& key : DuplicateService::scanKeys()) {
        if (!key.isEmpty())
            conflicts.insert(key, true);
    }
    conflicts.insert("allow_prefix", QJsonArray::fromStringList({"Dr", "Mr", "Mrs", "Ms", "Prof", "Sir"}));
    conflicts.insert("allow_suffix", QJsonArray::fromStringList({"Jr", "Sr", "II", "III", "PhD", "MD"}));
    return conflicts;
}

QJsonObject fullName()
{
    return {{"first_name", true}, {"middle_name", true}, {"last_name", true}, {"prefix", false}, {"suffix", false}};
}

// Contacts with a realistic share of every problem the scans look for: names
// from small pools (so some repeat), exact copies, shared and repeated phones
// and e-mails, odd prefixes and suffixes, blanks, companies without titles.
class Filler
{
public:
    explicit Filler(QSqlDatabase db) : m_db(db), m_contact(db), m_email(db), m_phone(db), m_address(db)
    {
        m_contact.prepare("INSERT INTO Contact (account_id, cloud_id, first_name, last_name, middle_name, "
                          "display_name, prefix, suffix, organization, job_title, notes, is_deleted) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        m_email.prepare("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
        m_phone.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
        m_address.prepare("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)");
    }

    bool add(int accountId, int count)
    {
        static const QStringList firsts = {"Anna", "Bernd", "Chloé", "Dmitri", "Eve",  "Fatima", "Grégoire",
                                           "Hana", "Ivo",   "Jürgen", "Kemal", "Lena", "Mateo",  "Nora",
                                           "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Tomás"};
        static const QStringList lasts = {"Smith", "Müller", "O'Neil", "Nguyen", "García", "Kowalski", "Lee", "Rossi",
                                          "Dubois", "Novak",  "Silva",  "Yilmaz", "Jensen", "Haddad",   "Kim", "Ivanova"};
        std::uniform_int_distribution<int> percent(0, 99);
        for (int i = 0; i < count; ++i) {
            const int serial = m_serial++;
            const bool copy = !m_last.isEmpty() && percent(m_rng) < 1;
            QVariantList v;
            if (copy) {
                v = m_last;
                v[1] = QString("people/b%1").arg(serial);
            } else {
                const int p = percent(m_rng);
                QString first = firsts.at(m_rng() % firsts.size()) + QString::number(m_rng() % 10);
                QString last = lasts.at(m_rng() % lasts.size()) + QString::number(m_rng() % 20);
                if (p < 2)
                    first.clear(), last.clear();  // blank name
                else if (p < 5)
                    last.clear();                 // incomplete name
                else if (p < 6)
                    first += " Marie";            // blank inside the first name
                const int q = percent(m_rng);
                const QString prefix = q < 8 ? "Dr" : q < 9 ? "Xyz" : "";
                const QString suffix = q > 95 ? "Jr" : q == 95 ? "Qq" : "";
                const bool company = percent(m_rng) < 30;
                v = {accountId, QString("people/b%1").arg(serial), first, last, percent(m_rng) < 20 ? "M." : "",
                     (first + " " + last).trimmed(), prefix, suffix,
                     company ? QString("Company %1").arg(m_rng() % 500) : QString(),
                     company && percent(m_rng) < 66 ? QString("Engineer") : QString(),
                     percent(m_rng) < 50 ? QString() : QString("met at the fair"), percent(m_rng) < 1 ? 1 : 0};
            }
            v[0] = accountId;
            for (int c = 0; c < v.size(); ++c)
                m_contact.bindValue(c, v.at(c));
            if (!m_contact.exec())
                return fail(m_contact);
            const qint64 id = m_contact.lastInsertId().toLongLong();

            if (copy) {
                // An exact copy: the same child rows as the contact it copies.
                for (const auto& child : m_lastChildren) {
                    QVariantList values = child.second;
                    values[0] = id;
                    if (!insert(*child.first, values))
                        return false;
                }
                continue;
            }
            m_lastChildren.clear();
            const QString email = QString("user%1@example.org").arg(serial);
            const QString phone = QString("+1 555 %1").arg(serial, 7, 10, QChar('0'));
            const int e = percent(m_rng);
            if (!child(m_email, {id, e < 1 ? QString("user%1.example.org").arg(serial) : email, "home", 1}))
                return false;
            if (e >= 1 && e < 3 && !child(m_email, {id, email, "work", 0}))  // the same e-mail twice
                return false;
            if (e >= 3 && e < 5 && !m_lastEmail.isEmpty() && !child(m_email, {id, m_lastEmail, "other", 0}))
                return false;
            const int f = percent(m_rng);
            if (!child(m_phone, {id, f < 1 ? QString("call me") : phone, "mobile", 1}))
                return false;
            if (f >= 1 && f < 3 && !child(m_phone, {id, phone, "work", 0}))
                return false;
            if (f >= 3 && f < 5 && !m_lastPhone.isEmpty() && !child(m_phone, {id, m_lastPhone, "home", 0}))
                return false;
            const int g = percent(m_rng);
            if (g < 40) {
                const QVariantList address = {id, QString("%1 Main St").arg(serial % 900), "Springfield", "IL",
                                              "62701", "US", "home"};
                if (!child(m_address, address) || (g < 1 && !child(m_address, address)))
                    return false;
            }
            m_last = v;
            m_lastEmail = email;
            m_lastPhone = phone;
        }
        return true;
    }

private:
    bool child(QSqlQuery& q, const QVariantList& values)
    {
        m_lastChildren.append({&q, values});
        return insert(q, values);
    }
    bool insert(QSqlQuery& q, const QVariantList& values)
    {
        for (int c = 0; c < values.size(); ++c)
            q.bindValue(c, values.at(c));
        return q.exec() || fail(q);
    }
    bool fail(const QSqlQuery& q)
    {
        QTextStream(stderr) << "fill failed: " << q.lastError().text() << "\n";
        return false;
    }

    QSqlDatabase m_db;
    QSqlQuery m_contact, m_email, m_phone, m_address;
    std::mt19937 m_rng{2024};
    int m_serial = 0;
    QVariantList m_last;
    QString m_lastEmail, m_lastPhone;
    QList<QPair<QSqlQuery*, QVariantList>> m_lastChildren;
};

bool fill(int accountCount, int otherCount)
{
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery wipe(db);
    if (!wipe.exec("DELETE FROM Contact") || !wipe.exec("DELETE FROM IgnoredContacts"))
        return false;
    wipe.finish();
    if (!db.transaction())
        return false;
    {
        Filler filler(db);
        // Interleaved, so the account's rows are spread over the table as
        // they are after several syncs.
        const int step = 500;
        int a = 0, o = 0;
        while (a < accountCount || o < otherCount) {
            const int na = std::min(step, accountCount - a), no = std::min(step, otherCount - o);
            if ((na > 0 && !filler.add(kAccount, na)) || (no > 0 && !filler.add(kOtherAccount, no))) {
                db.rollback();
                return false;
            }
            a += std::max(na, 0);
            o += std::max(no, 0);
        }
    }
    return db.commit();
}

template <typename F>
double best(int runs, F run)
{
    double result = -1;
    for (int i = 0; i < runs; ++i) {
        const double ms = run();
        if (ms < 0)
            return -1;
        result = result < 0 ? ms : std::min(result, ms);
        if (ms > kRepeatBelowMs)
            break;
    }
    return result;
}

// The bare statement: prepare, bind, step, read every column.
double bareMs(const QString& sql, const QVariantMap& binds, int* rows)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query(QSqlDatabase::database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return -1;
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        if (sql.contains(it.key()))
            query.bindValue(it.key(), it.value());
    }
    if (!query.exec())
        return -1;
    const int columns = query.record().count();
    int n = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            query.value(c);
        ++n;
    }
    if (rows)
        *rows = n;
    return timer.nsecsElapsed() / 1e6;
}

struct Row
{
    QString name;
    double ms;
    double floor;
    int rows;
    double call = -1;
};

QString ratioText(double ms, double floor)
{
    return ms < 0 || floor < 0 ? QString("failed") : floor > 0 ? QString::number(ms / floor, 'f', 2) : QString("-");
}

void print(const QList<Row>& table)
{
    QTextStream out(stdout);
    out << QString("%1 | %2 | %3 | %4 | %5 | %6 | %7\n")
               .arg("benchmark", -56)
               .arg("ms", 7)
               .arg("floor ms", 8)
               .arg("ratio", 6)
               .arg("call ms", 7)
               .arg("call ratio", 10)
               .arg("rows", 7);
    for (const Row& r : table) {
        out << QString("%1 | %2 | %3 | %4 | %5 | %6 | %7\n")
                   .arg(r.name, -56)
                   .arg(r.ms, 7, 'f', 1)
                   .arg(r.floor, 8, 'f', 1)
                   .arg(ratioText(r.ms, r.floor), 6)
                   .arg(r.call < 0 ? QString("-") : QString::number(r.call, 'f', 1), 7)
                   .arg(r.call < 0 ? QString("-") : ratioText(r.call, r.floor), 10)
                   .arg(r.rows, 7);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {25000, 50000};
    const int total = *std::max_element(sizes.begin(), sizes.end());

    TestEnv env;
    if (!env.startEngine()) {
        QTextStream(stderr) << "set-up failed\n";
        return 2;
    }
    const QJsonObject conflicts = allScansOn();
    const QJsonObject names = fullName();

    QList<Row> table;
    bool ok = true;
    for (int n : sizes) {
        if (!fill(n, total - n)) {
            QTextStream(stderr) << "could not fill " << n << " contacts\n";
            return 2;
        }
        const QString where = n == total ? QString("%1 contacts").arg(n)
                                         : QString("%1 of %2 contacts").arg(n).arg(total);
        DuplicateService service;

        // The summary first: it loads the settings the detail scans use.
        int found = 0;
        const double summary = best(3, [&] {
            QElapsedTimer timer;
            timer.start();
            const QMap<int, int> counts = service.querySummary(kAccount, conflicts, names);
            found = 0;
            for (int c : counts)
                found += c;
            return counts.size() == DuplicateService::scanKeys().size() - 1 ? timer.nsecsElapsed() / 1e6 : -1.0;
        });
        const double summaryFloor = best(3, [&] {
            double sum = 0;
            for (int type = DuplicateService::DuplicateName; type <= DuplicateService::EmptyNotes; ++type) {
                QVariantMap binds;
                const QString sql = service.scanStatementForTesting(kAccount, type, false, binds);
                const double ms = bareMs(sql, binds, nullptr);
                if (ms < 0)
                    return -1.0;
                sum += ms;
            }
            return sum;
        });
        table << Row{QString("summary, all 15 scans, %1").arg(where), summary, summaryFloor, found};
        ok = ok && summary >= 0 && summaryFloor >= 0;

        const QStringList& keys = DuplicateService::scanKeys();
        for (int type = DuplicateService::DuplicateName; type <= DuplicateService::EmptyNotes; ++type) {
            int rows = 0;
            double call = -1;
            const double ms = best(3, [&] {
                QElapsedTimer timer;
                timer.start();
                QList<QVariantMap> listed = service.queryDetails(kAccount, type);
                const double returned = timer.nsecsElapsed() / 1e6;
                rows = listed.size();
                listed = QList<QVariantMap>();
                call = call < 0 ? returned : std::min(call, returned);
                return timer.nsecsElapsed() / 1e6;
            });
            QVariantMap binds;
            const QString sql = service.scanStatementForTesting(kAccount, type, true, binds);
            const double floor = best(3, [&] { return bareMs(sql, binds, nullptr); });
            table << Row{QString("scan %1 %2, %3").arg(type).arg(keys.value(type)).arg(where), ms, floor, rows, call};
            ok = ok && floor >= 0;
        }
    }
    print(table);
    return ok ? 0 : 1;
}
