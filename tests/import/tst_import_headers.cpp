/*
 * Checks that CSV contact lists, with headers in several languages and spellings, turn into the
 * expected contact records. The data-driven tests pass CSV bytes straight to parseCsvContacts,
 * reduce the result with compactRecords and let sameRecords compare it with JSON spelled out here.
 * The tests for row counts and for a refused file write a real file instead and page through it
 * with the reader from openContactFile, because they also look at the reader's figures. The last
 * test needs no CSV: it looks up each entry of the header table by its own text. The layouts from
 * makeCsvLayouts are built once per test object and shared by the parsing tests.
 */
#include "ContactReader.h"
#include "CsvHeaders.h"
#include "CsvImport.h"
#include "CsvLayouts.h"
#include "ImportCompare.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// One column per meaning, in this order, in every language's header set.
const QStringList kValues = {
    "Hans",        QStringLiteral("Weiß"), QStringLiteral("Müller & Co"), "Leiter", "hans@example.de",
    "+49 30 1",    "+49 170 2",            QStringLiteral("Straße 1"),    QStringLiteral("Köln"),
    "50667",       "Deutschland",          "Allee 2",                     "Bonn", /* birthday */ "",
    "Zwei Zeilen", "https://example.de"};

// The one record that every language row must produce from kValues. The birthday is in ISO form
// whatever the row wrote. The email type is empty because those headers name no kind, while the
// phone and address types come from the header. The business address has no postal code or country
// because kValues has no column for them.
const QJsonObject kExpected{
    {"first_name", "Hans"},
    {"last_name", QStringLiteral("Weiß")},
    {"organization", QStringLiteral("Müller & Co")},
    {"job_title", "Leiter"},
    {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "hans@example.de"}}}},
    {"phone_numbers", QJsonArray{QJsonObject{{"type", "Business"}, {"value", "+49 30 1"}},
                                 QJsonObject{{"type", "Mobile"}, {"value", "+49 170 2"}}}},
    {"addresses", QJsonArray{QJsonObject{{"street", "Allee 2"}, {"city", "Bonn"}, {"type", "business"}},
                             QJsonObject{{"street", QStringLiteral("Straße 1")},
                                         {"city", QStringLiteral("Köln")},
                                         {"postal_code", "50667"},
                                         {"country", "Deutschland"},
                                         {"type", "home"}}}},
    {"birthday", "1953-10-15"},
    {"notes", "Zwei Zeilen"},
    {"home_url", "https://example.de"}};

// Builds a file of two lines, headers and values, with CRLF ends and in UTF-8 without a byte order
// mark. Both lists must have the same length and order, since a value belongs to a header by
// position alone.
QByteArray csvText(const QStringList& headers, const QStringList& values, QChar sep = QLatin1Char(','))
{
    // The list is taken by value, so the caller's strings stay as they were. Inner quotes are
    // doubled before the outer ones are added, otherwise the outer ones would be doubled too: a"b
    // becomes "a""b".
    auto quoted = [](QStringList cells) {
        for (QString& c : cells)
            c = '"' + c.replace('"', QLatin1String("\"\"")) + '"';
        return cells;
    };
    // Quoting every cell lets a header contain the separator, as the Dutch "Huisadres, straat"
    // would with the default comma.
    return (quoted(headers).join(sep) + "\r\n" + quoted(values).join(sep) + "\r\n").toUtf8();
}

// A file's reader, its records read page by page.
struct ReadFile
{
    // All pages joined, in the order the reader gave them.
    QList<ContactRecord> records;
    ImportFigures figures;
};

// Writes the bytes to a temporary file called name and reads it back through openContactFile. The
// name matters, since a refused file is reported by it. If the file can't be written or no reader
// is returned, the result holds no records and default figures.
ReadFile readFile(const QString& name, const QByteArray& bytes)
{
    // Deletes the directory when the function returns. It is declared before the file and the
    // reader, so it is destroyed after both.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as a failure too, so a truncated file is never parsed.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    // Closing flushes the buffered bytes; without it the reader could open a file that is still
    // empty or cut short.
    f.close();
    const std::unique_ptr<ContactReader> reader = openContactFile(path, makeCsvLayouts());
    if (!reader)
        return {};
    // A refused file also gets this far: the refusal is text in the reader's figures, not a
    // missing reader.
    ReadFile out;
    QList<ContactRecord> page;
    // Small pages: the records must come out the same however they are asked for.
    while (reader->readPage(page, 2)) {
        // Appends the page's records one by one. The page is then emptied, so that no record can
        // be added a second time on the next round.
        out.records << page;
        page.clear();
    }
    // Taken after the last page, so that the counts cover the rows met while paging.
    out.figures = reader->figures();
    return out;
}

} // namespace

