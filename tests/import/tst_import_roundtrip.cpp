/*
 * Writes the same contacts to a file in each CSV layout and as vCard, reads each file back and
 * compares the result with what that format can hold. sources() is the single origin of the data:
 * initTestCase stores it in the database, and ownExports calls it again to build the expectation.
 * carried() derives that expectation from the layout's columns, except for Outlook, where
 * outlookCarried() supplies phones and addresses from fixed tables. Both sides are sorted before
 * comparison, so the order of contacts in a file is not tested.
 */
#include "ContactFileService.h"
#include "CsvImport.h"
#include "ExportFixture.h"
#include "ImportCompare.h"
#include "TestEnv.h"
#include "VCardImport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace fixture;

namespace {

const int kAccount = 4;

// One contact as test data. The order inside the lists matters, since carried() keeps the first
// entries of each when a layout has too few columns.
struct Source
{
    QVariantMap fields;
    QList<QPair<QString, QString>> emails; // address, type
    QList<QPair<QString, QString>> phones; // number, type
    QList<QVariantMap> addresses;
};

// Returns equal data on every call, which is why the stored contacts and the later expectation
// agree. A contact added here also needs an entry at the same position in both tables of
// outlookCarried().
QList<Source> sources()
{
    Source a;
    // Commas, quotes, semicolons, backslashes and line breaks have a meaning in CSV or vCard, so
    // these values come back intact only if writer and reader agree on quoting and escaping.
    a.fields = {{"prefix", "Dr."},
                {"first_name", QStringLiteral("Zoë, \"Z\"")},
                {"middle_name", "Q"},
                {"last_name", "O'Neil, Jr"},
                {"suffix", "PhD"},
                {"nickname", "Zed"},
                {"display_name", QStringLiteral("Zoë \"Z\" O'Neil")},
                {"organization", "Acme, Inc.; Labs"},
                {"job_title", "Chief, \"Things\""},
                {"birthday", "1980-03-22"},
                {"notes", "Line one, with comma\nLine \"two\"\n\nLine; four \\ backslash"},
                {"home_url", "https://example.com/a?b=1,2"}};
    a.emails = {{"zoe@example.com", "home"}, {"z.oneil@work.example", "work"}};
    a.phones = {{"+1 (555) 0100", "mobile"}, {"+1 555 0101", "Work line"}};
    a.addresses = {{{"street", "1 Main St, Apt 2"}, {"city", "Springfield"}, {"state", "IL"},
                    {"postal_code", "62701"}, {"country", "USA"}, {"type", "home"}},
                   {{"street", "Line 1\nLine 2"}, {"city", QStringLiteral("Köln")}, {"state", "NRW"},
                    {"postal_code", "50667"}, {"country", "Deutschland"}, {"type", "work"}}};
    Source b;
    // Non-Latin names, with an e-mail and a phone that have no type. The birthday is expected back
    // as exactly this text.
    b.fields = {{"first_name", QStringLiteral("Иван")},
                {"last_name", QStringLiteral("Петров")},
                {"display_name", QStringLiteral("Иван Петров")},
                {"birthday", "0-07-04"}};
    b.emails = {{"ivan@example.ru", ""}};
    b.phones = {{"+7 495 000-00-00", ""}};

    // Every field filled, more of each list than any layout has columns for.
    Source c;
    c.fields = {{"prefix", "Prof."},
                {"first_name", QStringLiteral("Åsa; \"Q\"")},
                {"middle_name", "Maria, Lou"},
                {"last_name", QStringLiteral("Öberg")},
                {"suffix", "II"},
                {"nickname", QStringLiteral("Åsa, \"Lulu\"; Jr")},
                {"display_name", QStringLiteral("Prof. Åsa Öberg")},
                {"organization", QStringLiteral("Öberg & Söner; AB, Ltd")},
                {"job_title", "CTO; Chief, Tech"},
                {"birthday", "1975-01-02"},
                {"notes", QStringLiteral("Rad ett\nRad två; semikolon, komma\n\"citat\" \\ slut")},
                {"home_url", QStringLiteral("https://example.se/å?x=1;y=2,3")}};
    c.emails = {{"asa@example.se", "home"},
                {"a.oberg@work.example", "work"},
                {"asa+tag@example.org", "other; custom"},
                {"fourth@example.org", QStringLiteral("Övrigt")}};
    // Leading zeros and the 00 prefix must survive, so a number has to be handled as text
    // throughout.
    c.phones = {{"0046 8 123 45", "mobile"}, {"08-765 43 21", "work"}, {"+46 (0)70 000 00 01", "home"},
                {"007", "fax"},           {"0123", "pager"},       {"0456", "main"},
                {"0789", "other"},        {"0000", QStringLiteral("ÖT")}};
    c.addresses = {{{"street", "Storgatan 1\nLgh 1101"}, {"city", QStringLiteral("Malmö")},
                    {"state", QStringLiteral("Skåne")}, {"postal_code", "01234"}, {"country", "Sverige"},
                    {"type", "home"}},
                   {{"street", "Box 7; Plan 2"}, {"city", "Lund, C"}, {"postal_code", "02210"}, {"country", "SE"},
                    {"type", "work"}},
                   {{"city", QStringLiteral("Göteborg")}, {"country", "Sverige"}, {"type", "other"}},
                   {{"street", "Only a street"}, {"type", "other"}}};
    return {a, b, c};
}

// What an import of a file written with this layout must give back for a
// source contact: every field the layout carries, nothing else.
ContactRecord carried(const Source& s, const CsvLayout& layout, bool vcard)
{
    ContactRecord r;
    auto set = [&](const QString& name, QString& field) { field = s.fields.value(name).toString(); };
    QSet<QString> scalars;
    int emails = 0, phones = 0, addresses = 0;
    bool emailTypes = false, phoneTypes = false;
    QSet<QString> addressKeys;
    if (vcard) {
        scalars = {"first_name", "last_name", "middle_name", "prefix", "suffix", "nickname", "display_name",
                   "organization", "job_title", "birthday", "notes", "home_url"};
        // Larger than any list in sources(), so the length of the source list is the only limit.
        // Layout columns handled below can add to these settings but not reduce them.
        emails = phones = addresses = 100;
        emailTypes = phoneTypes = true;
        addressKeys = {"street", "city", "state", "postal_code", "country", "type"};
    }
    for (const LayoutColumn& c : layout) {
        const QStringList parts = c.path.split(':');
        // A path without colons names a scalar field; one with three parts is list, zero-based
        // index and part. "emails:2:type" thus means room for three e-mails and that types are
        // carried. Empty paths and other shapes contribute nothing.
        if (parts.size() == 1 && !c.path.isEmpty()) {
            scalars.insert(c.path);
        } else if (parts.size() == 3) {
            const int n = parts.at(1).toInt() + 1;
            if (parts.at(0) == "emails") {
                emails = qMax(emails, n);
                // One type column is enough to expect types on all e-mails of the layout; phones
                // work the same way.
                emailTypes |= parts.at(2) == "type";
            } else if (parts.at(0) == "phones") {
                phones = qMax(phones, n);
                phoneTypes |= parts.at(2) == "type";
            } else {
                // Any other list name is counted as an address. The parts are pooled over all
                // address columns, not kept per address.
                addresses = qMax(addresses, n);
                addressKeys.insert(parts.at(2));
            }
        }
    }
    // Links field names to record members. A new scalar field needs a line here and in the vCard
    // set above, or it will be missing from the expectation.
    const struct
    {
        const char* name;
        QString ContactRecord::*field;
    } names[] = {{"first_name", &ContactRecord::first_name}, {"last_name", &ContactRecord::last_name},
                 {"middle_name", &ContactRecord::middle_name}, {"prefix", &ContactRecord::prefix},
                 {"suffix", &ContactRecord::suffix},         {"nickname", &ContactRecord::nickname},
                 {"display_name", &ContactRecord::display_name}, {"organization", &ContactRecord::organization},
                 {"job_title", &ContactRecord::job_title},   {"birthday", &ContactRecord::birthday},
                 {"notes", &ContactRecord::notes},           {"home_url", &ContactRecord::home_url}};
    for (const auto& n : names) {
        if (scalars.contains(QLatin1String(n.name)))
            set(QLatin1String(n.name), r.*(n.field));
    }
    // Takes the first entries up to the smaller of column room and list length: four source
    // e-mails in a layout with room for three give the first three.
    for (int i = 0; i < emails && i < s.emails.size(); ++i)
        r.emails.append({s.emails.at(i).first, emailTypes ? s.emails.at(i).second : QString()});
    for (int i = 0; i < phones && i < s.phones.size(); ++i)
        r.phone_numbers.append({s.phones.at(i).first, phoneTypes ? s.phones.at(i).second : QString()});
    for (int i = 0; i < addresses && i < s.addresses.size(); ++i) {
        const QVariantMap& a = s.addresses.at(i);
        auto part = [&](const char* key) {
            return addressKeys.contains(QLatin1String(key)) ? a.value(QLatin1String(key)).toString() : QString();
        };
        r.addresses.append(
            {part("street"), part("city"), part("state"), part("postal_code"), part("country"), part("type")});
    }
    return r;
}

// The Outlook layout places phones and addresses by kind, so they come back
// in its column order with the kind of their column; what finds no free
// column of its kind (a fourth address, a second "other" number) is not written.
QList<ContactRecord> outlookCarried()
{
    const QList<Source> all = sources();
    // Indexed by position in sources(). In the first contact "Work line" comes back as Business,
    // ahead of Mobile although it was stored second. In the third, "0789" takes the Other column,
    // so "0000" is absent.
    const QVector<QVector<ContactPhone>> phones = {
        {{"+1 555 0101", "Business"}, {"+1 (555) 0100", "Mobile"}},
        {{"+7 495 000-00-00", "Other"}},
        {{"+46 (0)70 000 00 01", "Home"},
         {"08-765 43 21", "Business"},
         {"0046 8 123 45", "Mobile"},
         {"0789", "Other"},
         {"0456", "Primary"},
         {"0123", "Pager"},
         {"007", "Other Fax"}}};
    const QVector<QVector<ContactAddress>> addresses = {
        {{"Line 1\nLine 2", QStringLiteral("Köln"), "NRW", "50667", "Deutschland", "business"},
         {"1 Main St, Apt 2", "Springfield", "IL", "62701", "USA", "home"}},
        {},
        {{"Box 7; Plan 2", "Lund, C", "", "02210", "SE", "business"},
         {"Storgatan 1\nLgh 1101", QStringLiteral("Malmö"), QStringLiteral("Skåne"), "01234", "Sverige", "home"},
         {"", QStringLiteral("Göteborg"), "", "", "Sverige", "other"}}};
    QList<ContactRecord> out;
    for (int i = 0; i < all.size(); ++i) {
        ContactRecord r = carried(all.at(i), makeCsvLayouts().value(LayoutBase), true); // every field
        // At most three e-mails are expected, without types, so the third contact loses its fourth
        // address while shorter lists stay whole.
        r.emails = r.emails.mid(0, 3);
        for (ContactEmail& e : r.emails)
            e.type.clear();
        r.phone_numbers = phones.at(i);
        r.addresses = addresses.at(i);
        out << r;
    }
    return out;
}

// The sort key is the complete JSON text of a record, not just its e-mail. Only the outer array is
// reordered; a wrong order of phones or addresses inside a contact still shows up as a difference.
QJsonArray sortedByEmail(QJsonArray array)
{
    QVariantList list = array.toVariantList();
    std::sort(list.begin(), list.end(), [](const QVariant& x, const QVariant& y) {
        return QJsonDocument::fromVariant(x).toJson() < QJsonDocument::fromVariant(y).toJson();
    });
    return QJsonArray::fromVariantList(list);
}

} // namespace

