#include "VCardImport.h"

#include "ImportText.h"
#include "TLogger.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// Longest logical line kept; longer ones (large photos) are dropped.
const int kMaxLogicalLine = 4 * 1024 * 1024;

struct Param
{
    QByteArray key; // upper case; empty for a bare 2.1 parameter
    QByteArray value;
};

struct Property
{
    QByteArray group;
    QByteArray name; // upper case
    QVector<Param> params;
    QByteArray value;
};

void report(QStringList* problems, const QString& message)
{
    splog_d(message);
    if (problems)
        problems->append(message);
}

// Position of the first ':' outside double quotes, or -1.
int valueColon(const QByteArray& line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

bool isQuotedPrintable(const QByteArray& line)
{
    const int colon = valueColon(line);
    if (colon < 0)
        return false;
    return line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

bool parseProperty(const QByteArray& line, Property& prop)
{
    const int colon = valueColon(line);
    if (colon <= 0)
        return false;
    int nameEnd = 0;
    while (nameEnd < colon && line.at(nameEnd) != ';')
        ++nameEnd;
    QByteArray name = line.left(nameEnd).trimmed();
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) {
        prop.group = name.left(dot).toUpper();
        name = name.mid(dot + 1);
    } else {
        prop.group.clear();
    }
    prop.name = name.toUpper();
    prop.params.clear();

    // Parameters: split at ';' outside quotes.
    int i = nameEnd;
    while (i < colon) {
        ++i; // past ';'
        int end = i;
        bool quoted = false;
        while (end < colon && (quoted || line.at(end) != ';')) {
            if (line.at(end) == '"')
                quoted = !quoted;
            ++end;
        }
        const QByteArray raw = line.mid(i, end - i).trimmed();
        if (!raw.isEmpty()) {
            Param p;
            const int eq = raw.indexOf('=');
            if (eq < 0) {
                p.value = raw;
            } else {
                p.key = raw.left(eq).trimmed().toUpper();
                p.value = raw.mid(eq + 1).trimmed();
            }
            prop.params.append(p);
        }
        i = end;
    }
    prop.value = line.mid(colon + 1);
    return true;
}

// The values of a parameter list, split at commas outside quotes, unquoted.
QList<QByteArray> paramValues(const QByteArray& value)
{
    QList<QByteArray> out;
    QByteArray current;
    bool quoted = false;
    for (const char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    out << current.trimmed();
    return out;
}

bool isEncodingWord(const QByteArray& upper)
{
    return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "B" || upper == "8BIT" || upper == "7BIT";
}

QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            const int h = hex(in.at(i + 1));
            const int l = hex(in.at(i + 2));
            if (h >= 0 && l >= 0) {
                out += char(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString decodeValue(const Property& prop)
{
    QByteArray bytes = prop.value;
    QByteArray charset;
    for (const Param& p : prop.params) {
        const QByteArray upperValue = p.value.toUpper();
        if (p.key == "ENCODING" || (p.key.isEmpty() && isEncodingWord(upperValue))) {
            if (upperValue == "QUOTED-PRINTABLE")
                bytes = decodeQuotedPrintable(bytes);
            else if (upperValue == "B" || upperValue == "BASE64")
                bytes = QByteArray::fromBase64(bytes);
        } else if (p.key == "CHARSET") {
            charset = p.value;
        }
    }
    QString text;
    // Most cards name one or two character sets: look each up once.
    thread_local QHash<QByteArray, QTextCodec*> codecs;
    QTextCodec* codec = nullptr;
    if (!charset.isEmpty()) {
        const QByteArray key = charset.toUpper();
        auto it = codecs.find(key);
        if (it == codecs.end())
            it = codecs.insert(key, QTextCodec::codecForName(charset));
        codec = it.value();
    }
    if (codec && codec->mibEnum() != 106) // 106: UTF-8, decoded strictly below
        text = codec->toUnicode(bytes);
    else
        text = importtext::decodeUtf8Or1252(bytes);
    return importtext::normalizeLineBreaks(text);
}

QString unescape(const QString& in, bool v21)
{
    if (!in.contains(QLatin1Char('\\')))
        return in;
    QString out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const QChar n = in.at(i + 1);
        const ushort u = n.unicode();
        if (u == ';' || u == ',' || u == '\\') {
            out += n;
            ++i;
        } else if (!v21 && (u == 'n' || u == 'N')) {
            out += QLatin1Char('\n');
            ++i;
        } else if (!v21 && (u == ':' || u == '"')) {
            out += n;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Components of a structured value, split at ';' that is not escaped.
QStringList components(const QString& text, bool v21)
{
    QStringList out;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
        } else if (c == QLatin1Char(';')) {
            out << unescape(current, v21);
            current.clear();
        } else {
            current += c;
        }
    }
    out << unescape(current, v21);
    return out;
}

QString typeOf(const Property& prop, const QHash<QByteArray, QString>& groupLabels)
{
    if (!prop.group.isEmpty()) {
        const QString label = groupLabels.value(prop.group);
        if (!label.isEmpty())
            return label;
    }
    QStringList kinds;
    for (const Param& p : prop.params) {
        QList<QByteArray> values;
        if (p.key == "TYPE")
            values = paramValues(p.value);
        else if (p.key.isEmpty() && !isEncodingWord(p.value.toUpper()))
            values << p.value;
        for (const QByteArray& v : values) {
            const QByteArray upper = v.toUpper();
            // Preference and the default kinds say nothing about the entry.
            if (v.isEmpty() || upper == "PREF" || upper == "INTERNET" || upper == "VOICE")
                continue;
            kinds << importtext::decodeUtf8Or1252(v);
        }
    }
    return kinds.join(QLatin1Char(','));
}

// "_$!<HomePage>!$_" is how some writers mark a built-in label.
QString cleanLabel(const QString& label)
{
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        return label.mid(4, label.size() - 8);
    return label;
}

QString birthdayText(const QString& value)
{
    const QString v = value.trimmed();
    static const QRegularExpression basic(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    QRegularExpressionMatch m = basic.match(v);
    if (m.hasMatch())
        return m.captured(1) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(3);
    // No year: stored the way the cloud reader stores it.
    static const QRegularExpression yearless(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    m = yearless.match(v);
    if (m.hasMatch())
        return QStringLiteral("0-") + m.captured(1) + QLatin1Char('-') + m.captured(2);
    return v;
}

bool isEmpty(const ContactRecord& r)
{
    return r.first_name.isEmpty() && r.last_name.isEmpty() && r.middle_name.isEmpty() &&
           r.display_name.isEmpty() && r.nickname.isEmpty() && r.organization.isEmpty() && r.job_title.isEmpty() &&
           r.birthday.isEmpty() && r.notes.isEmpty() && r.prefix.isEmpty() && r.suffix.isEmpty() &&
           r.home_url.isEmpty() && r.addresses.isEmpty() && r.emails.isEmpty() && r.phone_numbers.isEmpty();
}

// A web page that is the contact's own rather than their work's.
bool isPersonalPage(const QString& type)
{
    for (QString kind : type.split(QLatin1Char(','))) {
        kind = kind.trimmed().toLower();
        kind.remove(QLatin1Char(' '));
        if (kind == QLatin1String("home") || kind == QLatin1String("homepage") || kind == QLatin1String("personal"))
            return true;
    }
    return false;
}

ContactRecord buildRecord(const QVector<Property>& props)
{
    ContactRecord r;
    QStringList notes;
    bool personalUrl = false;
    bool v21 = false;
    QHash<QByteArray, QString> groupLabels;
    for (const Property& p : props) {
        if (p.name == "VERSION")
            v21 = p.value.trimmed() == "2.1";
        else if (p.name == "X-ABLABEL" && !p.group.isEmpty())
            groupLabels.insert(p.group, cleanLabel(unescape(decodeValue(p), false).trimmed()));
    }
    for (const Property& p : props) {
        const QByteArray& name = p.name;
        if (name == "N") {
            QStringList c = components(decodeValue(p), v21);
            while (c.size() < 5)
                c << QString();
            r.last_name = c.at(0).trimmed();
            r.first_name = c.at(1).trimmed();
            r.middle_name = c.at(2).trimmed();
            r.prefix = c.at(3).trimmed();
            r.suffix = c.at(4).trimmed();
        } else if (name == "FN") {
            const QString v = unescape(decodeValue(p), v21).trimmed();
            if (!v.isEmpty())
                r.display_name = v;
        } else if (name == "NICKNAME") {
            const QString v = unescape(decodeValue(p), v21).trimmed();
            if (r.nickname.isEmpty())
                r.nickname = v;
        } else if (name == "ORG") {
            // The first organisation's name; units have no field of their own.
            if (!r.organization.isEmpty())
                continue;
            for (const QString& part : components(decodeValue(p), v21)) {
                if (!part.trimmed().isEmpty()) {
                    r.organization = part.trimmed();
                    break;
                }
            }
        } else if (name == "TITLE") {
            const QString v = unescape(decodeValue(p), v21).trimmed();
            if (!v.isEmpty())
                r.job_title = v;
        } else if (name == "BDAY") {
            const QString v = birthdayText(unescape(decodeValue(p), v21));
            if (!v.isEmpty())
                r.birthday = v;
        } else if (name == "NOTE") {
            const QString v = unescape(decodeValue(p), v21);
            if (!v.trimmed().isEmpty())
                notes << v;
        } else if (name == "ADR") {
            QStringList c = components(decodeValue(p), v21);
            while (c.size() < 7)
                c << QString();
            QStringList lines;
            for (int i : {2, 1, 0}) {
                const QString part = c.at(i).trimmed();
                if (!part.isEmpty())
                    lines << part;
            }
            ContactAddress address{lines.join(QLatin1Char('\n')), c.at(3).trimmed(), c.at(4).trimmed(),
                                   c.at(5).trimmed(), c.at(6).trimmed(), QString()};
            if (!address.isEmpty()) {
                address.type = typeOf(p, groupLabels);
                r.addresses.append(address);
            }
        } else if (name == "TEL" || name == "EMAIL") {
            QString v = unescape(decodeValue(p), v21).trimmed();
            if (name == "TEL" && v.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                v = v.mid(4).trimmed();
            if (v.isEmpty())
                continue;
            if (name == "TEL")
                r.phone_numbers.append({v, typeOf(p, groupLabels)});
            else
                r.emails.append({v, typeOf(p, groupLabels)});
        } else if (name == "URL") {
            // The personal page, else the first one.
            const QString v = unescape(decodeValue(p), v21).trimmed();
            if (v.isEmpty() || personalUrl)
                continue;
            if (isPersonalPage(typeOf(p, groupLabels))) {
                r.home_url = v;
                personalUrl = true;
            } else if (r.home_url.isEmpty()) {
                r.home_url = v;
            }
        }
    }
    r.notes = notes.join(QLatin1Char('\n'));
    return r;
}

bool isKeptProperty(const QByteArray& name)
{
    static const QByteArray kept[] = {"N",   "FN",    "NICKNAME", "ORG",     "TITLE",    "BDAY", "NOTE",
                                      "ADR", "TEL",   "EMAIL",    "URL",     "VERSION",  "X-ABLABEL"};
    for (const QByteArray& k : kept) {
        if (name == k)
            return true;
    }
    return false;
}

class CardCollector
{
public:
    explicit CardCollector(QStringList* problems) : m_problems(problems) {}

    void logical(const QByteArray& line, bool truncated, int lineNumber)
    {
        Property prop;
        if (!parseProperty(line, prop))
            return;
        if (prop.name == "BEGIN" && prop.value.trimmed().toUpper() == "VCARD") {
            m_props.clear();
            m_inCard = true;
            return;
        }
        if (prop.name == "END" && prop.value.trimmed().toUpper() == "VCARD") {
            if (m_inCard) {
                const ContactRecord r = buildRecord(m_props);
                if (!isEmpty(r))
                    m_records.append(r);
            }
            m_props.clear();
            m_inCard = false;
            return;
        }
        if (!m_inCard || !isKeptProperty(prop.name))
            return;
        if (truncated) {
            report(m_problems, QStringLiteral("readVCardFile: property too long at line %1; skipped").arg(lineNumber));
            return;
        }
        m_props.append(prop);
    }

    QList<ContactRecord> records() const { return m_records; }

private:
    QStringList* m_problems;
    QVector<Property> m_props;
    bool m_inCard = false;
    QList<ContactRecord> m_records;
};

} // namespace

QList<ContactRecord> parseVCardContacts(const QByteArray& input, QStringList* problems)
{
    const QByteArray bytes = importtext::toUtf8Bytes(input);
    CardCollector cards(problems);
    QByteArray logical;
    bool truncated = false;
    bool qpSoftBreak = false;
    int logicalLine = 0;
    int lineNumber = 0;
    const int n = bytes.size();
    const char* s = bytes.constData();
    int pos = 0;

    auto flush = [&]() {
        if (!logical.isEmpty())
            cards.logical(logical, truncated, logicalLine);
        logical.clear();
        truncated = false;
        qpSoftBreak = false;
    };
    auto append = [&](const char* data, int size) {
        if (truncated)
            return;
        if (logical.size() + size > kMaxLogicalLine) {
            // Keep the head: it still names the property.
            logical.append(data, kMaxLogicalLine - logical.size());
            truncated = true;
            return;
        }
        logical.append(data, size);
    };

    while (pos < n) {
        int end = pos;
        while (end < n && s[end] != '\r' && s[end] != '\n')
            ++end;
        int next = end;
        // CR LF, CR CR LF, CR or LF end one line.
        if (next < n && s[next] == '\r') {
            ++next;
            if (next + 1 < n && s[next] == '\r' && s[next + 1] == '\n')
                ++next;
            if (next < n && s[next] == '\n')
                ++next;
        } else if (next < n) {
            ++next;
        }
        ++lineNumber;
        const char* line = s + pos;
        const int size = end - pos;
        pos = next;

        if (!logical.isEmpty() && size > 0 && (line[0] == ' ' || line[0] == '\t')) {
            append(line + 1, size - 1); // folded continuation
        } else if (!logical.isEmpty() && qpSoftBreak) {
            append(line, size); // quoted-printable soft line break
        } else {
            flush();
            if (size == 0)
                continue;
            logicalLine = lineNumber;
            append(line, size);
        }
        qpSoftBreak = false;
        if (!truncated && logical.endsWith('=') && isQuotedPrintable(logical)) {
            logical.chop(1);
            qpSoftBreak = true;
        }
    }
    flush();
    return cards.records();
}

QList<ContactRecord> readVCardContacts(const QString& filePath, QStringList* problems)
{
    QByteArray bytes;
    QString error;
    if (!importtext::readImportFile(filePath, bytes, &error)) {
        report(problems, QStringLiteral("Failed to open vCard file: ") + error);
        return {};
    }
    return parseVCardContacts(bytes, problems);
}
