/*
 * Runs the vCard and CSV contact importers on fixture files and on byte strings built in memory,
 * and compares what they return with expected JSON. A path goes to a read function or raw bytes to
 * a parse function, the resulting ContactRecord list goes through compactRecords, and sameRecords
 * compares that with a QJsonArray written here or loaded from the expected directory. A slot with
 * a _data partner runs once per row and fetches its columns by name and type, so both must agree.
 * The CSV tests share one layout table held by the test object. Several tests also pass a problems
 * list and check its length and wording, so a changed message can fail them too.
 */
#include "CsvImport.h"
#include "CsvLayouts.h"
#include "ImportCompare.h"
#include "VCardImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

QString dataDir()
{
    // The macro has to expand to a plain string literal set by the build, because QStringLiteral
    // builds its data at compile time and cannot take a variable.
    return QStringLiteral(ROSTELLA_IMPORT_DATA_DIR);
}

// Loads the hand-made expectation for one fixture. The vCard and CSV fixtures share this one
// directory, so two fixtures with the same base name would share one expectation.
QJsonArray expectedFor(const QString& baseName)
{
    QFile f(dataDir() + "/expected/" + baseName + ".json");
    // A file that cannot be opened gives one odd record naming it. An empty array would instead
    // equal the result of an importer that found no contacts.
    if (!f.open(QIODevice::ReadOnly))
        return QJsonArray{QJsonObject{{"missing expectation", baseName}}};
    // The top level of an expectation file has to be a JSON array, one object per contact, because
    // just the array form is taken here.
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Phone numbers have the same two keys as e-mail addresses, so the tests build phone_numbers
// entries with this too. An empty type is written as an empty string and not left out, which is
// how an unlabelled address is expected.
QJsonObject email(const QString& type, const QString& value)
{
    return QJsonObject{{"type", type}, {"value", value}};
}

// Encodes by hand so that a test can choose the byte order and the mark separately. Each QChar is
// one UTF-16 unit, so a character made of two units would come out as two pairs of bytes in the
// right sequence.
QByteArray utf16(const QString& text, bool littleEndian, bool mark)
{
    QByteArray out;
    // The mark is U+FEFF in the chosen order, FF FE for little-endian and FE FF for big-endian.
    // Without it a reader has just the pattern of the bytes to tell the order.
    if (mark)
        out += littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar ch : text) {
        // Ł is U+0141, so lo is 0x41 and hi is 0x01: little-endian writes 41 01 and big-endian 01
        // 41. An ASCII letter has a zero high byte, B being 42 00 or 00 42.
        const ushort u = ch.unicode();
        const char lo = char(u & 0xFF);
        const char hi = char(u >> 8);
        if (littleEndian) {
            out += lo;
            out += hi;
        } else {
            out += hi;
            out += lo;
        }
    }
    return out;
}

// Takes text whose characters exist in Windows-1252, since the codec writes a question mark for
// others. The euro sign becomes the single byte 80, the en dash 96 and ü FC, and bytes like these
// do not form valid UTF-8 in the texts used here.
QByteArray windows1252(const QString& text)
{
    return QTextCodec::codecForName("windows-1252")->fromUnicode(text);
}

// A header row and one row of values from (header, value) pairs, so that
// each value stands beside its header. quoteAll quotes every field, as
// Outlook does; rowEnd is appended to the value row.
using Cells = QVector<QPair<const char*, QString>>;
// Builds a two-line CSV text from a vector of pairs and not from a map, because column order and
// repeated headers have to survive. Both lines pass through the same quoting rule and end in CR
// LF.
QString csvOf(const Cells& cells, bool quoteAll = false, const QString& rowEnd = QString())
{
    // Both returns must have the same type for the lambda to compile, and here both are QString.
    // Without quoteAll a field is quoted just for a comma, a double quote or a line feed, so Acme
    // stays bare while a value with a comma in it gets quotes.
    auto field = [&](const QString& v) {
        if (!quoteAll && !v.contains(',') && !v.contains('"') && !v.contains('\n'))
            return v;
        // Works on a copy because replace changes the string in place. A quote inside a quoted
        // field is doubled: a "b" c becomes "a ""b"" c".
        return '"' + QString(v).replace('"', QLatin1String("\"\"")) + '"';
    };
    QStringList headers;
    QStringList values;
    for (const auto& cell : cells) {
        // Headers come as narrow literals and are decoded as UTF-8. They go through the same
        // quoting as the values, so quoteAll gives a file with quoted headers as well.
        headers << field(QString::fromUtf8(cell.first));
        values << field(cell.second);
    }
    // rowEnd is placed before the last line end, so it widens the value row alone. With headers
    // A,B and values 1,2 a rowEnd of one comma gives 1,2, which is three fields under two headers,
    // the third one empty.
    return headers.join(',') + "\r\n" + values.join(',') + rowEnd + "\r\n";
}

// Expected records written as JSON text with single quotes.
QJsonArray records(const char* json)
{
    // Every single quote in the text turns into a double quote, so {'type': 'Home'} becomes
    // {"type": "Home"} and no expected value may contain an apostrophe. A line break inside a
    // value needs a doubled backslash in the source, so that JSON receives the two characters \n
    // and decodes them.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    // A slip in a literal would otherwise give an empty array, which could pass for a file without
    // contacts. The parser's message is put in a record of its own so that the comparison shows
    // what went wrong.
    if (!doc.isArray())
        return QJsonArray{QJsonObject{{"bad expectation", error.errorString()}}};
    return doc.array();
}

// Holds a comma, double quotes and a line break, the things that force quoting in CSV, along with
// letters outside ASCII. The break is a line feed here whatever line end the CSV text was written
// with.
const QString kAccentNote = QStringLiteral("Grüße, \"quoted\"\nsecond line");

// The second contact has no notes key although its row has a Notes column, because expected
// records name just the fields that hold something. Its Cyrillic and Chinese names cannot be
// written in a single-byte Western encoding, so a wrong guess at the encoding shows up.
QJsonArray accentExpected()
{
    return QJsonArray{QJsonObject{{"first_name", QStringLiteral("Zoë")},
                                  {"last_name", QStringLiteral("Ødegård")},
                                  {"notes", kAccentNote},
                                  {"emails", QJsonArray{email("", "zoe@example.com")}}},
                      QJsonObject{{"first_name", QStringLiteral("Ярослава")},
                                  {"last_name", QStringLiteral("山田")},
                                  {"emails", QJsonArray{email("", "yaroslava@example.com")}}}};
}

// The two rows above as CSV text with the given separator and line end.
QString accentCsv(QChar sep, const QString& eol, bool quotedHeaders = false)
{
    // Quotes the header names alone. The value rows are the same in both forms, so the
    // quoted-header case differs from the plain one in its first line and nothing else.
    auto h = [&](const char* name) {
        return quotedHeaders ? QStringLiteral("\"%1\"").arg(QLatin1String(name)) : QString::fromLatin1(name);
    };
    const QString s(sep);
    // The Notes field of the first row is quoted, its inner quotes are doubled and eol is placed
    // inside it, so one record runs over two lines. The second row ends in a separator: that makes
    // an empty fourth field, and the row is as wide as the header.
    return h("First Name") + s + h("Last Name") + s + h("E-mail Address") + s + h("Notes") + eol +
           QStringLiteral("Zoë") + s + QStringLiteral("Ødegård") + s + "zoe@example.com" + s +
           "\"Grüße, \"\"quoted\"\"" + eol + "second line\"" + eol + QStringLiteral("Ярослава") + s +
           QStringLiteral("山田") + s + "yaroslava@example.com" + s + eol;
}

} // namespace

// One object serves the whole run, so m_layouts is built once, before the first test, and handed
// to each CSV call. Qt Test finds tests through the private slots and pairs name with name_data,
// so a helper put among the slots would be run as a test.
class TestImportFiles : public QObject
{
    Q_OBJECT

