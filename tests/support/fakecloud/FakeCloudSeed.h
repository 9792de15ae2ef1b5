#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// Deterministic generator of realistic address-book contents for the fake
// cloud services: names in several scripts, several e-mails, phones and
// addresses, birthdays with and without year, labels, multi-line notes,
// near-duplicates and exact duplicates, some photos.
namespace FakeCloudSeed {

struct Typed {
    QString value;
    QString type;   // "home", "work", "mobile", "other", or a custom label
};

struct Address {
    QString street, city, region, postalCode, country, countryCode, type;
};

struct Contact {
    QString prefix, givenName, middleName, familyName, suffix, nickname;
    QString organization, jobTitle, department;
    QList<Typed> emails;
    QList<Typed> phones;
    QList<Address> addresses;
    int birthYear = 0;      // 0: birthday without year
    int birthMonth = 0;     // 0: no birthday
    int birthDay = 0;
    QStringList labels;     // label names, "starred" marks a favourite
    QString notes;
    QString url;
    QByteArray photo;       // PNG bytes, empty when none
    QString kind;           // "plain", "near-duplicate" or "duplicate": what the generator made
};

// n contacts; the same seed gives the same contacts.
QVector<Contact> generate(int n, quint32 seed);

// A small PNG image whose colours derive from the seed.
QByteArray pngImage(quint32 seed, int size = 48);

// The contact as a People API person (fields the client may write) and as a Graph contact.
QJsonObject toGooglePerson(const Contact& c);
QJsonObject toGraphContact(const Contact& c);

} // namespace FakeCloudSeed
