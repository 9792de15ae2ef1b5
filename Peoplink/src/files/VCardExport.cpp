/*
 * Writes the rows of a query as vCard 3.0 cards into the buffer of an export file. For each row
 * CardWriter builds one line at a time, escapes the values and passes the finished line on to be
 * encoded and folded; folding comes last because it counts the octets of the escaped text. Phones,
 * e-mails and addresses are stored as JSON lists and take one of two ways: FlatJsonArray when it
 * accepts the text, else the general writers on Qt's JSON classes, which add their lines through
 * VCardLines. Both ways should give the same lines, so a change to one belongs in the other too.
 */
#include "VCardExport.h"

#include "CsvLayouts.h"
#include "ExportFile.h"
#include "ExportQuery.h"
#include "FlatJsonArray.h"
#include "TLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace {

// Counted without the CR LF. A continuation line spends one octet on its leading blank and has 74
// left for text.
const int kFoldOctets = 75;

// A TYPE parameter, or "" for an empty type. The type is outside data: keep
// it from ending the parameter or the line early.
QString typeParameter(const QString& type)
{
    QString clean;
    clean.reserve(type.size());
    for (const QChar ch : type) {
        const ushort c = ch.unicode();
        // A double quote is dropped because it would close the quoted form used below, and control
        // characters because they could break the line.
        if (c < 0x20 || c == 0x7f || c == '"')
            continue;
        clean += ch;
    }
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QString();
    // A semicolon or colon is harmless only between quotes: home;x becomes ;TYPE="home;x", while
    // home becomes ;TYPE=home.
    if (clean.contains(QLatin1Char(';')) || clean.contains(QLatin1Char(':')))
        return QStringLiteral(";TYPE=\"") + clean + QLatin1Char('"');
    return QStringLiteral(";TYPE=") + clean;
}

bool parseArray(const QString& text, QJsonArray& out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Text that does not parse gives a null document, which is no array either, so this one test
    // covers both cases.
    if (!doc.isArray()) {
        splog_d(QStringLiteral("Invalid JSON format or not an array."));
        return false;
    }
    out = doc.array();
    return true;
}

// Each object of a stored JSON array; any other element is logged and passed over.
void forEachObject(const QString& jsonArray, const std::function<void(const QJsonObject&)>& take)
{
    QJsonArray array;
    if (!parseArray(jsonArray, array))
        return;
    for (const QJsonValue& element : array) {
        if (element.isObject())
            take(element.toObject());
        else
            splog_d(QStringLiteral("Invalid JSON element, expected an object."));
    }
}

void writeValueLines(const QString& jsonArray, VCardLines& out, const QString& member, const char* property,
                     const QString& missingMessage)
{
    forEachObject(jsonArray, [&](const QJsonObject& object) {
        // toString() gives an empty string for a missing member and for one that is no string, so
        // a phone stored as a number is logged and left out, as on the flat path.
        const QString value = object.value(member).toString();
        if (value.isEmpty()) {
            splog_d(missingMessage);
            return;
        }
        out.add(QLatin1String(property) + typeParameter(object.value("type").toString()) + QLatin1Char(':') +
                vcardEscape(value));
    });
}

// A quick test for the usual empty forms only; a list such as [ ] passes, is parsed and then
// yields no lines.
bool hasItems(const QString& jsonArray)
{
    return !jsonArray.isEmpty() && jsonArray != QLatin1String("[]");
}

QString firstEmail(const QString& jsonArray)
{
    if (!hasItems(jsonArray))
        return QString();
    // Text that does not parse becomes an empty array, and an element that is no object gives an
    // empty address, so both simply lead on to the next candidate or the empty result.
    const QJsonArray array = QJsonDocument::fromJson(jsonArray.toUtf8()).array();
    for (const QJsonValue& element : array) {
        const QString email = element.toObject().value("email").toString();
        if (!email.trimmed().isEmpty())
            return email;
    }
    return QString();
}