    QMap<int, CsvLayout> m_layouts = makeCsvLayouts();

private slots:
    // Files written by other programs: every record exactly as read by hand.
    void corpus_data()
    {
        // One row is made for each fixture found on disk. A new case needs no change here, just
        // the fixture in its directory and a JSON file with the same base name in expected.
        QTest::addColumn<QString>("path");
        const QDir dir(dataDir());
        for (const QString& sub : {QStringLiteral("vcard"), QStringLiteral("csv")}) {
            // Lists plain files directly inside the directory, sorted by name so that the order of
            // rows does not depend on the file system. Subdirectories are not entered.
            const QStringList files = QDir(dir.filePath(sub)).entryList(QDir::Files, QDir::Name);
            for (const QString& name : files)
                QTest::newRow(qPrintable(name)) << dir.filePath(sub + "/" + name);
        }
    }
    void corpus()
    {
        QFETCH(QString, path);
        // The suffix picks the reader and the comparison is case-sensitive: lower-case csv goes to
        // the CSV reader and anything else to the vCard reader.
        const QFileInfo info(path);
        const QList<ContactRecord> records = info.suffix() == QLatin1String("csv")
                                                 ? readCsvContacts(path, m_layouts)
                                                 : readVCardContacts(path);
        // completeBaseName cuts off just the last suffix, so a fixture named a.b.csv is compared
        // with expected/a.b.json. Cutting at the first dot would look for a.json.
        QVERIFY(sameRecords(compactRecords(records), expectedFor(info.completeBaseName())));
    }

