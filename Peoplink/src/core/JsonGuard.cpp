#include "JsonGuard.h"
#include "HexDigit.h"

#include <QSet>
#include <QVector>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace JsonGuard {

namespace {

// Deeper than this is refused; Qt's own parser stops at the same depth.
constexpr int kMaxDepth = 1024;

// The keys of one object. A key is held as its decoded text: ASCII keys as
// bytes (most keys, compared without building a QString), others as QString.
class KeySet
{
public:
    // False when the key is there already.
    bool insert(std::string_view key)
    {
        if (m_keys.size() < kLinear) {
            for (const std::string_view& k : m_keys) {
                if (k == key)
                    return false;
            }
            m_keys.push_back(key);
            return true;
        }
        // Many keys: an open-addressing table, so that a huge object is not quadratic.
        if ((m_keys.size() + 1) * 2 > m_table.size())
            rebuild(std::max<size_t>(64, m_table.size() * 2));
        const size_t mask = m_table.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const int at = m_table[i];
            if (at < 0) {
                m_table[i] = int(m_keys.size());
                m_keys.push_back(key);
                return true;
            }
            if (m_keys[size_t(at)] == key)
                return false;
        }
    }
    bool insert(const QString& key)
    {
        if (m_wide.contains(key))
            return false;
        m_wide.insert(key);
        return true;
    }
    void clear()
    {
        m_keys.clear();
        m_table.clear();
        if (!m_wide.isEmpty())
            m_wide.clear();
    }

private:
    static constexpr size_t kLinear = 8;

    static size_t hash(std::string_view key)
    {
        quint64 h = 1469598103934665603ull;
        for (const char c : key) {
            h ^= quint8(c);
            h *= 1099511628211ull;
        }
        return size_t(h ^ (h >> 29));
    }

    void rebuild(size_t size)
    {
        m_table.assign(size, -1);
        const size_t mask = size - 1;
        for (size_t k = 0; k < m_keys.size(); ++k) {
            size_t i = hash(m_keys[k]) & mask;
            while (m_table[i] >= 0)
                i = (i + 1) & mask;
            m_table[i] = int(k);
        }
    }

    std::vector<std::string_view> m_keys;
    std::vector<int> m_table; // indexes into m_keys; -1 free
    QSet<QString> m_wide;
};

class Scanner
{
public:
    explicit Scanner(const QByteArray& text) : m_p(text.constData()), m_end(text.constData() + text.size())
    {
        // Qt's parser skips a UTF-8 byte order mark.
        if (text.startsWith("\xEF\xBB\xBF"))
            m_p += 3;
    }

    Shape run()
    {
        enum State { Value, FirstKeyOrEnd, Key, FirstValueOrEnd, AfterValue };
        State state = Value;
        for (;;) {
            skipBlanks();
            switch (state) {
            case Value:
                if (m_p == m_end)
                    return Shape::Malformed;
                if (*m_p == '{') {
                    ++m_p;
                    if (!push(true))
                        return Shape::Malformed;
                    state = FirstKeyOrEnd;
                } else if (*m_p == '[') {
                    ++m_p;
                    if (!push(false))
                        return Shape::Malformed;
                    state = FirstValueOrEnd;
                } else if (!scalar()) {
                    return Shape::Malformed;
                } else {
                    state = AfterValue;
                }
                break;
            case FirstKeyOrEnd:
                if (m_p != m_end && *m_p == '}') {
                    ++m_p;
                    pop();
                    state = AfterValue;
                    break;
                }
                Q_FALLTHROUGH();
            case Key:
                if (m_p == m_end || *m_p != '"' || !key())
                    return m_repeated ? Shape::RepeatedKeys : Shape::Malformed;
                skipBlanks();
                if (m_p == m_end || *m_p != ':')
                    return Shape::Malformed;
                ++m_p;
                state = Value;
                break;
            case FirstValueOrEnd:
                if (m_p != m_end && *m_p == ']') {
                    ++m_p;
                    pop();
                    state = AfterValue;
                } else {
                    state = Value;
                }
                break;
            case AfterValue:
                if (m_depth == 0)
                    return m_p == m_end ? Shape::Fine : Shape::Malformed;
                if (m_p == m_end)
                    return Shape::Malformed;
                if (*m_p == ',') {
                    ++m_p;
                    state = m_isObject[m_depth - 1] ? Key : Value;
                } else if (*m_p == (m_isObject[m_depth - 1] ? '}' : ']')) {
                    ++m_p;
                    pop();
                } else {
                    return Shape::Malformed;
                }
                break;
            }
        }
    }

private:
    void skipBlanks()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool push(bool object)
    {
        if (m_depth >= kMaxDepth)
            return false;
        if (m_isObject.size() <= m_depth) {
            m_isObject.append(object);
            m_keys.emplace_back();
        } else {
            m_isObject[m_depth] = object;
            m_keys[m_depth].clear();
        }
        ++m_depth;
        return true;
    }