// Takes the first source that is not blank: the display name, the name parts joined by blanks, the
// organization, then the first e-mail. The parts are trimmed before joining, so an empty one
// leaves no double blank.
QString formattedName(const ExportRowReader& row)
{
    const QString display = row.column("display_name");
    if (!display.trimmed().isEmpty())
        return display;
    QStringList parts;
    for (const char* name : {"prefix", "first_name", "last_name", "suffix"}) {
        const QString part = row.column(QLatin1String(name)).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    const QString organization = row.column("organization");
    if (!organization.trimmed().isEmpty())
        return organization;
    return firstEmail(row.column("emails"));
}

// Appends line as UTF-8 with CR LF, folded as foldVCardLine folds it:
// after at most 75 octets, continuation lines starting with a blank, never
// inside a character.
void appendFolded(QByteArray& out, QStringView line)
{
    const int n = int(line.size());
    const QChar* s = line.data();
    int w = out.size();
    // Three bytes per unit at most, a fold (3 bytes) per 24 units at most, the line end.
    const int most = w + 3 * n + 3 * (n / 24 + 1) + 2;
    reserveFor(out, most);
    out.resize(most);
    // The buffer has its largest possible size before this pointer is taken and is cut to w only
    // at the end; growing it in between could move the data and leave d dangling.
    auto* d = reinterpret_cast<uchar*>(out.data());
    int used = 0;
    int limit = kFoldOctets;
    for (int i = 0; i < n; ++i) {
        uchar bytes[4];
        const int length = utf8Char(s, i, n, bytes);
        // The break is decided before a character is written, so its bytes stay together. With 74
        // octets used, a two-byte character would make 76, so it opens the next line, where the
        // count restarts at 0 against a limit of 74.
        if (used + length > limit) {
            d[w++] = '\r';
            d[w++] = '\n';
            d[w++] = ' ';
            used = 0;
            limit = kFoldOctets - 1;
        }
        for (int k = 0; k < length; ++k)
            d[w++] = bytes[k];
        used += length;
    }
    d[w++] = '\r';
    d[w++] = '\n';
    out.resize(w);
}

// vcardEscape, appended to line.
void appendEscaped(QString& line, QStringView value)
{
    const int n = int(value.size());
    const QChar* v = value.data();
    // from marks the start of the text not yet copied, so plain stretches go over in one piece:
    // a,b copies a, adds the escaped comma and then copies b. value must not point into line,
    // whose characters may move as it grows.
    int from = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = v[i].unicode();
        if (c != '\\' && c != ',' && c != ';' && c != '\r' && c != '\n')
            continue;
        line.append(v + from, i - from);
        switch (c) {
        case '\\':
            line += QLatin1String("\\\\");
            break;
        case ',':
            line += QLatin1String("\\,");
            break;
        case ';':
            line += QLatin1String("\\;");
            break;
        case '\r':
            // CR LF and a lone CR are one line break each.
            if (i + 1 < n && v[i + 1].unicode() == '\n')
                ++i;
            line += QLatin1String("\\n");
            break;
        default:
            line += QLatin1String("\\n");
            break;
        }
        from = i + 1;
    }
    line.append(v + from, n - from);
}

// Writes one card per row, each line built in one reused buffer.
class CardWriter
{
public:
    // The column positions are looked up once here, so write() can read each row by index. out is
    // held by reference and has to outlive the writer. m_lines is built on the same buffer, so
    // lines from the general writers land at their place within the card.
    CardWriter(const QSqlRecord& record, QByteArray& out)
        : m_reader(record, CsvLayout(), true), m_out(out), m_lines(out)
    {
        m_first = m_reader.columnIndex(QStringLiteral("first_name"));
        m_middle = m_reader.columnIndex(QStringLiteral("middle_name"));
        m_last = m_reader.columnIndex(QStringLiteral("last_name"));
        m_prefix = m_reader.columnIndex(QStringLiteral("prefix"));
        m_suffix = m_reader.columnIndex(QStringLiteral("suffix"));
        m_nickname = m_reader.columnIndex(QStringLiteral("nickname"));
        m_organization = m_reader.columnIndex(QStringLiteral("organization"));
        m_title = m_reader.columnIndex(QStringLiteral("job_title"));
        m_phones = m_reader.columnIndex(QStringLiteral("phones"));
        m_emails = m_reader.columnIndex(QStringLiteral("emails"));
        m_addresses = m_reader.columnIndex(QStringLiteral("addresses"));
        m_birthday = m_reader.columnIndex(QStringLiteral("birthday"));
        m_notes = m_reader.columnIndex(QStringLiteral("notes"));
        m_url = m_reader.columnIndex(QStringLiteral("home_url"));
    }

