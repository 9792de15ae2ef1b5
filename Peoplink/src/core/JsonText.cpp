#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace JsonText {

namespace {

char hexDigit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

char* escapeUnit(char* p, char16_t u)
{
    *p++ = '\\';
    *p++ = 'u';
    *p++ = hexDigit(u >> 12);
    *p++ = hexDigit(u >> 8);
    *p++ = hexDigit(u >> 4);
    *p++ = hexDigit(u);
    return p;
}

} // namespace

void appendString(QByteArray& out, QStringView s)
{
    const int start = out.size();
    // At most six bytes a UTF-16 unit (an escape), and the quotes.
    out.resize(start + 2 + 6 * int(s.size()));
    char* p = out.data() + start;
    *p++ = '"';
    const QChar* src = s.data();
    const QChar* const end = src + s.size();
    while (src != end) {
        const char16_t u = (src++)->unicode();
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *p++ = char(u);
        } else if (u < 0x80) {
            switch (u) {
            case '"': *p++ = '\\'; *p++ = '"'; break;
            case '\\': *p++ = '\\'; *p++ = '\\'; break;
            case '\b': *p++ = '\\'; *p++ = 'b'; break;
            case '\f': *p++ = '\\'; *p++ = 'f'; break;
            case '\n': *p++ = '\\'; *p++ = 'n'; break;
            case '\r': *p++ = '\\'; *p++ = 'r'; break;
            case '\t': *p++ = '\\'; *p++ = 't'; break;
            default: p = escapeUnit(p, u); break;
            }
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && src != end && src->isLowSurrogate()) {
            const uint c = QChar::surrogateToUcs4(u, (src++)->unicode());
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            // An unpaired surrogate has no UTF-8 form.
            p = escapeUnit(p, u);
        }
    }
    *p++ = '"';
    out.resize(int(p - out.constData()));
}

void appendValue(QByteArray& out, const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 1e15) {
            out += QByteArray::number(qint64(d));
            return;
        }
        // Rare in what is written here: Qt's own form of other numbers.
        const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        out.append(one.constData() + 1, one.size() - 2);
        return;
    }
    case QJsonValue::String:
        appendString(out, v.toString());
        return;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue& item : v.toArray()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, item);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object:
        appendObject(out, v.toObject());
        return;
    }
}

void appendObject(QByteArray& out, const QJsonObject& o, std::initializer_list<QStringView> skip,
                  std::initializer_list<Member> over)
{
    out += '{';
    bool first = true;
    const auto member = [&](QStringView key, const QJsonValue& value) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendValue(out, value);
    };
    auto next = over.begin();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        while (next != over.end() && next->key < QStringView(key)) {
            member(next->key, *next->value);
            ++next;
        }
        if (next != over.end() && next->key == QStringView(key)) {
            member(next->key, *next->value);
            ++next;
            continue;
        }
        if (std::find(skip.begin(), skip.end(), QStringView(key)) == skip.end())
            member(key, it.value());
    }
    for (; next != over.end(); ++next)
        member(next->key, *next->value);
    out += '}';
}

QString arrayText(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace JsonText
