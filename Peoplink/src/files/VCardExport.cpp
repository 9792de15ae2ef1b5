#include "VCardExport.h"

#include "CsvLayouts.h"
#include "ExportFile.h"
#include "ExportQuery.h"
#include "TLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const int kFoldOctets = 75;

// A TYPE parameter, or "" for an empty type. The type is outside data: keep
// it from ending the parameter or the line early.
QString typeParameter(const QString& type)
{
    QString clean;
    clean.reserve(type.size());
    for (const QChar ch : type) {
        const ushort c = ch.unicode();
        if (c < 0x20 || c == 0x7f || c == '"')
            continue;
        clean += ch;
    }
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QString();
    if (clean.contains(QLatin1Char(';')) || clean.contains(QLatin1Char(':')))
        return QStringLiteral(";TYPE=\"") + clean + QLatin1Char('"');
    return QStringLiteral(";TYPE=") + clean;
}

bool parseArray(const QString& text, QJsonArray& out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) {
        splog_d(QStringLiteral("Invalid JSON format or not an array."));
        return false;
    }
    out = doc.array();
    return true;
}

void writeValueLines(const QString& jsonArray, VCardLines& out, const QString& member, const char* property,
                     const QString& missingMessage)
{
    QJsonArray array;
    if (!parseArray(jsonArray, array))
        return;
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            splog_d(QStringLiteral("Invalid JSON element, expected an object."));
            continue;
        }
        const QJsonObject object = element.toObject();
        const QString value = object.value(member).toString();
        if (value.isEmpty()) {
            splog_d(missingMessage);
            continue;
        }
        out.add(QLatin1String(property) + typeParameter(object.value("type").toString()) + QLatin1Char(':') +
                vcardEscape(value));
    }
}

bool hasItems(const QString& jsonArray)
{
    return !jsonArray.isEmpty() && jsonArray != QLatin1String("[]");
}

QString firstEmail(const QString& jsonArray)
{
    if (!hasItems(jsonArray))
        return QString();
    const QJsonArray array = QJsonDocument::fromJson(jsonArray.toUtf8()).array();
    for (const QJsonValue& element : array) {
        const QString email = element.toObject().value("email").toString();
        if (!email.trimmed().isEmpty())
            return email;
    }
    return QString();
}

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

void writeCard(const ExportRowReader& row, VCardLines& out)
{
    out.add(QStringLiteral("BEGIN:VCARD"));
    out.add(QStringLiteral("VERSION:3.0"));
    out.add(QStringLiteral("N:") + vcardEscape(row.column("last_name")) + QLatin1Char(';') +
            vcardEscape(row.column("first_name")) + QLatin1Char(';') + vcardEscape(row.column("middle_name")) +
            QLatin1Char(';') + vcardEscape(row.column("prefix")) + QLatin1Char(';') +
            vcardEscape(row.column("suffix")));
    out.add(QStringLiteral("FN:") + vcardEscape(formattedName(row)));
    const QString nickname = row.column("nickname");
    if (!nickname.isEmpty())
        out.add(QStringLiteral("NICKNAME:") + vcardEscape(nickname));

    const QString organization = row.column("organization");
    if (!organization.isEmpty())
        out.add(QStringLiteral("ORG:") + vcardEscape(organization));
    const QString title = row.column("job_title");
    if (!title.isEmpty())
        out.add(QStringLiteral("TITLE:") + vcardEscape(title));

    const QString phones = row.column("phones");
    if (hasItems(phones))
        writeVCardPhones(phones, out);
    const QString emails = row.column("emails");
    if (hasItems(emails))
        writeVCardEmails(emails, out);
    const QString addresses = row.column("addresses");
    if (hasItems(addresses))
        writeVCardAddresses(addresses, out);

    const QString birthday = vcardBirthday(row.column("birthday"));
    if (!birthday.isEmpty())
        out.add(QStringLiteral("BDAY:") + vcardEscape(birthday));
    const QString notes = row.column("notes");
    if (!notes.isEmpty())
        out.add(QStringLiteral("NOTE:") + vcardEscape(notes));
    const QString url = row.column("home_url");
    if (!url.isEmpty())
        out.add(QStringLiteral("URL:") + vcardEscape(url));
    out.add(QStringLiteral("END:VCARD"));
}

} // namespace

void VCardLines::add(const QString& line)
{
    m_out += foldVCardLine(line.toUtf8());
}

QString vcardEscape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    const int n = value.size();
    for (int i = 0; i < n; ++i) {
        const QChar ch = value.at(i);
        switch (ch.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case ',':
            out += QLatin1String("\\,");
            break;
        case ';':
            out += QLatin1String("\\;");
            break;
        case '\r':
            // CR LF and a lone CR are one line break each.
            if (i + 1 < n && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QByteArray foldVCardLine(const QByteArray& utf8)
{
    QByteArray out;
    const int size = utf8.size();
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
    static const QRegularExpression numeric(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = numeric.match(text);
    if (!m.hasMatch())
        return text;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    if (year != 0)
        return text;
    // Stored without a year (0-MM-DD); 0-00-00 means no date at all.
    if (month == 0 || day == 0)
        return QString();
    return QString::asprintf("--%02d-%02d", month, day);
}

void writeVCardPhones(const QString& jsonArray, VCardLines& out)
{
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
    QJsonArray array;
    if (!parseArray(jsonArray, array))
        return;
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            splog_d(QStringLiteral("Invalid JSON element, expected an object."));
            continue;
        }
        const QJsonObject a = element.toObject();
        const QString street = a.value("street").toString();
        const QString city = a.value("city").toString();
        const QString state = a.value("state").toString();
        const QString postalCode = a.value("postal_code").toString();
        const QString country = a.value("country").toString();
        // Any part is worth keeping; only an address with nothing in it is left out.
        if (street.isEmpty() && city.isEmpty() && state.isEmpty() && postalCode.isEmpty() && country.isEmpty()) {
            splog_d(QStringLiteral("Some required address fields are missing!"));
            continue;
        }
        // Post office box and extended address are never stored.
        out.add(QStringLiteral("ADR") + typeParameter(a.value("type").toString()) + QStringLiteral(":;;") +
                vcardEscape(street) + QLatin1Char(';') + vcardEscape(city) + QLatin1Char(';') + vcardEscape(state) +
                QLatin1Char(';') + vcardEscape(postalCode) + QLatin1Char(';') + vcardEscape(country));
    }
}

bool writeVCardFile(const QString& filePath, QSqlQuery& query)
{
    ExportFile file(filePath);
    if (!file.open())
        return false;

    // No byte order mark: strict readers reject the whole file with one.
    VCardLines out(file.buffer());
    ExportRowReader reader(query.record(), CsvLayout(), true);
    do {
        reader.load(query);
        writeCard(reader, out);
        if (!file.flushIfFull())
            return false;
    } while (query.next());

    if (!rowsEndedCleanly(query) || !file.commit())
        return false;
    splog_d(QStringLiteral("vCard file generated successfully at:") + filePath);
    return true;
}