    void write(const QSqlQuery& query)
    {
        // Has to come first, as the columns read below are those of the row loaded here.
        m_reader.load(query);
        plain("BEGIN:VCARD");
        plain("VERSION:3.0");
        // N and FN are required in version 3.0 and are written for every row, even when empty. The
        // five parts of N go by position, so an empty one keeps its semicolon: a first name X
        // alone gives N:;X;;; and semicolons inside a value are escaped to tell them apart.
        begin("N:");
        escaped(m_last);
        m_line += QLatin1Char(';');
        escaped(m_first);
        m_line += QLatin1Char(';');
        escaped(m_middle);
        m_line += QLatin1Char(';');
        escaped(m_prefix);
        m_line += QLatin1Char(';');
        escaped(m_suffix);
        end();
        begin("FN:");
        appendEscaped(m_line, formattedName(m_reader));
        end();
        property("NICKNAME:", m_nickname);
        property("ORG:", m_organization);
        property("TITLE:", m_title);
        valueLines(m_phones, QStringLiteral("phone"), "TEL",
                   QStringLiteral("Missing required fields 'phone' in JSON object."), &writeVCardPhones);
        valueLines(m_emails, QStringLiteral("email"), "EMAIL",
                   QStringLiteral("Missing required fields 'email' in JSON object."), &writeVCardEmails);
        addressLines();
        const QString birthday = vcardBirthday(m_reader.columnAt(m_birthday));
        // Empty for an empty column and also for a stored 0-00-00; neither gets a BDAY line.
        if (!birthday.isEmpty()) {
            begin("BDAY:");
            appendEscaped(m_line, birthday);
            end();
        }
        property("NOTE:", m_notes);
        property("URL:", m_url);
        plain("END:VCARD");
    }

private:
    void begin(const char* start)
    {
        // The buffer holds one line at a time. Starting a new one discards the old, and nothing
        // reaches the output before end().
        m_line.resize(0);
        m_line += QLatin1String(start);
    }
    void end() { appendFolded(m_out, m_line); }
    void plain(const char* line)
    {
        begin(line);
        end();
    }
    void escaped(int column) { appendEscaped(m_line, m_reader.columnAt(column)); }
    // A property line when the column is not empty.
    void property(const char* start, int column)
    {
        if (m_reader.columnAt(column).isEmpty())
            return;
        begin(start);
        escaped(column);
        end();
    }
    void typed(QStringView type)
    {
        // The common plain kinds go in as they are; the rest is cleaned.
        bool plainType = !type.isEmpty() && !type.front().isSpace() && !type.back().isSpace();
        for (int i = 0; plainType && i < type.size(); ++i) {
            const ushort c = type.at(i).unicode();
            plainType = c >= 0x20 && c != 0x7f && c != '"' && c != ';' && c != ':';
        }
        // This shortcut may accept only what typeParameter() would return unchanged and unquoted,
        // or the two paths would write different lines. home goes straight in; home;x and an empty
        // type go the long way, and the empty one adds nothing.
        if (plainType) {
            m_line += QLatin1String(";TYPE=");
            m_line.append(type.data(), int(type.size()));
        } else {
            m_line += typeParameter(type.toString());
        }
    }

    // A member of the parsed list, decoded into decoded only when it has escapes.
    QStringView stringOf(int element, QStringView key, QString& decoded) const
    {
        // The view points into the text held by m_array or into decoded, so it lasts only as long
        // as both stay unchanged. A missing member passes through as -1 and comes back as an empty
        // view.
        const int member = m_array.find(element, key);
        QStringView view;
        if (m_array.plainText(member, &view))
            return view;
        decoded = m_array.text(member);
        return decoded;
    }

