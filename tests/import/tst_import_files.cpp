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
    return QStringLiteral(ROSTELLA_IMPORT_DATA_DIR);
}

QJsonArray expectedFor(const QString& baseName)
{
    QFile f(dataDir() + "/expected/" + baseName + ".json");
    if (!f.open(QIODevice::ReadOnly))
        return QJsonArray{QJsonObject{{"missing expectation", baseName}}};
    return QJsonDocument::fromJson(f.readAll()).array();
}

QJsonObject email(const QString& type, const QString& value)
{
    return QJsonObject{{"type", type}, {"value", value}};
}

QByteArray utf16(const QString& text, bool littleEndian, bool mark)
{
    QByteArray out;
    if (mark)
        out += littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar ch : text) {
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

QByteArray windows1252(const QString& text)
{
    return QTextCodec::codecForName("windows-1252")->fromUnicode(text);
}

// Fails with both sides printed, so a difference can be read off directly.
bool sameRecords(const QJsonArray& actual, const QJsonArray& expected)
{
    if (actual == expected)
        return true;
    qWarning().noquote() << "actual:\n" << pretty(actual) << "\nexpected:\n" << pretty(expected);
    return false;
}

const QString kAccentNote = QStringLiteral("Grüße, \"quoted\"\nsecond line");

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
    auto h = [&](const char* name) {
        return quotedHeaders ? QStringLiteral("\"%1\"").arg(QLatin1String(name)) : QString::fromLatin1(name);
    };
    const QString s(sep);
    return h("First Name") + s + h("Last Name") + s + h("E-mail Address") + s + h("Notes") + eol +
           QStringLiteral("Zoë") + s + QStringLiteral("Ødegård") + s + "zoe@example.com" + s +
           "\"Grüße, \"\"quoted\"\"" + eol + "second line\"" + eol + QStringLiteral("Ярослава") + s +
           QStringLiteral("山田") + s + "yaroslava@example.com" + s + eol;
}

} // namespace

class TestImportFiles : public QObject
{
    Q_OBJECT

