// Exports of one account's contacts to each file format, each beside its
// floor, written here by hand: the contacts read in the export's order with
// one plain statement and their e-mails, phones and addresses with one
// statement each, formatted into the same bytes (the same CSV layout, the
// same vCard lines, the same cells through the same XLSX library) and written
// to a temporary file beside the target that then replaces it. CSV and vCard
// files of engine and floor must be byte for byte the same ("same bytes").
// Engine and floor run in pairs, alternated, three times; medians.
//
//   bench_export [contacts]     (default 25000)

#include "../BenchTable.h"
#include "ContactFileService.h"
#include "CsvLayouts.h"
#include "ExportQuery.h"
#include "SearchIndex.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <cstdio>

#include <xlsxwriter.h>

namespace {

// Fills a test database with generated contacts, then times the engine's export of them against
// floor writers that share one read path. readData gathers everything into a Data value;
// layoutValues turns one contact of it into a row for both csvFloor and xlsxFloor, while
// vcardFloor walks it directly. writeFloor does the timing and file replacement for the two text
// formats, and xlsxFloor does both itself because its library writes its own file. Failure travels
// as a time of -1, which main turns into its exit status.
const int kAccount = 1;

// The twelve columns of kPlain and the three child lists. A field missing here but still written
// by the floor could make the two files differ.
QJsonObject defaultFields()
{
    QJsonObject fields;
    for (const char* key : {"first_name", "last_name", "middle_name", "prefix", "suffix", "nickname", "display_name",
                            "organization", "job_title", "birthday", "phones", "emails", "addresses", "home_url",
                            "notes"})
        fields.insert(QLatin1String(key), true);
    return fields;
}

bool fill(int count)
{
    QSqlDatabase db = QSqlDatabase::database();
    // One transaction spans all inserts and the index update at the end, so they become visible
    // together.
    if (!db.transaction())
        return false;
    QSqlQuery contact(db), email(db), phone(db), address(db);
    contact.prepare("INSERT INTO Contact (account_id, cloud_id, first_name, last_name, middle_name, display_name, "
                    "nickname, prefix, suffix, organization, job_title, birthday, notes, home_url) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    email.prepare("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
    phone.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
    address.prepare("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)");
    const QStringList firsts = {"Anna", "Bernd", "Chloé", "Dmitri", "Eve", "Fatima", "Grégoire", "Hana", "Ivo", "Jürgen"};
    const QStringList lasts = {"Smith", "Müller", "O'Neil", "Nguyen", "García", "Kowalski", "Lee", "Rossi"};
    for (int i = 0; i < count; ++i) {
        // First names change with each contact and last names every seventh, and the appended
        // number keeps last names distinct: contact 15 is "Fatima O'Neil15".
        const QString first = firsts.at(i % firsts.size());
        const QString last = lasts.at((i / 7) % lasts.size()) + QString::number(i);
        // Must stay in the order of the INSERT's columns, since values are bound by position. The
        // different divisors mix filled and empty fields across contacts, and the commas, quotes,
        // semicolon and line break exercise CSV quoting and vCard escaping. Contact 5 gets the
        // birthday 1955-06-15; each fourth contact, from 0 on, gets none.
        const QVariantList values = {kAccount, QString("people/c%1").arg(i), first, last, i % 3 ? "" : "M.",
                                     first + " " + last, i % 5 ? "" : "Nick", i % 9 ? "" : "Dr.", "",
                                     QString("Company %1, Inc.").arg(i % 400), "Engineer",
                                     i % 4 ? QString("19%1-0%2-1%3").arg(50 + i % 50).arg(1 + i % 9).arg(i % 10)
                                           : QString(),
                                     i % 2 ? QString() : QString("Met at the fair;\nlikes \"tea\", not coffee."),
                                     i % 6 ? QString() : QString("https://example.org/~u%1").arg(i)};
        for (int v = 0; v < values.size(); ++v)
            contact.bindValue(v, values.at(v));
        if (!contact.exec())
            return false;
        // The child rows below refer to the contact by this id, so it is read right after the
        // insert.
        const qlonglong id = contact.lastInsertId().toLongLong();
        // The first e-mail and phone of each contact are the primary ones, the second are not.
        for (int k = 0; k < 2; ++k) {
            email.bindValue(0, id);
            email.bindValue(1, QString("user%1.%2@example.org").arg(i).arg(k));
            email.bindValue(2, k ? "work" : "home");
            email.bindValue(3, k ? 0 : 1);
            phone.bindValue(0, id);
            phone.bindValue(1, QString("+49 30 %1%2").arg(1000000 + i).arg(k));
            phone.bindValue(2, k ? "work" : "mobile");
            phone.bindValue(3, k ? 0 : 1);
            if (!email.exec() || !phone.exec())
                return false;
        }
        // Postal codes begin with a zero (contact 5 has 06205), which survives only as long as
        // they are handled as text.
        const QVariantList a = {id, QString("%1 Main Street").arg(i % 300), "Springfield", "IL",
                                QString("0%1").arg(6200 + i % 90), "USA", "home"};
        for (int v = 0; v < a.size(); ++v)
            address.bindValue(v, a.at(v));
        if (!address.exec())
            return false;
    }
    // As an engine commit leaves it: the search index up to date.
    return catchUpSearchIndex(db) && db.commit();
}


// One contact as the floor reads it.
struct Contact
{
    // Keyed by column name, which is also the path the layouts use for a plain field.
    QHash<QString, QString> columns;
    qlonglong id = 0;
};

struct Child
{
    // Keyed by the last part of a layout path, so a phone number is found under "phone" and not
    // under its column name.
    QHash<QString, QString> values;
};

using Children = QHash<qlonglong, QVector<Child>>;

// Builds the SELECT in readData and also names its results by position, so both always follow the
// same order.
const QStringList kPlain = {"first_name", "last_name", "middle_name", "prefix",   "suffix", "nickname",
                            "display_name", "organization", "job_title", "birthday", "notes",  "home_url"};

// Every value of a child table for the account's live contacts, by contact,
// in stored order; `as` renames a column to the key the layouts use.
Children readChildren(const QString& table, const QStringList& columns, const QHash<QString, QString>& as = {})
{
    Children out;
    QSqlQuery q;
    q.setForwardOnly(true);
    // The inner SELECT keeps the same contacts as readData does. Ordering by id within a contact
    // matters because layout paths address child rows by index.
    q.prepare(QString("SELECT contact_id, %1 FROM %2 WHERE contact_id IN (SELECT id FROM Contact WHERE account_id = ? "
                      "AND is_deleted = 0) ORDER BY contact_id, id")
                  .arg(columns.join(','), table));
    q.addBindValue(kAccount);
    q.exec();
    while (q.next()) {
        Child c;
        // Result column 0 is contact_id, hence the shift by one. A column without an entry in `as`
        // keeps its own name as key.
        for (int i = 0; i < columns.size(); ++i)
            c.values.insert(as.value(columns.at(i), columns.at(i)), q.value(i + 1).toString());
        // The list is created at a contact's first row, so a contact without rows has no entry;
        // readers use value(), which then gives an empty list.
        out[q.value(0).toLongLong()].append(c);
    }
    return out;
}

struct Data
{
    QVector<Contact> contacts;
    Children emails, phones, addresses;
};

Data readData()
{
    Data d;
    QSqlQuery q;
    q.setForwardOnly(true);
    // main passes the same 0 as the last argument of exportContacts; byte equality needs both
    // sides to list contacts in the same order.
    q.prepare("SELECT c.id, " + kPlain.join(", ") + " FROM Contact c WHERE c.account_id = ? AND c.is_deleted = 0" +
              exportOrderBy(0));
    q.addBindValue(kAccount);
    q.exec();
    while (q.next()) {
        Contact c;
        c.id = q.value(0).toLongLong();
        for (int i = 0; i < kPlain.size(); ++i)
            c.columns.insert(kPlain.at(i), q.value(i + 1).toString());
        d.contacts << c;
    }
    d.emails = readChildren("Emails", {"email", "type"});
    d.phones = readChildren("PhoneNumbers", {"phone_number", "type"}, {{"phone_number", "phone"}});
    d.addresses = readChildren("Addresses", {"street", "city", "state", "postal_code", "country", "type"});
    return d;
}

// The layout's values for one contact.
QStringList layoutValues(const Data& d, const Contact& c, const CsvLayout& layout)
{
    // Holds exactly one value per layout column, empty ones included, so that a value's index is
    // its column number.
    QStringList values;
    for (const LayoutColumn& column : layout) {
        const QStringList path = column.path.split(':');
        // A three-part path such as "emails:1:email" means the e-mail of the contact's second row,
        // counting from 0; a path of another shape is looked up as a plain column.
        if (path.size() == 3) {
            const Children& list = path.at(0) == "emails" ? d.emails : path.at(0) == "phones" ? d.phones : d.addresses;
            const QVector<Child> rows = list.value(c.id);
            const int i = path.at(1).toInt();
            // A layout may have room for more rows than the contact has: with two e-mails stored,
            // index 2 gives an empty value instead of reading past the end.
            values << (i < rows.size() ? rows.at(i).values.value(path.at(2)) : QString());
        } else {
            values << c.columns.value(column.path);
        }
    }
    return values;
}

QString csvQuoted(const QString& v)
{
    // Only a comma, a quote or a line break forces quoting, so "Engineer" stays bare while
    // "Company 5, Inc." is wrapped in quotes.
    if (!v.contains(',') && !v.contains('"') && !v.contains('\n') && !v.contains('\r'))
        return v;
    QString out = v;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    out.replace("\"", "\"\"");
    return '"' + out + '"';
}

// Reads the data, formats it into bytes, writes them beside path and puts
// them in place; milliseconds, -1 on failure.
double writeFloor(const QString& path, const std::function<void(const Data&, QByteArray&)>& format)
{
    // Started before the queries, so the time covers reading, formatting and replacing the file.
    QElapsedTimer timer;
    timer.start();
    const Data d = readData();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    QByteArray out;
    format(d, out);
    // commit runs only if every byte was accepted, and the clock is read after it. Without a
    // commit QSaveFile drops its temporary file and leaves the target as it was.
    return file.write(out) == out.size() && file.commit() ? timer.nsecsElapsed() / 1e6 : -1;
}

void csvFloor(const Data& d, QByteArray& out, const CsvLayout& layout)
{
    QStringList headers;
    for (const LayoutColumn& c : layout)
        headers << c.header;
    // Starts the output with the UTF-8 byte order mark. Header names are joined as they are; only
    // values go through csvQuoted.
    out = "\xEF\xBB\xBF" + headers.join(',').toUtf8() + "\r\n";
    for (const Contact& c : d.contacts) {
        QStringList fields;
        for (const QString& v : layoutValues(d, c, layout))
            fields << csvQuoted(v);
        out += fields.join(',').toUtf8() + "\r\n";
    }
}

QString vEscape(QString v)
{
    // Backslashes come first, or those added for commas and semicolons would be escaped again. The
    // pair \r\n is replaced before a lone \r so that it yields one \n and not two. For example,
    // a,b\c becomes a\,b\\c.
    v.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\r\n", "\\n").replace("\r", "\\n");
    return v.replace("\n", "\\n");
}

// A line as UTF-8, folded after at most 75 octets, never inside a character.
void addLine(QByteArray& out, const QString& line)
{
    // The limit counts octets, not characters, so folding works on the encoded bytes.
    const QByteArray utf8 = line.toUtf8();
    int used = 0, limit = 75;
    for (int i = 0; i < utf8.size();) {
        // The lead byte tells how many bytes the character takes; since i moves by whole
        // characters, it always stands on a lead byte.
        int length = 1;
        const uchar b = uchar(utf8.at(i));
        if (b >= 0xF0)
            length = 4;
        else if (b >= 0xE0)
            length = 3;
        else if (b >= 0xC0)
            length = 2;
        // With 74 octets used, a two-byte é would reach 76, so it moves whole to the next line.
        if (used + length > limit) {
            out += "\r\n ";
            used = 0;
            // The space that opens a continuation line counts towards its 75 octets, leaving 74. A
            // line of 100 ASCII characters becomes 75 and then a space and 25.
            limit = 74;
        }
        out += utf8.mid(i, length);
        used += length;
        i += length;
    }
    out += "\r\n";
}

QString vType(const QString& type)
{
    QString t;
    // Drops control characters and quotes: a line break would end the property line, and a quote
    // would close a quoted parameter early.
    for (const QChar ch : type) {
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7f && ch != '"')
            t += ch;
    }
    t = t.trimmed();
    if (t.isEmpty())
        return QString();
    // A semicolon or colon would otherwise end the parameter, so such a type is quoted: a:b gives
    // ;TYPE="a:b", work gives ;TYPE=work. The result carries its own leading semicolon, and an
    // empty type adds nothing.
    return t.contains(';') || t.contains(':') ? ";TYPE=\"" + t + '"' : ";TYPE=" + t;
}

// A stored birthday without a year (0-MM-DD) as --MM-DD; 0-00-00 as none.
QString vBirthday(const QString& stored)
{
    const QString text = stored.trimmed();
    const QStringList parts = text.split('-');
    // Anything that is not a zero year with a short month and day is returned as stored, trimmed,
    // as 1955-06-15 is.
    if (parts.size() != 3 || parts.at(0).toInt() != 0 || parts.at(0).isEmpty() || parts.at(0).size() > 4 ||
        parts.at(1).isEmpty() || parts.at(1).size() > 2 || parts.at(2).isEmpty() || parts.at(2).size() > 2)
        return text;
    // toInt also gives 0 for text that is no number, so abc-01-02 gets past the test above and is
    // caught here.
    for (const QString& p : parts) {
        for (const QChar ch : p) {
            if (ch < '0' || ch > '9')
                return text;
        }
    }
    const int month = parts.at(1).toInt(), day = parts.at(2).toInt();
    // 0-5-9 becomes --05-09. An empty result makes the caller leave out the BDAY line.
    return month == 0 || day == 0 ? QString() : QString::asprintf("--%02d-%02d", month, day);
}

void vcardFloor(const Data& d, QByteArray& out)
{
    for (const Contact& c : d.contacts) {
        const auto col = [&c](const char* name) { return c.columns.value(QLatin1String(name)); };
        addLine(out, "BEGIN:VCARD");
        addLine(out, "VERSION:3.0");
        // The semicolons between the parts stay bare, while those inside a part are escaped; all
        // five parts are written even when empty, because their position gives the meaning.
        addLine(out, "N:" + vEscape(col("last_name")) + ';' + vEscape(col("first_name")) + ';' +
                         vEscape(col("middle_name")) + ';' + vEscape(col("prefix")) + ';' + vEscape(col("suffix")));
        // The name falls back from the display name to the joined name parts, then the
        // organization, then the first e-mail that is not blank. Trimming decides whether the
        // display name is blank, but a name that is used keeps its spaces.
        QString name = col("display_name");
        if (name.trimmed().isEmpty()) {
            QStringList parts;
            for (const char* part : {"prefix", "first_name", "last_name", "suffix"}) {
                if (!col(part).trimmed().isEmpty())
                    parts << col(part).trimmed();
            }
            name = parts.join(' ');
        }
        if (name.isEmpty())
            name = col("organization").trimmed().isEmpty() ? QString() : col("organization");
        if (name.isEmpty()) {
            for (const Child& e : d.emails.value(c.id)) {
                if (!e.values.value("email").trimmed().isEmpty()) {
                    name = e.values.value("email");
                    break;
                }
            }
        }
        // Written even if every fallback was empty.
        addLine(out, "FN:" + vEscape(name));
        for (const char* p : {"nickname", "organization", "job_title"}) {
            // Tests for empty, not blank: a value of spaces alone is still written.
            if (!col(p).isEmpty())
                addLine(out, QString(qstrcmp(p, "nickname") == 0 ? "NICKNAME:" : qstrcmp(p, "organization") == 0
                                                                                    ? "ORG:"
                                                                                    : "TITLE:") +
                                 vEscape(col(p)));
        }
        for (const Child& p : d.phones.value(c.id)) {
            if (!p.values.value("phone").isEmpty())
                addLine(out, "TEL" + vType(p.values.value("type")) + ':' + vEscape(p.values.value("phone")));
        }
        for (const Child& e : d.emails.value(c.id)) {
            if (!e.values.value("email").isEmpty())
                addLine(out, "EMAIL" + vType(e.values.value("type")) + ':' + vEscape(e.values.value("email")));
        }
        for (const Child& a : d.addresses.value(c.id)) {
            QStringList parts;
            // An address with nothing but a type is skipped.
            bool any = false;
            for (const char* k : {"street", "city", "state", "postal_code", "country"}) {
                parts << vEscape(a.values.value(k));
                any = any || !a.values.value(k).isEmpty();
            }
            if (any)
                addLine(out, "ADR" + vType(a.values.value("type")) + ":;;" + parts.join(';'));
        }
        const QString birthday = vBirthday(col("birthday"));
        if (!birthday.isEmpty())
            addLine(out, "BDAY:" + vEscape(birthday));
        if (!col("notes").isEmpty())
            addLine(out, "NOTE:" + vEscape(col("notes")));
        if (!col("home_url").isEmpty())
            addLine(out, "URL:" + vEscape(col("home_url")));
        addLine(out, "END:VCARD");
    }
}

double xlsxFloor(const QString& path, const CsvLayout& layout)
{
    QElapsedTimer timer;
    timer.start();
    const Data d = readData();
    const QString temp = path + ".floor-part";
    // Kept in a variable because options.tmpdir holds a bare pointer to its bytes, which must live
    // as long as the workbook uses it.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options = {};
    // In this mode the library writes out finished rows instead of holding them, so cells must be
    // written row by row from the top, as the loops below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.constData());
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(temp).constData(), &options);
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
    if (!sheet)
        return -1;
    for (int i = 0; i < layout.size(); ++i)
        worksheet_write_string(sheet, 0, lxw_col_t(i), layout.at(i).header.toUtf8().constData(), nullptr);
    lxw_row_t row = 1;
    for (const Contact& c : d.contacts) {
        const QStringList values = layoutValues(d, c, layout);
        // Empty cells are skipped, but i still advances, so later values stay under their headers.
        // Everything is written as a string, which keeps 06205 and the dates as they are.
        for (int i = 0; i < values.size(); ++i) {
            if (!values.at(i).isEmpty())
                worksheet_write_string(sheet, row, lxw_col_t(i), values.at(i).toUtf8().constData(), nullptr);
        }
        ++row;
    }
    // Closing is what completes the file, so it comes before the rename, which runs only if
    // closing succeeded.
    if (workbook_close(book) != LXW_NO_ERROR || std::rename(QFile::encodeName(temp).constData(),
                                                            QFile::encodeName(path).constData()) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 25000;

    TestEnv env;
    // The engine is started first, and fill then uses the default database connection.
    if (!env.startEngine() || !fill(n)) {
        QTextStream(stderr) << "set-up failed\n";
        return 2;
    }
    ContactFileService service;
    const QMap<int, CsvLayout> layouts = makeCsvLayouts();
    const int runs = 3;

    bench::Table table({"file KiB", "same bytes"});
    bool ok = true;
    // vCard has no column layout; its 0 goes to the engine, and vcardFloor takes no layout at all.
    const struct
    {
        const char* name;
        int fileType;
        int layout;
        const char* suffix;
    } kinds[] = {{"CSV, 50 columns", ExportFileCsv, LayoutGoogle, "csv"},
                 {"vCard 3.0", ExportFileVCard, 0, "vcf"},
                 {"XLSX, 50 columns", ExportFileXlsx, LayoutGoogle, "xlsx"}};
    for (const auto& kind : kinds) {
        const QString path = env.root() + "/contacts." + kind.suffix;
        const QString floorPath = env.root() + "/floor." + kind.suffix;
        const CsvLayout layout = layouts.value(kind.layout);
        // Both functions return milliseconds, or -1 on failure, and write to separate paths so
        // that both files remain for the comparison.
        const bench::Pair pair = bench::paired(
            runs,
            [&] {
                QElapsedTimer timer;
                timer.start();
                return service.exportContacts(kAccount, path, "all", kind.layout, kind.fileType, defaultFields(), 0)
                           ? timer.nsecsElapsed() / 1e6
                           : -1.0;
            },
            [&] {
                switch (kind.fileType) {
                case ExportFileCsv:
                    return writeFloor(floorPath, [&](const Data& d, QByteArray& out) { csvFloor(d, out, layout); });
                case ExportFileVCard:
                    return writeFloor(floorPath, vcardFloor);
                default:
                    return xlsxFloor(floorPath, layout);
                }
            });
        QString same = "-";
        if (kind.fileType != ExportFileXlsx) {
            // Each run replaces the file of the one before, so this compares the last files
            // written.
            same = fileBytes(path) == fileBytes(floorPath) ? "yes" : "no";
            if (same == "no")
                QTextStream(stderr) << kind.name << ": the floor's file differs from the engine's\n";
        }
        // The size is that of the engine's file, in whole KiB rounded down.
        table.add(QString("export %1 contacts, %2").arg(QLocale(QLocale::English).toString(n), kind.name), pair.engine,
                  pair.floor, "ratio <= 1.5", {QString::number(QFileInfo(path).size() / 1024), same});
        // A failure in one format does not stop the others; it is remembered for the exit status.
        ok = ok && pair.engine >= 0 && pair.floor >= 0;
    }
    table.print();
    return ok ? 0 : 1;
}