    void pop()
    {
        --m_depth;
        m_keys[m_depth].clear();
    }

    // At the opening quote of a key: reads it and adds it to the object's keys.
    // False when it is not a string, or (m_repeated set) when it repeats.
    bool key()
    {
        m_repeated = false;
        const char* start = m_p;
        bool plain = true; // ASCII without escapes: the bytes are the text
        ++m_p;
        for (;;) {
            if (m_p == m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                plain = c == '"';
                break;
            }
            ++m_p;
        }
        KeySet& keys = m_keys[m_depth - 1];
        bool added = false;
        if (plain) {
            added = keys.insert(std::string_view(start + 1, size_t(m_p - start - 1)));
            ++m_p;
        } else {
            m_p = start;
            QString text;
            if (!string(&text))
                return false;
            bool ascii = true;
            for (const QChar ch : qAsConst(text))
                ascii = ascii && ch.unicode() < 0x80;
            if (ascii) {
                m_decoded.push_back(text.toStdString());
                added = keys.insert(std::string_view(m_decoded.back()));
            } else {
                added = keys.insert(text);
            }
        }
        m_repeated = !added;
        return added;
    }

    // At an opening quote. The decoded text goes to out when it is given.
    bool string(QString* out)
    {
        ++m_p;
        const char* run = m_p; // raw bytes not yet decoded into out
        for (;;) {
            if (m_p == m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (out)
                    out->append(QString::fromUtf8(run, int(m_p - run)));
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                ++m_p;
                continue;
            }
            if (out)
                out->append(QString::fromUtf8(run, int(m_p - run)));
            if (++m_p == m_end)
                return false;
            const char e = *m_p++;
            QChar decoded;
            switch (e) {
            case '"': decoded = QLatin1Char('"'); break;
            case '\\': decoded = QLatin1Char('\\'); break;
            case '/': decoded = QLatin1Char('/'); break;
            case 'b': decoded = QLatin1Char('\b'); break;
            case 'f': decoded = QLatin1Char('\f'); break;
            case 'n': decoded = QLatin1Char('\n'); break;
            case 'r': decoded = QLatin1Char('\r'); break;
            case 't': decoded = QLatin1Char('\t'); break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexDigitValue(static_cast<unsigned char>(m_p[i]));
                    if (h < 0)
                        return false;
                    code = code * 16 + h;
                }
                m_p += 4;
                decoded = QChar(ushort(code));
                break;
            }
            default:
                return false;
            }
            if (out)
                out->append(decoded);
            run = m_p;
        }
    }

    bool literal(const char* word)
    {
        const char* p = m_p;
        for (; *word; ++word, ++p) {
            if (p == m_end || *p != *word)
                return false;
        }
        m_p = p;
        return true;
    }

    bool scalar()
    {
        const char c = *m_p;
        if (c == '"')
            return string(nullptr);
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* start = m_p;
            while (m_p != m_end
                   && ((*m_p >= '0' && *m_p <= '9') || *m_p == '-' || *m_p == '+' || *m_p == '.' || *m_p == 'e'
                       || *m_p == 'E'))
                ++m_p;
            return m_p != start;
        }
        return false;
    }

    const char* m_p;
    const char* const m_end;
    int m_depth = 0;
    bool m_repeated = false;
    QVector<bool> m_isObject;
    std::vector<KeySet> m_keys;
    std::deque<std::string> m_decoded; // ASCII keys decoded from escapes
};

} // namespace

Shape shapeOf(const QByteArray& utf8)
{
    return Scanner(utf8).run();
}

QJsonDocument parse(const QByteArray& utf8, QString* problem)
{
    switch (shapeOf(utf8)) {
    case Shape::Fine:
        break;
    case Shape::RepeatedKeys:
        if (problem)
            *problem = QStringLiteral("an object repeats a key");
        return QJsonDocument();
    case Shape::Malformed:
        if (problem)
            *problem = QStringLiteral("not well-formed JSON");
        return QJsonDocument();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (doc.isNull() && problem)
        *problem = error.errorString();
    return doc;
}

} // namespace JsonGuard
