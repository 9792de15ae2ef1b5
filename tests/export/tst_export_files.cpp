/*
 * Exports contacts through ContactFileService and, in the last tests, through the WCloudServer
 * facade, then checks the resulting file byte for byte, through the independent Python reader, or
 * both. initTestCase starts the engine and inserts two contacts that several tests share; other
 * tests insert their own rows under other account ids, so that exports of a whole account stay
 * predictable. Data-driven tests take their inputs and expected results from the matching _data
 * slot. The failure tests look at the return value, at the part of the log written since a
 * remembered offset, and at what is left in the target folder.
 */
#include "ContactFileService.h"
#include "ExportFixture.h"
#include "ImmutablePath.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace fixture;

namespace {

// Account ids keep the tests' rows apart. vcardManyCards and facadeExport export "all" of
// kRichAccount and expect exactly two contacts, so a test that adds rows must use another account.
const int kRichAccount = 1;
const int kValueAccount = 2;
const int kCardAccount = 3;
// Holds the bulky contacts that failures() creates; their total size is what makes an export run
// into the lowered file size limit.
const int kBigAccount = 9;

// Layout cells written as "column=value|column=value" (1-based columns).
QMap<int, QString> cells(const QString& text)
{
    QMap<int, QString> out;
    for (const QString& item : text.split('|', Qt::SkipEmptyParts))
        out.insert(item.section('=', 0, 0).toInt(), item.section('=', 1));
    return out;
}

// Hidden files are included so that a leftover temporary file with a leading dot is noticed too.
// Folders are not listed, so a folder standing at the target path does not show up here.
QStringList fileNames(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Lowers the largest file this process may write, so writes past it fail as
// on a full disk; restored when it goes away.
class FileSizeLimit
{
public:
    // Takes effect for the whole process, not for one file, so an instance should live only as
    // long as the export it is meant to disturb.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write
        // call fails with an error instead, which is what the export code has to handle. The
        // signal stays ignored after this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Starts from the current limits so that only the soft limit changes. The hard limit stays
        // as it was, which allows an ordinary user to raise the soft limit again in the
        // destructor.
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    // To be checked before relying on the limit: if setrlimit() failed, the export would run
    // without any obstacle.
    bool ok() const { return m_ok; }

private:
    rlimit m_saved {};
    bool m_ok = false;
};

// Returns size random letters from a to z. The string is allocated without being filled, so the
// loop has to write each position.
QString noise(int size)
{
    // Random letters do not compress, so the workbook stays large too.
    QString out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = QChar('a' + QRandomGenerator::global()->bounded(26));
    return out;
}

} // namespace

// Qt Test runs initTestCase first, cleanupTestCase last and the other private slots in the order
// of declaration. A slot with a _data partner runs once for each row of that partner, with a fresh
// local state but the same members and database.
class TestExportFiles : public QObject
{
    Q_OBJECT

private:
    // Declared before m_service, so it is constructed first and destroyed last. Both exist before
    // the engine runs; that only starts in initTestCase.
    TestEnv m_env;
    ContactFileService m_service;
    // Ids of the two shared contacts, -1 until initTestCase has inserted them. m_rich has e-mails,
    // phones and addresses; m_bare has nothing but a first name.
    int m_rich = -1;
    int m_bare = -1;

    int logSize() const { return m_env.logText().size(); }
    // Used with an offset taken from logSize() just before an export, so that a message logged by
    // an earlier data row cannot satisfy the check of the current one.
    QString logSince(int offset) const { return m_env.logText().mid(offset); }

    // Puts the path first and supplies defaults for the last two arguments. ids is "all" or a
    // comma-separated list of contact ids. The tests pass file type 1 for CSV, 2 for vCard and 3
    // for XLSX, with layouts 1 to 6 for the tables and 0 for vCard.
    bool exportTo(const QString& path, int account, const QString& ids, int layout, int fileType,
                  const QJsonObject& fields = defaultExportFields(), int sortType = 0)
    {
        return m_service.exportContacts(account, path, ids, layout, fileType, fields, sortType);
    }

    QJsonObject python(const QString& kind, const QString& path)
    {
        QString error;
        const QJsonValue value = readWithPython(kind, path, &error);
        // A reader failure is only a warning here. The caller gets an empty object, its "rows" or
        // "cards" come out as an empty array, and the size comparison that follows fails the test
        // before any element is accessed.
        if (!value.isObject())
            qWarning("reader failed: %s", qPrintable(error));
        return value.toObject();
    }

private slots:
    // A failed check in here makes Qt Test skip the test functions, so they can rely on both
    // contacts and their child rows being present.
    void initTestCase()
    {
        QVERIFY(m_env.startEngine());
        m_rich = addContact(kRichAccount, {{"prefix", "Dr."},
                                           {"first_name", "Ann"},
                                           {"middle_name", "M"},
                                           {"last_name", "Lee"},
                                           {"suffix", "Jr"},
                                           {"nickname", "Annie"},
                                           {"display_name", "Ann Lee"},
                                           {"organization", "Acme"},
                                           {"job_title", "CTO"},
                                           {"birthday", "1980-02-29"},
                                           {"notes", "n"},
                                           {"home_url", "https://ann.example"}});
        QVERIFY(m_rich > 0);
        // The digit in each child value is its insertion order, so a swapped or skipped row shows
        // up in the expected cells at once.
        QVERIFY(addEmail(m_rich, "e0@x.example", "home"));
        QVERIFY(addEmail(m_rich, "e1@x.example", "work"));
        QVERIFY(addEmail(m_rich, "e2@x.example", "other"));
        QVERIFY(addPhone(m_rich, "0301234", "mobile"));
        // Together with "mobile" above, this gives five phones of different types: p1 is work, p2
        // home, p3 main and p4 other. Layouts that fill columns by position and those that go by
        // kind therefore give different results.
        const char* phoneTypes[] = {"work", "home", "main", "other"};
        for (int i = 1; i <= 4; ++i)
            QVERIFY(addPhone(m_rich, QString("p%1").arg(i), phoneTypes[i - 1]));
        const char* addressTypes[] = {"home", "work", "other"};
        for (int i = 0; i < 3; ++i) {
            // Each part of an address has its own prefix plus the index: address 1 is s1, c1, st1,
            // z1, co1. A city landing in the state column would read c1 instead of st1.
            const QString n = QString::number(i);
            QVERIFY(addAddress(m_rich, {{"street", "s" + n},
                                        {"city", "c" + n},
                                        {"state", "st" + n},
                                        {"postal_code", "z" + n},
                                        {"country", "co" + n},
                                        {"type", addressTypes[i]}}));
        }
        // Has no child rows, so it shows what the child columns contain when there is nothing to
        // put in them. It sorts after Ann in first-name order.
        m_bare = addContact(kRichAccount, {{"first_name", "Zoe"}});
        QVERIFY(m_bare > 0);
    }

