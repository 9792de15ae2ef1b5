#pragma once

// Shared by the merge and settings flows: an address book with findings of
// every kind, accounts stored as signed in before the program starts, and
// small readers of the window's models.
#include "AppHarness.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

namespace mergeflow {

using FakeCloudSeed::Address;
using FakeCloudSeed::Contact;
using FakeCloudSeed::Typed;

inline Contact person(const QString& given, const QString& family)
{
    Contact c;
    c.kind = "plain";
    c.givenName = given;
    c.familyName = family;
    return c;
}

inline Address address(const QString& street, const QString& type)
{
    Address a;
    a.street = street;
    a.city = "Oakdale";
    a.postalCode = "80808";
    a.country = "Germany";
    a.countryCode = "DE";
    a.type = type;
    return a;
}

// One or more findings of each of the fourteen kinds that are on by default;
// every contact has a name, a phone or an e-mail of its own otherwise.
inline QVector<Contact> findings()
{
    QVector<Contact> out;

    // 2: two groups of identical contacts.
    Contact greta = person("Greta", "Exact");
    greta.emails = {{"greta.exact@example.org", "home"}};
    greta.phones = {{"+1 555 0100", "mobile"}};
    out << greta << greta;
    Contact vera = person("Vera", "Twin");
    vera.emails = {{"vera.twin@example.org", "work"}};
    out << vera << vera;

    // 1: the same name, everything else different.
    Contact henryA = person("Henry", "Namesake");
    henryA.phones = {{"+1 555 0101", "mobile"}};
    henryA.emails = {{"henry.a@example.org", "home"}};
    henryA.addresses = {address("1 Main Street", "home")};
    henryA.labels = QStringList{"Family"};
    henryA.url = "https://henry.example.org/";
    Contact henryB = person("Henry", "Namesake");
    henryB.phones = {{"+1 555 0202", "work"}};
    henryB.emails = {{"henry.b@example.org", "work"}};
    henryB.addresses = {address("2 Station Road", "work")};
    henryB.labels = QStringList{"Work"};
    out << henryA << henryB;

    // 3: no last name. 4: no name at all.
    Contact ivy = person("Ivy", "");
    ivy.phones = {{"+1 555 0300", "mobile"}};
    Contact blank = person("", "");
    blank.emails = {{"nobody@example.org", "home"}};
    out << ivy << blank;

    // 5: a phone number with letters and an address without "@".
    Contact jack = person("Jack", "Invalid");
    jack.phones = {{"12ab", "mobile"}};
    jack.emails = {{"bad-address", "home"}};
    out << jack;

    // 6, 7, 8: the same value twice in one contact.
    Contact kara = person("Kara", "Twophones");
    kara.phones = {{"+1 555 0600", "mobile"}, {"+1 555 0600", "home"}};
    Contact liam = person("Liam", "Twomails");
    liam.emails = {{"liam.twomails@example.org", "home"}, {"liam.twomails@example.org", "work"}};
    Contact mona = person("Mona", "Twoaddresses");
    mona.emails = {{"mona@example.org", "home"}};
    mona.addresses = {address("8 Mill Way", "home"), address("8 Mill Way", "work")};
    out << kara << liam << mona;

    // 9, 10: a phone number and an e-mail address shared by two contacts.
    Contact nora = person("Nora", "Shared");
    nora.phones = {{"+1 555 0900", "mobile"}};
    Contact oscar = person("Oscar", "Shared");
    oscar.phones = {{"+1 555 0900", "mobile"}};
    Contact paul = person("Paul", "Mailshare");
    paul.emails = {{"shared@example.org", "home"}};
    Contact quinn = person("Quinn", "Mailshare");
    quinn.emails = {{"shared@example.org", "home"}};
    out << nora << oscar << paul << quinn;

    // 11, 12: a prefix and a suffix outside the accepted lists.
    Contact rex = person("Rex", "Prefixed");
    rex.prefix = "Herr";
    rex.emails = {{"rex@example.org", "home"}};
    Contact sam = person("Sam", "Suffixed");
    sam.suffix = "CPA";
    sam.emails = {{"sam@example.org", "home"}};
    // Accepted ones as people write them, with a dot or in other letters: no finding.
    Contact vic = person("Vic", "Dotted");
    vic.prefix = "Dr.";
    vic.suffix = "jr.";
    vic.emails = {{"vic@example.org", "home"}};
    out << rex << sam << vic;

    // 13: a blank inside the first name. 14: a company without a job title.
    Contact tia = person("Tia Mae", "Spacey");
    tia.emails = {{"tia@example.org", "home"}};
    Contact uma = person("Uma", "Company");
    uma.organization = "Acme Widgets";
    uma.emails = {{"uma@example.org", "home"}};
    out << tia << uma;
    return out;
}

struct SeedAccount {
    QString email;
    int cloudType = 1;
    FakeCloud::AccountTokens tokens;
};

inline void addToFake(FakeCloud& fake, const QString& email, int cloudType, const QVector<Contact>& contacts)
{
    if (cloudType == 1)
        fake.addGoogleContacts(email, contacts);
    else
        fake.addGraphContacts(email, contacts);
}

// Stores the accounts as signed in (fresh tokens of the fake) in the database
// at path, before the program starts; the first one is shown at start.
inline bool seedAccounts(const QString& path, const QList<SeedAccount>& accounts)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "flowseed");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        const QString now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss");
        for (const SeedAccount& a : accounts) {
            q.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id, "
                      "name) VALUES (?, ?, ?, 3600, ?, ?, ?)");
            q.addBindValue(a.email);
            q.addBindValue(a.tokens.accessToken);
            q.addBindValue(a.tokens.refreshToken);
            q.addBindValue(now);
            q.addBindValue(a.cloudType);
            q.addBindValue(a.email);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("flowseed");
    return ok;
}

inline QAbstractItemModel* contextModel(AppHarness* app, const char* name)
{
    return qobject_cast<QAbstractItemModel*>(
        app->qmlEngine()->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>());
}

inline int roleOf(QAbstractItemModel* model, const QByteArray& name)
{
    return model ? model->roleNames().key(name, -1) : -1;
}

// The display names the contact list shows, in its order.
inline QStringList listedNames(AppHarness* app)
{
    QAbstractItemModel* model = contextModel(app, "contactsListModel");
    const int role = roleOf(model, "displayName");
    QStringList names;
    for (int i = 0; model && i < model->rowCount(); ++i)
        names << model->data(model->index(i, 0), role).toString();
    return names;
}

inline int accountId(const QString& email)
{
    const QVariant id = sqlScalar("SELECT id FROM Account WHERE account = ?", {email});
    return id.isValid() ? id.toInt() : -1;
}

inline int liveContacts(const QString& email)
{
    return sqlScalar("SELECT COUNT(*) FROM Contact WHERE is_deleted = 0 AND account_id = ?", {accountId(email)})
        .toInt();
}

inline QJsonObject storedCategory(const QString& category)
{
    const QString text = sqlScalar("SELECT value FROM Setting WHERE item='setting'").toString();
    return QJsonDocument::fromJson(text.toUtf8()).object().value(category).toObject();
}

} // namespace mergeflow