    // Whether m_array now holds the column's list; an empty list writes
    // nothing, and one not in the statement's plain form goes through the
    // general writer.
    bool flatList(int column, void (*general)(const QString&, VCardLines&))
    {
        const QString& text = m_reader.columnAt(column);
        if (!hasItems(text))
            return false;
        if (m_array.parse(text))
            return true;
        // The general writer starts again from the text itself, so the partial lists of the failed
        // parse are not used. False tells the caller that nothing is left to do, whether the list
        // was empty or has just been written.
        general(text, m_lines);
        return false;
    }

    // TEL and EMAIL lines; text that is not the statement's plain form goes
    // through the general writer, which logs what is wrong with it.
    void valueLines(int column, QStringView member, const char* property, const QString& missingMessage,
                    void (*general)(const QString&, VCardLines&))
    {
        if (!flatList(column, general))
            return;
        for (int e = 0; e < m_array.size(); ++e) {
            QString decoded;
            // Checked before begin(), so an entry without a value leaves no bare property line.
            // The entry {"phone":"12,3","type":"home"} gives TEL;TYPE=home:12\,3 in the output.
            const QStringView value = stringOf(e, member, decoded);
            if (value.isEmpty()) {
                splog_d(missingMessage);
                continue;
            }
            begin(property);
            // The type needs a string of its own, because value may still point into decoded and
            // is written after it.
            QString decodedType;
            typed(stringOf(e, QStringLiteral("type"), decodedType));
            m_line += QLatin1Char(':');
            appendEscaped(m_line, value);
            end();
        }
    }

    void addressLines()
    {
        if (!flatList(m_addresses, writeVCardAddresses))
            return;
        for (int e = 0; e < m_array.size(); ++e) {
            const QString street = m_array.text(e, QStringLiteral("street"));
            const QString city = m_array.text(e, QStringLiteral("city"));
            const QString state = m_array.text(e, QStringLiteral("state"));
            const QString postalCode = m_array.text(e, QStringLiteral("postal_code"));
            const QString country = m_array.text(e, QStringLiteral("country"));
            if (street.isEmpty() && city.isEmpty() && state.isEmpty() && postalCode.isEmpty() && country.isEmpty()) {
                splog_d(QStringLiteral("Some required address fields are missing!"));
                continue;
            }
            begin("ADR");
            typed(m_array.text(e, QStringLiteral("type")));
            // The colon ends the parameters, and the two semicolons stand for the first two of the
            // seven ADR parts, which stay empty.
            m_line += QLatin1String(":;;");
            for (const QString* part : {&street, &city, &state, &postalCode, &country}) {
                // Comparing addresses finds the first part, which already has its separator. An
                // address with only the city X ends up as ADR:;;;X;;; with all seven places kept.
                if (part != &street)
                    m_line += QLatin1Char(';');
                appendEscaped(m_line, *part);
            }
            end();
        }
    }

    ExportRowReader m_reader;
    // The same buffer that m_lines appends to; both add at its end, which keeps the lines in
    // order.
    QByteArray& m_out;
    VCardLines m_lines;
    QString m_line;
    FlatJsonArray m_array;
    int m_first, m_middle, m_last, m_prefix, m_suffix, m_nickname, m_organization, m_title;
    int m_phones, m_emails, m_addresses, m_birthday, m_notes, m_url;
};

} // namespace

// Expects a complete line with its values already escaped and without a line end; encoding,
// folding and the CR LF are added here.
void VCardLines::add(const QString& line)
{
    appendFolded(m_out, line);
}

QString vcardEscape(const QString& value)
{
    QString out;
    // Leaves room for a few escapes; the string still grows when there are more.
    out.reserve(value.size() + 8);
    appendEscaped(out, value);
    return out;
}