    void cleanupTestCase() { m_env.resetEngine(); }

    // --- CSV -------------------------------------------------------------------

    void csvValueBytes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("field"); // the value as it must appear in the file

        // A value is put in quotes only if it contains a comma, a quote, a line feed or a carriage
        // return, and inner quotes are doubled: say "hi" becomes "say ""hi""". The rows further
        // down expect blanks, a plus or an equals sign to pass through without quotes.
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quotes") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line feed") << "line1\nline2" << QByteArray("\"line1\nline2\"");
        QTest::newRow("CR LF inside") << "one\r\ntwo" << QByteArray("\"one\r\ntwo\"");
        QTest::newRow("lone CR") << "one\rtwo" << QByteArray("\"one\rtwo\"");
        QTest::newRow("blanks kept") << "  padded  " << QByteArray("  padded  ");
        QTest::newRow("umlaut") << QString::fromUtf8("Jürgen") << QByteArray("J\xC3\xBCrgen");
        QTest::newRow("emoji") << QString::fromUtf8("hi 😀") << QByteArray("hi \xF0\x9F\x98\x80");
        QTest::newRow("phone with plus") << "+49 030 1" << QByteArray("+49 030 1");
        QTest::newRow("formula-like") << "=1+2" << QByteArray("=1+2");
        // "%2" is a placeholder to QString::arg(). If a row were built with chained arg() calls, a
        // later argument would replace this part of the value.
        QTest::newRow("percent and digit") << "50%2" << QByteArray("50%2");
        QTest::newRow("empty") << "" << QByteArray("");
    }

    // Checks the same export twice: against bytes put together here, and through the independent
    // reader, which has to get back the original value.
    void csvValueBytes()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, field);

        // The value goes into one column near the start and one near the end of the row, so a
        // separator that is not quoted would also shift what follows it.
        const int id = addContact(kValueAccount, {{"first_name", value}, {"notes", value}});
        QVERIFY(id > 0);
        QTemporaryDir dir;
        const QString path = dir.filePath("contacts.csv");
        QVERIFY(exportTo(path, kValueAccount, QString::number(id), 1, 1));

        QList<QByteArray> fields;
        // Layout 1 has 22 columns. The 20 that are not set below stay empty, written as nothing
        // between two commas.
        for (int i = 0; i < 22; ++i)
            fields << QByteArray();
        fields[1] = field;  // First Name
        fields[20] = field; // Notes
        // The whole file is the UTF-8 byte order mark, the header line and one data line. The last
        // line ends in CR LF as well.
        const QByteArray expected = "\xEF\xBB\xBF" + layoutHeaders(1).join(',').toUtf8() + "\r\n" +
                                    fields.join(',') + "\r\n";
        QCOMPARE(fileBytes(path), expected);

        const QJsonArray rows = python("csv", path).value("rows").toArray();
        // Header plus one contact. A value with a line break, such as "one\r\ntwo", must not be
        // read as an additional row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).toArray().at(1).toString(), value);
        QCOMPARE(rows.at(1).toArray().at(20).toString(), value);
        QCOMPARE(rows.at(1).toArray().size(), 22);
    }

    // Cells that are not listed must be empty, so each expected text describes the complete row of
    // the rich contact, not just a sample of it.
    void layoutContents_data()
    {
        QTest::addColumn<QString>("kind"); // csv or xlsx
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("emails");
        QTest::addColumn<QString>("expected"); // every non-empty cell of the contact's row

        const QString bday = "1980-02-29";
        const QString url = "https://ann.example";
        // Layout 1 has room for one e-mail, one phone and one address, so just the first of each
        // appears: e0, 0301234 and the address with index 0.
        const QString layout1 = "1=Dr.|2=Ann|3=M|4=Lee|5=Jr|6=Annie|7=Ann Lee|8=home|9=e0@x.example|10=mobile|"
                                "11=0301234|12=home|13=co0|14=s0|15=c0|16=st0|17=z0|18=Acme|19=CTO|20=" +
                                bday + "|21=n|22=" + url;
        // Without e-mails, cells 8 and 9 are empty while the phone stays in columns 10 and 11.
        // Switching a field off blanks its columns and does not remove them.
        const QString layout1NoEmails = "1=Dr.|2=Ann|3=M|4=Lee|5=Jr|6=Annie|7=Ann Lee|10=mobile|"
                                        "11=0301234|12=home|13=co0|14=s0|15=c0|16=st0|17=z0|18=Acme|19=CTO|20=" +
                                        bday + "|21=n|22=" + url;
        // The website pair is there twice; only the second value holds the page.
        const QString layout2 = "1=Dr.|2=Ann|3=M|4=Lee|5=Jr|9=Annie|10=Ann Lee|11=home|12=e0@x.example|13=work|"
                                "14=e1@x.example|15=mobile|16=0301234|17=work|18=p1|19=home|20=co0|21=s0|23=c0|"
                                "24=st0|25=z0|27=work|28=co1|29=s1|31=c1|32=st1|33=z1|35=Acme|36=CTO|38=" +
                                bday + "|47=n|50=" + url;
        // Phones and addresses go by kind: "main" is the primary phone, the
        // work address fills the Business columns.
        const QString layout3 = "1=Ann|2=M|3=Lee|4=Dr.|5=Jr|6=Annie|7=Ann Lee|10=e0@x.example|11=e1@x.example|"
                                "12=e2@x.example|13=p2|15=p1|17=0301234|19=p4|20=p3|31=CTO|33=Acme|39=s1|40=c1|"
                                "41=st1|42=z1|43=co1|44=s0|45=c0|46=st0|47=z0|48=co0|49=s2|50=c2|51=st2|52=z2|"
                                "53=co2|54=" +
                                url + "|60=" + bday + "|62=n";
        const QString layout4 = "1=Ann|2=Lee|3=Ann Lee|4=s0|6=c0|7=st0|8=z0|9=co0|10=e0@x.example";
        // Phones go by insertion order here: 0301234 in column 9, then p1 to p4 in columns 10 to
        // 13. Layout 3 places the same five numbers by type.
        const QString layout5 = "1=Ann|2=M|3=Lee|4=Acme|5=CTO|6=e0@x.example|7=e1@x.example|8=e2@x.example|"
                                "9=0301234|10=p1|11=p2|12=p3|13=p4|16=s0|17=c0|18=st0|19=z0|20=co0|21=s1|22=c1|"
                                "23=st1|24=z1|25=co1|26=s2|27=c2|28=st2|29=z2|30=co2|31=" +
                                bday + "|33=n|34=" + url;
        // "Department" stays empty.
        const QString layout6 = "1=Ann|2=M|3=Lee|4=Dr.|5=Jr|6=Annie|7=Acme|9=CTO|10=e0@x.example|"
                                "11=e1@x.example|12=e2@x.example|13=mobile|14=0301234|15=work|16=p1|17=home|"
                                "18=p2|19=home|20=s0|21=c0|22=st0|23=z0|24=co0|25=work|26=s1|27=c1|28=st1|29=z1|"
                                "30=co1|31=" +
                                bday + "|33=n|35=" + url;
        const QString layouts[] = {layout1, layout2, layout3, layout4, layout5, layout6};
        // Six layouts in two formats give twelve rows. Both formats share one expected text, so
        // CSV and XLSX are required to agree cell by cell.
        for (const char* kind : {"csv", "xlsx"}) {
            for (int layout = 1; layout <= 6; ++layout)
                QTest::addRow("%s layout %d", kind, layout) << kind << layout << true << layouts[layout - 1];
        }
        QTest::newRow("csv layout 1 without e-mails") << "csv" << 1 << false << layout1NoEmails;
    }

    // Brings both formats into the same form, a list of text rows, and then compares every column
    // of the rich contact and the emptiness of the bare one.
    void layoutContents()
    {
        QFETCH(QString, kind);
        QFETCH(int, layout);
        QFETCH(bool, emails);
        QFETCH(QString, expected);

        QJsonObject fields = defaultExportFields();
        fields["emails"] = emails;
        QTemporaryDir dir;
        const QString path = dir.filePath("contacts." + kind);
        // Ann's id comes first and she is expected in the first data row, Zoe in the second.
        const QString ids = QString::number(m_rich) + "," + QString::number(m_bare);
        QVERIFY(exportTo(path, kRichAccount, ids, layout, kind == "csv" ? 1 : 3, fields));
        const QJsonObject read = python(kind, path);

        // Both formats as lists of text rows; XLSX cells must all be text.
        QList<QStringList> rows;
        if (kind == "csv") {
            for (const QJsonValue& row : read.value("rows").toArray()) {
                QStringList texts;
                for (const QJsonValue& v : row.toArray())
                    texts << v.toString();
                rows << texts;
            }
        } else {
            QCOMPARE(read.value("sheets").toArray(), QJsonArray({"Sheet1"}));
            for (const QJsonValue& row : read.value("rows").toArray()) {
                QStringList texts;
                for (const QJsonValue& cell : row.toArray()) {
                    const QJsonObject c = cell.toObject();
                    // A blank cell is read as null. It becomes an empty string so that it compares
                    // like an empty CSV field.
                    if (c.value("v").isNull()) {
                        texts << QString();
                        continue;
                    }
                    // Type "s" means the cell holds text. As a number, the phone 0301234 would
                    // lose its leading zero, and the birthday could turn into a date value.
                    QVERIFY2(c.value("v").isString() && c.value("t").toString() == "s",
                             qPrintable(QJsonDocument(c).toJson(QJsonDocument::Compact)));
                    texts << c.value("v").toString();
                }
                // Trailing blank cells are no cells at all.
                while (texts.size() < layoutHeaders(layout).size())
                    texts << QString();
                rows << texts;
            }
        }
        // The header and the two contacts. The checks below access rows 1 and 2 without looking at
        // the size again.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), layoutHeaders(layout));

        const QMap<int, QString> want = cells(expected);
        const QStringList& ann = rows.at(1);
        QCOMPARE(ann.size(), layoutHeaders(layout).size());
        // Expected columns count from 1, the lists from 0. An unlisted column yields a null
        // string, which Qt treats as equal to an empty one, so an unexpected cell fails here too.
        for (int column = 1; column <= ann.size(); ++column)
            QVERIFY2(ann.at(column - 1) == want.value(column),
                     qPrintable(QString("column %1 (%2): got '%3', want '%4'")
                                    .arg(column)
                                    .arg(layoutHeaders(layout).at(column - 1), ann.at(column - 1),
                                         want.value(column))));
        // A contact without child rows has empty child columns, not "[]".
        const QStringList& zoe = rows.at(2);
        // Exactly one cell may be filled, and the next line shows that it is the first name. This
        // also means that the display name is not made up from the name parts in these formats.
        QCOMPARE(zoe.count(QString()), zoe.size() - 1);
        QVERIFY(zoe.contains("Zoe"));
    }

    // --- vCard -----------------------------------------------------------------

    void vcardRoundTrip_data()
    {
        // The expected text is what a reader gets after undoing folds and escapes, not what stands
        // in the file. It differs from the value only in the line break row.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "Plain" << "Plain";
        QTest::newRow("comma") << "a, b" << "a, b";
        QTest::newRow("semicolon") << "x;y" << "x;y";
        QTest::newRow("backslash") << "back\\slash\\" << "back\\slash\\";
        // The value already looks escaped: a backslash followed by n must come back as those two
        // characters and not as a line break. This works only if backslashes in the data are
        // escaped themselves.
        QTest::newRow("escapes in the data") << "\\n\\,\\;" << "\\n\\,\\;";
        QTest::newRow("line feeds") << "two\nlines\n\nmore" << "two\nlines\n\nmore";
        // A CR LF pair counts as one break and a lone CR as one too, and both come back as a line
        // feed.
        QTest::newRow("CR LF becomes one break") << "one\r\ntwo\rthree" << "one\ntwo\nthree";
        QTest::newRow("all at once") << "A;B,C\\D\nE:F" << "A;B,C\\D\nE:F";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Jürgen 😀 Łódź") << QString::fromUtf8("Jürgen 😀 Łódź");
        QTest::newRow("percent digit") << "50%2 %1" << "50%2 %1";
        // "ÄÖÜ " is 4 characters but 7 bytes in UTF-8, so 40 repeats take 280 bytes and need
        // several folds. The emoji at the end add characters of four bytes each.
        const QString longText = QString::fromUtf8("ÄÖÜ ").repeated(40) + "😀x😀";
        QTest::newRow("long, folded") << longText << longText;
    }

    // Puts one value into every text property of a card, checks the physical lines of the file,
    // then has the reader parse the card and compares each property.
    void vcardRoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);

        const int id = addContact(kCardAccount, {{"first_name", value},
                                                 {"last_name", value},
                                                 {"middle_name", value},
                                                 {"prefix", value},
                                                 {"suffix", value},
                                                 {"display_name", value},
                                                 {"nickname", value},
                                                 {"organization", value},
                                                 {"job_title", value},
                                                 {"notes", value}});
        QVERIFY(id > 0);
        QVERIFY(addPhone(id, value, "cell"));
        QVERIFY(addEmail(id, value, "home"));
        QVERIFY(addAddress(id, {{"street", value},
                                {"city", value},
                                {"state", value},
                                {"postal_code", value},
                                {"country", value},
                                {"type", "work"}}));
        QTemporaryDir dir;
        const QString path = dir.filePath("contacts.vcf");
        QVERIFY(exportTo(path, kCardAccount, QString::number(id), 0, 2));

        const QByteArray bytes = fileBytes(path);
        QVERIFY(bytes.startsWith("BEGIN:VCARD\r\n"));
        QVERIFY(bytes.endsWith("END:VCARD\r\n"));
        // The final line feed is cut off first, otherwise split() would return an empty last piece
        // that has no CR. Each remaining piece is one physical line, folded parts included.
        for (const QByteArray& line : bytes.chopped(1).split('\n')) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            // The limit is 75 octets without the line break. The piece still has its CR, hence the
            // minus one.
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            // Each line is decoded on its own. A fold in the middle of a multi-byte character
            // would leave broken UTF-8 on both sides, which decodes to the replacement character.
            QVERIFY2(!QString::fromUtf8(line).contains(QChar::ReplacementCharacter), line.constData());
        }

        const QJsonArray cards = python("vcard", path).value("cards").toArray();
        QCOMPARE(cards.size(), 1);
        const QJsonObject card = cards.at(0).toObject();
        const QJsonObject n = card.value("n").toObject();
        for (const char* part : {"family", "given", "additional", "prefix", "suffix"})
            QCOMPARE(n.value(part).toString(), expected);
        QCOMPARE(card.value("fn").toArray(), QJsonArray({expected}));
        QCOMPARE(card.value("nickname").toArray(), QJsonArray({expected}));
        // The organization is a list of components separated by semicolons. One inner element
        // shows that a semicolon inside the value, as in "x;y", was escaped and did not start a
        // second component.
        QCOMPARE(card.value("org").toArray(), QJsonArray({QJsonArray({expected})}));
        QCOMPARE(card.value("title").toArray(), QJsonArray({expected}));
        QCOMPARE(card.value("note").toArray(), QJsonArray({expected}));
        QCOMPARE(card.value("tel").toArray(),
                 QJsonArray({QJsonObject{{"value", expected}, {"type", QJsonArray({"cell"})}}}));
        QCOMPARE(card.value("email").toArray(),
                 QJsonArray({QJsonObject{{"value", expected}, {"type", QJsonArray({"home"})}}}));
        const QJsonObject adr = card.value("adr").toArray().at(0).toObject();
        // The database fields have no counterpart for the first two address components. They must
        // still be written as empty ones, or the street and all that follows would move forward.
        QCOMPARE(adr.value("box").toString(), QString());
        QCOMPARE(adr.value("extended").toString(), QString());
        for (const char* part : {"street", "city", "region", "code", "country"})
            QCOMPARE(adr.value(part).toString(), expected);
        QCOMPARE(adr.value("type").toArray(), QJsonArray({"work"}));
    }

    // Each row holds the complete card as physical lines without their endings. Order counts as
    // much as content, because the test compares the whole file.
    void vcardLines_data()
    {
        QTest::addColumn<QVariantMap>("contact");
        QTest::addColumn<QVariantList>("children"); // [kind, value, type] or [address map]
        QTest::addColumn<bool>("phonesOn");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("logLine");

        // The N line is written even when no name part is set, with its four separators and
        // nothing between them.
        QTest::newRow("display name only")
            << QVariantMap{{"display_name", "Solo"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "FN:Solo", "END:VCARD"} << QString();
        // N holds all five parts in the order last, first, middle, prefix, suffix. FN joins them
        // in reading order but leaves out the middle name, so the M appears in N alone.
        QTest::newRow("formatted from the name parts")
            << QVariantMap{{"prefix", "Dr."}, {"first_name", "Ann"}, {"middle_name", "M"}, {"last_name", "Lee"},
                           {"suffix", "Jr"}}
            << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:Lee;Ann;M;Dr.;Jr", "FN:Dr. Ann Lee Jr", "END:VCARD"}
            << QString();
        QTest::newRow("last name only")
            << QVariantMap{{"last_name", "Lee"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:Lee;;;;", "FN:Lee", "END:VCARD"} << QString();
        // Without a display name or name parts, FN falls back to the organization. The comma is
        // escaped in FN as well as in ORG.
        QTest::newRow("no name: organisation")
            << QVariantMap{{"organization", "Acme, Inc."}, {"job_title", "Boss"}}
            << QVariantList{QVariantList{"email", "info@acme.example", ""}} << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "FN:Acme\\, Inc.", "ORG:Acme\\, Inc.",
                           "TITLE:Boss", "EMAIL:info@acme.example", "END:VCARD"}
            << QString();
        // The next fallback is the first e-mail address, which then appears both in FN and in its
        // own EMAIL line.
        QTest::newRow("no name, no organisation: first e-mail")
            << QVariantMap{} << QVariantList{QVariantList{"email", "x@y.example", "work"},
                                             QVariantList{"email", "z@y.example", "home"}}
            << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "FN:x@y.example", "EMAIL;TYPE=work:x@y.example",
                           "EMAIL;TYPE=home:z@y.example", "END:VCARD"}
            << QString();
        // When all fallbacks are empty, FN is still written with an empty value and the export
        // counts as successful.
        QTest::newRow("nothing at all")
            << QVariantMap{} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "FN:", "END:VCARD"} << QString();
        // An empty type gives no TYPE parameter at all. A type containing ":" or ";" is put in
        // quotes so that it does not end the parameter early. Quotes and line breaks inside a type
        // are dropped, so the last one stays on a single line as weirdEND:VCARD.
        QTest::newRow("types: empty left out, separators quoted, quotes dropped")
            << QVariantMap{{"first_name", "T"}}
            << QVariantList{QVariantList{"phone", "+1 555", ""}, QVariantList{"phone", "0301", "custom: a;b"},
                            QVariantList{"phone", "0302", "we\"ird\r\nEND:VCARD"}}
            << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;T;;;", "FN:T", "TEL:+1 555",
                           "TEL;TYPE=\"custom: a;b\":0301", "TEL;TYPE=\"weirdEND:VCARD\":0302", "END:VCARD"}
            << QString();
        QTest::newRow("phones off")
            << QVariantMap{{"first_name", "T"}} << QVariantList{QVariantList{"phone", "0301", "work"}} << false
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;T;;;", "FN:T", "END:VCARD"} << QString();
        // The seven parts are box, extended, street, city, region, code and country. Missing ones
        // stay empty but keep their separator, so an address with only a street ends in four
        // semicolons.
        QTest::newRow("address without type, one without city, one without street")
            << QVariantMap{{"first_name", "A"}}
            << QVariantList{QVariantMap{{"street", "Main St 1"}, {"city", "Town"}, {"postal_code", "01234"}},
                            QVariantMap{{"street", "Lonely Rd"}, {"type", "home"}},
                            QVariantMap{{"city", "Nowhere"}, {"country", "NZ"}, {"type", "work"}}}
            << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;A;;;", "FN:A", "ADR:;;Main St 1;Town;;01234;",
                           "ADR;TYPE=home:;;Lonely Rd;;;;", "ADR;TYPE=work:;;;Nowhere;;;NZ", "END:VCARD"}
            << QString();
        // An address with only a type produces no ADR line. The export still succeeds and the log
        // gets the message.
        QTest::newRow("address with nothing in it")
            << QVariantMap{{"first_name", "A"}} << QVariantList{QVariantMap{{"type", "home"}}} << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;A;;;", "FN:A", "END:VCARD"}
            << "Some required address fields are missing!";
        QTest::newRow("nickname")
            << QVariantMap{{"first_name", "Zoe"}, {"nickname", "Zed; the, Great"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;Zoe;;;", "FN:Zoe", "NICKNAME:Zed\\; the\\, Great",
                           "END:VCARD"}
            << QString();
        QTest::newRow("birthday with year")
            << QVariantMap{{"first_name", "B"}, {"birthday", "1990-05-07"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;B;;;", "FN:B", "BDAY:1990-05-07", "END:VCARD"}
            << QString();
        // A stored year of 0 means that the year is unknown: "0-05-07" becomes "--05-07". If month
        // and day are zero too, as in the next row, the BDAY line is left out.
        QTest::newRow("birthday without year")
            << QVariantMap{{"first_name", "B"}, {"birthday", "0-05-07"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;B;;;", "FN:B", "BDAY:--05-07", "END:VCARD"}
            << QString();
        QTest::newRow("birthday unknown")
            << QVariantMap{{"first_name", "B"}, {"birthday", "0-00-00"}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;B;;;", "FN:B", "END:VCARD"} << QString();
        QTest::newRow("birthday empty")
            << QVariantMap{{"first_name", "B"}, {"birthday", ""}} << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;B;;;", "FN:B", "END:VCARD"} << QString();
        // Line breaks in the note become a backslash and n, so the lines that look like card
        // limits remain part of one NOTE value.
        QTest::newRow("note with card lines")
            << QVariantMap{{"first_name", "N"}, {"notes", "a\nEND:VCARD\nBEGIN:VCARD\nFN:evil"}}
            << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;N;;;", "FN:N",
                           "NOTE:a\\nEND:VCARD\\nBEGIN:VCARD\\nFN:evil", "END:VCARD"}
            << QString();
        // "NOTE:" takes 5 octets, so 70 of the 100 letters fill the first line to exactly 75. The
        // other 30 follow on a line that starts with a blank.
        QTest::newRow("fold at 75 octets")
            << QVariantMap{{"first_name", "F"}, {"notes", QString(100, 'x')}, {"home_url", "https://f.example/a,b"}}
            << QVariantList() << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;F;;;", "FN:F", "NOTE:" + QString(70, 'x'),
                           " " + QString(30, 'x'), "URL:https://f.example/a\\,b", "END:VCARD"}
            << QString();
        // Each of these letters takes two octets. "NOTE:a" is 6 octets and 34 letters add 68,
        // which makes 74. The next letter would reach 76, so the line ends one octet early and the
        // remaining 6 letters move to the next line.
        QTest::newRow("fold never splits a character")
            << QVariantMap{{"first_name", "F"}, {"notes", "a" + QString(40, QChar(0xFC))}} << QVariantList()
            << true
            << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;F;;;", "FN:F", "NOTE:a" + QString(34, QChar(0xFC)),
                           " " + QString(6, QChar(0xFC)), "END:VCARD"}
            << QString();
    }

    // Builds the contact and its children from the data row, exports that one contact and compares
    // the entire file.
    void vcardLines()
    {
        QFETCH(QVariantMap, contact);
        QFETCH(QVariantList, children);
        QFETCH(bool, phonesOn);
        QFETCH(QStringList, lines);
        QFETCH(QString, logLine);

        const int id = addContact(kCardAccount, contact);
        QVERIFY(id > 0);
        for (const QVariant& child : children) {
            // A map is an address. A list holds kind, value and type, and any kind other than
            // "email" is added as a phone.
            if (child.type() == QVariant::Map) {
                QVERIFY(addAddress(id, child.toMap()));
                continue;
            }
            const QVariantList c = child.toList();
            if (c.at(0) == "email")
                QVERIFY(addEmail(id, c.at(1).toString(), c.at(2).toString()));
            else
                QVERIFY(addPhone(id, c.at(1).toString(), c.at(2).toString()));
        }
        QJsonObject fields = defaultExportFields();
        fields["phones"] = phonesOn;
        QTemporaryDir dir;
        const QString path = dir.filePath("contact.vcf");
        // Taken after the rows are inserted, so that only messages of the export itself are
        // searched.
        const int before = logSize();
        QVERIFY(exportTo(path, kCardAccount, QString::number(id), 0, 2, fields));

        // No byte order mark; every line ends in CR LF.
        QCOMPARE(fileBytes(path), (lines.join("\r\n") + "\r\n").toUtf8());
        // An empty logLine means that the log is not checked for this row, not that the export
        // must be silent.
        if (!logLine.isEmpty())
            QVERIFY2(logSince(before).contains(logLine), qPrintable(logSince(before)));
        // The reader has to find one card as well, which matters for values containing text like
        // END:VCARD.
        QCOMPARE(python("vcard", path).value("cards").toArray().size(), 1);
    }

    void vcardManyCards()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("all.vcf");
        QVERIFY(exportTo(path, kRichAccount, "all", 0, 2));
        const QJsonArray cards = python("vcard", path).value("cards").toArray();
        // Relies on no other test having added contacts to kRichAccount.
        QCOMPARE(cards.size(), 2);
        // In the order of the statement: Ann before Zoe, cards back to back.
        QCOMPARE(cards.at(0).toObject().value("fn").toArray(), QJsonArray({"Ann Lee"}));
        // Unlike most of the table layouts, a card has no fixed number of slots, so all five
        // phones and all three addresses must be there.
        QCOMPARE(cards.at(0).toObject().value("tel").toArray().size(), 5);
        QCOMPARE(cards.at(0).toObject().value("adr").toArray().size(), 3);
        QCOMPARE(cards.at(0).toObject().value("bday").toArray(), QJsonArray({"1980-02-29"}));
        QCOMPARE(cards.at(1).toObject().value("fn").toArray(), QJsonArray({"Zoe"}));
        QVERIFY(fileBytes(path).contains("END:VCARD\r\nBEGIN:VCARD\r\n"));
    }

    // --- XLSX ------------------------------------------------------------------

    void xlsxCellText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("leading zeros") << "00123" << "00123" << QString();
        QTest::newRow("number-like") << "1e5" << "1e5" << QString();
        QTest::newRow("formula-like") << "=SUM(A1:A2)" << "=SUM(A1:A2)" << QString();
        QTest::newRow("blanks and breaks") << "  two\nlines\ttab  " << "  two\nlines\ttab  " << QString();
        QTest::newRow("non-ASCII") << QString::fromUtf8("Jürgen 😀") << QString::fromUtf8("Jürgen 😀") << QString();
        // 32767 characters are the most an Excel cell can hold, counted in UTF-16 units as QString
        // does. Text of exactly this length must not be cut or reported.
        QTest::newRow("at the limit") << QString(32767, 'y') << QString(32767, 'y') << QString();
        QTest::newRow("too long") << QString(40000, 'y') << QString(32767, 'y')
                                  << "writeXlsx: cell text cut to 32767 of 40000 characters";
        // The emoji takes two UTF-16 units, at positions 32767 and 32768, and "tail" brings the
        // total to 32772. A cut at 32767 would keep half of the pair, so the text is expected to
        // end one unit earlier.
        const QString pairAtLimit = QString(32766, 'y') + QString::fromUtf8("😀") + "tail";
        QTest::newRow("pair at the limit kept whole")
            << pairAtLimit << QString(32766, 'y') << "writeXlsx: cell text cut to 32766 of 32772 characters";
    }

    // Writes the same value as a note and as a phone number, so that both a contact column and a
    // child column have to follow the rules for cell text.
    void xlsxCellText()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);

        // Uses an account of its own, id 102, apart from the contacts of the CSV value test.
        const int id = addContact(kValueAccount + 100, {{"first_name", "X"}, {"notes", value}});
        QVERIFY(id > 0);
        QVERIFY(addPhone(id, value, "home"));
        QTemporaryDir dir;
        const QString path = dir.filePath("cells.xlsx");
        const int before = logSize();
        QVERIFY(exportTo(path, kValueAccount + 100, QString::number(id), 1, 3));
        // Long cell values could make a failure message unreadable, so only the first 500
        // characters of the log are shown.
        if (!logLine.isEmpty())
            QVERIFY2(logSince(before).contains(logLine), qPrintable(logSince(before).left(500)));

        const QJsonArray rows = python("xlsx", path).value("rows").toArray();
        QCOMPARE(rows.size(), 2);
        const QJsonArray row = rows.at(1).toArray();
        // These indexes count from 0, so they are columns 11 and 20 + 1 = 21 in the numbering of
        // the layout tables.
        for (int column : {10, 20}) { // Phone 1 - Value, Notes
            const QJsonObject cell = row.at(column).toObject();
            QCOMPARE(cell.value("t").toString(), QString("s"));
            QCOMPARE(cell.value("v").toString(), expected);
        }
    }

    // --- Failures and file safety ------------------------------------------------

    void failures_data()
    {
        // Each row names one cause of failure and the message it must leave in the log. The
        // message also shows at which stage the export gave up, and this differs between the
        // formats.
        QTest::addColumn<int>("fileType");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("target"); // "existing", "new", "folder" or "missing folder"
        QTest::addColumn<QString>("ids");    // "all", or "trash" for only trashed contacts
        QTest::addColumn<bool>("badField");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("csv, missing folder") << 1 << 2 << "missing folder" << "all" << false << false
                                             << "Failed to open file for writing:";
        QTest::newRow("vcard, missing folder") << 2 << 0 << "missing folder" << "all" << false << false
                                               << "Failed to open file for writing:";
        QTest::newRow("xlsx, missing folder") << 3 << 2 << "missing folder" << "all" << false << false
                                              << "Failed to create Excel file for writing:";
        // 7 is the first number past the valid layouts. The next row tries 0, which the tests pass
        // for vCard but which is no table layout.
        QTest::newRow("csv, unknown layout") << 1 << 7 << "existing" << "all" << false << false
                                             << "exportContacts: unknown column layout:7";
        QTest::newRow("xlsx, layout 0") << 3 << 0 << "new" << "all" << false << false
                                        << "exportContacts: unknown column layout:0";
        QTest::newRow("unknown file type") << 4 << 2 << "existing" << "all" << false << false
                                           << "exportContacts: unsupported file type:4";
        // Selects a contact that exists but is marked as deleted. An empty result counts as a
        // failure, so an existing file is not replaced by one with just a header.
        QTest::newRow("nothing to export") << 1 << 2 << "existing" << "trash" << false << false
                                           << "exportContacts:Query executed successfully but returned no data.";
        QTest::newRow("unknown export field") << 2 << 0 << "existing" << "all" << true << false
                                              << "buildExportSql: unknown export field:";
        // CSV reports a folder at the target path when opening the file, XLSX in the next row only
        // when writing it.
        QTest::newRow("csv, target is a folder") << 1 << 2 << "folder" << "all" << false << false
                                                 << "Failed to open file for writing:";
        QTest::newRow("xlsx, target is a folder") << 3 << 2 << "folder" << "all" << false << false
                                                  << "Failed to write file:";
        QTest::newRow("csv, disk full") << 1 << 2 << "existing" << "all" << false << true << "Failed to write file:";
        QTest::newRow("vcard, disk full") << 2 << 0 << "existing" << "all" << false << true
                                          << "Failed to write file:";
        QTest::newRow("xlsx, disk full") << 3 << 2 << "existing" << "all" << false << true
                                         << "Failed to create Excel file for writing:";
    }

    // Prepares the target, runs an export that has to fail, and then compares the folder with its
    // state before the call.
    void failures()
    {
        QFETCH(int, fileType);
        QFETCH(int, layout);
        QFETCH(QString, target);
        QFETCH(QString, ids);
        QFETCH(bool, badField);
        QFETCH(bool, diskFull);
        QFETCH(QString, logLine);

        // Static, so the large contacts are inserted once and reused by all data rows. It is set
        // after the loop and therefore also tells whether the setup is complete.
        static int trashed = -1;
        if (trashed < 0) {
            // Contacts that do not compress, together far more than the limit
            // below in every format (a spreadsheet cell holds at most 32,767).
            for (int i = 0; i < 40; ++i)
                QVERIFY(addContact(kBigAccount, {{"first_name", "Big"}, {"notes", noise(30000)}}) > 0);
            trashed = addContact(kBigAccount, {{"first_name", "Gone"}, {"is_deleted", 1}});
        }

        QTemporaryDir dir;
        // The missing folder lies below the temporary one and is never created, so the checks on
        // dir still show whether anything was written next to it.
        const QString folder = target == "missing folder" ? dir.filePath("no/such/folder") : dir.path();
        // The neutral extension serves all formats, since the format follows from the file type
        // argument and not from the name.
        const QString path = folder + "/contacts.out";
        const QByteArray old = "old contents\r\n";
        if (target == "existing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        } else if (target == "folder") {
            // The subfolder makes the target a folder with content. Finding it again afterwards
            // shows that the folder was neither removed nor replaced.
            QVERIFY(QDir().mkpath(path + "/inside"));
        }
        QJsonObject fields = defaultExportFields();
        // Adds a key that the query builder does not know to the regular ones. It has to refuse
        // the export instead of ignoring the key.
        if (badField)
            fields.insert("department", true);

        const int before = logSize();
        // Starts as true so that the check below passes only if the export ran and returned false.
        bool result = true;
        {
            // The inner block ends the limit right after the export, before the log and the files
            // are examined. It is also lifted if the check on ok() leaves the function early.
            std::unique_ptr<FileSizeLimit> limit;
            if (diskFull) {
                // 262,144 bytes. The notes alone are 40 times 30,000 letters, 1.2 million bytes as
                // plain text. Random letters carry about 4.7 bits each, so even a compressed
                // workbook needs some 700,000 bytes and passes the limit.
                limit.reset(new FileSizeLimit(256 * 1024));
                QVERIFY(limit->ok());
            }
            result = exportTo(path, kBigAccount, ids == "trash" ? QString::number(trashed) : ids, layout, fileType,
                              fields);
        }
        QVERIFY(!result);
        QVERIFY2(logSince(before).contains(logLine), qPrintable(logSince(before)));

        // The target is as it was, and nothing else is left behind.
        if (target == "existing") {
            // Only the old file may be there. A temporary file left by the failed export would
            // appear as a second name.
            QCOMPARE(fileNames(dir.path()), QStringList{"contacts.out"});
            QCOMPARE(fileBytes(path), old);
        } else if (target == "folder") {
            QCOMPARE(fileNames(dir.path()), QStringList());
            QVERIFY(QFileInfo(path + "/inside").isDir());
        } else {
            QCOMPARE(fileNames(dir.path()), QStringList());
        }
    }

    // Tries all three formats in a folder where no file can be created, first through the service
    // and then through the facade, which also gives the reason.
    void readOnlyFolder()
    {
        QTemporaryDir dir;
        // Read and execute permission allow listing the folder but not creating or renaming files
        // in it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        // Declared after dir, so it is destroyed before QTemporaryDir removes the folder.
        ImmutablePath immutable;
        // Permission bits do not stop the superuser, so the folder gets the immutable flag
        // instead. Where the file system does not support it, the condition cannot be produced and
        // the test is skipped.
        if (geteuid() == 0) {
            if (!immutable.set(dir.path()))
                QSKIP("the superuser writes into read-only folders, and this file system keeps no immutable flag");
        }
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        for (int fileType : {1, 2, 3}) {
            const QString path = dir.filePath("contacts.out");
            QVERIFY(!exportTo(path, kRichAccount, "all", 2, fileType));
            QCOMPARE(fileNames(dir.path()), QStringList());
            // The user is told why.
            QVERIFY(!server->export_contacts(kRichAccount, path, "all", 2, fileType));
            QCOMPARE(server->exportFailureReason(), QString("The folder cannot be written."));
            QCOMPARE(fileNames(dir.path()), QStringList());
        }
        // This export fails although its folder can be written, because the ids match nothing. The
        // reason must be empty again and not repeat the one from the loop above.
        QVERIFY(server->export_contacts(kRichAccount, QDir::temp().filePath("x"), "nothing", 2, 1) == false);
        QCOMPARE(server->exportFailureReason(), QString());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void replacesExistingFile_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QByteArray>("start");
        // Layout 2 is used for all three formats. An XLSX file is a ZIP archive, which begins with
        // the letters PK.
        QTest::newRow("csv") << 1 << QByteArray("\xEF\xBB\xBFName Prefix,First Name");
        QTest::newRow("vcard") << 2 << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        QTest::newRow("xlsx") << 3 << QByteArray("PK");
    }

    // Exports over an existing file and checks that the new content replaces it completely.
    void replacesExistingFile()
    {
        QFETCH(int, fileType);
        QFETCH(QByteArray, start);

        QTemporaryDir dir;
        const QString path = dir.filePath("contacts.out");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Filled with one repeated letter, so any remainder of the old file is easy to find.
            // If the new data were written over the old without truncating, a run of this letter
            // would follow it.
            f.write(QByteArray(100000, 'o'));
        }
        const int before = logSize();
        QVERIFY(exportTo(path, kRichAccount, "all", 2, fileType));
        QVERIFY(fileBytes(path).startsWith(start));
        QVERIFY(!fileBytes(path).contains("ooooo"));
        QCOMPARE(fileNames(dir.path()), QStringList{"contacts.out"});
        // Indexed by file type minus one. These are the names used in the success message, which
        // also has to contain the full path.
        const char* kinds[] = {"CSV", "vCard", "Excel"};
        QVERIFY(logSince(before).contains(QString(kinds[fileType - 1]) + " file generated successfully at:" + path));
    }

    // --- The engine facade -------------------------------------------------------

    void facadeExport()
    {
        // The facade reads the fields from the settings as they are at the call.
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QCOMPARE(server->getCategorySettings("ExportFields").size(), 15);
        QTemporaryDir dir;
        const QString path = dir.filePath("contacts.csv");
        // cloudType carries the layout; sortType defaults to the first-name order.
        QVERIFY(server->export_contacts(kRichAccount, path, "all", 4, 1));
        QByteArray header = "\xEF\xBB\xBF" + layoutHeaders(4).join(',').toUtf8() + "\r\n";
        // Layout 4 has ten columns. Ann's row has an empty fifth one, and Zoe's name is followed
        // by nine commas for nine empty fields.
        QCOMPARE(fileBytes(path), header + "Ann,Lee,Ann Lee,s0,,c0,st0,z0,co0,e0@x.example\r\nZoe,,,,,,,,,\r\n");

        // Both fields stay in the header and only their cells become empty. The display name still
        // reads "Ann Lee", since it is a field of its own.
        server->updateSetting("ExportFields", "last_name", false);
        server->updateSetting("ExportFields", "addresses", false);
        // The result is kept until the settings are restored. QVERIFY returns from the function on
        // failure, so checking right here could leave both fields switched off in the shared
        // settings.
        const bool ok = server->export_contacts(kRichAccount, path, "all", 4, 1);
        server->updateSetting("ExportFields", "last_name", true);
        server->updateSetting("ExportFields", "addresses", true);
        QVERIFY(ok);
        QCOMPARE(fileBytes(path), header + "Ann,,Ann Lee,,,,,,,e0@x.example\r\nZoe,,,,,,,,,\r\n");

        // An unsupported file type must fail without creating x.csv, so the folder still holds
        // just the first export.
        QVERIFY(!server->export_contacts(kRichAccount, dir.filePath("x.csv"), "all", 4, 9));
        QCOMPARE(fileNames(dir.path()), QStringList{"contacts.csv"});
    }
};

// Provides main() with a core application, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExportFiles)
#include "tst_export_files.moc"
