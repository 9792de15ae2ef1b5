#include "CsvImport.h"

#include "CloudContactBuilder.h"
#include "ImportText.h"
#include "TLogger.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>

namespace {

// One record may span lines (quoted notes); past this size a quote is taken
// to have been left open by mistake.
const int kMaxRecordChars = 1024 * 1024;

const char* const kTextFields[] = {"first_name", "last_name",  "middle_name", "display_name",
                                   "nickname",   "organization", "job_title", "birthday",
                                   "notes",      "prefix",     "suffix"};

QString* fieldRef(ContactRecord& r, const QString& name)
{
    static const QHash<QString, QString ContactRecord::*> members = {
        {QStringLiteral("first_name"), &ContactRecord::first_name},
        {QStringLiteral("last_name"), &ContactRecord::last_name},
        {QStringLiteral("middle_name"), &ContactRecord::middle_name},
        {QStringLiteral("display_name"), &ContactRecord::display_name},
        {QStringLiteral("nickname"), &ContactRecord::nickname},
        {QStringLiteral("organization"), &ContactRecord::organization},
        {QStringLiteral("job_title"), &ContactRecord::job_title},
        {QStringLiteral("birthday"), &ContactRecord::birthday},
        {QStringLiteral("notes"), &ContactRecord::notes},
        {QStringLiteral("prefix"), &ContactRecord::prefix},
        {QStringLiteral("suffix"), &ContactRecord::suffix},
        {QStringLiteral("home_url"), &ContactRecord::home_url},
    };
    const auto it = members.constFind(name);
    return it == members.constEnd() ? nullptr : &(r.*(it.value()));
}

void report(QStringList* problems, const QString& message)
{
    splog_d(message);
    if (problems)
        problems->append(message);
}

// One row as read: each field is a span of the text, or (for a quoted field
// with doubled quotes or text after its closing quote) a string of its own.
// Values are made only when asked for, trimmed of surrounding white space.
class CsvRow
{
public:
    struct Field
    {
        int start = 0;
        int length = 0;
        int own = -1;
    };

    explicit CsvRow(const QString& text) : m_text(text) {}

    void clear()
    {
        m_fields.clear();
        m_owned.clear();
    }
    void addSpan(int start, int length) { m_fields.append({start, length, -1}); }
    void addOwned(const QString& value)
    {
        m_fields.append({0, 0, int(m_owned.size())});
        m_owned.append(value);
    }

    int size() const { return int(m_fields.size()); }
    void resize(int columns)
    {
        while (m_fields.size() < columns)
            m_fields.append(Field());
        m_fields.resize(columns);
    }

    // Field i without surrounding white space; "" past the end of the row.
    QString value(int i) const
    {
        if (i < 0 || i >= m_fields.size())
            return QString();
        const Field& f = m_fields.at(i);
        if (f.own >= 0)
            return m_owned.at(f.own).trimmed();
        const QChar* p = m_text.constData() + f.start;
        int b = 0;
        int e = f.length;
        while (b < e && p[b].isSpace())
            ++b;
        while (e > b && p[e - 1].isSpace())
            --e;
        return e > b ? QString(p + b, e - b) : QString();
    }