    void vcardText_data()
    {
        // The column holds bytes and not a QString because several rows contain sequences that are
        // not valid UTF-8 or split a character in two. Decoding is part of what is tested, so the
        // input must reach the parser untouched.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonArray>("expected");

        // Shared by the rows that vary just the line ends, the byte order mark or the BEGIN and
        // END lines. Each of them must come out as this one contact, with the space in the name
        // intact and an untyped phone number.
        const QJsonObject plainPhone{{"display_name", "A B"}, {"phone_numbers", QJsonArray{email("", "1")}}};
        // The letter ë is C3 AB in UTF-8 and the fold falls between the two bytes. Folds therefore
        // have to be removed from the bytes before any decoding, or each half would be read as
        // broken text. The second fold uses a tab, which is dropped like a space: Lef and bvre
        // join to Lefbvre.
        QTest::newRow("fold inside a UTF-8 character")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\r\n \xAB Lef\r\n\tbvre\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Zoë Lefbvre")}}};
        // N lists the family name first and the given name second. The three empty components
        // after them add no keys to the record.
        QTest::newRow("non-Latin names")
            << QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nN:Иванов;Иван;;;\nFN:山田 太郎\nEND:VCARD\n").toUtf8()
            << QJsonArray{QJsonObject{{"last_name", QStringLiteral("Иванов")},
                                      {"first_name", QStringLiteral("Иван")},
                                      {"display_name", QStringLiteral("山田 太郎")}}};
        // The single byte FC is ü in ISO-8859-1 and not valid UTF-8. N has just two of its
        // components here, and the missing ones count as empty.
        QTest::newRow("CHARSET parameter")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"last_name", QStringLiteral("Müller")}, {"first_name", QStringLiteral("Jürgen")}}};
        // Byte 80 is the euro sign in Windows-1252 but a control character in ISO-8859-1, so this
        // row fixes which of the two is used for bytes that are not UTF-8. E9 is é in both and
        // could not tell them apart.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\xE9 \x80\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("René €")}}};
        // Decoding has two steps, base64 to bytes and then bytes to text as UTF-8. The line break
        // inside the note is a real line feed in the decoded bytes, not an escape, and has to come
        // through as it is.
        QTest::newRow("base64 value")
            << (QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nNOTE;ENCODING=b:") +
                QStringLiteral("Grüße\nzwei").toUtf8().toBase64() + "\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", QStringLiteral("Grüße\nzwei")}}};
        // The parameter stands bare, without ENCODING= before it. =C3=B6 gives the two bytes of ö,
        // the = at the line end joins the next line without a break, and =3D is a literal equals
        // sign, so the name becomes Jörg = x.
        QTest::newRow("quoted-printable with soft break and CHARSET")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=B6=\r\nrg =3D x\r\n"
                          "END:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Jörg = x")}}};
        // After the compiler has halved the backslashes the note reads a\,b\;c\\d\ne\Nf, and both
        // \n and \N stand for a line feed. ORG is split at the bare semicolon and not at the
        // escaped comma, so its first component is Smith, Jones and the unit is dropped.
        QTest::newRow("escaped characters")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNOTE:a\\,b\\;c\\\\d\\ne\\Nf\nORG:Smith\\, Jones;Unit\n"
                          "END:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"notes", "a,b;c\\d\ne\nf"},
                                      {"organization", "Smith, Jones"}}};
        // The tel: scheme is part of the address form and not of the number, so it is cut off.
        // VALUE=uri describes the value and must not end up in the type, which keeps the case it
        // was written in.
        QTest::newRow("tel: prefix and lower-case parameters")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:X\nTEL;VALUE=uri;type=cell:tel:+1-555-0100\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"phone_numbers", QJsonArray{email("cell", "+1-555-0100")}}}};
        // The property name has to be taken from the start of the line. Searching the line for
        // TEL: or EMAIL: would invent a phone number and an address out of this note.
        QTest::newRow("note mentioning TEL: and EMAIL: stays a note")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNOTE:call TEL:123 or EMAIL:a@b.c\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", "call TEL:123 or EMAIL:a@b.c"}}};
        // In version 2.1 a type may stand without TYPE= before it. Several types are joined with a
        // comma in the order written, giving HOME,FAX, while INTERNET says nothing about whose
        // address it is and is left out, so WORK remains.
        QTest::newRow("2.1 bare types")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:X\r\nTEL;HOME;FAX:123\r\nEMAIL;INTERNET;WORK:w@x.y\r\n"
                          "END:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"phone_numbers", QJsonArray{email("HOME,FAX", "123")}},
                                      {"emails", QJsonArray{email("WORK", "w@x.y")}}}};
        // The X- prefix is removed and the rest keeps its spelling, so X-Ferienhaus is shown as
        // Ferienhaus.
        QTest::newRow("a label the user typed")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:X\r\nTEL;X-Ferienhaus:123\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"phone_numbers", QJsonArray{email("Ferienhaus", "123")}}}};
        // BEGIN, END and the property names have to match in any case. The group prefix item1. is
        // not part of the name either: item1.email is read as an e-mail address.
        QTest::newRow("property names in lower case")
            << QByteArray("begin:vcard\nversion:3.0\nn:Doe;Jane;;;\nitem1.email;type=home:j@d.e\nend:vcard\n")
            << QJsonArray{QJsonObject{{"last_name", "Doe"},
                                      {"first_name", "Jane"},
                                      {"emails", QJsonArray{email("home", "j@d.e")}}}};
        // A lone CR has to end a line. In the folded name the first of the two spaces marks the
        // fold and the second is text, so A and B join to A B.
        QTest::newRow("CR-only line ends")
            << QByteArray("BEGIN:VCARD\rVERSION:3.0\rFN:A\r  B\rTEL:1\rEND:VCARD\r") << QJsonArray{plainPhone};
        // CR CR LF counts as one line end. Taken as two, it would put an empty line before the
        // continuation and cut it off from FN. The last line has no line end at all and END:VCARD
        // must still close the card.
        QTest::newRow("mixed line ends with a fold after CR CR LF")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\r\nFN:A\r\r\n  B\rTEL:1\r\r\nEND:VCARD")
            << QJsonArray{plainPhone};
        QTest::newRow("UTF-16 with byte order mark")
            << utf16(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Łukasz\r\nEND:VCARD\r\n"), true, true)
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Łukasz")}}};
        // Here the order has to be worked out from the bytes, which begin 00 42 00 45 for BE. Ł
        // has two non-zero bytes, 01 41, so a swapped order would turn it into another character.
        QTest::newRow("UTF-16 big-endian without byte order mark")
            << utf16(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Łukasz\r\nEND:VCARD\r\n"), false, false)
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Łukasz")}}};
        // The literal is split after the mark on purpose. A hex escape takes as many hex digits as
        // follow it, and the B and E of BEGIN are hex digits, so joined text would make \xBFBE a
        // single escape that is too large.
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBF" "BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\n")
            << QJsonArray{plainPhone};
        // Without a card open, END has to be ignored. Otherwise the contact would be returned
        // twice or followed by an empty one.
        QTest::newRow("second END without BEGIN adds nothing")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\nEND:VCARD\n")
            << QJsonArray{plainPhone};
        // A contact is handed over when its END is reached. The second card stops before that, as
        // a cut-off file would, and FN:Lost must not appear.
        QTest::newRow("card without END is not returned")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nFN:Lost\n")
            << QJsonArray{plainPhone};
        // URL appears here as a parameter value, not as the property name, so it must not be taken
        // for a home page. The link is not turned into a picture either: the record holds the name
        // alone.
        QTest::newRow("photo link is no home page")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nPHOTO;VALUE=URL:http://example.com/a.jpg\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}}};
        // ADR begins with two empty components, then street and town, and the rest may be missing.
        // A birthday without a year is expected with year 0, so --0415 becomes 0-04-15, while
        // 19800322 becomes 1980-03-22.
        QTest::newRow("short address and dates")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:X\nADR:;;Main St;Town\nBDAY:--0415\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:4.0\nFN:Y\nBDAY:19800322\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"birthday", "0-04-15"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "Main St"}, {"city", "Town"}}}}},
                          QJsonObject{{"display_name", "Y"}, {"birthday", "1980-03-22"}}};
        // The escaped comma belongs to the nickname and does not end it. With two NICKNAME lines
        // the first one stays.
        QTest::newRow("nickname")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNICKNAME:Zed\\, the Great\nNICKNAME:Later\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"nickname", "Zed, the Great"}}};
        // Unlike the nickname, notes add up. They are joined with a line feed, and the empty NOTE
        // in the middle adds no blank line: one, nothing and two\nthree give three lines.
        QTest::newRow("repeated notes all kept")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNOTE:one\nNOTE:\nNOTE:two\\nthree\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", "one\ntwo\nthree"}}};
        // ORG:; has nothing but empty components, so it does not count as the first one. First is
        // then taken and Second no longer replaces it.
        QTest::newRow("first organisation kept")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nORG:;\nORG:First;Unit\nORG:Second\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"organization", "First"}}};
        QTest::newRow("home page: the home one, not the last")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nURL;TYPE=WORK:http://w\nURL;TYPE=HOME:http://h\n"
                          "URL:http://x\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"home_url", "http://h"}}};
        // The label stands on a line of its own after the URL and is tied to it by the group name,
        // so the choice has to wait until the labels have been read. item2 is marked as the home
        // page and wins over the earlier item1, which is labelled BLOG.
        QTest::newRow("home page: labelled as the home page")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nitem1.URL:http://blog\nitem1.X-ABLabel:BLOG\n"
                          "item2.URL:http://h\nitem2.X-ABLabel:_$!<HomePage>!$_\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"home_url", "http://h"}}};
        // No link here is a home one, so the first is used even though it is typed WORK.
        QTest::newRow("home page: else the first")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nFN:X\nURL;WORK:http://w\nURL:http://x\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"home_url", "http://w"}}};
        // The encoding is settled value by value and not once for the card. The name has the raw
        // UTF-8 bytes C3 AB, the note gives UTF-8 after decoding (=E2=80=93 is the en dash), and
        // the title's lone E9 is not UTF-8 and is read as Windows-1252. One guess for all the
        // bytes would spoil at least one of them.
        QTest::newRow("quoted-printable without CHARSET beside a Windows-1252 value")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Zo\xC3\xAB\r\n"
                          "NOTE;ENCODING=QUOTED-PRINTABLE:Gr=C3=BC=C3=9Fe =E2=80=93 m=\r\nore\r\n"
                          "TITLE:Ren\xE9\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Zoë")},
                                      {"notes", QStringLiteral("Grüße – more")},
                                      {"job_title", QStringLiteral("René")}}};
        // Inside double quotes the semicolon does not end the parameter and the colon does not
        // start the value. The quotes themselves are removed, leaving the type a;b:c.
        QTest::newRow("quoted type with separators")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nEMAIL;TYPE=\"a;b:c\":x@y.z\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"emails", QJsonArray{email("a;b:c", "x@y.z")}}}};
        // ORG and TITLE keep their first value. For FN the plain line replaces the earlier one
        // with a LANGUAGE parameter, but the third, also plain, does not replace the second.
        QTest::newRow("first ORG, TITLE and FN; FN with LANGUAGE after the plain one")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN;LANGUAGE=ja:\xE5\xB1\xB1\xE7\x94\xB0\nFN:Taro Yamada\n"
                          "FN:Later\nORG:First Co\nTITLE:Engineer\nORG:Second Co\nTITLE:Chair\nEND:VCARD\n")
            << QJsonArray{QJsonObject{
                   {"display_name", "Taro Yamada"}, {"organization", "First Co"}, {"job_title", "Engineer"}}};
        // Just the date part is kept, as written, with no conversion between time zones. The first
        // value is 23:10 UTC, so a shift to local time in a zone an hour further east would move
        // the birthday to October 16.
        QTest::newRow("birthday as a date-time")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nBDAY:19531015T231000Z\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:4.0\nFN:B\nBDAY:1996-04-15T20:12:43+04:00\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "A"}, {"birthday", "1953-10-15"}},
                          QJsonObject{{"display_name", "B"}, {"birthday", "1996-04-15"}}};
        // The line after a soft break begins with a space that is text, not the mark of a fold.
        // Soft breaks therefore have to be joined before folds are looked for, or the space
        // between to and the would be lost.
        QTest::newRow("quoted-printable soft break before a space keeps the space")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:X\r\nNOTE;ENCODING=QUOTED-PRINTABLE:come to=\r\n"
                          " the aid\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", "come to the aid"}}};
        // A backslash at the line end carries the value on to the next line and stands for a line
        // break in it. The street becomes two lines, and the components after it still fall into
        // place: Springfield, IL, 62701 and USA.
        QTest::newRow("2.1 address over lines ending in a backslash")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:X\r\nADR;HOME:;;1 Main St\\\r\nFlat 2;Springfield;IL;"
                          "62701;USA\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "1 Main St\nFlat 2"},
                                                                           {"city", "Springfield"},
                                                                           {"state", "IL"},
                                                                           {"postal_code", "62701"},
                                                                           {"country", "USA"},
                                                                           {"type", "HOME"}}}}}};
        // The length is passed so that it is plain how much is copied: 8 signature bytes followed
        // by 24 zero bytes, 32 in all. Nothing after the signature is a real picture, so a reader
        // that decoded the image would not keep it.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(24, '\0');
        // Six signature bytes and ten filler bytes make 16, a different size from the other
        // picture, so a mix-up between the cards would show.
        const QByteArray gif = QByteArray("GIF89a") + QByteArray(10, '\1');
        // photo_bytes is the length of the stored picture, so the test compares sizes and not
        // contents. Card A must give 32 bytes from base64 and card B 16 from the data address.
        // Cards C and D must come back with a name and no photo, since a picture that is not kept
        // does not cost the contact.
        QTest::newRow("photos: base64 and data address kept, a link and other data not")
            << (QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nPHOTO;ENCODING=b;TYPE=PNG:") + png.toBase64() +
                "\nEND:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:B\nPHOTO:data:image/gif;base64," + gif.toBase64() +
                "\nEND:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:C\nPHOTO;VALUE=uri:https://x.example/p.jpg\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nFN:D\nPHOTO;ENCODING=b;TYPE=TIFF:" +
                QByteArray("II*\0not an image").toBase64() + "\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "A"}, {"photo_bytes", png.size()}},
                          QJsonObject{{"display_name", "B"}, {"photo_bytes", gif.size()}},
                          QJsonObject{{"display_name", "C"}},
                          QJsonObject{{"display_name", "D"}}};
    }
    void vcardText()
    {
        // The names and types fetched here have to match the addColumn calls. No problems list is
        // passed, so these rows check the records alone.
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonArray, expected);
        QVERIFY(sameRecords(compactRecords(parseVCardContacts(bytes)), expected));
    }

    // A property too long to keep is dropped with a log line; the card and
    // the cards after it are still read.
    void vcardOverlongProperty()
    {
        const QByteArray big(7 * 1024 * 1024, 'x'); // beyond the largest photo's base64
        const QByteArray bytes = "BEGIN:VCARD\nVERSION:3.0\nFN:A\nNOTE:" + big + "\nTEL:1\nEND:VCARD\n" +
                                 "BEGIN:VCARD\nVERSION:3.0\nFN:B\nEND:VCARD\n";
        QStringList problems;
        const QJsonArray records = compactRecords(parseVCardContacts(bytes, &problems));
        QVERIFY(sameRecords(records, QJsonArray{QJsonObject{{"display_name", "A"},
                                                            {"phone_numbers", QJsonArray{email("", "1")}}},
                                                QJsonObject{{"display_name", "B"}}}));
        // One dropped property makes one message. Since the line is 7 MiB long, a message for each
        // piece of it would show up here.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains("line 4"), qPrintable(problems.first()));
    }

    // Every encoding and dialect gives the same two records.
    void csvDialects_data()
    {
        // Just the input varies. The expectation is the same for each row and is therefore not a
        // column.
        QTest::addColumn<QByteArray>("bytes");
        const QString comma = accentCsv(',', "\r\n");
        QTest::newRow("UTF-8") << comma.toUtf8();
        QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + comma.toUtf8();
        QTest::newRow("UTF-16 LE with byte order mark") << utf16(comma, true, true);
        QTest::newRow("UTF-16 BE with byte order mark") << utf16(comma, false, true);
        // Without a mark the header itself gives the order away: F is 46 00 in little-endian and
        // 00 46 in big-endian.
        QTest::newRow("UTF-16 LE without byte order mark") << utf16(comma, true, false);
        QTest::newRow("UTF-16 BE without byte order mark") << utf16(comma, false, false);
        // The note still contains a comma, but inside quotes. The separator has to be recognised
        // from the header line, where just semicolons stand between the names.
        QTest::newRow("semicolons") << accentCsv(';', "\r\n").toUtf8();
        QTest::newRow("tabs") << accentCsv('\t', "\n").toUtf8();
        // The sep= line names the separator and is neither header nor contact. It has to be taken
        // off before the header is matched, or no column would be recognised.
        QTest::newRow("sep= first line") << ("sep=,\r\n" + comma).toUtf8();
        QTest::newRow("sep=; first line") << ("sep=;\r\n" + accentCsv(';', "\r\n")).toUtf8();
        QTest::newRow("quoted headers") << accentCsv(',', "\r\n", true).toUtf8();
        // The extra CR LF forms an empty line, which must not become a third, empty contact.
        QTest::newRow("blank last line") << (comma + "\r\n").toUtf8();
        QTest::newRow("LF line ends") << accentCsv(',', "\n").toUtf8();
        // The line break inside the quoted note is a CR here as well, while the expected note has
        // a line feed. Line ends are thus made uniform inside quoted values too, not just between
        // rows.
        QTest::newRow("CR-only line ends") << accentCsv(',', "\r").toUtf8();
    }
    void csvDialects()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(bytes, m_layouts)), accentExpected()));
    }

    // Windows-1252 has no Cyrillic or Chinese: its own fixture.
    void csvWindows1252()
    {
        // The en dash and the euro sign are bytes 96 and 80 here. Both are control characters in
        // ISO-8859-1, so they prove that the fallback is Windows-1252.
        const QString text = QStringLiteral("First Name,Last Name,E-mail Address,Notes\r\n"
                                            "Zoë,Ødegård,zoe@example.com,\"Grüße – 5 €\"\r\n");
        const QJsonArray expected{QJsonObject{{"first_name", QStringLiteral("Zoë")},
                                              {"last_name", QStringLiteral("Ødegård")},
                                              {"notes", QStringLiteral("Grüße – 5 €")},
                                              {"emails", QJsonArray{email("", "zoe@example.com")}}}};
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(windows1252(text), m_layouts)), expected));
    }

    // One line that is not UTF-8 is read as Windows-1252; the lines around
    // it keep their UTF-8 text.
    void csvMixedEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray header = "First Name,Last Name,E-mail Address";
        // The middle row alone is in Windows-1252, between two UTF-8 rows. A single choice for the
        // whole file would garble either that row or the Cyrillic and Chinese one after it.
        const QByteArray rows[] = {QStringLiteral("Zoë,Ødegård,zoe@example.com").toUtf8(),
                                   windows1252(QStringLiteral("René,Müller – 5 €,rene@example.com")),
                                   QStringLiteral("Ярослава,山田,yaroslava@example.com").toUtf8()};
        // Takes the line end as an argument because the encoding is chosen line by line: the
        // reader has to find the lines, CR-only ones included, before it decodes them.
        auto file = [&](const QByteArray& eol) {
            return header + eol + rows[0] + eol + rows[1] + eol + rows[2] + eol;
        };
        QTest::newRow("CR LF") << file("\r\n");
        // The mark announces UTF-8 for the file, yet the middle row must still be read as
        // Windows-1252. The mark is no promise about each line.
        QTest::newRow("LF, byte order mark") << QByteArray("\xEF\xBB\xBF") + file("\n");
        QTest::newRow("CR only") << file("\r");
    }
    void csvMixedEncoding()
    {
        QFETCH(QByteArray, bytes);
        const QList<ContactRecord> read = parseCsvContacts(bytes, m_layouts);
        // QCOMPARE leaves the function when it fails, so the at() calls below are not reached with
        // a shorter list.
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.at(0).first_name + ' ' + read.at(0).last_name, QStringLiteral("Zoë Ødegård"));
        // First and last name are compared as one string, so a value that landed in the wrong one
        // of the two columns fails as well. The dash and the euro sign check the bytes that
        // Windows-1252 has in the range 80 to 9F.
        QCOMPARE(read.at(1).first_name + ' ' + read.at(1).last_name, QStringLiteral("René Müller – 5 €"));
        QCOMPARE(read.at(2).first_name + ' ' + read.at(2).last_name, QStringLiteral("Ярослава 山田"));
    }

    // Header names of other programs.
    void csvForeignHeaders_data()
    {
        // Here the text is ordinary UTF-8 and the header names are what varies. Expected records
        // list the filled fields, so a value that strays into some other field fails the
        // comparison.
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QJsonArray>("expected");

        // A star before the type marks the primary entry and is not part of the label: * Home
        // becomes Home. The full name in the first column adds no display_name, because the
        // separate name columns are filled.
        QTest::newRow("older names with Type columns, primary mark dropped")
            << "Name,Given Name,Additional Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
               "Phone 1 - Value\nJohn Q Public,John,Q,Public,* Home,john@example.com,Mobile,+1 555 0100\n"
            << QJsonArray{QJsonObject{{"first_name", "John"},
                                      {"middle_name", "Q"},
                                      {"last_name", "Public"},
                                      {"emails", QJsonArray{email("Home", "john@example.com")}},
                                      {"phone_numbers", QJsonArray{email("Mobile", "+1 555 0100")}}}};
        // The last two headers contain the words of a name column but belong to someone else or to
        // the pronunciation, so Ann must not become Bob or An. Business Phone gives the type
        // Business, without the word Phone.
        QTest::newRow("other names do not overwrite the name")
            << "\"First Name\",\"Last Name\",\"E-mail Address\",\"Business Phone\",\"Manager's Name\","
               "\"Phonetic First Name\"\n\"Ann\",\"Lee\",\"ann@example.com\",\"+44 20 7946 0000\",\"Bob Boss\",\"An\"\n"
            << QJsonArray{QJsonObject{{"first_name", "Ann"},
                                      {"last_name", "Lee"},
                                      {"emails", QJsonArray{email("", "ann@example.com")}},
                                      {"phone_numbers", QJsonArray{email("Business", "+44 20 7946 0000")}}}};
        // Email Type holds the word Work, which must not be read as an address. It is not used as
        // the label either: the expected type is empty. The last column has no value and adds no
        // second address.
        QTest::newRow("type column is no value, e-mail column no address")
            << "Full Name,Email Type,Email Value,Other Email Address\nAl Bo,Work,al@example.com,\n"
            << QJsonArray{QJsonObject{{"first_name", "Al"},
                                      {"last_name", "Bo"},
                                      {"emails", QJsonArray{email("", "al@example.com")}}}};
        // With no separate name columns the full name is taken apart: Dr. and Jr. are recognised
        // as prefix and suffix, and of the three words left the first, middle and last go to the
        // matching fields.
        QTest::newRow("one name column split in five")
            << "Name,Email\nDr. Jane Q Public Jr.,j@example.com\n"
            << QJsonArray{QJsonObject{{"prefix", "Dr."},
                                      {"first_name", "Jane"},
                                      {"middle_name", "Q"},
                                      {"last_name", "Public"},
                                      {"suffix", "Jr."},
                                      {"emails", QJsonArray{email("", "j@example.com")}}}};
        // Columns are grouped by the word before the field name, so York makes a second address
        // instead of replacing Leeds. The date has the month first: 3/22/1980 is 1980-03-22.
        QTest::newRow("home address and work city both kept")
            << "First Name,Home Street,Home City,Work City,Birthday\nKai,1 Long Rd,Leeds,York,3/22/1980\n"
            << QJsonArray{QJsonObject{{"first_name", "Kai"},
                                      {"birthday", "1980-03-22"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "1 Long Rd"},
                                                                           {"city", "Leeds"},
                                                                           {"type", "home"}},
                                                               QJsonObject{{"city", "York"}, {"type", "work"}}}}}};
        // Business and Work name the same place, so the street from one and the city and code from
        // the other have to meet in a single address. Its type is then business.
        QTest::newRow("business and work columns are one address")
            << "First Name,Business Street,Work City,Work ZipCode\nKai,1 Long Rd,York,YO1\n"
            << QJsonArray{QJsonObject{{"first_name", "Kai"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "1 Long Rd"},
                                                                           {"city", "York"},
                                                                           {"postal_code", "YO1"},
                                                                           {"type", "business"}}}}}};
        // The header begins with Company, so matching on that word alone would overwrite Acme with
        // a phone number. The words before Phone become the type, Company Main.
        QTest::newRow("company main phone is a phone, not the company")
            << "First Name,Company,Company Main Phone\nAnn,Acme,+1 555 0199\n"
            << QJsonArray{QJsonObject{{"first_name", "Ann"},
                                      {"organization", "Acme"},
                                      {"phone_numbers", QJsonArray{email("Company Main", "+1 555 0199")}}}};
        // Name is the contact's own full name and is split into Ann and Lee. The two columns that
        // also end in Name must add nothing.
        QTest::newRow("others' names are not the contact's")
            << "Name,Manager's Name,Assistant's Name,Email\nAnn Lee,Max Boss,Sam Help,ann@example.com\n"
            << QJsonArray{QJsonObject{{"first_name", "Ann"},
                                      {"last_name", "Lee"},
                                      {"emails", QJsonArray{email("", "ann@example.com")}}}};
        // The full name is used for display when the name parts of that row are empty, and it is
        // not split there, so ACME does not become a first name. The second row has its parts
        // filled and needs no display_name. The decision is made for each row, not for the file.
        QTest::newRow("full name beside empty name parts is the display name")
            << "Name,Given Name,Family Name,E-mail 1 - Value\nACME Support,,,help@acme.example\n"
               "Jo Bloggs,Jo,Bloggs,jo@example.com\n"
            << QJsonArray{QJsonObject{{"display_name", "ACME Support"},
                                      {"emails", QJsonArray{email("", "help@acme.example")}}},
                          QJsonObject{{"first_name", "Jo"},
                                      {"last_name", "Bloggs"},
                                      {"emails", QJsonArray{email("", "jo@example.com")}}}};
        // The empty year column becomes year 0, the same form that a vCard birthday without a year
        // gets: 0-12-24.
        QTest::newRow("birthday in three columns, year unknown")
            << "First Name,Email,Birth Year,Birth Month,Birth Day\nBo,bo@example.com,,12,24\n"
            << QJsonArray{QJsonObject{{"first_name", "Bo"},
                                      {"birthday", "0-12-24"},
                                      {"emails", QJsonArray{email("", "bo@example.com")}}}};
        // The personal page is the last of three filled columns and is still chosen over the two
        // before it.
        QTest::newRow("home page: the personal one")
            << "Email,Web Page,Business Web Page,Personal Web Page\na@example.com,https://w1,https://w2,https://me\n"
            << QJsonArray{QJsonObject{{"home_url", "https://me"}, {"emails", QJsonArray{email("", "a@example.com")}}}};
        QTest::newRow("home page: else the first, the primary one first")
            << "Email,Website 1 - Label,Website 1 - Value,Website 2 - Label,Website 2 - Value,Website 3 - Label,"
               "Website 3 - Value\na@example.com,Blog,https://blog,* Work,https://work,Home Page,\n"
               "b@example.com,Blog,https://blog,Work,https://work,,\n"
            << QJsonArray{QJsonObject{{"home_url", "https://work"}, {"emails", QJsonArray{email("", "a@example.com")}}},
                          QJsonObject{{"home_url", "https://blog"}, {"emails", QJsonArray{email("", "b@example.com")}}}};
        // Phonetic begins with the letters of phone. A search for that word anywhere in the header
        // would store An as a phone number.
        QTest::newRow("phonetic name is no phone")
            << "First Name,Phonetic First Name,Email\nAnn,An,ann@example.com\n"
            << QJsonArray{QJsonObject{{"first_name", "Ann"}, {"emails", QJsonArray{email("", "ann@example.com")}}}};
        // A name is enough to keep a row, even with no way to reach the contact. The row of
        // separators alone has no value in any column and gives no record.
        QTest::newRow("row with only a name and a company kept, empty row skipped")
            << "First Name,Company,E-mail Address\nNameOnly,Acme,\n,,\nSomebody,,s@example.com\n"
            << QJsonArray{QJsonObject{{"first_name", "NameOnly"}, {"organization", "Acme"}},
                          QJsonObject{{"first_name", "Somebody"},
                                      {"emails", QJsonArray{email("", "s@example.com")}}}};
        // The first row has four fields under three headers and the fourth is filled, so its
        // values cannot be matched to columns with certainty. The second has just two, and the
        // missing Notes counts as empty.
        QTest::newRow("too wide row skipped, short row padded")
            << "First Name,E-mail Address,Notes\nWide,w@example.com,n,extra\nShort,s@example.com\n"
            << QJsonArray{QJsonObject{{"first_name", "Short"},
                                      {"emails", QJsonArray{email("", "s@example.com")}}}};
    }
    void csvForeignHeaders()
    {
        QFETCH(QString, csv);
        QFETCH(QJsonArray, expected);
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(csv.toUtf8(), m_layouts)), expected));
    }

    // The full column sets of other programs' exports, one row with every
    // column filled: each value lands in its field, and the columns the
    // record has no place for land nowhere.
    void csvExportHeaderSets_data()
    {
        // Entries do not simply follow the columns. In the full set where each field is quoted,
        // the expected phones begin with Home Phone although Assistant's Phone stands first in the
        // file, and the faxes and the pager come last. The numbered main and second phones there
        // share one type, Home or Business.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonArray>("expected");

        // A starred group comes first, so Work precedes Home among the e-mails and addresses, and
        // the empty E-mail 6 must not stop the reader before E-mail 7. Street, extended address
        // and PO box are joined with line feeds: 1 Main St, Apt 4, PO Box 7. Address 7 has no
        // street, so its formatted text stands in. File As becomes the display name, and postal
        // code 02037 keeps its leading zero because codes are text.
        QTest::newRow("Google, numbered groups beyond 5")
            << csvOf({{"First Name", "Grace"},
                      {"Middle Name", "Brewster"},
                      {"Last Name", "Hopper"},
                      {"Phonetic First Name", "Greis"},
                      {"Phonetic Middle Name", "Bruster"},
                      {"Phonetic Last Name", "Hoppa"},
                      {"Name Prefix", "Rear Adm."},
                      {"Name Suffix", "PhD"},
                      {"Nickname", "Amazing Grace"},
                      {"File As", "Hopper, Grace"},
                      {"Organization Name", "Navy"},
                      {"Organization Title", "Rear Admiral"},
                      {"Organization Department", "Computing"},
                      {"Birthday", "1906-12-09"},
                      {"Notes", "First compiler.\nA clock that runs backwards."},
                      {"Photo", "https://photos.example/g.jpg"},
                      {"Labels", "* myContacts ::: Friends"},
                      {"E-mail 1 - Label", "Home"},
                      {"E-mail 1 - Value", "grace@home.example"},
                      {"E-mail 2 - Label", "* Work"},
                      {"E-mail 2 - Value", "grace@navy.example"},
                      {"E-mail 3 - Label", "Other"},
                      {"E-mail 3 - Value", "e3@example.com"},
                      {"E-mail 4 - Label", "Old"},
                      {"E-mail 4 - Value", "e4@example.com"},
                      {"E-mail 5 - Label", ""},
                      {"E-mail 5 - Value", "e5@example.com"},
                      {"E-mail 6 - Label", ""},
                      {"E-mail 6 - Value", ""},
                      {"E-mail 7 - Label", "Seventh"},
                      {"E-mail 7 - Value", "e7@example.com"},
                      {"Phone 1 - Label", "Mobile"},
                      {"Phone 1 - Value", "+1 202 555 0101"},
                      {"Phone 2 - Label", "* Work"},
                      {"Phone 2 - Value", "+1 202 555 0102"},
                      {"Phone 3 - Label", "Home Fax"},
                      {"Phone 3 - Value", "+1 202 555 0103"},
                      {"Phone 4 - Label", "Pager"},
                      {"Phone 4 - Value", "+1 202 555 0104"},
                      {"Phone 5 - Label", "Main"},
                      {"Phone 5 - Value", "+1 202 555 0105"},
                      {"Phone 6 - Label", "Other"},
                      {"Phone 6 - Value", "0049 30 1234"},
                      {"Address 1 - Label", "Home"},
                      {"Address 1 - Formatted", "1 Main St Apt 4\nArlington, VA 22201"},
                      {"Address 1 - Street", "1 Main St"},
                      {"Address 1 - City", "Arlington"},
                      {"Address 1 - PO Box", "PO Box 7"},
                      {"Address 1 - Region", "VA"},
                      {"Address 1 - Postal Code", "22201"},
                      {"Address 1 - Country", "US"},
                      {"Address 1 - Extended Address", "Apt 4"},
                      {"Address 2 - Label", ""},
                      {"Address 2 - Street", ""},
                      {"Address 6 - Label", "* Work"},
                      {"Address 6 - Formatted", "Navy Yard, Washington"},
                      {"Address 6 - Street", "Navy Yard"},
                      {"Address 6 - City", "Washington"},
                      {"Address 6 - Region", "DC"},
                      {"Address 6 - Postal Code", "02037"},
                      {"Address 6 - Country", "US"},
                      {"Address 7 - Label", "Other"},
                      {"Address 7 - Formatted", "Somewhere in Virginia"},
                      {"Address 7 - Street", ""},
                      {"Website 1 - Label", "Blog"},
                      {"Website 1 - Value", "https://blog.example"},
                      {"Website 2 - Label", "Home Page"},
                      {"Website 2 - Value", "https://grace.example"},
                      {"Relation 1 - Label", "Spouse"},
                      {"Relation 1 - Value", "Vincent"},
                      {"Event 1 - Label", "Anniversary"},
                      {"Event 1 - Value", "1930-06-15"},
                      {"Custom Field 1 - Label", "Ship"},
                      {"Custom Field 1 - Value", "USS Hopper"},
                      {"IM 1 - Label", "Work"},
                      {"IM 1 - Service", "Skype"},
                      {"IM 1 - Value", "ghopper"}})
                   .toUtf8()
            << records("[{ "
                "'first_name': 'Grace', 'middle_name': 'Brewster', 'last_name': 'Hopper', "
                "'prefix': 'Rear Adm.', 'suffix': 'PhD', 'nickname': 'Amazing Grace', "
                "'display_name': 'Hopper, Grace', 'organization': 'Navy', 'job_title': 'Rear Admiral', "
                "'birthday': '1906-12-09', 'notes': 'First compiler.\\nA clock that runs backwards.', "
                "'home_url': 'https://grace.example', "
                "'emails': [{'type': 'Work', 'value': 'grace@navy.example'}, "
                "{'type': 'Home', 'value': 'grace@home.example'}, "
                "{'type': 'Other', 'value': 'e3@example.com'}, "
                "{'type': 'Old', 'value': 'e4@example.com'}, "
                "{'type': '', 'value': 'e5@example.com'}, "
                "{'type': 'Seventh', 'value': 'e7@example.com'}], "
                "'phone_numbers': [{'type': 'Work', 'value': '+1 202 555 0102'}, "
                "{'type': 'Mobile', 'value': '+1 202 555 0101'}, "
                "{'type': 'Home Fax', 'value': '+1 202 555 0103'}, "
                "{'type': 'Pager', 'value': '+1 202 555 0104'}, "
                "{'type': 'Main', 'value': '+1 202 555 0105'}, "
                "{'type': 'Other', 'value': '0049 30 1234'}], "
                "'addresses': [{'type': 'Work', 'street': 'Navy Yard', 'city': 'Washington', 'state': 'DC', "
                "'postal_code': '02037', 'country': 'US'}, "
                "{'type': 'Home', 'street': '1 Main St\\nApt 4\\nPO Box 7', 'city': 'Arlington', "
                "'state': 'VA', 'postal_code': '22201', 'country': 'US'}, "
                "{'type': 'Other', 'street': 'Somewhere in Virginia'}]}]");

        // Many headers here resemble ones that count. The Yomi columns, Short Name and Maiden Name
        // must leave the name alone, and Occupation must not replace the title Analyst. Of the two
        // organisations the first one's name and title are taken together and the second is
        // dropped. The home page is the profile link, not the one typed Work.
        QTest::newRow("Google, older column names")
            << csvOf({{"Name", "Ada King"},
                      {"Given Name", "Ada"},
                      {"Additional Name", "Augusta"},
                      {"Family Name", "King"},
                      {"Yomi Name", "Eida"},
                      {"Given Name Yomi", "Eida"},
                      {"Additional Name Yomi", ""},
                      {"Family Name Yomi", "Kingu"},
                      {"Name Prefix", "Countess"},
                      {"Name Suffix", ""},
                      {"Initials", "A.A.K."},
                      {"Nickname", "Ada"},
                      {"Short Name", "AK"},
                      {"Maiden Name", "Byron"},
                      {"Birthday", "1815-12-10"},
                      {"Gender", "female"},
                      {"Location", "London"},
                      {"Billing Information", "none"},
                      {"Directory Server", "ldap"},
                      {"Mileage", "12"},
                      {"Occupation", "Mathematician"},
                      {"Hobby", "Horses"},
                      {"Sensitivity", "Normal"},
                      {"Priority", "High"},
                      {"Subject", "Engines"},
                      {"Notes", "Notes on the engine"},
                      {"Language", "en"},
                      {"Photo", "https://photos.example/a.jpg"},
                      {"Group Membership", "* My Contacts"},
                      {"E-mail 1 - Type", "* Home"},
                      {"E-mail 1 - Value", "ada@home.example"},
                      {"Phone 1 - Type", "Work"},
                      {"Phone 1 - Value", "+44 20 7946 0001"},
                      {"Address 1 - Type", "Home"},
                      {"Address 1 - Formatted", "12 St James Square, London"},
                      {"Address 1 - Street", "12 St James Square"},
                      {"Address 1 - City", "London"},
                      {"Address 1 - PO Box", ""},
                      {"Address 1 - Region", ""},
                      {"Address 1 - Postal Code", "SW1Y 4JH"},
                      {"Address 1 - Country", "UK"},
                      {"Address 1 - Extended Address", ""},
                      {"Organization 1 - Type", "Work"},
                      {"Organization 1 - Name", "Analytical Society"},
                      {"Organization 1 - Yomi Name", "Anaritikaru"},
                      {"Organization 1 - Title", "Analyst"},
                      {"Organization 1 - Department", "Engines"},
                      {"Organization 1 - Symbol", "AS"},
                      {"Organization 1 - Location", "London"},
                      {"Organization 1 - Job Description", "Writes programs"},
                      {"Organization 2 - Name", "Second Society"},
                      {"Organization 2 - Title", "Member"},
                      {"Website 1 - Type", "Profile"},
                      {"Website 1 - Value", "https://profile.example/ada"},
                      {"Website 2 - Type", "Work"},
                      {"Website 2 - Value", "https://society.example"}})
                   .toUtf8()
            << records("[{ "
                "'first_name': 'Ada', 'middle_name': 'Augusta', 'last_name': 'King', 'prefix': 'Countess', "
                "'nickname': 'Ada', 'birthday': '1815-12-10', 'notes': 'Notes on the engine', "
                "'organization': 'Analytical Society', 'job_title': 'Analyst', "
                "'home_url': 'https://profile.example/ada', "
                "'emails': [{'type': 'Home', 'value': 'ada@home.example'}], "
                "'phone_numbers': [{'type': 'Work', 'value': '+44 20 7946 0001'}], "
                "'addresses': [{'type': 'Home', 'street': '12 St James Square', 'city': 'London', "
                "'postal_code': 'SW1Y 4JH', 'country': 'UK'}]}]");

        // Outlook quotes every field and writes Windows-1252.
        QTest::newRow("Outlook, full column set")
            << windows1252(csvOf({{"Title", "Dr."},
                                  {"First Name", "Jürgen"},
                                  {"Middle Name", "K."},
                                  {"Last Name", "Müller"},
                                  {"Suffix", "Jr."},
                                  {"Company", "Acme, Inc."},
                                  {"Department", "Research"},
                                  {"Job Title", "Chemist"},
                                  {"Business Street", "1 Work Rd"},
                                  {"Business Street 2", "Floor 2"},
                                  {"Business Street 3", "Wing C"},
                                  {"Business City", "Bonn"},
                                  {"Business State", "NRW"},
                                  {"Business Postal Code", "53111"},
                                  {"Business Country/Region", "Germany"},
                                  {"Home Street", "2 Home Way"},
                                  {"Home Street 2", ""},
                                  {"Home Street 3", ""},
                                  {"Home City", "Köln"},
                                  {"Home State", "NRW"},
                                  {"Home Postal Code", "01067"},
                                  {"Home Country/Region", "Germany"},
                                  {"Other Street", ""},
                                  {"Other Street 2", ""},
                                  {"Other Street 3", ""},
                                  {"Other City", "Aachen"},
                                  {"Other State", ""},
                                  {"Other Postal Code", ""},
                                  {"Other Country/Region", ""},
                                  {"Assistant's Phone", "+49 1"},
                                  {"Business Fax", "+49 2"},
                                  {"Business Phone", "+49 3"},
                                  {"Business Phone 2", "+49 4"},
                                  {"Callback", "+49 5"},
                                  {"Car Phone", "+49 6"},
                                  {"Company Main Phone", "+49 7"},
                                  {"Home Fax", "+49 8"},
                                  {"Home Phone", "+49 9"},
                                  {"Home Phone 2", "+49 10"},
                                  {"ISDN", "+49 11"},
                                  {"Mobile Phone", "+49 12"},
                                  {"Other Fax", "+49 13"},
                                  {"Other Phone", "+49 14"},
                                  {"Pager", "+49 15"},
                                  {"Primary Phone", "+49 16"},
                                  {"Radio Phone", "+49 17"},
                                  {"TTY/TDD Phone", "+49 18"},
                                  {"Telex", "+49 19"},
                                  {"Account", "acct-1"},
                                  {"Anniversary", "6/1/2001"},
                                  {"Assistant's Name", "Anna Assistent"},
                                  {"Billing Information", "invoice"},
                                  {"Birthday", "5/17/1975"},
                                  {"Business Address PO Box", "PO Box 11"},
                                  {"Categories", "Friends;Work"},
                                  {"Children", "Max"},
                                  {"Directory Server", "ldap"},
                                  {"E-mail Address", "juergen@acme.example"},
                                  {"E-mail Type", "SMTP"},
                                  {"E-mail Display Name", "Jürgen Müller (juergen@acme.example)"},
                                  {"E-mail 2 Address", "jm@home.example"},
                                  {"E-mail 2 Type", "SMTP"},
                                  {"E-mail 2 Display Name", "JM"},
                                  {"E-mail 3 Address", "old@home.example"},
                                  {"E-mail 3 Type", "SMTP"},
                                  {"E-mail 3 Display Name", "Old"},
                                  {"Gender", "Male"},
                                  {"Government ID Number", "X1"},
                                  {"Hobby", "Chess"},
                                  {"Home Address PO Box", "PO Box 22"},
                                  {"Initials", "J.K.M."},
                                  {"Internet Free Busy", "http://free.example"},
                                  {"Keywords", "vip"},
                                  {"Language", "de"},
                                  {"Location", "Bonn"},
                                  {"Manager's Name", "Max Manager"},
                                  {"Mileage", "3"},
                                  {"Notes", "Line one\nLine two, with comma"},
                                  {"Office Location", "B12"},
                                  {"Organizational ID Number", "E-42"},
                                  {"Other Address PO Box", ""},
                                  {"Priority", "Normal"},
                                  {"Private", "False"},
                                  {"Profession", "Chemist"},
                                  {"Referred By", "Rita Referrer"},
                                  {"Sensitivity", "Normal"},
                                  {"Spouse", "Sabine"},
                                  {"User 1", "u1"},
                                  {"User 2", "u2"},
                                  {"User 3", "u3"},
                                  {"User 4", "u4"},
                                  {"Web Page", "https://acme.example/jm"}},
                                 true))
            << records("[{ "
                "'prefix': 'Dr.', 'first_name': 'Jürgen', 'middle_name': 'K.', 'last_name': 'Müller', "
                "'suffix': 'Jr.', 'organization': 'Acme, Inc.', 'job_title': 'Chemist', "
                "'birthday': '1975-05-17', 'notes': 'Line one\\nLine two, with comma', "
                "'home_url': 'https://acme.example/jm', "
                "'emails': [{'type': '', 'value': 'juergen@acme.example'}, "
                "{'type': '', 'value': 'jm@home.example'}, "
                "{'type': '', 'value': 'old@home.example'}], "
                "'phone_numbers': [{'type': 'Home', 'value': '+49 9'}, "
                "{'type': 'Business', 'value': '+49 3'}, "
                "{'type': 'Mobile', 'value': '+49 12'}, "
                "{'type': 'Home', 'value': '+49 10'}, "
                "{'type': 'Business', 'value': '+49 4'}, "
                "{'type': 'Other', 'value': '+49 14'}, "
                "{'type': 'Car', 'value': '+49 6'}, "
                "{'type': 'Primary', 'value': '+49 16'}, "
                "{'type': 'Company Main', 'value': '+49 7'}, "
                "{'type': 'Assistant', 'value': '+49 1'}, "
                "{'type': 'Callback', 'value': '+49 5'}, "
                "{'type': 'Radio', 'value': '+49 17'}, "
                "{'type': 'ISDN', 'value': '+49 11'}, "
                "{'type': 'Telex', 'value': '+49 19'}, "
                "{'type': 'TTY/TDD', 'value': '+49 18'}, "
                "{'type': 'Business Fax', 'value': '+49 2'}, "
                "{'type': 'Home Fax', 'value': '+49 8'}, "
                "{'type': 'Other Fax', 'value': '+49 13'}, "
                "{'type': 'Pager', 'value': '+49 15'}], "
                "'addresses': [{'type': 'business', 'street': '1 Work Rd\\nFloor 2\\nWing C\\nPO Box 11', "
                "'city': 'Bonn', 'state': 'NRW', 'postal_code': '53111', 'country': 'Germany'}, "
                "{'type': 'home', 'street': '2 Home Way\\nPO Box 22', 'city': 'Köln', 'state': 'NRW', "
                "'postal_code': '01067', 'country': 'Germany'}, "
                "{'type': 'other', 'city': 'Aachen'}]}]");

        // Thunderbird writes one empty field more than it has headers.
        QTest::newRow("Thunderbird, full column set")
            << csvOf({{"First Name", "Tom"},
                      {"Last Name", "Bird"},
                      {"Display Name", "Tom Bird"},
                      {"Nickname", "Tommy"},
                      {"Primary Email", "tom@bird.example"},
                      {"Secondary Email", "tom2@bird.example"},
                      {"Work Phone", "+1 555 0001"},
                      {"Home Phone", "+1 555 0002"},
                      {"Fax Number", "+1 555 0003"},
                      {"Pager Number", "+1 555 0004"},
                      {"Mobile Number", "+1 555 0005"},
                      {"Home Address", "5 Nest Ln"},
                      {"Home Address 2", "Unit 1"},
                      {"Home City", "Portland"},
                      {"Home State", "OR"},
                      {"Home ZipCode", "97201"},
                      {"Home Country", "USA"},
                      {"Work Address", "9 Branch Rd"},
                      {"Work Address 2", ""},
                      {"Work City", "Salem"},
                      {"Work State", "OR"},
                      {"Work ZipCode", "97301"},
                      {"Work Country", "USA"},
                      {"Job Title", "Ornithologist"},
                      {"Department", "Birds"},
                      {"Organization", "Audubon"},
                      {"Web Page 1", "https://work.example/tom"},
                      {"Web Page 2", "https://tom.example"},
                      {"Birth Year", "1970"},
                      {"Birth Month", "4"},
                      {"Birth Day", "1"},
                      {"Custom 1", "c1"},
                      {"Custom 2", "c2"},
                      {"Custom 3", "c3"},
                      {"Custom 4", "c4"},
                      {"Notes", "Feeds the ducks"},
                      {"Screen Name", "tbird"}},
                     false, ",")
                   .toUtf8()
            << records("[{ "
                "'first_name': 'Tom', 'last_name': 'Bird', 'display_name': 'Tom Bird', 'nickname': 'Tommy', "
                "'job_title': 'Ornithologist', 'organization': 'Audubon', 'birthday': '1970-04-01', "
                "'notes': 'Feeds the ducks', 'home_url': 'https://tom.example', "
                "'emails': [{'type': '', 'value': 'tom@bird.example'}, {'type': '', 'value': 'tom2@bird.example'}], "
                "'phone_numbers': [{'type': 'Home', 'value': '+1 555 0002'}, "
                "{'type': 'Work', 'value': '+1 555 0001'}, "
                "{'type': 'Mobile', 'value': '+1 555 0005'}, "
                "{'type': 'Fax', 'value': '+1 555 0003'}, "
                "{'type': 'Pager', 'value': '+1 555 0004'}], "
                "'addresses': [{'type': 'home', 'street': '5 Nest Ln\\nUnit 1', 'city': 'Portland', 'state': 'OR', "
                "'postal_code': '97201', 'country': 'USA'}, "
                "{'type': 'work', 'street': '9 Branch Rd', 'city': 'Salem', 'state': 'OR', "
                "'postal_code': '97301', 'country': 'USA'}]}]");

        // Bare words such as Home, Work and Mobile are phone columns here, while Home City belongs
        // to an address. Title is the job title in this set, whereas in the quoted set, which has
        // a Job Title column too, it is the prefix Dr. Primary holds the word Mobile, which is no
        // number and adds no phone. Comments are read as the notes.
        QTest::newRow("Yahoo, full column set")
            << csvOf({{"First", "Yara"},
                      {"Middle", "Y."},
                      {"Last", "Hoo"},
                      {"Nickname", "Yay"},
                      {"Email", "yara@yahoo.example"},
                      {"Category", "Friends"},
                      {"Distribution Lists", "Club"},
                      {"Messenger ID", "yara_im"},
                      {"Home", "+1 555 1001"},
                      {"Work", "+1 555 1002"},
                      {"Pager", "+1 555 1003"},
                      {"Fax", "+1 555 1004"},
                      {"Mobile", "+1 555 1005"},
                      {"Other", "+1 555 1006"},
                      {"Yahoo Phone", "+1 555 1007"},
                      {"Primary", "Mobile"},
                      {"Alternate Email 1", "yara.alt1@example.com"},
                      {"Alternate Email 2", "yara.alt2@example.com"},
                      {"Personal Website", "https://yara.example"},
                      {"Business Website", "https://hoo.example"},
                      {"Title", "Product Lead"},
                      {"Company", "Hoo Corp"},
                      {"Work Address", "7 Office Pk"},
                      {"Work City", "Sunnyvale"},
                      {"Work State", "CA"},
                      {"Work ZIP", "94089"},
                      {"Work Country", "USA"},
                      {"Home Address", "8 Quiet St"},
                      {"Home City", "Palo Alto"},
                      {"Home State", "CA"},
                      {"Home ZIP", "94301"},
                      {"Home Country", "USA"},
                      {"Birthday", "7/4/1990"},
                      {"Anniversary", "8/1/2015"},
                      {"Custom 1", "c1"},
                      {"Custom 2", "c2"},
                      {"Custom 3", "c3"},
                      {"Custom 4", "c4"},
                      {"Comments", "Met at the conference"},
                      {"Messenger ID1", "yara1"},
                      {"Skype ID", "yara.skype"},
                      {"Google ID", "yara.google"}})
                   .toUtf8()
            << records("[{ "
                "'first_name': 'Yara', 'middle_name': 'Y.', 'last_name': 'Hoo', 'nickname': 'Yay', "
                "'job_title': 'Product Lead', 'organization': 'Hoo Corp', 'birthday': '1990-07-04', "
                "'notes': 'Met at the conference', 'home_url': 'https://yara.example', "
                "'emails': [{'type': '', 'value': 'yara@yahoo.example'}, "
                "{'type': '', 'value': 'yara.alt1@example.com'}, "
                "{'type': '', 'value': 'yara.alt2@example.com'}], "
                "'phone_numbers': [{'type': 'Home', 'value': '+1 555 1001'}, "
                "{'type': 'Work', 'value': '+1 555 1002'}, "
                "{'type': 'Mobile', 'value': '+1 555 1005'}, "
                "{'type': 'Other', 'value': '+1 555 1006'}, "
                "{'type': 'Fax', 'value': '+1 555 1004'}, "
                "{'type': 'Pager', 'value': '+1 555 1003'}, "
                "{'type': 'Yahoo Phone', 'value': '+1 555 1007'}], "
                "'addresses': [{'type': 'home', 'street': '8 Quiet St', 'city': 'Palo Alto', 'state': 'CA', "
                "'postal_code': '94301', 'country': 'USA'}, "
                "{'type': 'work', 'street': '7 Office Pk', 'city': 'Sunnyvale', 'state': 'CA', "
                "'postal_code': '94089', 'country': 'USA'}]}]");
    }
    void csvExportHeaderSets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonArray, expected);
        // Collected so that the columns without a place in the record are shown to be passed over
        // quietly.
        QStringList problems;
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(bytes, m_layouts, &problems)), expected));
        // The row with one empty field more than its headers passes through here too, so a surplus
        // field is reported just when it holds something. If the check fails, the messages
        // themselves are printed.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // A quote opened near the top of a large file and never closed: the row
    // is named by its line and every later row is still read.
    void csvStrayQuote_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("quotedRow"); // a later row holding a proper quoted value, or 0
        // A quotedRow of 0 matches no line, since the loop that writes the rows starts at 2. Any
        // other value has to be above 3, the line of the broken row, for the index used in the
        // test to fit.
        QTest::newRow("40000 lines, no other quote") << 40000 << 0;
        QTest::newRow("40000 lines, a quoted value further down") << 40000 << 10;
        // Here the end of the file comes quickly, so the open quote has to be dealt with when the
        // data runs out as well as in a long file.
        QTest::newRow("short file, quote open to the end") << 6 << 0;
    }
    void csvStrayQuote()
    {
        QFETCH(int, lines);
        QFETCH(int, quotedRow);
        QByteArray csv = "First Name,Last Name,E-mail Address,Notes\r\n";
        for (int line = 2; line <= lines; ++line) {
            // The quote opens the first field and nothing on the line closes it, so by the plain
            // rules of CSV the field would swallow the rows that follow.
            if (line == 3)
                csv += "\"Broken,Row,broken@example.com,\r\n";
            else if (line == quotedRow)
                csv += "First" + QByteArray::number(line) + ",Last,user" + QByteArray::number(line) +
                       "@example.com,\"a, b\"\r\n";
            else
                csv += "First" + QByteArray::number(line) + ",Last,user" + QByteArray::number(line) +
                       "@example.com,\r\n";
        }
        QStringList problems;
        const QList<ContactRecord> records = parseCsvContacts(csv, m_layouts, &problems);
        // The header and the broken row give no record. With 6 lines, rows 2, 4, 5 and 6 remain,
        // which is 6 - 2 = 4.
        QCOMPARE(records.size(), lines - 2);
        QCOMPARE(records.at(0).first_name, QStringLiteral("First2"));
        QCOMPARE(records.at(1).first_name, QStringLiteral("First4"));
        QCOMPARE(records.last().first_name, QStringLiteral("First%1").arg(lines));
        if (quotedRow)
            QCOMPARE(records.at(quotedRow - 3).notes, QStringLiteral("a, b"));
        QCOMPARE(problems.size(), 1);
        // The message has to name the line where the quote was opened, not the one where the
        // parser noticed that it never closes.
        QVERIFY2(problems.first().contains("line 3"), qPrintable(problems.first()));
    }

    void csvWideRowNamedByLine()
    {
        QStringList problems;
        parseCsvContacts("First Name,E-mail Address\na,a@x.y\nb,b@x.y,c\n", m_layouts, &problems);
        // Compares the whole list, so both the exact text and the absence of further messages are
        // checked.
        QCOMPARE(problems, QStringList{"Field count mismatch in row:3"});
    }

    void refusals_data()
    {
        // The flag picks the reader, so the CSV and the vCard side have to meet the same demands.
        QTest::addColumn<bool>("csv");
        QTest::newRow("CSV") << true;
        QTest::newRow("vCard") << false;
    }
    // Too large or missing files give nothing, with a clear reason.
    void refusals()
    {
        QFETCH(bool, csv);
        // The directory and what is in it are removed when the function ends, also when a check
        // fails and returns early.
        QTemporaryDir dir;
        const QString big = dir.filePath("big");
        {
            // The block makes the file object go out of scope, which closes the file before a
            // reader opens it.
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte more than 100 MiB, 104,857,601 bytes, is the smallest size that has to be
            // refused.
            QVERIFY(f.resize(100LL * 1024 * 1024 + 1)); // sparse: no disk used
        }
        QStringList problems;
        // Just one of the two readers runs, depending on the flag. The result must be empty and
        // the reason must be in the list, so a caller can tell a refusal from a file without
        // contacts.
        QVERIFY(csv ? readCsvContacts(big, m_layouts, &problems).isEmpty() : readVCardContacts(big, &problems).isEmpty());
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains("larger than 100 MiB"), qPrintable(problems.first()));

        // Emptied so that the count below belongs to the second call alone.
        problems.clear();
        const QString missing = dir.filePath("missing");
        QVERIFY(csv ? readCsvContacts(missing, m_layouts, &problems).isEmpty()
                    : readVCardContacts(missing, &problems).isEmpty());
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().startsWith(csv ? "Failed to open CSV file:" : "Failed to open vCard file: "));
        // The message may give the reason but must not contain the full path that was passed in.
        QVERIFY(!problems.first().contains(missing));
    }
};

// Makes a main function with a QCoreApplication and no window system, so the tests also run
// without a display. The .moc file has to be included after the class, because Q_OBJECT is used in
// a .cpp file and the generated code needs the full class definition.
QTEST_GUILESS_MAIN(TestImportFiles)
#include "tst_import_files.moc"
