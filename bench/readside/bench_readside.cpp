// The contact list of one account loaded into the model, and searches over it,
// each beside its floor: the bare statements that read the same rows.
//
//   bench_readside [contacts]     (default 25000)

#include "AppStartup.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/DbSqliteHelper.h"
#include "models/RostEnums.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const char* const kFirst[] = {"Anna", "Bob", "Carl", "Dora", "Eve", "Frank", "Gina", "Hanna", "Ivan", "Jana",
                              "Karl", "Lena", "Mona", "Nils", "Olga", "Per", "Rita", "Sven", "Tina", "Ulf"};
const char* const kLast[] = {"Smith", "Berg", "Lund", "Dahl", "Holm", "Strand", "Nyberg", "Lind", "Ek", "Sand",
                             "Johannsen", "Moe", "Bakken", "Haug", "Vik", "Lie", "Aas", "Foss", "Ruud", "Kvam"};

bool fill(int count)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    bool ok = true;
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
    ok &= db.commit();
    QSqlQuery analyze;
    analyze.exec("ANALYZE");
    return ok;
}

// Median of runs, in milliseconds.
double medianMs(int runs, const std::function<void()>& work)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// Steps through a statement and reads every value: what any loader must pay.
int readAll(const QString& sql, const QVariantList& values, QStringList* firstColumn = nullptr)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    q.exec();
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
        if (firstColumn)
            *firstColumn << q.value(0).toString();
        ++rows;
    }
    return rows;
}

QString idList(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << QString::number(i);
    return ids.join(',');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 25000;

    TestEnv env;
    if (!env.startEngine() || !fill(count)) {
        std::fprintf(stderr, "could not set up the database\n");
        return 1;
    }

    ContactsManage source;
    ContactsListModel model(&source);
    const int runs = 7;

    const QString listSql = DbSqliteHelper::allContactsStatement(0);
    const QString emailSql = QStringLiteral("SELECT contact_id, id, email, type FROM Emails"
                                            " WHERE contact_id IN (SELECT value FROM json_each(?))");
    QString json;
    DbSqliteHelper::idListToJson(idList(count), &json);

    const double floor = medianMs(runs, [&] { readAll(listSql, {1}); });
    const double emailsMs = medianMs(runs, [&] { readAll(emailSql, {json}); });
    // Into an empty model (start-up, account switch after a clear), and a
    // reload that also releases the 25,000 contacts shown before.
    QVector<double> firstTimes;
    int loaded = 0;
    for (int i = 0; i < runs; ++i) {
        ContactsManage fresh;
        ContactsListModel freshModel(&fresh);
        QElapsedTimer timer;
        timer.start();
        freshModel.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
        firstTimes << timer.nsecsElapsed() / 1e6;
        loaded = freshModel.rowCount();
    }
    std::sort(firstTimes.begin(), firstTimes.end());
    const double first = firstTimes.at(runs / 2);
    model.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
    const double reload =
        medianMs(runs, [&] { model.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts)); });

    std::printf("%-36s %10s %10s %8s %8s\n", "case", "model ms", "floor ms", "ratio", "rows");
    std::printf("%-36s %10.1f %10.1f %8.2f %8d\n", "all contacts into an empty model", first, floor, first / floor,
                loaded);
    std::printf("%-36s %10.1f %10.1f %8.2f %8d\n", "all contacts, replacing the list", reload, floor,
                reload / floor, model.rowCount());
    std::fprintf(stderr, "e-mails of every listed contact, one statement: %.1f ms\n", emailsMs);

    // A search reloads the model with its result; the floor steps through the
    // search statement's rows alone.
    for (const char* text : {"a", "ann", "smith", "zzz"}) {
        const QString t = QString::fromLatin1(text);
        int rows = 0;
        const double search = medianMs(runs, [&] {
            model.updateContactsList(t, int(RostEnums::ContactsListMode::SearchResults));
            rows = model.rowCount();
        });
        const QString pattern = DbSqliteHelper::searchPattern(t);
        const double sqlOnly =
            medianMs(runs, [&] { readAll(DbSqliteHelper::searchStatement(), {pattern, 1}); });
        std::printf("%-36s %10.1f %10.1f %8.2f %8d\n", qPrintable(QStringLiteral("search \"%1\"").arg(t)), search,
                    sqlOnly, search / sqlOnly, rows);
    }

    // The search box's suggestions, as typing goes on: one query per pause,
    // then the names of the rows the popup shows. Goal: 50 ms. The floor steps
    // through those rows alone (the model also counts every match).
    ContactsManage suggestionSource;
    suggestionSource.setPageRows(AppStartup::kSuggestionRows);
    ContactsListModel suggestions(&suggestionSource);
    suggestions.updateContactsList(1, int(RostEnums::ContactsListMode::AllContacts));
    for (const char* text : {"a", "an", "ann", "smith", "zzz"}) {
        const QString t = QString::fromLatin1(text);
        int rows = 0;
        const double suggest = medianMs(runs, [&] {
            suggestions.updateContactsList(t, int(RostEnums::ContactsListMode::SearchResults));
            rows = suggestions.rowCount();
            for (int row = 0; row < std::min(rows, AppStartup::kSuggestionRows); ++row)
                suggestions.data(suggestions.index(row), RostRoles::ContactDisplayName);
        });
        const QString pattern = DbSqliteHelper::searchPattern(t);
        const double sqlOnly = medianMs(runs, [&] {
            readAll(DbSqliteHelper::searchStatement() + QStringLiteral(" LIMIT ?"),
                    {pattern, 1, AppStartup::kSuggestionRows});
        });
        std::printf("%-36s %10.1f %10.1f %8.2f %8d\n", qPrintable(QStringLiteral("suggestions \"%1\"").arg(t)),
                    suggest, sqlOnly, suggest / sqlOnly, rows);
    }
    return 0;
}