    bool blankFrom(int from) const
    {
        for (int i = from; i < m_fields.size(); ++i) {
            const Field& f = m_fields.at(i);
            if (f.own >= 0) {
                if (!m_owned.at(f.own).trimmed().isEmpty())
                    return false;
                continue;
            }
            const QChar* p = m_text.constData() + f.start;
            for (int k = 0; k < f.length; ++k) {
                if (!p[k].isSpace())
                    return false;
            }
        }
        return true;
    }

private:
    const QString& m_text;
    QVector<Field> m_fields;
    QVector<QString> m_owned;
};

// A single-pass reader of quoted CSV (commas, doubled quotes and line breaks
// inside quotes). Line breaks are already LF.
class CsvTokenizer
{
public:
    CsvTokenizer(const QString& text, QChar separator) : m_text(text), m_sep(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    int line() const { return m_line; }

    // Reads one record. False when a quote stays open to the end of the text
    // or past the record size limit: the reader then resumes at the line
    // after the record's first line.
    bool next(CsvRow& row)
    {
        row.clear();
        const int start = m_pos;
        const int startLine = m_line;
        m_lastStart = start;
        m_lastStartLine = startLine;
        m_lastMultiLine = false;
        const int n = m_text.size();
        const QChar* s = m_text.constData();
        const ushort sep = m_sep.unicode();
        while (true) {
            int p = m_pos;
            // Blanks before an opening quote do not count.
            int q = p;
            while (q < n && (s[q].unicode() == ' ' || (s[q].unicode() == '\t' && sep != '\t')))
                ++q;
            if (q < n && s[q].unicode() == '"') {
                p = q + 1;
                const int valueStart = p;
                bool closed = false;
                bool plain = true; // no doubled quote: the value is a span
                QString owned;
                // Never look further than the record size limit.
                const int limit = qMin(n, start + kMaxRecordChars);
                while (p < n) {
                    int stop = p;
                    while (stop < limit && s[stop].unicode() != '"') {
                        if (s[stop].unicode() == '\n') {
                            ++m_line;
                            m_lastMultiLine = true;
                        }
                        ++stop;
                    }
                    if (!plain)
                        owned.append(s + p, stop - p);
                    if (stop >= limit)
                        break;
                    if (stop + 1 < n && s[stop + 1].unicode() == '"') {
                        if (plain) {
                            owned = QString(s + valueStart, stop - valueStart);
                            plain = false;
                        }
                        owned += QLatin1Char('"');
                        p = stop + 2;
                        continue;
                    }
                    if (plain)
                        owned.clear();
                    p = stop + 1;
                    closed = true;
                    if (plain) {
                        // Remember the span; text after the quote is rare.
                        int e = p;
                        while (e < n && s[e].unicode() != sep && s[e].unicode() != '\n')
                            ++e;
                        if (e == p) {
                            row.addSpan(valueStart, stop - valueStart);
                        } else {
                            row.addOwned(QString(s + valueStart, stop - valueStart) + QString(s + p, e - p));
                            p = e;
                        }
                    } else {
                        int e = p;
                        while (e < n && s[e].unicode() != sep && s[e].unicode() != '\n')
                            ++e;
                        owned.append(s + p, e - p);
                        row.addOwned(owned);
                        p = e;
                    }
                    break;
                }
                if (!closed) {
                    resumeAfter(start, startLine);
                    return false;
                }
            } else {
                int e = p;
                while (e < n && s[e].unicode() != sep && s[e].unicode() != '\n')
                    ++e;
                row.addSpan(p, e - p);
                p = e;
            }
            if (p >= n) {
                m_pos = n;
                return true;
            }
            if (s[p].unicode() == '\n') {
                m_pos = p + 1;
                ++m_line;
                return true;
            }
            m_pos = p + 1; // separator
            if (m_pos >= n) {
                row.addSpan(n, 0);
                return true;
            }
        }
    }

    // Skips the rest of the current physical line.
    void skipLine()
    {
        const int nl = m_text.indexOf(QLatin1Char('\n'), m_pos);
        m_pos = nl < 0 ? m_text.size() : nl + 1;
        ++m_line;
    }

    // Whether the last record ran over more than one line.
    bool lastSpannedLines() const { return m_lastMultiLine; }

    // Reads the last record's lines again from the line after its first: used
    // when a quote opened there swallowed rows that do not belong to it.
    void resumeAfterLastStart() { resumeAfter(m_lastStart, m_lastStartLine); }

private:
    void resumeAfter(int start, int startLine)
    {
        const int nl = m_text.indexOf(QLatin1Char('\n'), start);
        m_pos = nl < 0 ? m_text.size() : nl + 1;
        m_line = startLine + 1;
    }

    const QString& m_text;
    QChar m_sep;
    int m_pos = 0;
    int m_line = 1;
    int m_lastStart = 0;
    int m_lastStartLine = 1;
    bool m_lastMultiLine = false;
};

QChar sniffSeparator(const QString& text, int headerStart)
{
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (int i = headerStart; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && ch == QLatin1Char('\n'))
            break;
        else if (!quoted) {
            for (int k = 0; k < 3; ++k) {
                if (ch == candidates[k])
                    ++counts[k];
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (counts[k] > counts[best])
            best = k;
    }
    return candidates[best];
}

bool containsAny(const QString& header, std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        if (header.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A "Type" or "Label" column names a kind, never a value.
bool isKindColumn(const QString& header)
{
    return containsAny(header, {"type", "label"});
}

bool isEmailColumn(const QString& header)
{
    return containsAny(header, {"email", "e-mail"});
}

// ---- our own layouts, mapped back column by column ----

struct OwnColumn
{
    enum Kind { None, Field, EmailType, EmailValue, PhoneType, PhoneValue, AddressPart };
    Kind kind = None;
    QString name; // field name or address key
    int index = 0;
};

struct OwnPlan
{
    QVector<OwnColumn> columns;
    int emails = 0;
    int phones = 0;
    int addresses = 0;
    QSet<QString> addressKeys;
    bool emailTypes = false;
    bool phoneTypes = false;
};

OwnPlan makeOwnPlan(const CsvLayout& layout)
{
    OwnPlan plan;
    for (const LayoutColumn& column : layout) {
        OwnColumn c;
        const QStringList parts = column.path.split(QLatin1Char(':'));
        if (column.path.isEmpty()) {
            c.kind = OwnColumn::None;
        } else if (parts.size() == 1) {
            c.kind = OwnColumn::Field;
            c.name = column.path;
        } else if (parts.size() == 3) {
            c.index = parts.at(1).toInt();
            const QString& array = parts.at(0);
            const QString& key = parts.at(2);
            if (array == QLatin1String("emails")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::EmailType : OwnColumn::EmailValue;
                plan.emails = qMax(plan.emails, c.index + 1);
                plan.emailTypes |= c.kind == OwnColumn::EmailType;
            } else if (array == QLatin1String("phones")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::PhoneType : OwnColumn::PhoneValue;
                plan.phones = qMax(plan.phones, c.index + 1);
                plan.phoneTypes |= c.kind == OwnColumn::PhoneType;
            } else if (array == QLatin1String("addresses")) {
                c.kind = OwnColumn::AddressPart;
                c.name = key;
                plan.addresses = qMax(plan.addresses, c.index + 1);
                plan.addressKeys.insert(key);
            }
        }
        plan.columns.append(c);
    }
    return plan;
}

void fillOwn(const OwnPlan& plan, const CsvRow& row, ContactRecord& r)
{
    QVarLengthArray<QString, 8> emailType(plan.emails), emailValue(plan.emails);
    QVarLengthArray<QString, 8> phoneType(plan.phones), phoneValue(plan.phones);
    QVarLengthArray<QVector<QPair<QString, QString>>, 4> addresses(plan.addresses);
    for (int i = 0; i < plan.columns.size(); ++i) {
        const OwnColumn& c = plan.columns.at(i);
        if (c.kind == OwnColumn::None)
            continue;
        const QString value = row.value(i);
        switch (c.kind) {
        case OwnColumn::Field:
            if (!value.isEmpty()) {
                if (QString* ref = fieldRef(r, c.name))
                    *ref = c.name == QLatin1String("birthday") ? importBirthday(value) : value;
            }
            break;
        case OwnColumn::EmailType:
            emailType[c.index] = value;
            break;
        case OwnColumn::EmailValue:
            emailValue[c.index] = value;
            break;
        case OwnColumn::PhoneType:
            phoneType[c.index] = value;
            break;
        case OwnColumn::PhoneValue:
            phoneValue[c.index] = value;
            break;
        case OwnColumn::AddressPart:
            addresses[c.index].append({c.name, value});
            break;
        case OwnColumn::None:
            break;
        }
    }
    for (int i = 0; i < plan.emails; ++i) {
        if (!emailValue[i].isEmpty())
            r.emails.append({{QStringLiteral("type"), emailType[i]}, {QStringLiteral("value"), emailValue[i]}});
    }
    for (int i = 0; i < plan.phones; ++i) {
        if (!phoneValue[i].isEmpty())
            r.phone_numbers.append({{QStringLiteral("type"), phoneType[i]}, {QStringLiteral("value"), phoneValue[i]}});
    }
    for (int i = 0; i < plan.addresses; ++i) {
        bool any = false;
        for (const auto& part : addresses[i]) {
            if (part.first != QLatin1String("type") && !part.second.isEmpty())
                any = true;
        }
        if (!any)
            continue;
        ContactRecord::TextMap map;
        for (const auto& part : addresses[i])
            map.insert(part.first, part.second);
        r.addresses.append(map);
    }
}

// ---- other programs' files: aliases, known header sets and patterns ----

// A numbered entry, such as "E-mail 3 - Label" with "E-mail 3 - Value".
struct Pair
{
    int label = -1;
    int value = -1;
};

struct TypedColumn
{
    int column = -1;
    QString type;
};

// One postal address spread over columns.
struct AddressGroup
{
    QString label;                      // fixed label, or "" to take it from labelColumn
    int labelColumn = -1;
    QVector<int> streetLines;           // street, second line, ..., PO box: joined by line breaks
    QVector<QPair<QString, int>> parts; // key, column
    int formatted = -1;                 // the whole address in one cell
};

struct PatternPart
{
    int column = -1;
    QString label;
    QString key;
};

struct WebColumn
{
    int value = -1;
    int label = -1;        // a column naming the page's kind, or -1
    bool personal = false; // the header itself says it is the personal page
};

struct ForeignPlan
{
    enum Action { None, Alias, NameSplit, FullName, Birthday, Job, Company, Note };
    QVector<Action> actions;
    QVector<QString> aliasField;

    QVector<Pair> emailPairs;
    QVector<int> emailFixed, emailPlain, emailPattern;
    QVector<Pair> phonePairs;
    QVector<TypedColumn> phoneFixed;
    QVector<int> phonePlain, phonePattern;
    QVector<AddressGroup> addressNumbered, addressKinds;
    QVector<PatternPart> addressPattern;
    QVector<int> addressLoose;
    QVector<WebColumn> webPages;                         // in column order
    QVector<int> organizationNames, organizationTitles; // numbered groups, in number order
    int birthYear = -1;
    int birthMonth = -1;
    int birthDay = -1;
};

// Phone columns of the common exports (Outlook, Thunderbird, Yahoo) and the
// type each gives, most important first: the first phone is the primary one.
struct PhoneHeader
{
    const char* header;
    const char* type;
};
const PhoneHeader kPhoneHeaders[] = {
    {"Home Phone", "Home"},
    {"Business Phone", "Business"},
    {"Mobile Phone", "Mobile"},
    {"Home Phone 2", "Home"},
    {"Business Phone 2", "Business"},
    {"Other Phone", "Other"},
    {"Car Phone", "Car"},
    {"Primary Phone", "Primary"},
    {"Work Phone", "Work"},
    {"Mobile Number", "Mobile"},
    {"Home", "Home"},
    {"Work", "Work"},
    {"Mobile", "Mobile"},
    {"Other", "Other"},
    {"Company Main Phone", "Company Main"},
    {"Assistant's Phone", "Assistant"},
    {"Callback", "Callback"},
    {"Radio Phone", "Radio"},
    {"ISDN", "ISDN"},
    {"Telex", "Telex"},
    {"TTY/TDD Phone", "TTY/TDD"},
    {"Business Fax", "Business Fax"},
    {"Home Fax", "Home Fax"},
    {"Other Fax", "Other Fax"},
    {"Fax Number", "Fax"},
    {"Fax", "Fax"},
    {"Pager", "Pager"},
    {"Pager Number", "Pager"},
    {"Yahoo Phone", "Yahoo Phone"},
};

// Web page columns; personal ones are preferred for the home page.
struct WebHeader
{
    const char* header;
    bool personal;
};
const WebHeader kWebHeaders[] = {
    {"Web Page", false},
    {"Web Page 1", false}, // Thunderbird's work page
    {"Web Page 2", true},  // Thunderbird's home page
    {"Personal Web Page", true},
    {"Business Web Page", false},
    {"Personal Website", true},
    {"Business Website", false},
    {"Website", false},
    {"Web Site", false},
    {"Home Page", true},
    {"Homepage", true},
};

// Address columns are "<kind> <part>", such as "Home Street 2" or "Work ZipCode".
const char* const kAddressKinds[] = {"Business", "Home", "Work", "Other"};
struct AddressPart
{
    const char* part;
    int streetLine; // -1: a single part under key
    const char* key;
};
const AddressPart kAddressParts[] = {
    {"Street", 0, nullptr},           {"Address", 0, nullptr},   {"Street 2", 1, nullptr},
    {"Address 2", 1, nullptr},        {"Street 3", 2, nullptr},  {"Address 3", 2, nullptr},
    {"PO Box", 3, nullptr},           {"Address PO Box", 3, nullptr},
    {"City", -1, "city"},             {"State", -1, "state"},
    {"Zip", -1, "postal_code"},       {"ZipCode", -1, "postal_code"},
    {"Zip Code", -1, "postal_code"},  {"Postal Code", -1, "postal_code"},
    {"Country", -1, "country"},       {"Country/Region", -1, "country"},
};

// Headers with "name" that name someone or something other than the contact.
bool namesSomethingElse(const QString& header)
{
    return isKindColumn(header) ||
           containsAny(header, {"manager", "assistant", "spouse", "child", "referred", "phonetic", "yomi",
                                "organization", "organisation", "company", "mail", "nick", "maiden", "short",
                                "screen", "user", "file", "display", "messenger"});
}

// Google marks the primary entry of a kind with "* " before its label.
bool takePrimaryMark(QString& label)
{
    if (!label.startsWith(QLatin1Char('*')))
        return false;
    label = label.mid(1).trimmed();
    return true;
}

bool isPersonalLabel(const QString& label)
{
    QString key = label.toLower();
    key.remove(QLatin1Char(' '));
    return key == QLatin1String("home") || key == QLatin1String("homepage") || key == QLatin1String("personal");
}

ForeignPlan makeForeignPlan(const QStringList& headers, const QMap<QString, QStringList>& aliases)
{
    ForeignPlan plan;
    const int columns = headers.size();
    QVector<bool> claimed(columns, false);
    QHash<QString, int> pos;   // exact header, first column
    QHash<QString, int> lower; // lower-case header, first column
    for (int i = 0; i < columns; ++i) {
        if (!pos.contains(headers.at(i)))
            pos.insert(headers.at(i), i);
        const QString key = headers.at(i).toLower();
        if (!lower.contains(key))
            lower.insert(key, i);
    }
    auto take = [&](int column) {
        if (column < 0 || claimed.at(column))
            return -1;
        claimed[column] = true;
        return column;
    };
    auto takeExact = [&](const QString& header) { return take(pos.value(header, -1)); };
    auto takeAnyCase = [&](const QString& header) { return take(lower.value(header.toLower(), -1)); };

    plan.actions.resize(columns);
    plan.aliasField.resize(columns);

    // Header aliases of the record's fields.
    QHash<QString, QString> fieldOfHeader;
    for (const char* field : kTextFields) {
        for (const QString& h : aliases.value(QLatin1String(field))) {
            if (!fieldOfHeader.contains(h))
                fieldOfHeader.insert(h, QLatin1String(field));
        }
    }
    bool hasNameColumns = false;
    for (int i = 0; i < columns; ++i) {
        const auto it = fieldOfHeader.constFind(headers.at(i));
        if (it == fieldOfHeader.constEnd())
            continue;
        plan.actions[i] = ForeignPlan::Alias;
        plan.aliasField[i] = it.value();
        claimed[i] = true;
        if (it.value() == QLatin1String("first_name") || it.value() == QLatin1String("last_name"))
            hasNameColumns = true;
    }
    // Yahoo's export ("First", "Last") has its job title under "Title",
    // which in Outlook's is the name prefix.
    if (pos.contains(QStringLiteral("First")) && pos.contains(QStringLiteral("Last")) &&
        !pos.contains(QStringLiteral("Job Title"))) {
        const int title = pos.value(QStringLiteral("Title"), -1);
        if (title >= 0 && plan.actions.at(title) == ForeignPlan::Alias)
            plan.aliasField[title] = QStringLiteral("job_title");
    }

    // Numbered groups of any number: "E-mail 7 - Value", "Address 6 - City".
    static const QRegularExpression numbered(
        QStringLiteral("^(e-mail|email|phone|address|website|organization|organisation)\\s+(\\d{1,4})\\s*-\\s*(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    using Group = QHash<QString, int>; // lower-case part, column
    QMap<QString, QMap<int, Group>> groups;
    for (int i = 0; i < columns; ++i) {
        if (claimed.at(i))
            continue;
        const QRegularExpressionMatch m = numbered.match(headers.at(i).trimmed());
        if (!m.hasMatch())
            continue;
        QString kind = m.captured(1).toLower();
        if (kind == QLatin1String("email"))
            kind = QStringLiteral("e-mail");
        else if (kind == QLatin1String("organisation"))
            kind = QStringLiteral("organization");
        Group& group = groups[kind][m.captured(2).toInt()];
        const QString part = m.captured(3).trimmed().toLower();
        if (!group.contains(part))
            group.insert(part, i);
        claimed[i] = true; // also parts we have no place for: no pattern below may take them
    }
    auto labelOf = [](const Group& g) { return g.value(QStringLiteral("label"), g.value(QStringLiteral("type"), -1)); };
    for (const Group& g : groups.value(QStringLiteral("e-mail"))) {
        if (g.contains(QStringLiteral("value")))
            plan.emailPairs.append({labelOf(g), g.value(QStringLiteral("value"))});
    }
    for (const Group& g : groups.value(QStringLiteral("phone"))) {
        if (g.contains(QStringLiteral("value")))
            plan.phonePairs.append({labelOf(g), g.value(QStringLiteral("value"))});
    }
    for (const Group& g : groups.value(QStringLiteral("website"))) {
        if (g.contains(QStringLiteral("value")))
            plan.webPages.append({g.value(QStringLiteral("value")), labelOf(g), false});
    }
    for (const Group& g : groups.value(QStringLiteral("organization"))) {
        if (g.contains(QStringLiteral("name")))
            plan.organizationNames.append(g.value(QStringLiteral("name")));
        if (g.contains(QStringLiteral("title")))
            plan.organizationTitles.append(g.value(QStringLiteral("title")));
    }
    for (const Group& g : groups.value(QStringLiteral("address"))) {
        AddressGroup a;
        a.labelColumn = labelOf(g);
        for (const char* line : {"street", "extended address", "po box"}) {
            const int c = g.value(QLatin1String(line), -1);
            if (c >= 0)
                a.streetLines.append(c);
        }
        const struct
        {
            const char* part;
            const char* key;
        } parts[] = {{"country", "country"},         {"city", "city"},
                     {"region", "region"},           {"state", "region"},
                     {"postal code", "postal_code"}, {"zip", "postal_code"},
                     {"zip code", "postal_code"}};
        for (const auto& p : parts) {
            const int c = g.value(QLatin1String(p.part), -1);
            if (c >= 0)
                a.parts.append({QLatin1String(p.key), c});
        }
        a.formatted = g.value(QStringLiteral("formatted"), -1);
        if (!a.streetLines.isEmpty() || !a.parts.isEmpty() || a.formatted >= 0)
            plan.addressNumbered.append(a);
    }

    // Known columns of the common exports.
    for (const PhoneHeader& p : kPhoneHeaders) {
        const int c = takeAnyCase(QLatin1String(p.header));
        if (c >= 0)
            plan.phoneFixed.append({c, QLatin1String(p.type)});
    }
    for (const WebHeader& w : kWebHeaders) {
        const int c = takeAnyCase(QLatin1String(w.header));
        if (c >= 0)
            plan.webPages.append({c, -1, w.personal});
    }
    plan.birthYear = takeAnyCase(QStringLiteral("Birth Year"));
    plan.birthMonth = takeAnyCase(QStringLiteral("Birth Month"));
    plan.birthDay = takeAnyCase(QStringLiteral("Birth Day"));
    for (const char* kind : kAddressKinds) {
        AddressGroup g;
        g.label = QString::fromLatin1(kind).toLower();
        QVector<QPair<int, int>> lines; // line, column
        for (const AddressPart& part : kAddressParts) {
            const int c = takeAnyCase(QLatin1String(kind) + QLatin1Char(' ') + QLatin1String(part.part));
            if (c < 0)
                continue;
            if (part.streetLine >= 0)
                lines.append({part.streetLine, c});
            else
                g.parts.append({QLatin1String(part.key), c});
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines)
            g.streetLines.append(line.second);
        if (!g.streetLines.isEmpty() || !g.parts.isEmpty())
            plan.addressKinds.append(g);
    }
    for (const char* h : {"E-mail Address", "E-mail 2 Address", "E-mail 3 Address"}) {
        const int c = takeExact(QLatin1String(h));
        if (c >= 0)
            plan.emailFixed.append(c);
    }
    for (const char* h : {"E-mail", "Email", "email"}) {
        const int c = takeExact(QLatin1String(h));
        if (c >= 0)
            plan.emailPlain.append(c);
    }
    for (const char* h : {"Phone", "Telephone"}) {
        const int c = takeExact(QLatin1String(h));
        if (c >= 0)
            plan.phonePlain.append(c);
    }

    // Patterns, for the columns nothing above took.
    static const char* const patternParts[] = {"Street", "City", "State", "Postal Code", "Country"};
    static const QVector<QRegularExpression> partPatterns = [] {
        QVector<QRegularExpression> out;
        for (const char* part : patternParts)
            out.append(QRegularExpression(QStringLiteral("(\\w+)\\s*") + QRegularExpression::escape(QLatin1String(part)),
                                          QRegularExpression::CaseInsensitiveOption));
        return out;
    }();
    for (int i = 0; i < columns; ++i) {
        if (claimed.at(i))
            continue;
        const QString& h = headers.at(i);
        if (isKindColumn(h))
            continue;
        if (h.contains(QLatin1String("phone"), Qt::CaseInsensitive)) {
            if (!h.contains(QLatin1String("phonetic"), Qt::CaseInsensitive)) {
                plan.phonePattern.append(i);
                claimed[i] = true;
            }
            continue;
        }
        if (h.contains(QLatin1String("email"), Qt::CaseInsensitive)) {
            if (!containsAny(h, {"name", "display"})) {
                plan.emailPattern.append(i);
                claimed[i] = true;
            }
            continue;
        }
        if (isEmailColumn(h))
            continue;
        for (int k = 0; k < partPatterns.size(); ++k) {
            const QRegularExpressionMatch m = partPatterns.at(k).match(h);
            if (m.hasMatch()) {
                plan.addressPattern.append(
                    {i, m.captured(1).toLower(),
                     QString::fromLatin1(patternParts[k]).toLower().replace(QLatin1Char(' '), QLatin1Char('_'))});
                claimed[i] = true;
            }
        }
        if (!claimed.at(i) && h.contains(QLatin1String("address"), Qt::CaseInsensitive) &&
            !h.contains(QLatin1String("web"), Qt::CaseInsensitive)) {
            plan.addressLoose.append(i);
            claimed[i] = true;
        }
    }

    // Single fields by a word in the header.
    for (int i = 0; i < columns; ++i) {
        if (claimed.at(i))
            continue;
        const QString& h = headers.at(i);
        ForeignPlan::Action a = ForeignPlan::None;
        if (h.contains(QLatin1String("name"), Qt::CaseInsensitive)) {
            // A lone full-name column is split; beside separate name columns
            // it only names a contact that has no name parts.
            if (!namesSomethingElse(h))
                a = hasNameColumns ? ForeignPlan::FullName : ForeignPlan::NameSplit;
        } else if (h.contains(QLatin1String("birthday"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Birthday;
        } else if (h.contains(QLatin1String("job"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Job;
        } else if (h.contains(QLatin1String("company"), Qt::CaseInsensitive)) {
            if (!containsAny(h, {"yomi", "phonetic"}))
                a = ForeignPlan::Company;
        } else if (h.contains(QLatin1String("note"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Note;
        } else if (h.contains(QLatin1String("url"), Qt::CaseInsensitive)) {
            if (!containsAny(h, {"photo", "image", "avatar"}))
                plan.webPages.append({i, -1, containsAny(h, {"home", "personal"})});
        }
        plan.actions[i] = a;
    }
    std::sort(plan.webPages.begin(), plan.webPages.end(),
              [](const WebColumn& x, const WebColumn& y) { return x.value < y.value; });
    return plan;
}

void splitName(const QString& value, ContactRecord& r)
{
    const QStringList parts = value.split(QLatin1Char(' '));
    switch (parts.size()) {
    case 1:
        r.first_name = parts.at(0);
        break;
    case 2:
        r.first_name = parts.at(0);
        r.last_name = parts.at(1);
        break;
    case 3:
        r.first_name = parts.at(0);
        r.middle_name = parts.at(1);
        r.last_name = parts.at(2);
        break;
    default:
        r.prefix = parts.at(0);
        r.first_name = parts.at(1);
        r.middle_name = parts.at(2);
        r.last_name = parts.at(3);
        r.suffix = parts.size() > 4 ? parts.at(4) : QString();
        break;
    }
}

void addTyped(QList<ContactRecord::TextMap>& out, const QString& type, const QString& value)
{
    if (!value.isEmpty())
        out.append({{QStringLiteral("type"), type}, {QStringLiteral("value"), value}});
}

// The numbered entries of one kind; the one marked primary goes first.
void addPairs(QList<ContactRecord::TextMap>& out, const QVector<Pair>& pairs, const CsvRow& row)
{
    int primary = -1;
    for (const Pair& p : pairs) {
        const QString value = row.value(p.value);
        if (value.isEmpty())
            continue;
        QString type = row.value(p.label);
        if (takePrimaryMark(type) && primary < 0)
            primary = out.size();
        addTyped(out, type, value);
    }
    if (primary > 0)
        out.move(primary, 0);
}

// The address of one group, or an empty map when the group holds nothing.
ContactRecord::TextMap addressOf(const AddressGroup& g, const CsvRow& row, bool* primary)
{
    ContactRecord::TextMap map;
    QStringList lines;
    for (int c : g.streetLines) {
        const QString v = row.value(c);
        if (!v.isEmpty())
            lines << v;
    }
    if (!lines.isEmpty())
        map.insert(QStringLiteral("street"), lines.join(QLatin1Char('\n')));
    for (const auto& part : g.parts) {
        const QString v = row.value(part.second);
        if (!v.isEmpty())
            map.insert(part.first, v);
    }
    // The one-cell form only when the parts are missing.
    if (map.isEmpty() && g.formatted >= 0) {
        const QString v = row.value(g.formatted);
        if (!v.isEmpty())
            map.insert(QStringLiteral("street"), v);
    }
    if (map.isEmpty())
        return map;
    QString label = g.labelColumn >= 0 ? row.value(g.labelColumn) : g.label;
    const bool marked = takePrimaryMark(label);
    if (primary)
        *primary = marked;
    if (!label.isEmpty())
        map.insert(QStringLiteral("label"), label);
    return map;
}

// The first personal page, else the first page; the page marked primary
// counts as the first.
QString homePage(const ForeignPlan& plan, const CsvRow& row)
{
    QString first;
    QString firstPersonal;
    for (const WebColumn& w : plan.webPages) {
        const QString v = row.value(w.value);
        if (v.isEmpty())
            continue;
        QString label = row.value(w.label);
        const bool marked = takePrimaryMark(label);
        const bool personal = w.personal || isPersonalLabel(label);
        if (marked && personal)
            return v;
        if (marked) {
            first = v;
            continue;
        }
        if (first.isEmpty())
            first = v;
        if (personal && firstPersonal.isEmpty())
            firstPersonal = v;
    }
    return firstPersonal.isEmpty() ? first : firstPersonal;
}

void fillForeign(const ForeignPlan& plan, const CsvRow& row, ContactRecord& r)
{
    auto value = [&](int column) { return row.value(column); };
    QString fullName;
    for (int i = 0; i < plan.actions.size(); ++i) {
        if (plan.actions.at(i) == ForeignPlan::None)
            continue;
        const QString v = value(i);
        if (v.isEmpty())
            continue;
        switch (plan.actions.at(i)) {
        case ForeignPlan::Alias: {
            const QString& field = plan.aliasField.at(i);
            QString* ref = fieldRef(r, field);
            if (ref)
                *ref = field == QLatin1String("birthday") ? importBirthday(v) : v;
            break;
        }
        case ForeignPlan::NameSplit:
            splitName(v, r);
            break;
        case ForeignPlan::FullName:
            if (fullName.isEmpty())
                fullName = v;
            break;
        case ForeignPlan::Birthday:
            r.birthday = importBirthday(v);
            break;
        case ForeignPlan::Job:
            r.job_title = v;
            break;
        case ForeignPlan::Company:
            r.organization = v;
            break;
        case ForeignPlan::Note:
            r.notes = v;
            break;
        case ForeignPlan::None:
            break;
        }
    }
    if (!fullName.isEmpty() && r.display_name.isEmpty() && r.first_name.isEmpty() && r.middle_name.isEmpty() &&
        r.last_name.isEmpty())
        r.display_name = fullName;
    for (int c : plan.organizationNames) {
        if (!r.organization.isEmpty())
            break;
        r.organization = value(c);
    }
    for (int c : plan.organizationTitles) {
        if (!r.job_title.isEmpty())
            break;
        r.job_title = value(c);
    }
    if (r.birthday.isEmpty() && plan.birthMonth >= 0 && plan.birthDay >= 0) {
        const QString month = value(plan.birthMonth);
        const QString day = value(plan.birthDay);
        if (!month.isEmpty() && !day.isEmpty()) {
            QString year = value(plan.birthYear);
            if (year.isEmpty())
                year = QStringLiteral("0");
            r.birthday = importBirthday(year + QLatin1Char('-') + month + QLatin1Char('-') + day);
        }
    }
    r.home_url = homePage(plan, row);

    addPairs(r.emails, plan.emailPairs, row);
    for (const QVector<int>* columns : {&plan.emailFixed, &plan.emailPlain, &plan.emailPattern}) {
        for (int c : *columns)
            addTyped(r.emails, QString(), value(c));
    }

    addPairs(r.phone_numbers, plan.phonePairs, row);
    for (const TypedColumn& t : plan.phoneFixed)
        addTyped(r.phone_numbers, t.type, value(t.column));
    for (const QVector<int>* columns : {&plan.phonePlain, &plan.phonePattern}) {
        for (int c : *columns)
            addTyped(r.phone_numbers, QString(), value(c));
    }

    int primary = -1;
    for (const AddressGroup& g : plan.addressNumbered) {
        bool marked = false;
        const ContactRecord::TextMap map = addressOf(g, row, &marked);
        if (map.isEmpty())
            continue;
        if (marked && primary < 0)
            primary = r.addresses.size();
        r.addresses.append(map);
    }
    if (primary > 0)
        r.addresses.move(primary, 0);
    for (const AddressGroup& g : plan.addressKinds) {
        const ContactRecord::TextMap map = addressOf(g, row, nullptr);
        if (!map.isEmpty())
            r.addresses.append(map);
    }
    QMap<QString, ContactRecord::TextMap> byLabel;
    for (const PatternPart& p : plan.addressPattern) {
        const QString v = value(p.column);
        if (!v.isEmpty())
            byLabel[p.label].insert(p.key, v);
    }
    for (auto it = byLabel.begin(); it != byLabel.end(); ++it) {
        it.value().insert(QStringLiteral("label"), it.key());
        r.addresses.append(it.value());
    }
    for (int c : plan.addressLoose) {
        const QString v = value(c);
        if (!v.isEmpty())
            r.addresses.append({{QStringLiteral("street"), v}, {QStringLiteral("label"), QStringLiteral("Other")}});
    }
}

} // namespace

namespace {

// The date forms the cloud builder accepts (year first with "/" or "-",
// M/d/yyyy, dd/MM/yyyy), read without the general date parser: that one
// consults the time zone files on every call, which dominates a large import.
QString quickDate(const QString& v)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    QChar seps[2];
    int part = 0;
    for (const QChar ch : v) {
        if (ch.isDigit() && ch.unicode() < 128) {
            if (++digits[part] > 4)
                return QString();
            parts[part] = parts[part] * 10 + (ch.unicode() - '0');
        } else if ((ch == QLatin1Char('/') || ch == QLatin1Char('-')) && part < 2 && digits[part] > 0) {
            seps[part++] = ch;
        } else {
            return QString();
        }
    }
    if (part != 2 || digits[2] == 0 || seps[0] != seps[1])
        return QString();
    QDate date;
    if (digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2) {
        date = QDate(parts[0], parts[1], parts[2]);
    } else if (seps[0] == QLatin1Char('/') && digits[2] == 4 && digits[0] <= 2 && digits[1] <= 2) {
        date = QDate(parts[2], parts[0], parts[1]);
        if (!date.isValid() && digits[0] == 2 && digits[1] == 2)
            date = QDate(parts[2], parts[1], parts[0]);
    }
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

QString importBirthday(const QString& text)
{
    const QString value = text.trimmed();
    QString date = quickDate(value);
    if (date.isEmpty())
        date = CloudContactBuilder::normalizeDate(value);
    if (!date.isEmpty())
        return date;
    // A date without a year: kept the way the cloud reader stores it.
    static const QRegularExpression yearless(QStringLiteral("^(?:0{1,4}-|--)(\\d{1,2})-?(\\d{1,2})$"));
    const QRegularExpressionMatch m = yearless.match(value);
    if (m.hasMatch()) {
        const int month = m.captured(1).toInt();
        const int day = m.captured(2).toInt();
        if (QDate(2000, month, day).isValid())
            return QString::asprintf("0-%02d-%02d", month, day);
    }
    return QString();
}

QMap<QString, QStringList> buildHeaderAliases(const QMap<int, CsvLayout>& layouts)
{
    QMap<QString, QStringList> aliases;
    for (const char* field : kTextFields) {
        QStringList& headers = aliases[QLatin1String(field)];
        for (auto it = layouts.constBegin(); it != layouts.constEnd(); ++it) {
            for (const LayoutColumn& column : it.value()) {
                if (column.path == QLatin1String(field))
                    headers << column.header;
            }
        }
    }
    // Names other programs give the same fields.
    aliases[QStringLiteral("first_name")] << QStringLiteral("Given Name");
    aliases[QStringLiteral("last_name")] << QStringLiteral("Family Name");
    aliases[QStringLiteral("middle_name")] << QStringLiteral("Additional Name");
    aliases[QStringLiteral("display_name")] << QStringLiteral("Display Name");
    aliases[QStringLiteral("organization")] << QStringLiteral("Organization");
    // Yahoo's export.
    aliases[QStringLiteral("first_name")] << QStringLiteral("First");
    aliases[QStringLiteral("middle_name")] << QStringLiteral("Middle");
    aliases[QStringLiteral("last_name")] << QStringLiteral("Last");
    aliases[QStringLiteral("notes")] << QStringLiteral("Comments");
    return aliases;
}

QList<ContactRecord> parseCsvContacts(const QByteArray& bytes, const QMap<int, CsvLayout>& layouts,
                                      QStringList* problems)
{
    QList<ContactRecord> records;
    const QString text = importtext::normalizeLineBreaks(importtext::decodeText(bytes));
    if (text.trimmed().isEmpty())
        return records;

    // An optional "sep=X" line names the separator.
    QChar separator;
    int headerStart = 0;
    if (text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive) && text.size() > 4 &&
        text.at(4) != QLatin1Char('\n')) {
        separator = text.at(4);
        const int nl = text.indexOf(QLatin1Char('\n'));
        headerStart = nl < 0 ? text.size() : nl + 1;
    } else {
        separator = sniffSeparator(text, 0);
    }

    CsvTokenizer tokens(text, separator);
    CsvRow row(text);
    if (headerStart > 0)
        tokens.skipLine();
    if (tokens.atEnd() || !tokens.next(row)) {
        report(problems, QStringLiteral("readCsvFile: the header line cannot be read"));
        return records;
    }
    QStringList headers;
    for (int i = 0; i < row.size(); ++i)
        headers << row.value(i);

    int own = 0;
    for (auto it = layouts.constBegin(); it != layouts.constEnd() && own == 0; ++it) {
        const CsvLayout& layout = it.value();
        if (layout.size() != headers.size())
            continue;
        bool same = true;
        for (int i = 0; i < layout.size() && same; ++i)
            same = layout.at(i).header == headers.at(i);
        if (same)
            own = it.key();
    }
    OwnPlan ownPlan;
    ForeignPlan foreignPlan;
    if (own != 0)
        ownPlan = makeOwnPlan(layouts.value(own));
    else
        foreignPlan = makeForeignPlan(headers, buildHeaderAliases(layouts));

    const int columns = headers.size();
    while (!tokens.atEnd()) {
        const int line = tokens.line();
        if (!tokens.next(row)) {
            report(problems, QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line));
            continue;
        }
        if (row.size() == 1 && row.blankFrom(0))
            continue; // blank line
        // A quoted value that ran over lines and left the row the wrong width
        // was most likely a stray quote that swallowed the rows after it.
        if (row.size() != columns && tokens.lastSpannedLines() &&
            !(row.size() > columns && row.blankFrom(columns))) {
            report(problems, QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line));
            tokens.resumeAfterLastStart();
            continue;
        }
        if (row.size() > columns && !row.blankFrom(columns)) {
            report(problems, QStringLiteral("Field count mismatch in row:%1").arg(line));
            continue;
        }
        // Missing fields at the end are empty; extra empty ones are dropped.
        row.resize(columns);

        ContactRecord record;
        if (own != 0)
            fillOwn(ownPlan, row, record);
        else
            fillForeign(foreignPlan, row, record);
        if (record.emails.isEmpty() && record.phone_numbers.isEmpty() && record.addresses.isEmpty())
            continue;
        records.append(record);
    }
    return records;
}

QList<ContactRecord> readCsvContacts(const QString& filePath, const QMap<int, CsvLayout>& layouts,
                                     QStringList* problems)
{
    QByteArray bytes;
    QString error;
    if (!importtext::readImportFile(filePath, bytes, &error)) {
        report(problems, QStringLiteral("Failed to open CSV file:") + error);
        return {};
    }
    return parseCsvContacts(bytes, layouts, problems);
}