    QMap<int, CsvLayout> m_layouts = makeCsvLayouts();

private slots:
    // Files written by other programs: every record exactly as read by hand.
    void corpus_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(dataDir());
        for (const QString& sub : {QStringLiteral("vcard"), QStringLiteral("csv")}) {
            const QStringList files = QDir(dir.filePath(sub)).entryList(QDir::Files, QDir::Name);
            for (const QString& name : files)
                QTest::newRow(qPrintable(name)) << dir.filePath(sub + "/" + name);
        }
    }
    void corpus()
    {
        QFETCH(QString, path);
        const QFileInfo info(path);
        const QList<ContactRecord> records = info.suffix() == QLatin1String("csv")
                                                 ? readCsvContacts(path, m_layouts)
                                                 : readVCardContacts(path);
        QVERIFY(sameRecords(compactRecords(records), expectedFor(info.completeBaseName())));
    }

    void vcardText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonArray>("expected");

        const QJsonObject plainPhone{{"display_name", "A B"}, {"phone_numbers", QJsonArray{email("", "1")}}};
        QTest::newRow("fold inside a UTF-8 character")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\r\n \xAB Lef\r\n\tbvre\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Zoë Lefbvre")}}};
        QTest::newRow("non-Latin names")
            << QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nN:Иванов;Иван;;;\nFN:山田 太郎\nEND:VCARD\n").toUtf8()
            << QJsonArray{QJsonObject{{"last_name", QStringLiteral("Иванов")},
                                      {"first_name", QStringLiteral("Иван")},
                                      {"display_name", QStringLiteral("山田 太郎")}}};
        QTest::newRow("CHARSET parameter")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"last_name", QStringLiteral("Müller")}, {"first_name", QStringLiteral("Jürgen")}}};
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\xE9 \x80\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("René €")}}};
        QTest::newRow("base64 value")
            << (QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nNOTE;ENCODING=b:") +
                QStringLiteral("Grüße\nzwei").toUtf8().toBase64() + "\r\nEND:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", QStringLiteral("Grüße\nzwei")}}};
        QTest::newRow("quoted-printable with soft break and CHARSET")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=B6=\r\nrg =3D x\r\n"
                          "END:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Jörg = x")}}};
        QTest::newRow("escaped characters")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNOTE:a\\,b\\;c\\\\d\\ne\\Nf\nORG:Smith\\, Jones;Unit\n"
                          "END:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"notes", "a,b;c\\d\ne\nf"},
                                      {"organization", "Smith, Jones"}}};
        QTest::newRow("tel: prefix and lower-case parameters")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:X\nTEL;VALUE=uri;type=cell:tel:+1-555-0100\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"phone_numbers", QJsonArray{email("cell", "+1-555-0100")}}}};
        QTest::newRow("note mentioning TEL: and EMAIL: stays a note")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nNOTE:call TEL:123 or EMAIL:a@b.c\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"notes", "call TEL:123 or EMAIL:a@b.c"}}};
        QTest::newRow("2.1 bare types")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:X\r\nTEL;HOME;FAX:123\r\nEMAIL;INTERNET;WORK:w@x.y\r\n"
                          "END:VCARD\r\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"phone_numbers", QJsonArray{email("HOME,FAX", "123")}},
                                      {"emails", QJsonArray{email("WORK", "w@x.y")}}}};
        QTest::newRow("property names in lower case")
            << QByteArray("begin:vcard\nversion:3.0\nn:Doe;Jane;;;\nitem1.email;type=home:j@d.e\nend:vcard\n")
            << QJsonArray{QJsonObject{{"last_name", "Doe"},
                                      {"first_name", "Jane"},
                                      {"emails", QJsonArray{email("home", "j@d.e")}}}};
        QTest::newRow("CR-only line ends")
            << QByteArray("BEGIN:VCARD\rVERSION:3.0\rFN:A\r  B\rTEL:1\rEND:VCARD\r") << QJsonArray{plainPhone};
        QTest::newRow("mixed line ends with a fold after CR CR LF")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\r\nFN:A\r\r\n  B\rTEL:1\r\r\nEND:VCARD")
            << QJsonArray{plainPhone};
        QTest::newRow("UTF-16 with byte order mark")
            << utf16(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Łukasz\r\nEND:VCARD\r\n"), true, true)
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Łukasz")}}};
        QTest::newRow("UTF-16 big-endian without byte order mark")
            << utf16(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Łukasz\r\nEND:VCARD\r\n"), false, false)
            << QJsonArray{QJsonObject{{"display_name", QStringLiteral("Łukasz")}}};
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBF" "BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\n")
            << QJsonArray{plainPhone};
        QTest::newRow("second END without BEGIN adds nothing")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\nEND:VCARD\n")
            << QJsonArray{plainPhone};
        QTest::newRow("card without END is not returned")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nFN:Lost\n")
            << QJsonArray{plainPhone};
        QTest::newRow("photo link is no home page")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nPHOTO;VALUE=URL:http://example.com/a.jpg\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}}};
        QTest::newRow("short address and dates")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:X\nADR:;;Main St;Town\nBDAY:--0415\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:4.0\nFN:Y\nBDAY:19800322\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"},
                                      {"birthday", "0-04-15"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "Main St"},
                                                                           {"city", "Town"},
                                                                           {"state", ""},
                                                                           {"postal_code", ""},
                                                                           {"country", ""},
                                                                           {"type", ""}}}}},
                          QJsonObject{{"display_name", "Y"}, {"birthday", "1980-03-22"}}};
        QTest::newRow("quoted type with separators")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\nEMAIL;TYPE=\"a;b:c\":x@y.z\nEND:VCARD\n")
            << QJsonArray{QJsonObject{{"display_name", "X"}, {"emails", QJsonArray{email("a;b:c", "x@y.z")}}}};
    }
    void vcardText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonArray, expected);
        QVERIFY(sameRecords(compactRecords(parseVCardContacts(bytes)), expected));
    }

    // A property too long to keep is dropped with a log line; the card and
    // the cards after it are still read.
    void vcardOverlongProperty()
    {
        const QByteArray big(5 * 1024 * 1024, 'x');
        const QByteArray bytes = "BEGIN:VCARD\nVERSION:3.0\nFN:A\nNOTE:" + big + "\nTEL:1\nEND:VCARD\n" +
                                 "BEGIN:VCARD\nVERSION:3.0\nFN:B\nEND:VCARD\n";
        QStringList problems;
        const QJsonArray records = compactRecords(parseVCardContacts(bytes, &problems));
        QVERIFY(sameRecords(records, QJsonArray{QJsonObject{{"display_name", "A"},
                                                            {"phone_numbers", QJsonArray{email("", "1")}}},
                                                QJsonObject{{"display_name", "B"}}}));
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains("line 4"), qPrintable(problems.first()));
    }

    // Every encoding and dialect gives the same two records.
    void csvDialects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString comma = accentCsv(',', "\r\n");
        QTest::newRow("UTF-8") << comma.toUtf8();
        QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + comma.toUtf8();
        QTest::newRow("UTF-16 LE with byte order mark") << utf16(comma, true, true);
        QTest::newRow("UTF-16 BE with byte order mark") << utf16(comma, false, true);
        QTest::newRow("UTF-16 LE without byte order mark") << utf16(comma, true, false);
        QTest::newRow("UTF-16 BE without byte order mark") << utf16(comma, false, false);
        QTest::newRow("semicolons") << accentCsv(';', "\r\n").toUtf8();
        QTest::newRow("tabs") << accentCsv('\t', "\n").toUtf8();
        QTest::newRow("sep= first line") << ("sep=,\r\n" + comma).toUtf8();
        QTest::newRow("sep=; first line") << ("sep=;\r\n" + accentCsv(';', "\r\n")).toUtf8();
        QTest::newRow("quoted headers") << accentCsv(',', "\r\n", true).toUtf8();
        QTest::newRow("blank last line") << (comma + "\r\n").toUtf8();
        QTest::newRow("LF line ends") << accentCsv(',', "\n").toUtf8();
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
        const QString text = QStringLiteral("First Name,Last Name,E-mail Address,Notes\r\n"
                                            "Zoë,Ødegård,zoe@example.com,\"Grüße – 5 €\"\r\n");
        const QJsonArray expected{QJsonObject{{"first_name", QStringLiteral("Zoë")},
                                              {"last_name", QStringLiteral("Ødegård")},
                                              {"notes", QStringLiteral("Grüße – 5 €")},
                                              {"emails", QJsonArray{email("", "zoe@example.com")}}}};
        QVERIFY(sameRecords(compactRecords(parseCsvContacts(windows1252(text), m_layouts)), expected));
    }

    // Header names of other programs.
    void csvForeignHeaders_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QJsonArray>("expected");

        QTest::newRow("older names with Type columns")
            << "Name,Given Name,Additional Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
               "Phone 1 - Value\nJohn Q Public,John,Q,Public,* Home,john@example.com,Mobile,+1 555 0100\n"
            << QJsonArray{QJsonObject{{"first_name", "John"},
                                      {"middle_name", "Q"},
                                      {"last_name", "Public"},
                                      {"emails", QJsonArray{email("* Home", "john@example.com")}},
                                      {"phone_numbers", QJsonArray{email("Mobile", "+1 555 0100")}}}};
        QTest::newRow("other names do not overwrite the name")
            << "\"First Name\",\"Last Name\",\"E-mail Address\",\"Business Phone\",\"Manager's Name\","
               "\"Phonetic First Name\"\n\"Ann\",\"Lee\",\"ann@example.com\",\"+44 20 7946 0000\",\"Bob Boss\",\"An\"\n"
            << QJsonArray{QJsonObject{{"first_name", "Ann"},
                                      {"last_name", "Lee"},
                                      {"emails", QJsonArray{email("", "ann@example.com")}},
                                      {"phone_numbers", QJsonArray{email("Business", "+44 20 7946 0000")}}}};
        QTest::newRow("type column is no value, e-mail column no address")
            << "Full Name,Email Type,Email Value,Other Email Address\nAl Bo,Work,al@example.com,\n"
            << QJsonArray{QJsonObject{{"first_name", "Al"},
                                      {"last_name", "Bo"},
                                      {"emails", QJsonArray{email("", "al@example.com")}}}};
        QTest::newRow("one name column split in five")
            << "Name,Email\nDr. Jane Q Public Jr.,j@example.com\n"
            << QJsonArray{QJsonObject{{"prefix", "Dr."},
                                      {"first_name", "Jane"},
                                      {"middle_name", "Q"},
                                      {"last_name", "Public"},
                                      {"suffix", "Jr."},
                                      {"emails", QJsonArray{email("", "j@example.com")}}}};
        QTest::newRow("home address wins over work city")
            << "First Name,Home Street,Home City,Work City,Birthday\nKai,1 Long Rd,Leeds,York,3/22/1980\n"
            << QJsonArray{QJsonObject{{"first_name", "Kai"},
                                      {"birthday", "1980-03-22"},
                                      {"addresses", QJsonArray{QJsonObject{{"street", "1 Long Rd"},
                                                                           {"city", "Leeds"},
                                                                           {"label", "home"}}}}}};
        QTest::newRow("row without e-mail, phone or address skipped")
            << "First Name,E-mail Address\nNobody,\nSomebody,s@example.com\n"
            << QJsonArray{QJsonObject{{"first_name", "Somebody"},
                                      {"emails", QJsonArray{email("", "s@example.com")}}}};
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

    // A quote opened near the top of a large file and never closed: the row
    // is named by its line and every later row is still read.
    void csvStrayQuote_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("quotedRow"); // a later row holding a proper quoted value, or 0
        QTest::newRow("40000 lines, no other quote") << 40000 << 0;
        QTest::newRow("40000 lines, a quoted value further down") << 40000 << 10;
        QTest::newRow("short file, quote open to the end") << 6 << 0;
    }
    void csvStrayQuote()
    {
        QFETCH(int, lines);
        QFETCH(int, quotedRow);
        QByteArray csv = "First Name,Last Name,E-mail Address,Notes\r\n";
        for (int line = 2; line <= lines; ++line) {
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
        QCOMPARE(records.size(), lines - 2);
        QCOMPARE(records.at(0).first_name, QStringLiteral("First2"));
        QCOMPARE(records.at(1).first_name, QStringLiteral("First4"));
        QCOMPARE(records.last().first_name, QStringLiteral("First%1").arg(lines));
        if (quotedRow)
            QCOMPARE(records.at(quotedRow - 3).notes, QStringLiteral("a, b"));
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains("line 3"), qPrintable(problems.first()));
    }

    void csvWideRowNamedByLine()
    {
        QStringList problems;
        parseCsvContacts("First Name,E-mail Address\na,a@x.y\nb,b@x.y,c\n", m_layouts, &problems);
        QCOMPARE(problems, QStringList{"Field count mismatch in row:3"});
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::newRow("CSV") << true;
        QTest::newRow("vCard") << false;
    }
    // Too large or missing files give nothing, with a clear reason.
    void refusals()
    {
        QFETCH(bool, csv);
        QTemporaryDir dir;
        const QString big = dir.filePath("big");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(100LL * 1024 * 1024 + 1)); // sparse: no disk used
        }
        QStringList problems;
        QVERIFY(csv ? readCsvContacts(big, m_layouts, &problems).isEmpty() : readVCardContacts(big, &problems).isEmpty());
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains("larger than 100 MiB"), qPrintable(problems.first()));

        problems.clear();
        const QString missing = dir.filePath("missing");
        QVERIFY(csv ? readCsvContacts(missing, m_layouts, &problems).isEmpty()
                    : readVCardContacts(missing, &problems).isEmpty());
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().startsWith(csv ? "Failed to open CSV file:" : "Failed to open vCard file: "));
        QVERIFY(!problems.first().contains(missing));
    }
};

QTEST_GUILESS_MAIN(TestImportFiles)
#include "tst_import_files.moc"
