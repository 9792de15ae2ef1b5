/*
 * Turns vCard text from a file or a byte array into contact records, reading the input in pieces.
 * A caller asks for a page, which pumps pieces through encoding detection, line splitting and
 * unfolding; each finished logical line goes to the card collector, and an END line makes a record
 * that waits in a queue for the page. Control also runs backwards: the collector knows the version
 * of the open card, and the unfolder asks it how to treat the next address line. Quoted-printable,
 * base64, character sets and backslash escapes are undone per property, only once the card is
 * complete. Because pieces can end anywhere, half-read bytes, lines and cards stay in the reader's
 * fields between calls, and rewinding must reset them.
 */
#include "VCardImport.h"

#include "ContactReader.h"
#include "ImportText.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextCodec>

#include <deque>
#include <functional>

namespace {

// Longest logical line kept; longer ones are dropped. A photo of the
// largest size the services take fits, in base64.
const int kMaxLogicalLine = 6 * 1024 * 1024;
// Bytes read from the file at a time.
const int kPieceBytes = 64 * 1024;

struct Param
{
    // A key and value pair such as TYPE=home fills both fields; the bare HOME of "TEL;HOME:" goes
    // into value alone.
    QByteArray key; // upper case; empty for a bare 2.1 parameter
    QByteArray value;
};

// One logical line taken apart but not decoded: value still holds its transfer encoding, character
// set and backslash escapes.
struct Property
{
    // Upper case, empty without a prefix. "item1.TEL" and "item1.X-ABLabel" share the group ITEM1,
    // which is how a label finds its entry.
    QByteArray group;
    QByteArray name; // upper case
    QVector<Param> params;
    QByteArray value;
};

// Position of the first ':' outside double quotes, or -1.
int valueColon(const QByteArray& line)
{
    // Quotes matter because a parameter may hold a colon: in `TEL;X="a:b":1` the first colon is
    // skipped and the one before the 1 is returned.
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    // Also reached when a quote is opened and not closed before the colon, so such a line has no
    // value and is dropped by parseProperty.
    return -1;
}

// Whether the logical line is an address (ADR, also in a group).
bool isAddress(const QByteArray& line)
{
    // A cheap look at the name alone, since this runs on lines that are still being joined and may
    // not be complete.
    int end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    QByteArray name = line.left(end).trimmed().toUpper();
    const int dot = name.lastIndexOf('.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    return name == "ADR";
}

// Looks only left of the value's colon, so the words inside a note's text don't count. Both
// "ENCODING=QUOTED-PRINTABLE" and the bare 2.1 form match.
bool isQuotedPrintable(const QByteArray& line)
{
    const int colon = valueColon(line);
    if (colon < 0)
        return false;
    return line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

// Splits "item1.TEL;TYPE=home:123" into group ITEM1, name TEL, one parameter TYPE with value home,
// and value 123. Returns false for a line without a value colon or with nothing before it; prop is
// then left unchanged.
bool parseProperty(const QByteArray& line, Property& prop)
{
    const int colon = valueColon(line);
    if (colon <= 0)
        return false;
    int nameEnd = 0;
    while (nameEnd < colon && line.at(nameEnd) != ';')
        ++nameEnd;
    QByteArray name = line.left(nameEnd).trimmed();
    // The last dot separates group from name, so everything before it, further dots included, is
    // the group.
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
    // On each turn i stands on a ';' and ends on the next one or on the colon, which stops the
    // loop. Empty parameters, as in "TEL;;HOME:", are dropped.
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
            // The first '=' separates key from value; later ones belong to the value. Quotes stay
            // in the value until paramValues removes them.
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
    // Not trimmed: leading blanks may be part of a text, and the callers that don't want them trim
    // after decoding.
    prop.value = line.mid(colon + 1);
    return true;
}

// The values of a parameter list, split at commas outside quotes, unquoted.
QList<QByteArray> paramValues(const QByteArray& value)
{
    // Most lists hold one plain value.
    if (value.indexOf(',') < 0 && value.indexOf('"') < 0)
        return {value.trimmed()};
    // `home,"a,b"` gives "home" and "a,b". Empty items are kept, so callers have to skip them.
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

// Tells a bare encoding, as in "PHOTO;BASE64:", from a bare kind, as in "TEL;HOME:". Without it
// typeOf would show BASE64 as the kind of an entry.
bool isEncodingWord(const QByteArray& word)
{
    for (const char* known : {"QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"}) {
        if (word.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Turns "=C3=A9" into the two bytes C3 A9. An '=' without two hex digits after it is kept as text,
// so malformed input loses nothing. Soft line breaks don't arrive here, as the unfolder has
// already joined those lines.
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

// Undoes the transfer encoding first, then the character set, then unifies line breaks. Backslash
// escapes are left in, because components must still tell an escaped ';' from a separator.
QString decodeValue(const Property& prop)
{
    QByteArray bytes = prop.value;
    QByteArray charset;
    for (const Param& p : prop.params) {
        if (p.key == "CHARSET") {
            // Only noted here and applied after the loop, so CHARSET may stand before or after the
            // encoding parameter.
            charset = p.value;
            continue;
        }
        if (p.key != "ENCODING" && !p.key.isEmpty())
            continue;
        const QByteArray upperValue = p.value.toUpper();
        // 8BIT and 7BIT pass this test but match no branch below, so their bytes stay as they are.
        if (p.key == "ENCODING" || isEncodingWord(upperValue)) {
            if (upperValue == "QUOTED-PRINTABLE")
                bytes = decodeQuotedPrintable(bytes);
            else if (upperValue == "B" || upperValue == "BASE64")
                bytes = QByteArray::fromBase64(bytes);
        }
    }
    QString text;
    // Most cards name one or two character sets: look each up once.
    thread_local QHash<QByteArray, QTextCodec*> codecs;
    // Stays null without a CHARSET or with a name Qt doesn't know; the bytes are then decoded by
    // the fallback below. An unknown name is cached as null too, so it isn't looked up again.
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

// Resolves backslash escapes by version. In a 2.1 card only ';', ',' and the backslash can be
// escaped, so "\n" there stays two characters; in later versions it becomes a line break. A
// backslash before any other character, or at the very end, is kept.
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
            // Steps over the escaped character so it isn't read again: of two backslashes in a
            // row, the second must not start a new escape.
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
    // Splitting comes before unescaping: `a\;b;c` gives "a;b" and "c", while unescaping first
    // would give three parts. The result has at least one item, an empty one for empty text.
    QStringList out;
    out.reserve(8);
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // Whatever follows a backslash can't separate. In `a\\;b` the second backslash is
            // skipped and the ';' still splits.
            ++i;
        } else if (c == QLatin1Char(';')) {
            out << unescape(text.mid(start, i - start), v21);
            start = i + 1;
        }
    }
    out << unescape(text.mid(start), v21);
    return out;
}

// The text of one kind ("home", "work", a typed label): the same few come
// back in every card, so each is made once and shared by the entries that
// carry it (a file of many cards holds far fewer strings).
QString kindText(const QByteArray& v)
{
    thread_local QHash<QByteArray, QString> known;
    const auto it = known.constFind(v);
    if (it != known.constEnd())
        return it.value();
    // Phones write a label the user typed as "X-<label>".
    const bool typed = v.size() > 2 && (v.at(0) == 'X' || v.at(0) == 'x') && v.at(1) == '-';
    // "X-Boat" becomes "Boat". A bare "X-" is too short to count as typed and stays as it is.
    const QString kind = importtext::decodeUtf8Or1252(typed ? v.mid(2) : v);
    // Bounded: a file of ever new or long labels makes no large cache.
    if (v.size() > 64)
        return kind;
    // Emptied as a whole instead of evicting single entries; strings already handed out stay valid
    // because QString shares its data by reference count.
    if (known.size() >= 256)
        known.clear();
    known.insert(v, kind);
    return kind;
}

// The kind of an entry. A label given through the group wins over the parameters; otherwise
// "TEL;TYPE=home,VOICE;TYPE=pref" gives "home", and an entry with only skipped kinds gives "".
// Needs the labels of the whole card to be collected beforehand.
QString typeOf(const Property& prop, const QHash<QByteArray, QString>& groupLabels)
{
    if (!prop.group.isEmpty()) {
        const QString label = groupLabels.value(prop.group);
        if (!label.isEmpty())
            return label;
    }
    // The kinds joined by ',' (built in place: a card has many typed entries).
    QString kinds;
    for (const Param& p : prop.params) {
        QList<QByteArray> values;
        if (p.key == "TYPE")
            values = paramValues(p.value);
        else if (p.key.isEmpty() && !isEncodingWord(p.value))
            values << p.value;
        for (const QByteArray& v : values) {
            // Preference and the default kinds say nothing about the entry.
            if (v.isEmpty() || v.compare("PREF", Qt::CaseInsensitive) == 0
                || v.compare("INTERNET", Qt::CaseInsensitive) == 0 || v.compare("VOICE", Qt::CaseInsensitive) == 0)
                continue;
            const QString kind = kindText(v);
            if (kinds.isEmpty())
                kinds = kind;
            else
                kinds += QLatin1Char(',') + kind;
        }
    }
    return kinds;
}

// "_$!<HomePage>!$_" is how some writers mark a built-in label.
QString cleanLabel(const QString& label)
{
    // The marks in front and behind are four characters each, hence the 4 and the 8. A label with
    // only one of them is left alone.
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        return label.mid(4, label.size() - 8);
    return label;
}

// Brings a birthday to the stored form: "19531015" becomes "1953-10-15" and "--0415" becomes
// "0-04-15". Only the number of digits is checked, not whether month and day exist. Text in any
// other form is kept, trimmed, rather than lost.
QString birthdayText(const QString& value)
{
    QString v = value.trimmed();
    // A date-time keeps its date: "19531015T231000Z", "1996-04-15T20:12:43+04:00".
    static const QRegularExpression dateTime(QStringLiteral("^([\\d-]+)T\\d"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch t = dateTime.match(v);
    if (t.hasMatch())
        v = t.captured(1);
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    QRegularExpressionMatch m = full.match(v);
    if (m.hasMatch())
        return m.captured(1) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(3);
    // No year: stored the way the cloud reader stores it.
    static const QRegularExpression yearless(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    m = yearless.match(v);
    if (m.hasMatch())
        return QStringLiteral("0-") + m.captured(1) + QLatin1Char('-') + m.captured(2);
    return v;
}

// A web page that is the contact's own rather than their work's.
bool isPersonalPage(const QString& type)
{
    // Takes the comma-joined text that typeOf returns. Case and blanks are ignored, so a label
    // "Home Page" matches "homepage".
    for (QString kind : type.split(QLatin1Char(','))) {
        kind = kind.trimmed().toLower();
        kind.remove(QLatin1Char(' '));
        if (kind == QLatin1String("home") || kind == QLatin1String("homepage") || kind == QLatin1String("personal"))
            return true;
    }
    return false;
}

// The comparison is exact, so key must be upper case, as parseProperty stores it.
bool hasParam(const Property& prop, const char* key)
{
    for (const Param& p : prop.params) {
        if (p.key == key)
            return true;
    }
    return false;
}

// The picture's bytes, when it is given inline (base64, or a data: address);
// empty for a link, which is not fetched.
QByteArray photoBytes(const Property& prop)
{
    // Works on the raw value and not through decodeValue, which would turn the picture's bytes
    // into text.
    QByteArray value = prop.value;
    bool base64 = false;
    for (const Param& p : prop.params) {
        const QByteArray upper = p.value.toUpper();
        if ((p.key == "ENCODING" || p.key.isEmpty()) && (upper == "B" || upper == "BASE64"))
            base64 = true;
    }
    if (!base64 && value.startsWith("data:")) {
        const int comma = value.indexOf(',');
        // "data:image/png;base64,AAAA" passes and continues after the comma; a data address in
        // another encoding gives no picture.
        if (comma < 0 || !value.left(comma).toLower().endsWith(";base64"))
            return QByteArray();
        value = value.mid(comma + 1);
        base64 = true;
    }
    if (!base64)
        return QByteArray();
    // Unfolding takes a single blank off each continuation line, so base64 that was indented
    // deeper still has blanks between its digits.
    QByteArray clean;
    clean.reserve(value.size());
    for (const char c : value) {
        if (c != ' ' && c != '\t')
            clean += c;
    }
    return QByteArray::fromBase64(clean);
}

// The contact's fields from one card's properties, a property at a time.
class CardFields
{
public:
    // A first pass for what the other properties depend on: the version decides how escapes are
    // read, and a label may come after the entry it names. It therefore has to see the whole card
    // before the first take().
    CardFields(const QVector<Property>& props, bool* photoLeftOut) : m_photoLeftOut(photoLeftOut)
    {
        for (const Property& p : props) {
            if (p.name == "VERSION")
                m_v21 = p.value.trimmed() == "2.1";
            else if (p.name == "X-ABLABEL" && !p.group.isEmpty())
                m_groupLabels.insert(p.group, cleanLabel(unescape(decodeValue(p), false).trimmed()));
        }
    }

    // Sends one property to its field. The calls come in file order, which the "first one wins"
    // and "last one wins" rules of the methods below rely on. VERSION and X-ABLABEL match nothing
    // here, being used up by the constructor.
    void take(const Property& p)
    {
        const QByteArray& name = p.name;
        if (name == "N")
            takeName(p);
        else if (name == "FN")
            takeDisplayName(p);
        else if (name == "NICKNAME")
            takeFirst(p, m_r.nickname);
        else if (name == "ORG")
            takeOrganisation(p);
        else if (name == "TITLE")
            takeFirst(p, m_r.job_title); // the title that goes with the first organisation
        else if (name == "BDAY")
            takeBirthday(p);
        else if (name == "NOTE")
            takeNote(p);
        else if (name == "ADR")
            takeAddress(p);
        else if (name == "TEL" || name == "EMAIL")
            takeContactPoint(p);
        else if (name == "PHOTO")
            takePhoto(p);
        else if (name == "URL")
            takePage(p);
    }

    // To be called after the last take(), since the notes reach the record only here.
    ContactRecord record()
    {
        m_r.notes = m_notes.join(QLatin1Char('\n'));
        return m_r;
    }

private:
    // For values that are one text. Structured ones (N, ORG, ADR) go through components instead,
    // which unescapes each part after splitting.
    QString text(const Property& p) const { return unescape(decodeValue(p), m_v21); }

    void takeName(const Property& p)
    {
        // The parts come as last, first, middle, prefix, suffix. "Doe;Jane" is padded to five so
        // the at() calls stay in range; parts beyond the fifth are ignored. A later N replaces all
        // five fields.
        QStringList c = components(decodeValue(p), m_v21);
        while (c.size() < 5)
            c << QString();
        m_r.last_name = c.at(0).trimmed();
        m_r.first_name = c.at(1).trimmed();
        m_r.middle_name = c.at(2).trimmed();
        m_r.prefix = c.at(3).trimmed();
        m_r.suffix = c.at(4).trimmed();
    }

    void takeDisplayName(const Property& p)
    {
        // The first one; one without a LANGUAGE parameter before those with one.
        const QString v = text(p).trimmed();
        const bool plain = !hasParam(p, "LANGUAGE");
        // With "FN;LANGUAGE=de:A", "FN:B", "FN:C", A is taken first, B replaces it as the first
        // plain one, and C is ignored.
        if (!v.isEmpty() && (m_r.display_name.isEmpty() || (plain && !m_plainName))) {
            m_r.display_name = v;
            m_plainName = plain;
        }
    }

    // Keeps the first value that isn't blank; a blank one leaves the field open for the next
    // property.
    void takeFirst(const Property& p, QString& field)
    {
        const QString v = text(p).trimmed();
        if (field.isEmpty())
            field = v;
    }

    void takeOrganisation(const Property& p)
    {
        // The first organisation's name; units have no field of their own.
        if (!m_r.organization.isEmpty())
            return;
        // Takes the first part with text, so ";Sales" gives "Sales".
        for (const QString& part : components(decodeValue(p), m_v21)) {
            if (!part.trimmed().isEmpty()) {
                m_r.organization = part.trimmed();
                return;
            }
        }
    }

    void takeBirthday(const Property& p)
    {
        const QString v = birthdayText(text(p));
        // Unlike most single fields here, the last one with text wins.
        if (!v.isEmpty())
            m_r.birthday = v;
    }

    void takeNote(const Property& p)
    {
        const QString v = text(p);
        // Kept untrimmed, so indentation inside a note survives. Several notes are joined with
        // line breaks in record().
        if (!v.trimmed().isEmpty())
            m_notes << v;
    }

    // The vCard order is post office box, extended address, street, city, region, postal code,
    // country. The first three become lines with the street on top: ";Apt 4;1 Main St;Town" gives
    // "1 Main St", then "Apt 4".
    void takeAddress(const Property& p)
    {
        QStringList c = components(decodeValue(p), m_v21);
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
            // Set after the check for emptiness, so a kind without any address text adds no
            // address.
            address.type = typeOf(p, m_groupLabels);
            m_r.addresses.append(address);
        }
    }

    void takeContactPoint(const Property& p)
    {
        const bool phone = p.name == "TEL";
        QString v = text(p).trimmed();
        // The number may be written as an address of its own, "tel:" and then the digits; the four
        // characters of the scheme are cut off.
        if (phone && v.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            v = v.mid(4).trimmed();
        if (v.isEmpty())
            return;
        if (phone)
            m_r.phone_numbers.append({v, typeOf(p, m_groupLabels)});
        else
            m_r.emails.append({v, typeOf(p, m_groupLabels)});
    }

    void takePhoto(const Property& p)
    {
        // The first accepted photo stays. One that was refused leaves this empty, so a later PHOTO
        // of the same card still gets its chance.
        if (!m_r.photo.data.isEmpty())
            return;
        const QByteArray bytes = photoBytes(p);
        if (ContactPhoto::isUploadable(bytes))
            m_r.photo.data = bytes;
        else if (!bytes.isEmpty() && m_photoLeftOut)
            *m_photoLeftOut = true;
    }

    void takePage(const Property& p)
    {
        // The personal page, else the first one.
        const QString v = text(p).trimmed();
        // Once a personal page is found nothing replaces it. Before that, a personal page
        // overrides a page taken earlier, and other pages fill only an empty field.
        if (v.isEmpty() || m_personalUrl)
            return;
        if (isPersonalPage(typeOf(p, m_groupLabels))) {
            m_r.home_url = v;
            m_personalUrl = true;
        } else if (m_r.home_url.isEmpty()) {
            m_r.home_url = v;
        }
    }

    ContactRecord m_r;
    QStringList m_notes;
    // Not owned; may be null, and otherwise must outlive this object.
    bool* m_photoLeftOut;
    bool m_personalUrl = false;
    bool m_plainName = false; // the display name came from an FN without LANGUAGE
    bool m_v21 = false;
    // Keyed by the upper-case group name that parseProperty produces.
    QHash<QByteArray, QString> m_groupLabels;
};

ContactRecord buildRecord(const QVector<Property>& props, bool* photoLeftOut)
{
    CardFields fields(props, photoLeftOut);
    for (const Property& p : props)
        fields.take(p);
    return fields.record();
}

// The list has to match what CardFields handles: a property added there but not here is dropped
// before it gets there. Names are expected in upper case and without a group.
bool isKeptProperty(const QByteArray& name)
{
    static const QByteArray kept[] = {"N",   "FN",  "NICKNAME", "ORG", "TITLE",   "BDAY",     "NOTE",
                                      "ADR", "TEL", "EMAIL",    "URL", "VERSION", "X-ABLABEL", "PHOTO"};
    for (const QByteArray& k : kept) {
        if (name == k)
            return true;
    }
    return false;
}

// Turns logical lines into records, card by card.
class CardCollector
{
public:
    // Keeps references to figures and out, so both must outlive the collector; report is copied.
    explicit CardCollector(ImportFigures& figures, std::deque<ContactRecord>& out,
                           const std::function<void(const QString&)>& report)
        : m_figures(figures), m_out(out), m_report(report)
    {
    }

    void reset()
    {
        m_props.clear();
        m_inCard = false;
        m_v21 = false;
    }

    // Whether the card being read is a 2.1 card.
    bool inV21Card() const { return m_inCard && m_v21; }

    // Takes one unfolded line. BEGIN opens a card and throws away an unfinished one before it; END
    // builds the record. Lines outside a card are ignored, and a card whose END never comes yields
    // no record.
    void logical(const QByteArray& line, bool truncated, int lineNumber)
    {
        Property prop;
        if (!parseProperty(line, prop))
            return;
        if (prop.name == "BEGIN" && prop.value.trimmed().toUpper() == "VCARD") {
            m_props.clear();
            m_inCard = true;
            m_v21 = false;
            return;
        }
        if (prop.name == "END" && prop.value.trimmed().toUpper() == "VCARD") {
            // An END without a BEGIN builds nothing, so stray ones don't count as empty cards.
            if (m_inCard) {
                bool photoLeftOut = false;
                ContactRecord r = buildRecord(m_props, &photoLeftOut);
                if (photoLeftOut) {
                    ++m_figures.photosLeftOut;
                    m_report(QStringLiteral("readVCardFile: the photo of the card ending at line %1 is not a JPEG, "
                                            "PNG or GIF image of at most 4 MB; left out")
                                 .arg(lineNumber));
                }
                if (r.isEmpty())
                    ++m_figures.emptyRows;
                else
                    m_out.push_back(std::move(r));
            }
            reset();
            return;
        }
        if (!m_inCard || !isKeptProperty(prop.name))
            return;
        // Noted while the card is still being read, because the unfolder asks inV21Card() about
        // the lines that follow. An address before VERSION is thus not joined at backslashes.
        if (prop.name == "VERSION")
            m_v21 = prop.value.trimmed() == "2.1";
        // Only this property is lost; the rest of the card is still collected. The name could be
        // checked above because the cut line keeps its head.
        if (truncated) {
            m_report(QStringLiteral("readVCardFile: property too long at line %1; skipped").arg(lineNumber));
            return;
        }
        m_props.append(prop);
    }

private:
    ImportFigures& m_figures;
    std::deque<ContactRecord>& m_out;
    std::function<void(const QString&)> m_report;
    QVector<Property> m_props;
    bool m_inCard = false;
    bool m_v21 = false;
};

// Reads cards from a source a piece at a time: bytes become UTF-8 (UTF-16
// is converted), physical lines are unfolded into logical ones, and each
// finished card becomes a record.
class VCardContactReader : public ContactReader
{
public:
    VCardContactReader(std::unique_ptr<QIODevice> source, qint64 maxBytes, const QString& openError = QString())
        : m_source(std::move(source)), m_maxBytes(maxBytes),
          m_cards(m_figures, m_ready, [this](const QString& problem) { report(problem); })
    {
        // A failed opening still gives a usable reader: it is finished from the start, so readPage
        // returns false and the cause stands in the figures.
        if (!openError.isEmpty()) {
            m_figures.failed = true;
            report(QStringLiteral("Failed to open vCard file: ") + openError);
            m_finished = true;
        }
    }

    // Appends up to max records to page; a max below 1 counts as 1. One piece may finish more
    // cards than asked for, and the surplus waits in m_ready for the next call. False means
    // nothing is left, so cards finished before a read error are still handed out first.
    bool readPage(QList<ContactRecord>& page, int max) override
    {
        while (int(m_ready.size()) < qMax(1, max) && !m_finished)
            pump();
        if (m_ready.empty())
            return false;
        for (int i = 0; i < qMax(1, max) && !m_ready.empty(); ++i) {
            page.append(std::move(m_ready.front()));
            m_ready.pop_front();
        }
        return true;
    }

    // Starts over from the first byte, figures and reported problems included. Fails for a source
    // that isn't open or can't seek, leaving the reader's fields untouched. A new field that
    // carries state between pieces must be reset here as well.
    bool rewind() override
    {
        if (!m_source->isOpen() || !m_source->seek(0))
            return false;
        m_figures = ImportFigures();
        m_ready.clear();
        m_cards.reset();
        m_pending.clear();
        m_read = 0;
        m_started = false;
        m_finished = false;
        m_encoding = importtext::TextEncoding::Utf8;
        m_oddByte.clear();
        m_highSurrogate = 0;
        m_logical.clear();
        m_truncated = m_qpSoftBreak = m_backslashBreak = false;
        m_logicalLine = m_lineNumber = 0;
        return true;
    }

private:
    void pump();
    QByteArray toUtf8(QByteArray bytes, bool last);
    void lines(bool atEnd);
    void flush();
    void append(const char* data, int size);

    std::unique_ptr<QIODevice> m_source;
    qint64 m_maxBytes;
    std::deque<ContactRecord> m_ready;
    CardCollector m_cards;
    bool m_finished = false;

    // Decoding.
    qint64 m_read = 0;
    // The encoding is determined once, from the first piece, and then holds for the whole source.
    bool m_started = false;
    importtext::TextEncoding m_encoding = importtext::TextEncoding::Utf8;
    QByteArray m_oddByte;     // UTF-16: a byte of a unit cut in two
    ushort m_highSurrogate = 0; // UTF-16: the first half of a pair cut in two

    // Unfolding.
    QByteArray m_pending; // UTF-8 bytes not yet split into lines
    // The unfolded line so far. It is handed on only when the next line proves not to continue it,
    // or at the end.
    QByteArray m_logical;
    // The line reached kMaxLogicalLine; further text is discarded until flush().
    bool m_truncated = false;
    bool m_qpSoftBreak = false;
    bool m_backslashBreak = false; // 2.1: an address line ended in a backslash
    // The physical line on which the logical one started, for messages.
    int m_logicalLine = 0;
    int m_lineNumber = 0;
};

// Does one step: reads a piece, converts it and passes on the lines it completes. A read of zero
// bytes is the end; that last call lets through a final line without a line break and flushes the
// last logical line.
void VCardContactReader::pump()
{
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    const qint64 got = m_source->read(piece.data(), piece.size());
    // Ends without a flush, so a card cut off by the error makes no record.
    if (got < 0) {
        m_figures.failed = true;
        report(QStringLiteral("Failed to open vCard file: ") + m_source->errorString());
        m_finished = true;
        return;
    }
    piece.truncate(int(got));
    m_read += got;
    // Counts the bytes that really arrive instead of asking for the size beforehand. Exactly
    // m_maxBytes is still allowed.
    if (m_read > m_maxBytes) {
        m_figures.failed = true;
        report(QStringLiteral("Failed to open vCard file: ") + importtext::tooLargeText());
        m_finished = true;
        return;
    }
    const bool atEnd = got == 0;
    if (!m_started) {
        // The encoding from the first bytes: a mark, or UTF-16's zero bytes.
        while (!atEnd && piece.size() < 512) {
            // A device may return less than asked for, so a short first piece is filled up to 512
            // bytes or until nothing more comes. These bytes count towards the limit, which the
            // next call checks.
            const QByteArray more = m_source->read(512 - piece.size());
            if (more.isEmpty())
                break;
            m_read += more.size();
            piece += more;
        }
        int mark = 0;
        m_encoding = importtext::detectEncoding(piece, &mark);
        // Left in, the mark would become part of the first name and BEGIN would not be recognised.
        piece.remove(0, mark);
        m_started = true;
    }
    m_pending += toUtf8(piece, atEnd);
    lines(atEnd);
    if (atEnd) {
        flush();
        m_finished = true;
    }
}

// UTF-8 passes unchanged even when a piece ends inside a character: the bytes are joined again in
// m_pending and decoded only per value. UTF-16 has to be cut at whole characters here, since it is
// converted piece by piece.
QByteArray VCardContactReader::toUtf8(QByteArray bytes, bool last)
{
    if (m_encoding == importtext::TextEncoding::Utf8)
        return bytes;
    bytes.prepend(m_oddByte);
    m_oddByte.clear();
    // Of five bytes, four are converted and the fifth is put in front of the next piece. At the
    // end there is no next piece, so nothing is held back.
    if (bytes.size() % 2 != 0 && !last) {
        m_oddByte = bytes.right(1);
        bytes.chop(1);
    }
    QString text = importtext::decodeUtf16(bytes.constData(), bytes.size(),
                                           m_encoding == importtext::TextEncoding::Utf16LittleEndian);
    // Must come before the check below: if the piece brought no text, the half pair is then the
    // last character again and is held back once more.
    if (m_highSurrogate) {
        text.prepend(QChar(m_highSurrogate));
        m_highSurrogate = 0;
    }
    // Half a pair has no UTF-8 form, so converting it now would damage the character.
    if (!last && !text.isEmpty() && QChar(text.back()).isHighSurrogate()) {
        m_highSurrogate = QChar(text.back()).unicode();
        text.chop(1);
    }
    return text.toUtf8();
}

void VCardContactReader::append(const char* data, int size)
{
    if (m_truncated)
        return;
    if (m_logical.size() + size > kMaxLogicalLine) {
        // Keep the head: it still names the property.
        m_logical.append(data, kMaxLogicalLine - m_logical.size());
        m_truncated = true;
        return;
    }
    m_logical.append(data, size);
}

// Ends the logical line: gives it to the collector unless it is empty, and clears everything that
// belongs to it.
void VCardContactReader::flush()
{
    if (!m_logical.isEmpty())
        m_cards.logical(m_logical, m_truncated, m_logicalLine);
    m_logical.clear();
    m_truncated = false;
    m_qpSoftBreak = false;
    m_backslashBreak = false;
}

// Splits m_pending into physical lines and joins them into logical ones. Whatever isn't certain to
// be complete stays in m_pending for the next piece; with atEnd set, everything is used up.
void VCardContactReader::lines(bool atEnd)
{
    const char* s = m_pending.constData();
    const int n = m_pending.size();
    int pos = 0;
    while (pos < n) {
        int end = pos;
        while (end < n && s[end] != '\r' && s[end] != '\n')
            ++end;
        if (end == n && !atEnd)
            break; // the line goes on in the next piece
        int next = end;
        // CR LF, CR CR LF, CR or LF end one line.
        if (next < n && s[next] == '\r') {
            // Taking the CR alone would turn a LF at the start of the next piece into an extra
            // empty line, which would end the logical line and shift the line numbers.
            if (!atEnd && next + 2 >= n)
                break; // the rest of a CR CR LF may come with the next piece
            ++next;
            // Two CRs count as one line end only with a LF behind them; otherwise the second CR
            // ends an empty line of its own.
            if (next + 1 < n && s[next] == '\r' && s[next + 1] == '\n')
                ++next;
            if (next < n && s[next] == '\n')
                ++next;
        } else if (next < n) {
            ++next;
        }
        ++m_lineNumber;
        const char* line = s + pos;
        const int size = end - pos;
        pos = next;

        // The order of these tests matters. After a soft break a leading blank is text and must be
        // kept, while on a folded line the same blank is only the fold mark and is removed.
        if (!m_logical.isEmpty() && m_qpSoftBreak) {
            append(line, size); // quoted-printable soft line break: the line goes on as it is
        } else if (!m_logical.isEmpty() && size > 0 && (line[0] == ' ' || line[0] == '\t')) {
            append(line + 1, size - 1); // folded continuation
        } else if (!m_logical.isEmpty() && m_backslashBreak) {
            append("\n", 1); // 2.1: an address over several lines
            append(line, size);
        } else {
            // An ordinary line, or an empty one, proves the previous logical line complete. An
            // empty line starts no new one.
            flush();
            if (size == 0)
                continue;
            m_logicalLine = m_lineNumber;
            append(line, size);
        }
        // Each break mark applies to the one line after it, so both are set anew from the end of
        // the joined line.
        m_qpSoftBreak = false;
        m_backslashBreak = false;
        // The end of a cut line isn't its real end, so it says nothing about a continuation.
        if (m_truncated)
            continue;
        // The encoding is checked too because base64 padding also ends in '='.
        if (m_logical.endsWith('=') && isQuotedPrintable(m_logical)) {
            m_logical.chop(1);
            m_qpSoftBreak = true;
        } else if (m_cards.inV21Card() && m_logical.endsWith('\\') && isAddress(m_logical)) {
            // Backslashes in pairs are escaped ones, so only an odd count leaves one that marks a
            // line break: with three, one pair stays and the last is removed.
            int backslashes = 0;
            for (int i = m_logical.size() - 1; i >= 0 && m_logical.at(i) == '\\'; --i)
                ++backslashes;
            if (backslashes % 2 == 1) {
                m_logical.chop(1);
                m_backslashBreak = true;
            }
        }
    }
    // Only after the loop, because s and line point into this buffer. A line left unfinished is
    // scanned again from its start next time.
    m_pending.remove(0, pos);
}

} // namespace

// Does not return null when the file can't be opened: the error text goes to the reader, which
// reports it and gives no records.
std::unique_ptr<ContactReader> openVCardFile(const QString& filePath)
{
    auto file = std::make_unique<QFile>(filePath);
    QString error;
    importtext::openImportFile(*file, &error);
    return std::make_unique<VCardContactReader>(std::move(file), importtext::kMaxImportFileBytes, error);
}

QList<ContactRecord> parseVCardContacts(const QByteArray& bytes, QStringList* problems)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    // The limit equals the size of the data, so it can't be exceeded here.
    VCardContactReader reader(std::move(buffer), bytes.size());
    QList<ContactRecord> records = readAllRecords(reader);
    // All or nothing: cards read before a failure are dropped, so an empty list can mean a failure
    // as well as no cards. The problems, when asked for, are appended to what the list already
    // holds.
    if (reader.figures().failed)
        records.clear();
    if (problems)
        *problems << reader.figures().problems;
    return records;
}

QList<ContactRecord> readVCardContacts(const QString& filePath, QStringList* problems)
{
    const std::unique_ptr<ContactReader> reader = openVCardFile(filePath);
    QList<ContactRecord> records = readAllRecords(*reader);
    // As with parseVCardContacts, a failure part way through the file discards the cards already
    // read; openVCardFile lets a caller keep them page by page.
    if (reader->figures().failed)
        records.clear();
    if (problems)
        *problems << reader->figures().problems;
    return records;
}
