#include "CsvImport.h"

#include "CsvTokenizer.h"
#include "ImportText.h"
#include "TLogger.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>

namespace {

const char* const kTextFields[] = {"first_name", "last_name",  "middle_name", "display_name",
                                   "nickname",   "organization", "job_title", "birthday",
                                   "notes",      "prefix",     "suffix"};

using TextMember = QString ContactRecord::*;

// The record member a field name stands for, or null.
TextMember memberOf(const QString& name)
{
    static const QHash<QString, TextMember> members = {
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
    return members.value(name, nullptr);
}

void report(QStringList* problems, const QString& message)
{
    splog_d(message);
    if (problems)
        problems->append(message);
}

// The values of the current row, trimmed. A value equal to the one its
// column held in the row before shares that string instead of a new copy:
// kinds, labels, cities and countries repeat from row to row.
class RowValues
{
public:
    void start(const CsvRow& row, int columns)
    {
        m_row = &row;
        if (m_last.size() < columns)
            m_last.resize(columns);
    }

    // The value of column i, valid until the column is asked for again in
    // the next row; "" for a column outside the row (also -1).
    const QString& operator()(int i)
    {
        if (i < 0 || i >= m_last.size())
            return m_empty;
        const QStringView v = m_row->view(i);
        if (v.isEmpty())
            return m_empty;
        QString& last = m_last[i];
        if (QStringView(last) != v)
            last = v.toString();
        return last;
    }

private:
    const CsvRow* m_row = nullptr;
    QVector<QString> m_last;
    const QString m_empty;
};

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
    TextMember member = nullptr; // Field: the record's member, if any
    bool birthday = false;
    int index = 0;
};

struct OwnAddressPart
{
    QString key;
    int column = -1;
};

// One address of the layout: its parts in column order, and the same parts
// by key (the last column of a key wins, as when inserted one by one).
struct OwnAddress
{
    QVector<int> valueColumns; // parts other than the kind
    QVector<OwnAddressPart> byKey;
};

struct OwnPlan
{
    QVector<OwnColumn> columns;
    int emails = 0;
    int phones = 0;
    QVector<OwnAddress> addresses; // by address index
};

OwnPlan makeOwnPlan(const CsvLayout& layout)
{
    OwnPlan plan;
    for (int i = 0; i < layout.size(); ++i) {
        const LayoutColumn& column = layout.at(i);
        OwnColumn c;
        const QStringList parts = column.path.split(QLatin1Char(':'));
        if (column.path.isEmpty()) {
            c.kind = OwnColumn::None;
        } else if (parts.size() == 1) {
            c.kind = OwnColumn::Field;
            c.member = memberOf(column.path);
            c.birthday = column.path == QLatin1String("birthday");
        } else if (parts.size() == 3) {
            c.index = parts.at(1).toInt();
            const QString& array = parts.at(0);
            const QString& key = parts.at(2);
            if (array == QLatin1String("emails")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::EmailType : OwnColumn::EmailValue;
                plan.emails = qMax(plan.emails, c.index + 1);
            } else if (array == QLatin1String("phones")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::PhoneType : OwnColumn::PhoneValue;
                plan.phones = qMax(plan.phones, c.index + 1);
            } else if (array == QLatin1String("addresses")) {
                c.kind = OwnColumn::AddressPart;
                if (plan.addresses.size() <= c.index)
                    plan.addresses.resize(c.index + 1);
                OwnAddress& address = plan.addresses[c.index];
                if (key != QLatin1String("type"))
                    address.valueColumns.append(i);
                bool replaced = false;
                for (OwnAddressPart& part : address.byKey) {
                    if (part.key == key) {
                        part.column = i;
                        replaced = true;
                    }
                }
                if (!replaced)
                    address.byKey.append({key, i});
            }
        }
        plan.columns.append(c);
    }
    // Keys in map order: each map is then built by appending at its end.
    for (OwnAddress& address : plan.addresses) {
        std::sort(address.byKey.begin(), address.byKey.end(),
                  [](const OwnAddressPart& a, const OwnAddressPart& b) { return a.key < b.key; });
    }
    return plan;
}

// Sets the part of an address a column key names ("region" and "state" are
// one part, "label" and "type" the kind).
void setAddressPart(ContactAddress& a, const QString& key, const QString& value)
{
    if (key == QLatin1String("street"))
        a.street = value;
    else if (key == QLatin1String("city"))
        a.city = value;
    else if (key == QLatin1String("state") || key == QLatin1String("region"))
        a.state = value;
    else if (key == QLatin1String("postal_code"))
        a.postal_code = value;
    else if (key == QLatin1String("country") || key == QLatin1String("country/region"))
        a.country = value;
    else if (key == QLatin1String("type") || key == QLatin1String("label"))
        a.type = value;
}

void fillOwn(const OwnPlan& plan, RowValues& values, ContactRecord& r)
{
    static const QString empty;
    QVarLengthArray<const QString*, 8> emailType(plan.emails), emailValue(plan.emails);
    QVarLengthArray<const QString*, 8> phoneType(plan.phones), phoneValue(plan.phones);
    std::fill(emailType.begin(), emailType.end(), &empty);
    std::fill(emailValue.begin(), emailValue.end(), &empty);
    std::fill(phoneType.begin(), phoneType.end(), &empty);
    std::fill(phoneValue.begin(), phoneValue.end(), &empty);
    for (int i = 0; i < plan.columns.size(); ++i) {
        const OwnColumn& c = plan.columns.at(i);
        switch (c.kind) {
        case OwnColumn::Field:
            if (c.member) {
                const QString& value = values(i);
                if (!value.isEmpty())
                    r.*c.member = c.birthday ? importBirthday(value) : value;
            }
            break;
        case OwnColumn::EmailType:
            emailType[c.index] = &values(i);
            break;
        case OwnColumn::EmailValue:
            emailValue[c.index] = &values(i);
            break;
        case OwnColumn::PhoneType:
            phoneType[c.index] = &values(i);
            break;
        case OwnColumn::PhoneValue:
            phoneValue[c.index] = &values(i);
            break;
        case OwnColumn::AddressPart:
        case OwnColumn::None:
            break;
        }
    }
    for (int i = 0; i < plan.emails; ++i) {
        if (!emailValue[i]->isEmpty())
            r.emails.append({*emailValue[i], *emailType[i]});
    }
    for (int i = 0; i < plan.phones; ++i) {
        if (!phoneValue[i]->isEmpty())
            r.phone_numbers.append({*phoneValue[i], *phoneType[i]});
    }
    // An address with nothing but its kind is no address.
    for (const OwnAddress& address : plan.addresses) {
        bool any = false;
        for (int column : address.valueColumns) {
            if (!values(column).isEmpty()) {
                any = true;
                break;
            }
        }
        if (!any)
            continue;
        ContactAddress a;
        for (const OwnAddressPart& part : address.byKey)
            setAddressPart(a, part.key, values(part.column));
        r.addresses.append(a);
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
    QVector<TextMember> aliasMember; // from aliasField, once the plan is made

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
    plan.aliasMember.resize(columns);
    for (int i = 0; i < columns; ++i) {
        if (plan.actions.at(i) == ForeignPlan::Alias)
            plan.aliasMember[i] = memberOf(plan.aliasField.at(i));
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

template <typename Entry>
void addTyped(QVector<Entry>& out, const QString& type, const QString& value)
{
    if (!value.isEmpty())
        out.append({value, type});
}

// The numbered entries of one kind; the one marked primary goes first.
template <typename Entry>
void addPairs(QVector<Entry>& out, const QVector<Pair>& pairs, RowValues& row)
{
    int primary = -1;
    for (const Pair& p : pairs) {
        const QString value = row(p.value);
        if (value.isEmpty())
            continue;
        QString type = row(p.label);
        if (takePrimaryMark(type) && primary < 0)
            primary = out.size();
        addTyped(out, type, value);
    }
    if (primary > 0)
        out.move(primary, 0);
}

// The address of one group, or an empty map when the group holds nothing.
ContactAddress addressOf(const AddressGroup& g, RowValues& row, bool* primary)
{
    ContactAddress address;
    QStringList lines;
    for (int c : g.streetLines) {
        const QString v = row(c);
        if (!v.isEmpty())
            lines << v;
    }
    address.street = lines.join(QLatin1Char('\n'));
    for (const auto& part : g.parts) {
        const QString v = row(part.second);
        if (!v.isEmpty())
            setAddressPart(address, part.first, v);
    }
    // The one-cell form only when the parts are missing.
    if (address.isEmpty() && g.formatted >= 0)
        address.street = row(g.formatted);
    if (address.isEmpty())
        return address;
    QString label = g.labelColumn >= 0 ? row(g.labelColumn) : g.label;
    const bool marked = takePrimaryMark(label);
    if (primary)
        *primary = marked;
    address.type = label;
    return address;
}

// The first personal page, else the first page; the page marked primary
// counts as the first.
QString homePage(const ForeignPlan& plan, RowValues& row)
{
    QString first;
    QString firstPersonal;
    for (const WebColumn& w : plan.webPages) {
        const QString v = row(w.value);
        if (v.isEmpty())
            continue;
        QString label = row(w.label);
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

void fillForeign(const ForeignPlan& plan, RowValues& row, ContactRecord& r)
{
    RowValues& value = row;
    QString fullName;
    for (int i = 0; i < plan.actions.size(); ++i) {
        if (plan.actions.at(i) == ForeignPlan::None)
            continue;
        const QString v = value(i);
        if (v.isEmpty())
            continue;
        switch (plan.actions.at(i)) {
        case ForeignPlan::Alias: {
            const TextMember member = plan.aliasMember.at(i);
            if (member)
                r.*member = member == &ContactRecord::birthday ? importBirthday(v) : v;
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
        const ContactAddress map = addressOf(g, row, &marked);
        if (map.isEmpty())
            continue;
        if (marked && primary < 0)
            primary = r.addresses.size();
        r.addresses.append(map);
    }
    if (primary > 0)
        r.addresses.move(primary, 0);
    for (const AddressGroup& g : plan.addressKinds) {
        const ContactAddress map = addressOf(g, row, nullptr);
        if (!map.isEmpty())
            r.addresses.append(map);
    }
    QMap<QString, ContactAddress> byLabel;
    for (const PatternPart& p : plan.addressPattern) {
        const QString v = value(p.column);
        if (!v.isEmpty())
            setAddressPart(byLabel[p.label], p.key, v);
    }
    for (auto it = byLabel.begin(); it != byLabel.end(); ++it) {
        it.value().type = it.key();
        r.addresses.append(it.value());
    }
    for (int c : plan.addressLoose) {
        ContactAddress a;
        a.street = value(c);
        a.type = QStringLiteral("Other");
        if (!a.street.isEmpty())
            r.addresses.append(a);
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
    int year = 0;
    int month = 0;
    int day = 0;
    if (digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2) {
        year = parts[0], month = parts[1], day = parts[2];
    } else if (seps[0] == QLatin1Char('/') && digits[2] == 4 && digits[0] <= 2 && digits[1] <= 2) {
        year = parts[2], month = parts[0], day = parts[1];
        if (!QDate::isValid(year, month, day) && digits[0] == 2 && digits[1] == 2)
            month = parts[1], day = parts[0];
    }
    if (!QDate::isValid(year, month, day))
        return QString();
    // "yyyy-MM-dd" in ASCII digits whatever the system's digits are (the
    // services refuse others), without the general formatter, slow on many rows.
    const ushort zero = '0';
    QString out(10, Qt::Uninitialized);
    QChar* d = out.data();
    const auto put = [&](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            d[at + i] = QChar(ushort(zero + value % 10));
    };
    put(0, year, 4);
    d[4] = QLatin1Char('-');
    put(5, month, 2);
    d[7] = QLatin1Char('-');
    put(8, day, 2);
    return out;
}

} // namespace

QString importBirthday(const QString& text)
{
    const QString value = text.trimmed();
    QString date = quickDate(value);
    if (date.isEmpty())
        date = ContactRecord::normalizeDate(value);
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

namespace {

// Reads every record. Problems go to the log and *problems once the whole
// source is read; a source that cannot be read gives no record and only the
// message of its failure.
QList<ContactRecord> readRecords(QIODevice* source, qint64 maxBytes, const QMap<int, CsvLayout>& layouts,
                                 QStringList* problems)
{
    QList<ContactRecord> records;
    QStringList found;
    CsvTokenizer tokens(source, maxBytes);
    const auto done = [&]() {
        if (tokens.failed()) {
            report(problems, QStringLiteral("Failed to open CSV file:") + tokens.errorString());
            return QList<ContactRecord>();
        }
        for (const QString& problem : qAsConst(found))
            report(problems, problem);
        return records;
    };

    if (!tokens.start())
        return done(); // no text at all
    CsvRow row;
    if (tokens.atEnd() || !tokens.next(row)) {
        found << QStringLiteral("readCsvFile: the header line cannot be read");
        return done();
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
    RowValues values;
    while (!tokens.atEnd()) {
        const int line = tokens.line();
        if (!tokens.next(row)) {
            found << QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line);
            continue;
        }
        if (row.size() == 1 && row.blankFrom(0))
            continue; // blank line
        // A quoted value that ran over lines and left the row the wrong width
        // was most likely a stray quote that swallowed the rows after it.
        if (row.size() != columns && tokens.lastSpannedLines() &&
            !(row.size() > columns && row.blankFrom(columns))) {
            found << QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line);
            tokens.resumeAfterLastStart();
            continue;
        }
        if (row.size() > columns && !row.blankFrom(columns)) {
            found << QStringLiteral("Field count mismatch in row:%1").arg(line);
            continue;
        }
        // Missing fields at the end are empty; extra empty ones are dropped.
        row.resize(columns);

        values.start(row, columns);
        // Filled in place: a record is kept far more often than dropped.
        records.append(ContactRecord());
        ContactRecord& record = records.last();
        if (own != 0)
            fillOwn(ownPlan, values, record);
        else
            fillForeign(foreignPlan, values, record);
        if (record.emails.isEmpty() && record.phone_numbers.isEmpty() && record.addresses.isEmpty())
            records.removeLast();
    }
    return done();
}

} // namespace

QList<ContactRecord> parseCsvContacts(const QByteArray& bytes, const QMap<int, CsvLayout>& layouts,
                                      QStringList* problems)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readRecords(&buffer, bytes.size(), layouts, problems);
}

QList<ContactRecord> readCsvContacts(const QString& filePath, const QMap<int, CsvLayout>& layouts,
                                     QStringList* problems)
{
    QFile file(filePath);
    QString error;
    if (!importtext::openImportFile(file, &error)) {
        report(problems, QStringLiteral("Failed to open CSV file:") + error);
        return {};
    }
    return readRecords(&file, importtext::kMaxImportFileBytes, layouts, problems);
}