class TestImportRoundTrip : public QObject
{
    Q_OBJECT

    TestEnv m_env;
    QTemporaryDir m_dir;
    ContactFileService m_service;

private slots:
    // The engine must be running before the first insert. List entries are added in source order,
    // which is the order the expectation assumes.
    void initTestCase()
    {
        QVERIFY(m_env.startEngine());
        for (const Source& s : sources()) {
            const int id = addContact(kAccount, s.fields);
            QVERIFY(id > 0);
            for (const auto& e : s.emails)
                QVERIFY(addEmail(id, e.first, e.second));
            for (const auto& p : s.phones)
                QVERIFY(addPhone(id, p.first, p.second));
            for (const QVariantMap& a : s.addresses)
                QVERIFY(addAddress(id, a));
        }
    }

    // Our own files read back to the contacts they were written from.
    void ownExports_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<int>("layout");
        // File type 1 is CSV and 2 is vCard; the vCard row passes 0 because it has no CSV layout
        // to choose.
        for (int layout = 1; layout <= 6; ++layout)
            QTest::newRow(qPrintable(QStringLiteral("CSV layout %1").arg(layout))) << 1 << layout;
        QTest::newRow("vCard") << 2 << 0;
    }
    void ownExports()
    {
        QFETCH(int, fileType);
        QFETCH(int, layout);
        // Type and layout are both in the name, so each row writes its own file, such as
        // export_1_3 for the third CSV layout.
        const QString path = m_dir.filePath(QStringLiteral("export_%1_%2").arg(fileType).arg(layout));
        QVERIFY(m_service.exportContacts(kAccount, path, "all", layout, fileType, defaultExportFields()));

        const QMap<int, CsvLayout> layouts = makeCsvLayouts();
        QStringList problems;
        // The CSV reader receives the whole set of layouts but not the number used for writing, so
        // it is not told which one applies. An entry in problems fails the row before any contact
        // is compared.
        const QList<ContactRecord> read =
            fileType == 1 ? readCsvContacts(path, layouts, &problems) : readVCardContacts(path, &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        QList<ContactRecord> expected;
        for (const Source& s : sources())
            expected << carried(s, layouts.value(layout), fileType == 2);
        // Replaces the list built above, since counting columns cannot tell which kind of phone or
        // address goes where.
        if (fileType == 1 && layout == LayoutOutlook)
            expected = outlookCarried();
        const QJsonArray actualJson = sortedByEmail(compactRecords(read));
        const QJsonArray expectedJson = sortedByEmail(compactRecords(expected));
        if (actualJson != expectedJson)
            qWarning().noquote() << "actual:\n" << pretty(actualJson) << "\nexpected:\n" << pretty(expectedJson);
        QCOMPARE(actualJson, expectedJson);
    }
};

// Runs the tests with a QCoreApplication, without a GUI. The .moc include that follows is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImportRoundTrip)
#include "tst_import_roundtrip.moc"
