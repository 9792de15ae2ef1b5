/*
 * Builds address-book contacts from a seed and renders them as JSON for two contact services. The
 * generator takes its choices from one seeded random stream in a fixed order, so an extra draw
 * anywhere shifts whatever comes after it. Finished contacts stay in the output list, from which
 * later rounds copy to make duplicates. Two separate converters map a contact to a Google person
 * or a Graph contact, leaving out names, lists and notes that are empty. They draw nothing and
 * keep no state, so they can be called in any order.
 */
#include "FakeCloudSeed.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>

#include <random>

namespace FakeCloudSeed {

namespace {

// mt19937 output is fixed by the standard; the distributions are not, so pick by modulo.
class Rng
{
public:
    explicit Rng(quint32 seed) : m_gen(seed) {}
    // Returns 0 to n - 1. For n of 0 or less it returns 0 without advancing the generator, so such
    // a call does not shift later draws.
    int below(int n) { return n <= 0 ? 0 : int(m_gen() % quint32(n)); }
    // below(100) gives 0 to 99, so chance(4) is true for 0, 1, 2 and 3. One draw is used whatever
    // the outcome.
    bool chance(int percent) { return below(100) < percent; }
    // The array comes in by reference, so N follows from its type and the index stays in range
    // when a table grows. A longer table still changes what a given seed picks, because the draw
    // is taken modulo N.
    template <typename T, size_t N> const T& pick(const T (&a)[N]) { return a[below(int(N))]; }
    quint32 raw() { return m_gen(); }

private:
    std::mt19937 m_gen;
};


// Names in several scripts; the transliterated part keeps e-mail addresses ASCII.
struct Person {
    const char* given;
    const char* family;
    const char* asciiGiven;
    const char* asciiFamily;
    const char* country;
    const char* countryCode;
};

// One draw picks a whole row, which keeps a contact's name, e-mail spelling and country together.
// The first two columns hold UTF-8 text and are read with fromUtf8.
const Person kPeople[] = {
    {"Anna", "Müller", "anna", "mueller", "Germany", "DE"},
    {"José", "García", "jose", "garcia", "Spain", "ES"},
    {"Zoë", "O'Connor", "zoe", "oconnor", "Ireland", "IE"},
    {"François", "Lefèvre", "francois", "lefevre", "France", "FR"},
    {"Łukasz", "Wiśniewski", "lukasz", "wisniewski", "Poland", "PL"},
    {"Søren", "Kierkegård", "soren", "kierkegard", "Denmark", "DK"},
    {"Иван", "Петров", "ivan", "petrov", "Russia", "RU"},
    {"Ольга", "Смирнова", "olga", "smirnova", "Russia", "RU"},
    {"Γιώργος", "Παπαδόπουλος", "giorgos", "papadopoulos", "Greece", "GR"},
    {"太郎", "山田", "taro", "yamada", "Japan", "JP"},
    {"美咲", "佐藤", "misaki", "sato", "Japan", "JP"},
    {"伟", "王", "wei", "wang", "China", "CN"},
    {"민준", "김", "minjun", "kim", "South Korea", "KR"},
    {"محمد", "العلي", "mohammed", "alali", "Jordan", "JO"},
    {"फ़ातिमा", "शर्मा", "fatima", "sharma", "India", "IN"},
    {"Olivia", "Smith", "olivia", "smith", "United States", "US"},
    {"Liam", "Johnson", "liam", "johnson", "United States", "US"},
    {"Amelia", "Brown", "amelia", "brown", "United Kingdom", "GB"},
    {"Noah", "Williams", "noah", "williams", "Canada", "CA"},
    {"Chloé", "Dubois", "chloe", "dubois", "Belgium", "BE"},
    {"Matteo", "Rossi", "matteo", "rossi", "Italy", "IT"},
    {"Ana", "Silva", "ana", "silva", "Brazil", "BR"},
    {"Nguyễn", "Văn An", "an", "nguyen", "Vietnam", "VN"},
    {"Ahmet", "Yılmaz", "ahmet", "yilmaz", "Turkey", "TR"},
};

const char* const kDomains[] = {"gmail.com", "outlook.com", "example.org", "mail.example.net",
                                "hotmail.com", "yahoo.co.jp", "web.example.de"};
const char* const kCities[] = {"Springfield", "Lakeside", "Hillview", "Riverton", "Oakdale", "Northgate"};
const char* const kStreets[] = {"Main Street", "Station Road", "Church Lane", "Park Avenue", "Mill Way"};
const char* const kOrgs[] = {"Acme Widgets", "Northwind Traders", "Blue Harbor Ltd", "Initech", "Globex, Inc."};
const char* const kTitles[] = {"Engineer", "Accountant", "Sales Manager", "Teacher", "Nurse", "Designer"};
// "starred" is not in this table: generate() adds it with a draw of its own, after the ordinary
// labels.
const char* const kLabels[] = {"Family", "Friends", "Work", "Book club", "Neighbours", "Football"};
const char* const kEmailTypes[] = {"home", "work", "other"};
// toGraphContact() sorts numbers by these words: "mobile" and "work" have slots of their own, and
// other types count as home numbers.
const char* const kPhoneTypes[] = {"mobile", "home", "work", "other"};
const char* const kPrefixes[] = {"Dr.", "Mr.", "Ms.", "Prof."};
const char* const kSuffixes[] = {"Jr.", "PhD", "III"};
// The line breaks (both \n and \r\n), quotes and commas are part of the text, and both converters
// pass them on unchanged.
const char* const kNotes[] = {
    "Met at the conference, 2019.\nLikes hiking, cycling and tea.",
    "Call after 6pm; \"urgent\" only by phone.",
    "Line one\r\nLine two, with a comma\nLine three",
    "Allergic to nuts, shellfish.",
    "Birthday gift: books, not flowers.\n\nSee notes from last year.",
};

// Draws nine digits, then a layout. Digits 123456789 become "+49 123 456 789" if the prefix draw
// is 19, "(123) 456-789", or "0123456789". The prefix runs from 30 to 89 and does not depend on
// the contact's country.
QString phoneFor(Rng& r)
{
    QString digits;
    for (int i = 0; i < 9; ++i)
        digits += QChar('0' + r.below(10));
    switch (r.below(3)) {
    case 0:
        return QString("+%1 %2 %3 %4").arg(30 + r.below(60)).arg(digits.left(3), digits.mid(3, 3), digits.mid(6));
    case 1:
        return QString("(%1) %2-%3").arg(digits.left(3), digits.mid(3, 3), digits.mid(6));
    default:
        return "0" + digits;
    }
}

} // namespace

// Paints a darker rectangle on a plain background and encodes it in memory. It seeds a generator
// of its own, so the draws made here do not disturb the caller's sequence.
QByteArray pngImage(quint32 seed, int size)
{
    Rng r(seed);
    QImage img(size, size, QImage::Format_RGB32);
    const QColor bg = QColor::fromHsv(r.below(360), 120 + r.below(100), 180 + r.below(60));
    const QColor fg = bg.darker(160);
    img.fill(bg);
    // The left and top edges vary while the right and bottom ones are fixed. For size 48 the start
    // is 12 to 18 and the last painted pixel is 35, so a border of at least 12 pixels remains.
    const int x0 = size / 4 + r.below(size / 8 + 1), y0 = size / 4 + r.below(size / 8 + 1);
    for (int y = y0; y < size - size / 4; ++y)
        for (int x = x0; x < size - size / 4; ++x)
            img.setPixelColor(x, y, fg);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Each round appends either a copy of an earlier contact or a new one until the list holds n. A
// round depends on the list so far and the generator but not on n, so with one seed the first 120
// of 300 contacts equal a list of 120.
QVector<Contact> generate(int n, quint32 seed)
{
    Rng r(seed);
    QVector<Contact> out;
    out.reserve(n);
    while (out.size() < n) {
        const int i = out.size();
        // Every so often repeat an earlier contact, exactly or nearly.
        if (i >= 10 && r.chance(4)) {
            // Taken by value, because the changes below must not reach the original. Only plain
            // contacts are repeated: if the draw hits an earlier copy, the round falls through and
            // builds a new contact, so there are no copies of copies.
            Contact copy = out[r.below(i)];
            if (copy.kind == "plain") {
                if (r.chance(50)) {
                    copy.kind = "duplicate";
                } else {
                    copy.kind = "near-duplicate";
                    // Picks one difference. The last case needs an e-mail address to alter and
                    // sets a middle initial when the contact has none.
                    switch (r.below(3)) {
                    case 0: copy.givenName = copy.givenName.toUpper(); break;
                    case 1: copy.familyName += " "; break;
                    default:
                        if (!copy.emails.isEmpty())
                            copy.emails[0].value = copy.emails[0].value.toUpper();
                        else
                            copy.middleName = "J.";
                    }
                    // Near-duplicates get this on top of the change above: "+49 123 456 789"
                    // becomes "+49123456789", while a number without spaces stays as it is.
                    if (!copy.phones.isEmpty())
                        copy.phones[0].value.remove(' ');
                }
                out.append(copy);
                continue;
            }
        }
        const Person& p = r.pick(kPeople);
        Contact c;
        c.kind = "plain";
        c.givenName = QString::fromUtf8(p.given);
        c.familyName = QString::fromUtf8(p.family);
        const int number = i + 1;
        if (r.chance(10))
            c.prefix = r.pick(kPrefixes);
        if (r.chance(5))
            c.suffix = r.pick(kSuffixes);
        if (r.chance(15))
            c.middleName = QString(QChar('A' + r.below(26))) + ".";
        if (r.chance(10))
            c.nickname = QString::fromUtf8(p.asciiGiven).left(3);
        // Some contacts have only an e-mail address or only a phone.
        if (r.chance(3))
            c.givenName.clear(), c.familyName.clear();
        const int emails = r.below(4);
        for (int e = 0; e < emails; ++e) {
            // The contact's position goes into the address, so two contacts with the same name
            // usually differ. Contact 5 from the first row gets anna.mueller5, then anna.mueller51
            // and anna.mueller52.
            const QString local = QString("%1.%2%3").arg(p.asciiGiven, p.asciiFamily).arg(e == 0 ? number : number * 10 + e);
            c.emails.append({local + "@" + r.pick(kDomains), r.pick(kEmailTypes)});
        }
        // A contact without e-mail gets one to three phones, others none to two. Each new contact
        // can therefore be reached somehow, even when its names were cleared above.
        const int phones = r.below(3) + (c.emails.isEmpty() ? 1 : 0);
        for (int k = 0; k < phones; ++k)
            c.phones.append({phoneFor(r), r.pick(kPhoneTypes)});
        const int addresses = r.chance(30) ? 1 + r.below(2) : 0;
        for (int a = 0; a < addresses; ++a) {
            Address ad;
            ad.street = QString("%1 %2").arg(1 + r.below(200)).arg(r.pick(kStreets));
            ad.city = r.pick(kCities);
            ad.region = r.chance(50) ? QString("Region %1").arg(r.below(9)) : QString();
            // Gives 10000 to 99998, so the code has five digits and no leading zero.
            ad.postalCode = QString::number(10000 + r.below(89999));
            ad.country = p.country;
            ad.countryCode = p.countryCode;
            // The second address must differ in type from the first, since toGraphContact() has
            // one home and one business slot and a repeated type would overwrite the earlier
            // address.
            ad.type = a == 0 ? "home" : "work";
            c.addresses.append(ad);
        }
        if (r.chance(35)) {
            c.birthMonth = 1 + r.below(12);
            // Stopping at 28 keeps the date valid in each month, February included.
            c.birthDay = 1 + r.below(28);
            c.birthYear = r.chance(70) ? 1940 + r.below(70) : 0;
        }
        if (r.chance(30)) {
            c.organization = r.pick(kOrgs);
            c.jobTitle = r.pick(kTitles);
        }
        const int labels = r.chance(40) ? 1 + r.below(2) : 0;
        for (int l = 0; l < labels; ++l) {
            const QString label = r.pick(kLabels);
            // Two draws can hit the same label, so a contact meant to have two may end up with
            // one.
            if (!c.labels.contains(label))
                c.labels.append(label);
        }
        if (r.chance(8))
            c.labels.append("starred");
        if (r.chance(15))
            c.notes = r.pick(kNotes);
        if (r.chance(5))
            c.url = QString("https://www.example.com/~%1").arg(p.asciiFamily);
        // The picture costs the main sequence one raw draw, however many pngImage() makes itself.
        if (r.chance(10))
            c.photo = pngImage(r.raw());
        out.append(c);
    }
    return out;
}

namespace {

QString googleType(const QString& type)
{
    return type == "mobile" ? QStringLiteral("mobile") : type;
}

} // namespace

// Absent data means an absent key rather than an empty array. Labels, photo and kind are not
// carried into the object, so a caller that needs them must read them from the contact.
QJsonObject toGooglePerson(const Contact& c)
{
    QJsonObject person;
    // A prefix alone is enough for a names entry: a contact with cleared names and "Dr." still
    // gets one. A middle name or suffix alone is not.
    if (!c.givenName.isEmpty() || !c.familyName.isEmpty() || !c.prefix.isEmpty()) {
        QJsonObject name;
        auto put = [&name](const char* key, const QString& v) {
            if (!v.isEmpty())
                name.insert(key, v);
        };
        put("givenName", c.givenName);
        put("familyName", c.familyName);
        put("middleName", c.middleName);
        put("honorificPrefix", c.prefix);
        put("honorificSuffix", c.suffix);
        person.insert("names", QJsonArray{name});
    }
    if (!c.nickname.isEmpty())
        person.insert("nicknames", QJsonArray{QJsonObject{{"value", c.nickname}}});
    QJsonArray emails;
    for (const Typed& e : c.emails)
        emails.append(QJsonObject{{"value", e.value}, {"type", e.type}});
    if (!emails.isEmpty())
        person.insert("emailAddresses", emails);
    QJsonArray phones;
    for (const Typed& p : c.phones)
        phones.append(QJsonObject{{"value", p.value}, {"type", googleType(p.type)}});
    if (!phones.isEmpty())
        person.insert("phoneNumbers", phones);
    QJsonArray addresses;
    for (const Address& a : c.addresses) {
        QJsonObject o{{"streetAddress", a.street}, {"city", a.city}, {"postalCode", a.postalCode},
                      {"country", a.country}, {"countryCode", a.countryCode}, {"type", a.type}};
        if (!a.region.isEmpty())
            o.insert("region", a.region);
        addresses.append(o);
    }
    if (!addresses.isEmpty())
        person.insert("addresses", addresses);
    // Month 0 means no birthday. With a month but year 0 the date carries only month and day,
    // which is how a birthday without year is expressed here.
    if (c.birthMonth > 0) {
        QJsonObject date{{"month", c.birthMonth}, {"day", c.birthDay}};
        if (c.birthYear > 0)
            date.insert("year", c.birthYear);
        person.insert("birthdays", QJsonArray{QJsonObject{{"date", date}}});
    }
    // The job title travels inside the organization entry, so a title without an organization is
    // not written. generate() sets both together.
    if (!c.organization.isEmpty())
        person.insert("organizations", QJsonArray{QJsonObject{
            {"name", c.organization}, {"title", c.jobTitle}}});
    if (!c.notes.isEmpty())
        person.insert("biographies", QJsonArray{QJsonObject{{"value", c.notes}, {"contentType", "TEXT_PLAIN"}}});
    if (!c.url.isEmpty())
        person.insert("urls", QJsonArray{QJsonObject{{"value", c.url}, {"type", "homePage"}}});
    return person;
}

QJsonObject toGraphContact(const Contact& c)
{
    QJsonObject o;
    auto put = [&o](const char* key, const QString& v) {
        if (!v.isEmpty())
            o.insert(key, v);
    };
    put("givenName", c.givenName);
    put("surname", c.familyName);
    put("middleName", c.middleName);
    put("title", c.prefix);
    put("generation", c.suffix);
    put("nickName", c.nickname);
    put("companyName", c.organization);
    put("jobTitle", c.jobTitle);
    put("personalNotes", c.notes);
    put("businessHomePage", c.url);
    // A Graph contact holds three e-mail addresses, one mobile, two home and
    // two business numbers; what does not fit is not there.
    QJsonArray emails;
    // The address doubles as the display name, and the e-mail type is not kept.
    for (const Typed& e : c.emails)
        if (emails.size() < 3)
            emails.append(QJsonObject{{"address", e.value}, {"name", e.value}});
    if (!emails.isEmpty())
        o.insert("emailAddresses", emails);
    QJsonArray home, business;
    // The first mobile number takes the single mobile slot and a second one moves on to the home
    // list. For mobile A, mobile B, home C, other D the result is mobilePhone A and homePhones B
    // and C, with D dropped. A third work number is dropped too and never lands among the home
    // numbers.
    for (const Typed& p : c.phones) {
        if (p.type == "mobile" && !o.contains("mobilePhone"))
            o.insert("mobilePhone", p.value);
        else if (p.type == "work" && business.size() < 2)
            business.append(p.value);
        else if (p.type != "work" && home.size() < 2)
            home.append(p.value);
    }
    if (!home.isEmpty())
        o.insert("homePhones", home);
    if (!business.isEmpty())
        o.insert("businessPhones", business);
    for (const Address& a : c.addresses) {
        QJsonObject ad{{"street", a.street}, {"city", a.city}, {"postalCode", a.postalCode},
                       {"countryOrRegion", a.country}};
        if (!a.region.isEmpty())
            ad.insert("state", a.region);
        o.insert(a.type == "work" ? "businessAddress" : "homeAddress", ad);
    }
    if (c.birthMonth > 0) {
        // Graph keeps birthdays as date-times; a birthday without year cannot be stored there.
        const int year = c.birthYear > 0 ? c.birthYear : 1604;
        // The padding keeps the date in fixed-width form: 7 March without a year becomes
        // 1604-03-07T11:59:00Z.
        o.insert("birthday", QString("%1-%2-%3T11:59:00Z").arg(year, 4, 10, QChar('0'))
                                 .arg(c.birthMonth, 2, 10, QChar('0')).arg(c.birthDay, 2, 10, QChar('0')));
    }
    // Labels become categories as they are, "starred" included.
    QJsonArray categories;
    for (const QString& l : c.labels)
        categories.append(l);
    if (!categories.isEmpty())
        o.insert("categories", categories);
    return o;
}

} // namespace FakeCloudSeed