QByteArray foldVCardLine(const QByteArray& utf8)
{
    QByteArray out;
    const int size = utf8.size();
    // The text, the last line end, and three bytes (CR LF and a blank) for each fold. 160 ASCII
    // bytes split into 75, 74 and 11, which makes two folds and 168 bytes in all.
    out.reserve(size + 2 + (size / (kFoldOctets - 1)) * 3);
    int pos = 0;
    int limit = kFoldOctets;
    while (true) {
        int end = qMin(pos + limit, size);
        // Back off to the start of a character.
        while (end < size && end > pos && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        out.append(utf8.constData() + pos, end - pos);
        out.append("\r\n", 2);
        pos = end;
        // Tested only after a line end has been written, so an empty input still gives one CR LF
        // and no continuation line follows the last piece.
        if (pos >= size)
            break;
        out.append(' ');
        limit = kFoldOctets - 1;
    }
    return out;
}

QString vcardBirthday(const QString& stored)
{
    const QString text = stored.trimmed();
    // Numbers of 1-4, 1-2 and 1-2 ASCII digits joined by "-", else the text as it is.
    int parts[3] = {0, 0, 0};
    const int most[3] = {4, 2, 2};
    int part = 0;
    int digits = 0;
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        // One digit too many falls through to the last branch and the text is returned as it is.
        // The limit also keeps the numbers small enough never to overflow.
        if (c >= '0' && c <= '9' && digits < most[part]) {
            parts[part] = parts[part] * 10 + (c - '0');
            // With part held below 3 by the next test, the index into parts and most stays in
            // range.
            ++digits;
        } else if (c == '-' && digits > 0 && part < 2) {
            ++part;
            digits = 0;
        } else {
            return text;
        }
    }
    // Catches text that stops early, such as 0-05 or 0-05- with no day.
    if (part != 2 || digits == 0)
        return text;
    // Only year 0 is rewritten; 1980-05-17 goes out as stored, apart from the trimming, while
    // 0-5-7 becomes --05-07.
    if (parts[0] != 0)
        return text;
    // Stored without a year (0-MM-DD); 0-00-00 means no date at all.
    if (parts[1] == 0 || parts[2] == 0)
        return QString();
    return QString::asprintf("--%02d-%02d", parts[1], parts[2]);
}

void writeVCardPhones(const QString& jsonArray, VCardLines& out)
{
    // Member, property and message repeat what CardWriter::write passes to valueLines, so that a
    // list gives the same lines and log entries on either path.
    writeValueLines(jsonArray, out, QStringLiteral("phone"), "TEL",
                    QStringLiteral("Missing required fields 'phone' in JSON object."));
}

void writeVCardEmails(const QString& jsonArray, VCardLines& out)
{
    writeValueLines(jsonArray, out, QStringLiteral("email"), "EMAIL",
                    QStringLiteral("Missing required fields 'email' in JSON object."));
}

void writeVCardAddresses(const QString& jsonArray, VCardLines& out)
{
    // Mirrors CardWriter::addressLines: the same member names, the same order of parts and the
    // same test for an address to leave out.
    forEachObject(jsonArray, [&out](const QJsonObject& a) {
        const QString street = a.value("street").toString();
        const QString city = a.value("city").toString();
        const QString state = a.value("state").toString();
        const QString postalCode = a.value("postal_code").toString();
        const QString country = a.value("country").toString();
        // Any part is worth keeping; only an address with nothing in it is left out.
        if (street.isEmpty() && city.isEmpty() && state.isEmpty() && postalCode.isEmpty() && country.isEmpty()) {
            splog_d(QStringLiteral("Some required address fields are missing!"));
            return;
        }
        // Post office box and extended address are never stored.
        out.add(QStringLiteral("ADR") + typeParameter(a.value("type").toString()) + QStringLiteral(":;;") +
                vcardEscape(street) + QLatin1Char(';') + vcardEscape(city) + QLatin1Char(';') + vcardEscape(state) +
                QLatin1Char(';') + vcardEscape(postalCode) + QLatin1Char(';') + vcardEscape(country));
    });
}

bool writeVCardFile(const QString& filePath, QSqlQuery& query, WriteProblem* problem)
{
    ExportFile file(filePath);
    if (!file.open())
        return file.failed(problem);
    // No byte order mark: strict readers reject the whole file with one.
    CardWriter cards(query.record(), file.buffer());
    // The query has to be executed already, since the writer took its column positions from the
    // record above. The callback does not move the query; it writes the row on which writeRows has
    // placed it.
    if (!file.writeRows(query, [&cards, &query] { cards.write(query); }))
        return file.failed(problem);
    splog_d(QStringLiteral("vCard file generated successfully at:") + filePath);
    return true;
}
