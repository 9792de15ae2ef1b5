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

// ---- other programs' files: aliases and header patterns ----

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

struct AddressGroup
{
    QString label;                            // fixed label, or "" to take it from labelColumn
    int labelColumn = -1;
    QVector<QPair<QString, int>> parts; // key, column
};

struct PatternPart
{
    int column = -1;
    QString label;
    QString key;
};

struct ForeignPlan
{
    enum Action { None, Alias, NameSplit, Birthday, Job, Company, Note, Url };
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
};

int firstIndex(const QHash<QString, int>& positions, const QString& header)
{
    return positions.value(header, -1);
}

ForeignPlan makeForeignPlan(const QStringList& headers, const QMap<QString, QStringList>& aliases)
{
    ForeignPlan plan;
    QHash<QString, int> pos;
    for (int i = 0; i < headers.size(); ++i) {
        if (!pos.contains(headers.at(i)))
            pos.insert(headers.at(i), i);
    }

    // Column mapping.
    QHash<QString, QString> fieldOfHeader;
    for (const char* field : kTextFields) {
        for (const QString& h : aliases.value(QLatin1String(field))) {
            if (!fieldOfHeader.contains(h))
                fieldOfHeader.insert(h, QLatin1String(field));
        }
    }
    bool hasNameColumns = false;
    for (const QString& h : headers) {
        const QString f = fieldOfHeader.value(h);
        if (f == QLatin1String("first_name") || f == QLatin1String("last_name"))
            hasNameColumns = true;
    }
    plan.actions.resize(headers.size());
    plan.aliasField.resize(headers.size());
    for (int i = 0; i < headers.size(); ++i) {
        const QString& h = headers.at(i);
        ForeignPlan::Action a = ForeignPlan::None;
        if (fieldOfHeader.contains(h)) {
            a = ForeignPlan::Alias;
            plan.aliasField[i] = fieldOfHeader.value(h);
        } else if (h.contains(QLatin1String("name"), Qt::CaseInsensitive)) {
            // A lone full-name column is split; with separate name columns
            // (and for phonetic names) splitting would overwrite good values.
            if (!hasNameColumns && !containsAny(h, {"phonetic", "yomi"}) && !isKindColumn(h))
                a = ForeignPlan::NameSplit;
        } else if (h.contains(QLatin1String("birthday"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Birthday;
        } else if (h.contains(QLatin1String("job"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Job;
        } else if (h.contains(QLatin1String("company"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Company;
        } else if (h.contains(QLatin1String("note"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Note;
        } else if (h.contains(QLatin1String("url"), Qt::CaseInsensitive)) {
            a = ForeignPlan::Url;
        }
        plan.actions[i] = a;
    }

    auto labelOrType = [&](const QString& stem) {
        const int label = firstIndex(pos, stem + QStringLiteral(" - Label"));
        return label >= 0 ? label : firstIndex(pos, stem + QStringLiteral(" - Type"));
    };

    // E-mail columns.
    for (int i = 1; i <= 5; ++i) {
        const QString stem = QStringLiteral("E-mail %1").arg(i);
        Pair p{labelOrType(stem), firstIndex(pos, stem + QStringLiteral(" - Value"))};
        if (p.label >= 0 && p.value >= 0)
            plan.emailPairs.append(p);
    }
    for (const char* h : {"E-mail Address", "E-mail 2 Address", "E-mail 3 Address"}) {
        const int c = firstIndex(pos, QLatin1String(h));
        if (c >= 0)
            plan.emailFixed.append(c);
    }
    for (const char* h : {"E-mail", "Email", "email"}) {
        const int c = firstIndex(pos, QLatin1String(h));
        if (c >= 0)
            plan.emailPlain.append(c);
    }
    static const QRegularExpression emailPattern(QStringLiteral("email.*"),
                                                 QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < headers.size(); ++i) {
        if (emailPattern.match(headers.at(i)).hasMatch() && !isKindColumn(headers.at(i)))
            plan.emailPattern.append(i);
    }

    // Phone columns.
    for (int i = 1; i <= 5; ++i) {
        const QString stem = QStringLiteral("Phone %1").arg(i);
        Pair p{labelOrType(stem), firstIndex(pos, stem + QStringLiteral(" - Value"))};
        if (p.label >= 0 && p.value >= 0)
            plan.phonePairs.append(p);
    }
    for (const char* h : {"Home Phone", "Business Phone", "Mobile Phone", "Home Phone 2", "Business Phone 2",
                          "Other Phone", "Car Phone", "Primary Phone"}) {
        const int c = firstIndex(pos, QLatin1String(h));
        if (c >= 0)
            plan.phoneFixed.append({c, QString::fromLatin1(h).section(QLatin1Char(' '), 0, 0)});
    }
    for (const char* h : {"Phone", "Mobile", "Telephone"}) {
        const int c = firstIndex(pos, QLatin1String(h));
        if (c >= 0)
            plan.phonePlain.append(c);
    }
    static const QRegularExpression phonePattern(QStringLiteral("phone.*"),
                                                 QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < headers.size(); ++i) {
        if (phonePattern.match(headers.at(i)).hasMatch() && !isKindColumn(headers.at(i)))
            plan.phonePattern.append(i);
    }

    // Address columns.
    static const char* const numberedParts[] = {"Country", "Street", "Extended Address", "City",
                                                "Region",  "Postal Code", "PO Box"};
    for (int i = 1; i <= 5; ++i) {
        const QString stem = QStringLiteral("Address %1").arg(i);
        const int label = labelOrType(stem);
        if (label < 0)
            continue;
        AddressGroup g;
        g.labelColumn = label;
        for (const char* part : numberedParts) {
            const int c = firstIndex(pos, stem + QStringLiteral(" - ") + QLatin1String(part));
            if (c >= 0)
                g.parts.append({QString::fromLatin1(part).toLower().replace(QLatin1Char(' '), QLatin1Char('_')), c});
        }
        plan.addressNumbered.append(g);
    }
    static const char* const kindParts[] = {"Street", "City", "State", "Postal Code", "Country/Region"};
    for (const char* kind : {"Business", "Home", "Other"}) {
        AddressGroup g;
        g.label = QString::fromLatin1(kind).toLower();
        for (const char* part : kindParts) {
            const int c = firstIndex(pos, QLatin1String(kind) + QLatin1Char(' ') + QLatin1String(part));
            if (c >= 0)
                g.parts.append({QString::fromLatin1(part).toLower().replace(QLatin1Char(' '), QLatin1Char('_')), c});
        }
        if (!g.parts.isEmpty())
            plan.addressKinds.append(g);
    }
    static const char* const patternParts[] = {"Street", "City", "State", "Postal Code", "Country"};
    static const QRegularExpression addressPattern(QStringLiteral("address.*"),
                                                   QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < headers.size(); ++i) {
        const QString& h = headers.at(i);
        if (isKindColumn(h) || isEmailColumn(h))
            continue;
        for (const char* part : patternParts) {
            const QRegularExpression re(QStringLiteral("(\\w+)\\s*") + QRegularExpression::escape(QLatin1String(part)),
                                        QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = re.match(h);
            if (m.hasMatch())
                plan.addressPattern.append(
                    {i, m.captured(1).toLower(),
                     QString::fromLatin1(part).toLower().replace(QLatin1Char(' '), QLatin1Char('_'))});
        }
        if (addressPattern.match(h).hasMatch())
            plan.addressLoose.append(i);
    }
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

void fillForeign(const ForeignPlan& plan, const CsvRow& row, ContactRecord& r)
{
    auto value = [&](int column) { return row.value(column); };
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
        case ForeignPlan::Url:
            r.home_url = v;
            break;
        case ForeignPlan::None:
            break;
        }
    }

    // E-mails: the first step that yields anything wins.
    for (const Pair& p : plan.emailPairs)
        addTyped(r.emails, value(p.label), value(p.value));
    if (r.emails.isEmpty()) {
        for (int c : plan.emailFixed)
            addTyped(r.emails, QString(), value(c));
    }
    if (r.emails.isEmpty()) {
        for (int c : plan.emailPlain)
            addTyped(r.emails, QString(), value(c));
    }
    if (r.emails.isEmpty()) {
        for (int c : plan.emailPattern)
            addTyped(r.emails, QString(), value(c));
    }

    // Phones.
    for (const Pair& p : plan.phonePairs)
        addTyped(r.phone_numbers, value(p.label), value(p.value));
    if (r.phone_numbers.isEmpty()) {
        for (const TypedColumn& t : plan.phoneFixed)
            addTyped(r.phone_numbers, t.type, value(t.column));
    }
    if (r.phone_numbers.isEmpty()) {
        for (int c : plan.phonePlain)
            addTyped(r.phone_numbers, QString(), value(c));
    }
    if (r.phone_numbers.isEmpty()) {
        for (int c : plan.phonePattern)
            addTyped(r.phone_numbers, QString(), value(c));
    }

    // Addresses.
    for (const AddressGroup& g : plan.addressNumbered) {
        ContactRecord::TextMap map;
        const QString label = value(g.labelColumn);
        if (!label.isEmpty())
            map.insert(QStringLiteral("label"), label);
        for (const auto& part : g.parts) {
            const QString v = value(part.second);
            if (!v.isEmpty())
                map.insert(part.first, v);
        }
        if (!map.isEmpty())
            r.addresses.append(map);
    }
    if (r.addresses.isEmpty()) {
        for (const AddressGroup& g : plan.addressKinds) {
            ContactRecord::TextMap map;
            for (const auto& part : g.parts) {
                const QString v = value(part.second);
                if (!v.isEmpty())
                    map.insert(part.first, v);
            }
            if (!map.isEmpty()) {
                map.insert(QStringLiteral("label"), g.label);
                r.addresses.append(map);
            }
        }
    }
    if (r.addresses.isEmpty()) {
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