// Qt Test runs each slot as a test. A slot whose name ends in _data runs before the test of that
// name and fills its table, and the test then runs once per row. m_layouts is built with the
// object and is handed to parseCsvContacts by every test that calls it.
class TestImportHeaders : public QObject
{
    Q_OBJECT

    QMap<int, CsvLayout> m_layouts = makeCsvLayouts();

private slots:
    // Outlook's own headers in each language it writes, one row each: every
    // value lands in its field. The birthday is written as that language writes it.
    void outlookLanguages_data()
    {
        // The column names and types must match the QFETCH calls in the test, and the values of a
        // row must be streamed in the order in which the columns are added.
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("birthday");
        // The language becomes the row's name in the test output. The headers must be 16, in the
        // order of kValues.
        auto row = [](const char* language, const char* birthday, const QStringList& headers) {
            QTest::newRow(language) << headers << QString::fromLatin1(birthday);
        };
        // Every row writes 15 October 1953. As 15 can't be a month, 10/15 and 15/10 each have one
        // possible reading; a day of 12 or less would make the expected result depend on the order
        // assumed.
        row("English", "10/15/1953",
            {"First Name", "Last Name", "Company", "Job Title", "E-mail Address", "Business Phone", "Mobile Phone",
             "Home Street", "Home City", "Home Postal Code", "Home Country/Region", "Business Street", "Business City",
             "Birthday", "Notes", "Web Page"});
        row("German", "15.10.1953",
            {"Vorname", "Nachname", "Firma", "Position", "E-Mail-Adresse", QStringLiteral("Telefon geschäftlich"),
             "Mobiltelefon", QStringLiteral("Straße privat"), "Ort privat", "Postleitzahl privat",
             "Land/Region privat", QStringLiteral("Straße geschäftlich"), QStringLiteral("Ort geschäftlich"),
             "Geburtstag", "Notizen", "Webseite"});
        // A single "Titre" is the job title. When it occurs twice, the first one is the prefix,
        // which headerSpelling covers.
        row("French", "15/10/1953",
            {QStringLiteral("Prénom"), "Nom", QStringLiteral("Société"), "Titre", "Adresse de messagerie",
             QStringLiteral("Téléphone (bureau)"), QStringLiteral("Tél. mobile"), "Rue (domicile)",
             "Ville (domicile)", "Code postal (domicile)", QStringLiteral("Pays/Région (domicile)"), "Rue (bureau)",
             "Ville (bureau)", "Anniversaire", "Notes", "Page Web"});
        // Spanish and English headers stand side by side here, so a file's headers can't be looked
        // up in one language only. The Italian and Brazilian rows mix in the same way.
        row("Spanish", "15/10/1953",
            {"Nombre", "Apellidos", QStringLiteral("Organización"), "Puesto", QStringLiteral("Correo electrónico"),
             QStringLiteral("Teléfono del trabajo"), QStringLiteral("Móvil"), "Home Street", "Home City",
             "Home Postal Code", QStringLiteral("País o región del domicilio"), "Calle del trabajo",
             "Ciudad de trabajo", "Birthday", "Notes", QStringLiteral("Página web")});
        // "Ufficio" on its own is the business phone, although the header doesn't mention a
        // telephone. "Arbete" in the Swedish row is the same case.
        row("Italian", "15/10/1953",
            {"Nome", "Cognome", QStringLiteral("Società"), "Posizione", "Indirizzo posta elettronica", "Ufficio",
             "Cellulare", "Via (ab.)", QStringLiteral("Città (ab.)"), "CAP (ab.)", "Paese (ab.)", "Via (uff.)",
             QStringLiteral("Città (uff.)"), "Compleanno", "Notes", "Pagina Web"});
        // The address headers contain commas. They stay whole because csvText quotes them and the
        // test separates cells with semicolons.
        row("Dutch", "15-10-1953",
            {"Voornaam", "Achternaam", "Bedrijf", "Functie", "E-mailadres", "Telefoon op werk", "Mobiele telefoon",
             "Huisadres, straat", "Huisadres, plaats", "Huisadres, postcode", "Land/regio (thuis)",
             "Werkadres, straat", "Werkadres, plaats", "Verjaardag", "Notities", "Webpagina"});
        // "Endereço residencial" is the home street alone; city, postal code and country have
        // columns of their own.
        row("Portuguese (Brazil)", "15/10/1953",
            {"Primeiro nome", "Sobrenome", "Empresa", "Cargo", QStringLiteral("Endereço de email"),
             "Telefone comercial", "Telefone celular", QStringLiteral("Endereço residencial"),
             QStringLiteral("Cidade do endereço residencial"), QStringLiteral("CEP do endereço residencial"),
             QStringLiteral("País/Região de Residência"), "Business Street", "Business City", "Birthday",
             QStringLiteral("Anotações"), QStringLiteral("Página da Web")});
        row("Portuguese (Portugal)", "1953-10-15",
            {"Primeiro nome", "Apelido", "Empresa", "Cargo", QStringLiteral("Endereço de correio electrónico"),
             "Telefone da empresa", QStringLiteral("Telemóvel"), QStringLiteral("Rua da residência"),
             QStringLiteral("Localidade da residência"), QStringLiteral("Código postal da residência"),
             QStringLiteral("País da Residência/Região"), "Rua da empresa", "Localidade da empresa",
             "Data de nascimento", "Notas", QStringLiteral("Página na Web")});
        // The spaced hyphens inside the address headers are part of their names, but don't count
        // when headers are compared.
        row("Polish", "1953-10-15",
            {QStringLiteral("Imię"), "Nazwisko", "Firma", "Stanowisko", "Adres e-mail",
             QStringLiteral("Telefon służbowy"), QStringLiteral("Telefon komórkowy"), "Adres domowy - ulica",
             QStringLiteral("Adres domowy - miejscowość"), "Adres domowy - kod pocztowy",
             "Adres domowy - kraj/region", QStringLiteral("Adres służbowy - ulica"),
             QStringLiteral("Adres służbowy - miejscowość"), "Urodziny", "Notatki", "Strona sieci Web"});
        row("Swedish", "1953-10-15",
            {QStringLiteral("Förnamn"), "Efternamn", QStringLiteral("Företag"), "Befattning", "E-postadress",
             "Arbete", "Mobiltelefon", "Gatuadress, hem", "Hemort", "Postnr, hem", "Land, hem",
             "Gatuadress, arbete", "Ort, arbete", QStringLiteral("Födelsedag"), "Anteckningar", "Webbsida"});
    }
    void outlookLanguages()
    {
        QFETCH(QStringList, headers);
        QFETCH(QString, birthday);
        QStringList values = kValues;
        // Index 13 is the empty birthday slot of kValues, right after "Bonn" at 12. Adding a
        // column before it means moving this index as well. The change is made to a copy, so the
        // next row starts from the empty slot again.
        values[13] = birthday;
        // The separator is not passed on, so the parser has to find the semicolon from the text
        // itself.
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(csvText(headers, values, ';'), m_layouts)),
                     QJsonArray{kExpected}));
    }

    // Headers are compared without regard to case, spaces, hyphens and
    // punctuation; simple lists use one lower-case word per column. The
    // header gives an entry its kind; some columns go together.
    void headerSpelling_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QJsonArray>("expected");
        // Shared by the next three rows, which differ only in how the headers are spelled and
        // separated.
        const QJsonObject email{{"first_name", "A"}, {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "a@x.de"}}}}};
        QTest::newRow("E-Mail with a capital M") << QByteArray("Vorname,E-Mail\nA,a@x.de\n") << QJsonArray{email};
        QTest::newRow("letter case, spaces, hyphens")
            << QByteArray("VORNAME,e-mail adresse\nA,a@x.de\n") << QJsonArray{email};
        QTest::newRow("punctuation") << QByteArray("first_name;E.mail.Address\nA;a@x.de\n") << QJsonArray{email};
        // The single "name" column is split, "Ann Lee" giving first name "Ann" and last name
        // "Lee". Plain "street", "zipcode" and "city" name no kind, so the address has no type
        // key, whereas email and phone carry an empty type.
        QTest::newRow("lower-case one-word headers")
            << QByteArray("name,email,phone,company,street,zipcode,city,website\n"
                          "Ann Lee,ann@x.de,+1 2,Acme,1 Main St,12345,Springfield,https://lee.example\n")
            << QJsonArray{QJsonObject{
                   {"first_name", "Ann"},
                   {"last_name", "Lee"},
                   {"organization", "Acme"},
                   {"home_url", "https://lee.example"},
                   {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "ann@x.de"}}}},
                   {"phone_numbers", QJsonArray{QJsonObject{{"type", ""}, {"value", "+1 2"}}}},
                   {"addresses", QJsonArray{QJsonObject{
                                     {"street", "1 Main St"}, {"postal_code", "12345"}, {"city", "Springfield"}}}}}};
        // Kinds the headers give, and the columns that go together.
        auto entry = [](const char* type, const char* value) { return QJsonObject{{"type", type}, {"value", value}}; };
        // The header contains both "Home" and "Mobile", and Mobile decides the type: "+1 1" must
        // not become a second Home number.
        QTest::newRow("Home Mobile is a mobile phone")
            << QByteArray("First Name,Home Mobile,Home Phone\nA,+1 1,+1 2\n")
            << QJsonArray{QJsonObject{{"first_name", "A"},
                                      {"phone_numbers", QJsonArray{entry("Home", "+1 2"), entry("Mobile", "+1 1")}}}};
        QTest::newRow("e-mail kinds")
            << QByteArray("First Name,Email Home,Email Work,Email Other\nA,h@x.de,w@x.de,o@x.de\n")
            << QJsonArray{QJsonObject{
                   {"first_name", "A"},
                   {"emails", QJsonArray{entry("home", "h@x.de"), entry("work", "w@x.de"), entry("other", "o@x.de")}}}};
        QTest::newRow("website columns: the home page, else the first")
            << QByteArray("First Name,Website Work,Website Home Page,Website Blog\nA,https://w,https://h,https://b\n"
                          "B,https://w2,,https://b2\n")
            << QJsonArray{QJsonObject{{"first_name", "A"}, {"home_url", "https://h"}},
                          QJsonObject{{"first_name", "B"}, {"home_url", "https://w2"}}};
        // Only position tells the two columns apart. Accented letters in these byte strings are
        // UTF-8 written as hex escapes. A literal must be broken where the next letter is also a
        // hex digit, as in "Straße" further down, or the escape would take in that letter.
        QTest::newRow("French Titre twice: the prefix, then the job title")
            << QByteArray("Titre,Pr\xC3\xA9nom,Nom,Titre,Adresse de messagerie\nM.,Jean,Dupont,Directeur,j@x.fr\n")
            << QJsonArray{QJsonObject{{"prefix", "M."},
                                      {"first_name", "Jean"},
                                      {"last_name", "Dupont"},
                                      {"job_title", "Directeur"},
                                      {"emails", QJsonArray{entry("", "j@x.fr")}}}};
        QTest::newRow("type and display-name columns hold no address")
            << QByteArray("Vorname,E-Mail-Adresse,E-Mail-Typ,E-Mail: Angezeigter Name,Privat\nA,a@x.de,SMTP,A (a@x.de),Aus\n")
            << QJsonArray{QJsonObject{{"first_name", "A"}, {"emails", QJsonArray{entry("", "a@x.de")}}}};
        // The prefix "Mailing" joins four columns into one address and becomes its type.
        // "Description" ends up in the notes.
        QTest::newRow("a CRM's headers")
            << QByteArray("Salutation,First Name,Last Name,Company Name,Email,Mailing Street,Mailing City,"
                          "Mailing State/Province,Mailing Zip/Postal Code,Birthdate,Description\n"
                          "Ms.,Jane,Roe,Initech,j@x.de,9 Loop Rd,Austin,TX,73301,1970-03-04,Met at expo\n")
            << QJsonArray{QJsonObject{{"prefix", "Ms."},
                                      {"first_name", "Jane"},
                                      {"last_name", "Roe"},
                                      {"organization", "Initech"},
                                      {"birthday", "1970-03-04"},
                                      {"notes", "Met at expo"},
                                      {"emails", QJsonArray{entry("", "j@x.de")}},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "9 Loop Rd"},
                                                                           {"city", "Austin"},
                                                                           {"state", "TX"},
                                                                           {"postal_code", "73301"},
                                                                           {"type", "mailing"}}}}}};
        // "Ort" is a list's city, but German Outlook's office location
        // beside its own address columns.
        QTest::newRow("Ort in a list is the city")
            << QByteArray("Vorname,Stra\xC3\x9F" "e,PLZ,Ort,Land\nA,Hauptstr. 1,50667,K\xC3\xB6ln,DE\n")
            << QJsonArray{QJsonObject{{"first_name", "A"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "Hauptstr. 1"},
                                                                           {"postal_code", "50667"},
                                                                           {"city", QStringLiteral("Köln")},
                                                                           {"country", "DE"}}}}}};
        // The meaning of "Ort" depends on its neighbours. "Ort privat" marks the file as having
        // Outlook's address columns, so "Gebäude 4" is dropped instead of replacing "Köln" or
        // starting a second address.
        QTest::newRow("Ort beside Outlook's address columns is no address")
            << QByteArray("Vorname,Ort privat,Ort\nA,K\xC3\xB6ln,Geb\xC3\xA4ude 4\n")
            << QJsonArray{QJsonObject{
                   {"first_name", "A"},
                   {"addresses", QJsonArray{QJsonObject{{"city", QStringLiteral("Köln")}, {"type", "home"}}}}}};
    }
    void headerSpelling()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QJsonArray, expected);
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(csv, m_layouts)), expected));
    }

    // Name-like columns that are not known never overwrite each other or a
    // known name; several of them name the contact together.
    void unknownNameColumns_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QJsonObject>("expected");
        // Neither header is known, yet both cells count: they are joined in column order to "Hans
        // Weiß", which is the display name and also supplies the first and last name.
        QTest::newRow("two unknown name columns")
            << QByteArray("Name (given),Name (family),E-mail\nHans,Wei\xC3\x9F,h@x.de\n")
            << QJsonObject{{"first_name", "Hans"},
                           {"last_name", QStringLiteral("Weiß")},
                           {"display_name", QStringLiteral("Hans Weiß")},
                           {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "h@x.de"}}}}};
        // With first and last name known, the unknown "Kontaktname" gives way: "Hansi" appears
        // nowhere, not even as a display name.
        QTest::newRow("beside known name columns")
            << QByteArray("Vorname,Nachname,Kontaktname,E-mail\nHans,Wei\xC3\x9F,Hansi,h@x.de\n")
            << QJsonObject{{"first_name", "Hans"},
                           {"last_name", QStringLiteral("Weiß")},
                           {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "h@x.de"}}}}};
    }
    void unknownNameColumns()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QJsonObject, expected);
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(csv, m_layouts)), QJsonArray{expected}));
    }

    // A row Outlook ended early (it leaves out empty fields at the end) is
    // padded, also when a quoted note ran over lines; a row with nothing in
    // it is skipped and counted; a name alone is kept.
    void rowsAndFigures()
    {
        // The header has five columns. Ann's row has four cells and Bob's two, so both are padded.
        // The row of quoted empty cells and the row of bare commas are the two empty ones. The
        // "Wide" row has six cells, one too many to assign, and is counted as unreadable.
        const QByteArray csv = "\"First Name\",\"Company\",\"Notes\",\"E-mail Address\",\"Business Phone\"\r\n"
                               "\"Ann\",\"\",\"line one\r\nline two\",\"ann@x.de\"\r\n"
                               "\"\",\"\",\"\",\"\",\"\"\r\n"
                               ",,,,\r\n"
                               "\"Bob\",\"Acme\"\r\n"
                               "\"Wide\",\"\",\"\",\"w@x.de\",\"1\",\"extra\"\r\n";
        const ReadFile read = readFile("outlook.csv", csv);
        // The CRLF inside Ann's note comes out as a single line feed, and her empty company leaves
        // no organization key.
        QVERIFY(sameRecords(compactRecords(read.records),
                     QJsonArray{QJsonObject{{"first_name", "Ann"},
                                            {"notes", "line one\nline two"},
                                            {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "ann@x.de"}}}}},
                                QJsonObject{{"first_name", "Bob"}, {"organization", "Acme"}}}));
        QCOMPARE(read.figures.emptyRows, 2);
        // This is the "Wide" row. It yields no record, although its first five cells would have
        // fitted the header.
        QCOMPARE(read.figures.unreadableRows, 1);
        QVERIFY(read.figures.refusal.isEmpty());
    }

    // Columns that match nothing we know: the file is refused, by its name in the log.
    void unrecognisedColumns()
    {
        const ReadFile read = readFile("machines.csv", "Serial,Voltage,Rack\nA1,230,7\n");
        QVERIFY(read.records.isEmpty());
        // The exact text is compared, so a change of wording in the reader has to be made here
        // too. It also keeps a failed readFile from passing as a refusal, since that returns no
        // records either.
        QCOMPARE(read.figures.refusal, QStringLiteral("The columns of this file were not recognised."));
        QCOMPARE(read.figures.problems.size(), 1);
        QVERIFY2(read.figures.problems.first().contains("machines.csv"), qPrintable(read.figures.problems.first()));
    }

    // Files in the code page Outlook saves in: Windows-1252 for German or
    // French (semicolons), Windows-1250 for Polish, told by the header row.
    void legacyCodePages_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonObject>("expected");
        // The umlaut and ß are single bytes here, FC and DF, which don't form valid UTF-8 with the
        // letters after them. Windows-1250 has both at the same places, so this row doesn't depend
        // on which of the two code pages is chosen.
        QTest::newRow("German, Windows-1252, semicolons")
            << QByteArray("windows-1252")
            << QStringLiteral("Vorname;Nachname;E-Mail-Adresse;Straße privat\r\nJürgen;Weiß;j@x.de;Hauptstraße 1\r\n")
            << QJsonObject{{"first_name", QStringLiteral("Jürgen")},
                           {"last_name", QStringLiteral("Weiß")},
                           {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "j@x.de"}}}},
                           {"addresses",
                            QJsonArray{QJsonObject{{"street", QStringLiteral("Hauptstraße 1")}, {"type", "home"}}}}};
        // The header reads the same in both code pages, as é is E9 in each, so Windows-1252 has to
        // be preferred when both fit. The values show the choice: è is E8, which Windows-1250
        // would turn into č, making "Lefčvre".
        QTest::newRow("French, Windows-1252")
            << QByteArray("windows-1252")
            << QStringLiteral("\"Prénom\",\"Nom\",\"Adresse de messagerie\",\"Rue (domicile)\"\r\n"
                              "\"Hélène\",\"Lefèvre\",\"h@x.fr\",\"Allée 3\"\r\n")
            << QJsonObject{{"first_name", QStringLiteral("Hélène")},
                           {"last_name", QStringLiteral("Lefèvre")},
                           {"emails", QJsonArray{QJsonObject{{"type", ""}, {"value", "h@x.fr"}}}},
                           {"addresses", QJsonArray{QJsonObject{{"street", QStringLiteral("Allée 3")}, {"type", "home"}}}}};
        // Read as Windows-1252, the byte EA in the first header would give "Imiê" instead of
        // "Imię", which is not the Polish header. That is how the header row can settle the code
        // page before any value is read.
        QTest::newRow("Polish, Windows-1250")
            << QByteArray("windows-1250")
            << QStringLiteral("\"Imię\",\"Nazwisko\",\"Telefon służbowy\",\"Adres domowy - miejscowość\"\r\n"
                              "\"Łukasz\",\"Żółkiewski\",\"+48 1\",\"Wrocław\"\r\n")
            << QJsonObject{{"first_name", QStringLiteral("Łukasz")},
                           {"last_name", QStringLiteral("Żółkiewski")},
                           {"phone_numbers", QJsonArray{QJsonObject{{"type", "Business"}, {"value", "+48 1"}}}},
                           {"addresses", QJsonArray{QJsonObject{{"city", QStringLiteral("Wrocław")}, {"type", "home"}}}}};
    }
    void legacyCodePages()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, text);
        QFETCH(QJsonObject, expected);
        // The code page must be one that Qt has a codec for, because codecForName returns null for
        // an unknown name.
        const QByteArray csv = QTextCodec::codecForName(codePage)->fromUnicode(text);
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(csv, m_layouts)), QJsonArray{expected}));
    }

    // Every header of the table is found as itself: no spelling of one
    // language takes the place of another's with a different meaning.
    void tableIsConsistent()
    {
        // Entries are compared by meaning, not by address. Two languages may share a spelling as
        // long as column and kind agree, because the lookup may then return either entry.
        for (const CsvKnownHeader& h : csvKnownHeaders()) {
            const CsvKnownHeader* found = findCsvHeader(QString::fromUtf8(h.header));
            // QVERIFY2 leaves the function when it fails, so the next line never uses a null
            // pointer. The header text is the failure message and shows which entry is wrong.
            QVERIFY2(found, h.header);
            QVERIFY2(found->column == h.column && qstrcmp(found->kind, h.kind) == 0, h.header);
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImportHeaders)
#include "tst_import_headers.moc"
