/*
 * Scans a text once from left to right and records where keys and values lie, so that later
 * lookups slice the kept text instead of building a document. Control goes down from parse() to
 * parseObject(), parseMember() and the string and scalar readers; they share one position by
 * reference, move it past what they accept and give up at the first thing outside the narrow
 * grammar. An element is a range in the common member list, and a member is a set of offsets into
 * m_text. The three belong together and are meaningful only after parse() has returned true, since
 * a failed run leaves partial lists behind.
 */
#include "FlatJsonArray.h"
#include "HexDigit.h"

namespace {

bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Four hex digits at p, or -1.
int hexUnit(const QChar* p)
{
    // The caller makes sure that four characters are there. Each step moves the earlier digits up
    // by one hex place: 00E9 goes through 0, 0, 14 and ends at 233.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(p[i].unicode());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

// A string from the opening quote at pos; pos ends after the closing quote.
// Refused (to the general parser): control characters, characters the UTF-8
// round trip of that parser would change (unpaired surrogates, U+FFFE,
// U+FFFF), escapes other than the standard ones, escaped surrogates.
bool FlatJsonArray::parseString(int& pos, bool allowEscapes, bool* escaped)
{
    const QChar* s = m_text.constData();
    const int n = m_text.size();
    // The caller has already seen the opening quote at pos, so it is skipped unchecked.
    ++pos;
    while (pos < n) {
        const ushort c = s[pos].unicode();
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A low surrogate in first place, or a high one with no low one right after it, is
            // unpaired; a proper pair is stepped over as two units.
            if (c >= 0xDC00 || pos + 1 >= n || s[pos + 1].unicode() < 0xDC00 || s[pos + 1].unicode() > 0xDFFF)
                return false;
            pos += 2;
            continue;
        }
        if (c == '\\') {
            // Keys come here with allowEscapes false, which lets find() compare them with the raw
            // text.
            if (!allowEscapes || pos + 1 >= n)
                return false;
            *escaped = true;
            const ushort e = s[pos + 1].unicode();
            if (e == 'u') {
                // The backslash is at pos and the digits at pos + 2 to pos + 5, so the last of
                // these must still lie inside the text before hexUnit reads them.
                if (pos + 5 >= n)
                    return false;
                const int unit = hexUnit(s + pos + 2);
                if (unit < 0 || (unit >= 0xD800 && unit <= 0xDFFF) || unit == 0xFFFE || unit == 0xFFFF)
                    return false;
                pos += 6;
                continue;
            }
            if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                return false;
            pos += 2;
            continue;
        }
        ++pos;
    }
    return false;
}

void FlatJsonArray::skipSpace(int& pos) const
{
    while (pos < m_text.size() && isSpace(m_text.at(pos).unicode()))
        ++pos;
}

// False at the end of the text too, so callers can test a position without a bounds check of their
// own.
bool FlatJsonArray::at(int pos, char c) const
{
    return pos < m_text.size() && m_text.at(pos).unicode() == ushort(c);
}

// An integer of a few digits, null, true or false at pos; pos ends after it.
bool FlatJsonArray::parseScalar(int& pos) const
{
    const QChar* s = m_text.constData();
    const int n = m_text.size();
    // QChar::isDigit also accepts digits of other scripts, hence the ASCII limit.
    if (at(pos, '-') || (pos < n && s[pos].isDigit() && s[pos].unicode() < 128)) {
        // Integers of a few digits only; anything else goes to the general parser.
        if (at(pos, '-'))
            ++pos;
        const int digitsStart = pos;
        while (pos < n && s[pos].unicode() >= '0' && s[pos].unicode() <= '9')
            ++pos;
        const int digits = pos - digitsStart;
        // 0 and -0 pass; 01 and a minus without digits do not.
        if (digits == 0 || digits > 15 || (digits > 1 && s[digitsStart].unicode() == '0'))
            return false;
        return !at(pos, '.') && !at(pos, 'e') && !at(pos, 'E');
    }
    for (const char* word : {"null", "true", "false"}) {
        const QLatin1String w(word);
        // The length is cut to what is left of the text, so the view never runs past its end. Only
        // the start is compared: nullx matches here and is refused by parseObject, which then
        // finds neither a comma nor a brace.
        if (QStringView(s + pos, qMin(n - pos, w.size())) == w) {
            pos += w.size();
            return true;
        }
    }
    return false;
}

// One "key": value member at pos, appended; pos ends after it.
bool FlatJsonArray::parseMember(int& pos)
{
    if (!at(pos, '"'))
        return false;
    Member m;
    m.keyStart = pos + 1;
    bool keyEscaped = false;
    if (!parseString(pos, false, &keyEscaped))
        return false;
    // pos is already past the closing quote, hence the minus 1: for "ab" at position 0, keyStart
    // is 1, pos is 4 and the length is 2.
    m.keyLength = pos - 1 - m.keyStart;
    skipSpace(pos);
    if (!at(pos, ':'))
        return false;
    ++pos;
    skipSpace(pos);
    if (at(pos, '"')) {
        m.kind = Member::String;
        m.valueStart = pos + 1;
        if (!parseString(pos, true, &m.escaped))
            return false;
        m.valueLength = pos - 1 - m.valueStart;
    } else if (!parseScalar(pos)) {
        return false;
    }
    // A number, null, true or false keeps the kind Other and no offsets, so find() sees the member
    // but its value cannot be read back.
    m_members.append(m);
    return true;
}

// One flat object at pos, appended with its members; pos ends after it.
bool FlatJsonArray::parseObject(int& pos)
{
    if (!at(pos, '{'))
        return false;
    ++pos;
    Element element;
    // Objects do not nest, so the members of one object stand next to each other and a start and a
    // count describe them.
    element.first = m_members.size();
    skipSpace(pos);
    if (at(pos, '}')) {
        ++pos;
        m_elements.append(element);
        return true;
    }
    while (true) {
        skipSpace(pos);
        if (!parseMember(pos))
            return false;
        ++element.count;
        skipSpace(pos);
        if (!at(pos, ',')) {
            if (!at(pos, '}'))
                return false;
            ++pos;
            m_elements.append(element);
            return true;
        }
        // After a comma the loop demands another member, so a trailing comma fails.
        ++pos;
    }
}

bool FlatJsonArray::parse(const QString& text)
{
    // This shared copy keeps the characters alive that the offsets, and the views given out by
    // plainText(), refer to; the next parse() replaces it.
    m_text = text;
    m_elements.clear();
    m_members.clear();
    int pos = 0;
    skipSpace(pos);
    if (!at(pos, '['))
        return false;
    ++pos;
    skipSpace(pos);
    if (at(pos, ']')) {
        ++pos;
    } else {
        while (true) {
            skipSpace(pos);
            if (!parseObject(pos))
                return false;
            skipSpace(pos);
            if (!at(pos, ',')) {
                if (!at(pos, ']'))
                    return false;
                ++pos;
                break;
            }
            ++pos;
        }
    }
    skipSpace(pos);
    // Anything but white space after the closing bracket fails the whole text.
    return pos == m_text.size();
}

int FlatJsonArray::find(int element, QStringView key) const
{
    if (element < 0 || element >= m_elements.size())
        return -1;
    const Element& e = m_elements.at(element);
    const QChar* s = m_text.constData();
    // Going backwards makes the last of a repeated key win; an empty object has count 0 and the
    // loop does not run.
    for (int i = e.first + e.count - 1; i >= e.first; --i) {
        const Member& m = m_members.at(i);
        if (QStringView(s + m.keyStart, m.keyLength) == key)
            return i;
    }
    return -1;
}

bool FlatJsonArray::plainText(int member, QStringView* view) const
{
    // A missing member (-1) or one that is no string counts as empty text, so false can only mean
    // that there are escapes to decode with text().
    if (member < 0 || m_members.at(member).kind != Member::String) {
        *view = QStringView();
        return true;
    }
    const Member& m = m_members.at(member);
    if (m.escaped)
        return false;
    *view = QStringView(m_text.constData() + m.valueStart, m.valueLength);
    return true;
}

QString FlatJsonArray::text(int member) const
{
    if (member < 0 || m_members.at(member).kind != Member::String)
        return QString();
    const Member& m = m_members.at(member);
    const QChar* s = m_text.constData() + m.valueStart;
    if (!m.escaped)
        return QString(s, m.valueLength);
    // An escape is always longer than the character it stands for, so the raw length is enough
    // room. The reads ahead need no bounds checks because parseString accepted only complete
    // escapes.
    QString out;
    out.reserve(m.valueLength);
    for (int i = 0; i < m.valueLength; ++i) {
        if (s[i].unicode() != '\\') {
            out += s[i];
            continue;
        }
        const ushort e = s[++i].unicode();
        switch (e) {
        case 'b':
            out += QChar('\b');
            break;
        case 'f':
            out += QChar('\f');
            break;
        case 'n':
            out += QChar('\n');
            break;
        case 'r':
            out += QChar('\r');
            break;
        case 't':
            out += QChar('\t');
            break;
        case 'u':
            out += QChar(ushort(hexUnit(s + i + 1)));
            // Stops on the last hex digit; the loop's own step moves past it.
            i += 4;
            break;
        default: // " \ /
            out += QChar(e);
            break;
        }
    }
    return out;
}
