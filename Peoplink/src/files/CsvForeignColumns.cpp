/*
 * Maps the columns of a CSV file to contact fields by reading its header names. The constructor
 * builds a plan in five passes, from exact known headers down to single words. The passes share a
 * list of claimed columns, so that a column taken by one is left alone by the next. The plan then
 * stays fixed, and fill applies it to each row: names and other text first, then organisation,
 * birthday and web page, and last the e-mails, phones and addresses, which are appended in a set
 * order.
 */
#include "CsvColumns.h"

#include "CsvHeaders.h"
#include "CsvImport.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

// Looks a field up by its exact, lower-case key. An unknown key gives a null member pointer, which
// a caller must test for before applying it to a record.
CsvTextMember csvTextMember(const QString& name)
{
    static const QHash<QString, CsvTextMember> members = {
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

// Sets one part of an address by its key and overwrites what was there, so callers test for an
// empty value first. Keys are compared exactly, "region" and "country/region" are accepted as
// second names, and an unknown key changes nothing.
void setCsvAddressPart(ContactAddress& a, const QString& key, const QString& value)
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

namespace {

// A numbered entry, such as "E-mail 3 - Label" with "E-mail 3 - Value".
struct Pair
{
    // Both are column indexes. The label may stay -1 when the file has no column for it, and
    // addPairs asks the row for it even then.
    int label = -1;
    int value = -1;
};

// A column that holds a value by itself; its kind comes from the header, not from a cell, and is
// empty when the header names none.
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

// One column of an address that fill puts together by label. For "Mailing City" the label is
// "mailing" and the key "city", so all columns with the label "mailing" end up in the same
// address.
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

// Finds the words anywhere in the header, also inside longer words, and ignores case: "user" is
// found in "Username".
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

// Headers with "name" that name someone or something other than the contact.
bool namesSomethingElse(const QString& header)
{
    // Any one word is enough to rule a header out: "Spouse Name" is rejected, while "Full Name"
    // passes and may name the contact.
    return isKindColumn(header) ||
           containsAny(header, {"manager", "assistant", "spouse", "child", "referred", "phonetic", "yomi",
                                "organization", "organisation", "company", "mail", "nick", "maiden", "short",
                                "screen", "user", "file", "display", "messenger"});
}

// Google marks the primary entry of a kind with "* " before its label.
bool takePrimaryMark(QString& label)
{
    // The label is changed in place: "* Work" returns true and leaves "Work". Without the star it
    // stays as it was.
    if (!label.startsWith(QLatin1Char('*')))
        return false;
    label = label.mid(1).trimmed();
    return true;
}

bool isPersonalLabel(const QString& label)
{
    // Case and spaces do not count, so "Home Page" is compared as "homepage". Other punctuation is
    // kept and prevents a match.
    QString key = label.toLower();
    key.remove(QLatin1Char(' '));
    return key == QLatin1String("home") || key == QLatin1String("homepage") || key == QLatin1String("personal");
}

// The record member a known name, organisation or notes column fills.
CsvTextMember memberOf(CsvColumn column)
{
    // Columns that fill no single text field give null, which sends knownHeaders on to its own
    // switch for dates, e-mails, phones, web pages and addresses.
    switch (column) {
    case CsvColumn::FirstName:
        return &ContactRecord::first_name;
    case CsvColumn::MiddleName:
        return &ContactRecord::middle_name;
    case CsvColumn::LastName:
        return &ContactRecord::last_name;
    case CsvColumn::DisplayName:
        return &ContactRecord::display_name;
    case CsvColumn::Nickname:
        return &ContactRecord::nickname;
    case CsvColumn::Prefix:
        return &ContactRecord::prefix;
    case CsvColumn::Suffix:
        return &ContactRecord::suffix;
    case CsvColumn::Organization:
        return &ContactRecord::organization;
    case CsvColumn::JobTitle:
        return &ContactRecord::job_title;
    case CsvColumn::Birthday:
        return &ContactRecord::birthday;
    case CsvColumn::Notes:
        return &ContactRecord::notes;
    default:
        return nullptr;
    }
}

// The street line of an address column (street, second and third line, PO
// box: joined in this order), or -1 for a single part.
int streetLineOf(CsvColumn column)
{
    // The numbers are sort keys as well as a test: appendTo orders the street lines by them,
    // whatever order the file has its columns in.
    switch (column) {
    case CsvColumn::Street:
        return 0;
    case CsvColumn::Street2:
        return 1;
    case CsvColumn::Street3:
        return 2;
    case CsvColumn::PoBox:
        return 3;
    default:
        return -1;
    }
}

// The result is a key that setCsvAddressPart knows. Null means the column is not a single address
// part; it may still be a street line.
const char* addressKeyOf(CsvColumn column)
{
    switch (column) {
    case CsvColumn::City:
        return "city";
    case CsvColumn::State:
        return "state";
    case CsvColumn::PostalCode:
        return "postal_code";
    case CsvColumn::Country:
        return "country";
    default:
        return nullptr;
    }
}

// Splits at each single space and keeps empty pieces, so "Ann  Lee" with two spaces counts as
// three parts with an empty middle name. The number of parts decides which fields are set. These
// are overwritten without a test, so a caller with names to keep must split into another record.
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
        // From four parts on, the first is taken as the prefix: "Dr Ann Mary Lee" gives prefix
        // "Dr", first name "Ann", middle name "Mary" and last name "Lee". A fifth part becomes the
        // suffix.
        r.prefix = parts.at(0);
        r.first_name = parts.at(1);
        r.middle_name = parts.at(2);
        r.last_name = parts.at(3);
        r.suffix = parts.size() > 4 ? parts.at(4) : QString();
        break;
    }
}

// Works for e-mails and phones alike because both declare the value first and the type second.
// Changing that order in either struct would swap the two texts without a compile error. An empty
// value adds no entry.
template <typename Entry>
void addTyped(QVector<Entry>& out, const QString& type, const QString& value)
{
    if (!value.isEmpty())
        out.append({value, type});
}

// The numbered entries of one kind; the one marked primary goes first.
template <typename Entry>
void addPairs(QVector<Entry>& out, const QVector<Pair>& pairs, CsvRowValues& row)
{
    // An index into out, not into pairs: pairs without a value are skipped and out may already
    // hold entries, so the two can differ.
    int primary = -1;
    for (const Pair& p : pairs) {
        const QString value = row(p.value);
        if (value.isEmpty())
            continue;
        QString type = row(p.label);
        // The mark is taken off first and the index tested after it, so a second marked label also
        // loses its star although only the first one counts. The size before the append is the
        // place the entry is about to get.
        if (takePrimaryMark(type) && primary < 0)
            primary = out.size();
        addTyped(out, type, value);
    }
    // With "Home", "* Work" and "Other" all filled, primary is 1 and the work entry moves to the
    // front while the others keep their order. At 0 it is already there, and -1 means no entry was
    // marked.
    if (primary > 0)
        out.move(primary, 0);
}

// The address of one group; empty when the group holds nothing.
ContactAddress addressOf(const AddressGroup& g, CsvRowValues& row, bool* primary)
{
    ContactAddress address;
    QStringList lines;
    // Empty lines are left out, so a street and a PO box with nothing between them are joined by
    // one line feed, not two.
    for (int c : g.streetLines) {
        const QString v = row(c);
        if (!v.isEmpty())
            lines << v;
    }
    address.street = lines.join(QLatin1Char('\n'));
    // An empty cell is skipped so that it does not wipe a part which another column with the same
    // key has already set.
    for (const auto& part : g.parts) {
        const QString v = row(part.second);
        if (!v.isEmpty())
            setCsvAddressPart(address, part.first, v);
    }
    // The one-cell form only when the parts are missing.
    if (address.isEmpty() && g.formatted >= 0)
        address.street = row(g.formatted);
    // Tested before the label is read: a row often has a kind filled in for an address that is
    // otherwise blank, and a kind alone must not create an address.
    if (address.isEmpty())
        return address;
    QString label = g.labelColumn >= 0 ? row(g.labelColumn) : g.label;
    const bool marked = takePrimaryMark(label);
    // Callers whose labels carry no mark pass null here. The star has been removed from the label
    // in either case.
    if (primary)
        *primary = marked;
    address.type = label;
    return address;
}

// The known header of each column (null where none), where the first name
// column is (the count when there is none) and whether an address column
// names its kind.
struct KnownColumns
{
    QVector<const CsvKnownHeader*> headers;
    int firstName = 0;
    bool kindedAddress = false;
};

// Looks over the whole header before any column is given a meaning, because two of the known
// headers are read differently depending on columns that may stand further to the right.
KnownColumns findKnownColumns(const QStringList& headers)
{
    const int columns = headers.size();
    KnownColumns known{QVector<const CsvKnownHeader*>(columns, nullptr), columns, false};
    for (int i = 0; i < columns; ++i) {
        const CsvKnownHeader* h = findCsvHeader(headers.at(i));
        known.headers[i] = h;
        if (!h)
            continue;
        // The count stands for "not found yet", so only the first such column is kept and a
        // repeated one does not move the boundary.
        if (h->column == CsvColumn::FirstName && known.firstName == columns)
            known.firstName = i;
        // A kind is a C string, so a first character other than zero means it is not empty. Street
        // lines and single parts both count as address columns here.
        if (*h->kind && (streetLineOf(h->column) >= 0 || addressKeyOf(h->column)))
            known.kindedAddress = true;
    }
    return known;
}

// Known address columns by kind; a Work column joins the Business address.
class KindedAddresses
{
public:
    void add(const QString& kind, CsvColumn column, int index)
    {
        const QString group = kind == QLatin1String("work") ? QStringLiteral("business") : kind;
        // Decides the name of a merged group. Work columns alone keep the label "work", but one
        // business column anywhere makes it "business", and a later work column does not change it
        // back.
        if (!m_label.contains(group) || kind == QLatin1String("business"))
            m_label[group] = kind;
        AddressGroup& g = m_groups[group];
        const int line = streetLineOf(column);
        // Street lines are kept aside with their line number because columns arrive in file order
        // and can only be sorted once all are known.
        if (line >= 0)
            m_streetLines[group].append({line, index});
        else if (const char* key = addressKeyOf(column))
            g.parts.append({QLatin1String(key), index});
    }

    // Business, home, work and other in this order, then an address without
    // a kind; the business group holds the work columns too.
    void appendTo(QVector<AddressGroup>& out) const
    {
        // Both "business" and "work" look up the same group, and the label test lets just one of
        // them through, so a merged address is added once. A kind that is not in this list would
        // be left out, so a new kind in the header table needs a place here too.
        for (const char* kind : {"business", "home", "work", "other", ""}) {
            const QString wanted = QLatin1String(kind);
            const QString group = wanted == QLatin1String("work") ? QStringLiteral("business") : wanted;
            if (!m_groups.contains(group) || m_label.value(group) != wanted)
                continue;
            AddressGroup g = m_groups.value(group);
            g.label = wanted;
            QVector<QPair<int, int>> lines = m_streetLines.value(group);
            // Pairs sort by line number, then by column. A PO box in column 4 and a street in
            // column 6 are (3, 4) and (0, 6), so column 6 comes first.
            std::sort(lines.begin(), lines.end());
            for (const auto& line : lines)
                g.streetLines.append(line.second);
            out.append(g);
        }
    }

private:
    QMap<QString, AddressGroup> m_groups;
    QMap<QString, QVector<QPair<int, int>>> m_streetLines; // kind -> (line, column)
    QMap<QString, QString> m_label;
};

} // namespace

struct CsvForeignColumns::Plan
{
    enum Action : quint8 {
        // Must stay the first value: the constructor only resizes the action list, and the zero it
        // fills in has to mean that a column does nothing.
        None,
        Field,        // a known column: later columns overwrite earlier ones
        FieldIfEmpty, // a column known by a word: never overwrites
        Birthday,
        BirthdayIfEmpty,
        NamePart, // a name-like column in a file without known name columns
        FullName, // a name-like column beside known name columns
    };
    // Both lists are indexed by column and as long as the header. An action without a member works
    // on the row's full name or name parts instead of a record field.
    QVector<Action> actions;
    QVector<CsvTextMember> members;

    QVector<Pair> emailPairs;
    QVector<TypedColumn> emails;
    QVector<Pair> phonePairs;
    QVector<TypedColumn> phones;
    // Numbered addresses read their kind from a cell and may be marked as primary; the others have
    // a kind fixed by the header.
    QVector<AddressGroup> addressNumbered, addressKinds;
    QVector<PatternPart> addressPattern;
    // Columns that hold a whole address under a header naming no part of it.
    QVector<int> addressLoose;
    QVector<WebColumn> webPages;
    QVector<int> organizationNames, organizationTitles; // numbered groups, in number order
    int birthYear = -1;
    int birthMonth = -1;
    int birthDay = -1;
    // Set once a pass finds a column of use; a header made up of ignored columns leaves it false.
    bool recognised = false;

    // Each pass takes the columns it knows; later passes see only the rest.
    void knownHeaders(const QStringList& headers, QVector<bool>& claimed);
    void numberedGroups(const QStringList& headers, QVector<bool>& claimed);
    void webPageColumns(const QStringList& headers, QVector<bool>& claimed);
    void patterns(const QStringList& headers, QVector<bool>& claimed);
    void words(const QStringList& headers, QVector<bool>& claimed);

    QString homePage(CsvRowValues& row) const;
    void fillNames(CsvRowValues& row, ContactRecord& r) const;
};

// Takes the columns whose header is in the known table. Text fields become an action for their
// column, and the rest are sorted into the lists that fill reads. It must run first, since words
// later looks at these actions to see whether the file has name columns.
void CsvForeignColumns::Plan::knownHeaders(const QStringList& headers, QVector<bool>& claimed)
{
    const KnownColumns known = findKnownColumns(headers);
    struct Phone
    {
        int order; // place in the header table: the most common kinds first
        int column;
        QString type;
    };
    QVector<Phone> phones;
    KindedAddresses addresses;

    for (int i = 0; i < headers.size(); ++i) {
        const CsvKnownHeader* h = known.headers.at(i);
        if (!h)
            continue;
        // Ignored columns are claimed too; otherwise a later pass could pick one up by a word in
        // its header.
        claimed[i] = true;
        CsvColumn column = h->column;
        // A title before the first name is a form of address, and one after it is a job. In
        // "Title, First Name" the index 0 is below 1, giving the prefix; in "First Name, Last
        // Name, Title" 2 is not below 0, giving the job title. Without a first name column the
        // boundary is the column count, so it is a prefix.
        if (column == CsvColumn::TitleOrJob)
            column = i < known.firstName ? CsvColumn::Prefix : CsvColumn::JobTitle;
        else if (column == CsvColumn::CityOrLocation)
            column = known.kindedAddress ? CsvColumn::Ignored : CsvColumn::City;
        if (column != CsvColumn::Ignored)
            recognised = true;
        const QString kind = QString::fromUtf8(h->kind);
        if (const CsvTextMember member = memberOf(column)) {
            // Birthdays get an action of their own because their text goes through importBirthday
            // and is not copied as it stands.
            actions[i] = column == CsvColumn::Birthday ? Birthday : Field;
            members[i] = member;
            continue;
        }
        switch (column) {
        case CsvColumn::BirthYear:
            birthYear = i;
            break;
        case CsvColumn::BirthMonth:
            birthMonth = i;
            break;
        case CsvColumn::BirthDay:
            birthDay = i;
            break;
        case CsvColumn::Email:
            emails.append({i, kind});
            break;
        case CsvColumn::Phone:
            // The header entry points into the known table, so the distance from the table's start
            // is its position there.
            phones.append({int(h - csvKnownHeaders().constData()), i, kind});
            break;
        case CsvColumn::WebPage:
        case CsvColumn::PersonalWebPage:
            webPages.append({i, -1, column == CsvColumn::PersonalWebPage});
            break;
        case CsvColumn::Ignored:
            break;
        default: // a part of an address
            addresses.add(kind, column, i);
            break;
        }
    }
    // A stable sort, so columns that share a table entry keep their order from left to right.
    std::stable_sort(phones.begin(), phones.end(), [](const Phone& a, const Phone& b) { return a.order < b.order; });
    // The local list hides the member of the same name, hence the explicit this.
    for (const Phone& p : phones)
        this->phones.append({p.column, p.type});
    addresses.appendTo(addressKinds);
}

// Collects columns that belong together by kind and number, then turns each group into a pair or
// an address. "E-mail 7 - Value" is split into "email", 7 and "value", and joins "E-mail 7 -
// Label" under the same number.
void CsvForeignColumns::Plan::numberedGroups(const QStringList& headers, QVector<bool>& claimed)
{
    // "E-mail 7 - Value", "Address 6 - City", compared without spaces and punctuation.
    static const QRegularExpression numbered(
        QStringLiteral("^(email|phone|address|website|organization|organisation)(\\d{1,4})([a-z].*)$"));
    using Group = QHash<QString, int>; // part, column
    // The inner map is ordered by number, so entry 10 comes after entry 2 wherever their columns
    // stand.
    QMap<QString, QMap<int, Group>> found;
    for (int i = 0; i < headers.size(); ++i) {
        if (claimed.at(i))
            continue;
        const QRegularExpressionMatch m = numbered.match(normalizedCsvHeader(headers.at(i)));
        if (!m.hasMatch())
            continue;
        QString kind = m.captured(1);
        if (kind == QLatin1String("organisation"))
            kind = QStringLiteral("organization");
        // At most four digits are matched, so the conversion cannot overflow. The group is created
        // the first time its number is seen.
        Group& group = found[kind][m.captured(2).toInt()];
        // When a header occurs twice the leftmost column is used; the second is still claimed
        // below.
        if (!group.contains(m.captured(3)))
            group.insert(m.captured(3), i);
        claimed[i] = true; // also parts we have no place for: no pattern below may take them
    }
    // A label column is preferred to a type column; -1 says the group has neither.
    auto labelOf = [](const Group& g) { return g.value(QStringLiteral("label"), g.value(QStringLiteral("type"), -1)); };
    for (const Group& g : found.value(QStringLiteral("email"))) {
        // A group is only of use with a value column. One that has just a label or type adds
        // nothing.
        if (g.contains(QStringLiteral("value")))
            emailPairs.append({labelOf(g), g.value(QStringLiteral("value"))});
    }
    for (const Group& g : found.value(QStringLiteral("phone"))) {
        if (g.contains(QStringLiteral("value")))
            phonePairs.append({labelOf(g), g.value(QStringLiteral("value"))});
    }
    for (const Group& g : found.value(QStringLiteral("website"))) {
        if (g.contains(QStringLiteral("value")))
            webPages.append({g.value(QStringLiteral("value")), labelOf(g), false});
    }
    for (const Group& g : found.value(QStringLiteral("organization"))) {
        if (g.contains(QStringLiteral("name")))
            organizationNames.append(g.value(QStringLiteral("name")));
        if (g.contains(QStringLiteral("title")))
            organizationTitles.append(g.value(QStringLiteral("title")));
    }
    for (const Group& g : found.value(QStringLiteral("address"))) {
        AddressGroup a;
        a.labelColumn = labelOf(g);
        // This order is the order of the lines in the finished street, independent of the column
        // order.
        for (const char* line : {"street", "extendedaddress", "pobox"}) {
            const int c = g.value(QLatin1String(line), -1);
            if (c >= 0)
                a.streetLines.append(c);
        }
        const struct
        {
            const char* part;
            const char* key;
        } parts[] = {{"country", "country"},        {"city", "city"},        {"region", "state"},
                     {"state", "state"},            {"postalcode", "postal_code"}, {"zip", "postal_code"},
                     {"zipcode", "postal_code"}};
        // Several names lead to the same key. addressOf goes through the parts in this order, so
        // with both a region and a state filled in, the state is the one that stays.
        for (const auto& p : parts) {
            const int c = g.value(QLatin1String(p.part), -1);
            if (c >= 0)
                a.parts.append({QLatin1String(p.key), c});
        }
        a.formatted = g.value(QStringLiteral("formatted"), -1);
        // A group with only a label is dropped here, before it can reach a row.
        if (!a.streetLines.isEmpty() || !a.parts.isEmpty() || a.formatted >= 0)
            addressNumbered.append(a);
    }
    if (!emailPairs.isEmpty() || !phonePairs.isEmpty() || !addressNumbered.isEmpty() || !organizationNames.isEmpty() ||
        !organizationTitles.isEmpty())
        recognised = true;
}

void CsvForeignColumns::Plan::webPageColumns(const QStringList& headers, QVector<bool>& claimed)
{
    // "Website Home Page", "Website Work", "Web Page Blog": the rest names the page's kind.
    for (int i = 0; i < headers.size(); ++i) {
        if (claimed.at(i))
            continue;
        const QString h = normalizedCsvHeader(headers.at(i));
        QString rest;
        // Both words are seven letters long, so the same cut leaves the kind: "websitehomepage"
        // gives "homepage", which contains "home" and makes the page personal.
        if (h.startsWith(QLatin1String("website")))
            rest = h.mid(7);
        else if (h.startsWith(QLatin1String("webpage")))
            rest = h.mid(7);
        else
            continue;
        // Such a column describes a page and holds no address of one, so it stays unclaimed.
        if (rest.contains(QLatin1String("type")) || rest.contains(QLatin1String("label")))
            continue;
        webPages.append({i, -1, rest.contains(QLatin1String("home")) || rest.contains(QLatin1String("personal"))});
        claimed[i] = true;
        recognised = true;
    }
}

// Takes headers that are not in the table but contain a telling word. Phone and e-mail are tested
// before the address, because a header such as "Email Address" would otherwise be taken for a
// postal one.
void CsvForeignColumns::Plan::patterns(const QStringList& headers, QVector<bool>& claimed)
{
    // A part's word in the header and its key ("Mailing Zip/Postal Code": the
    // mailing address's postal code).
    static const std::pair<const char*, const char*> patternParts[] = {
        {"Street", "street"},           {"City", "city"},    {"State", "state"},
        {"Postal Code", "postal_code"}, {"Zip", "postal_code"}, {"Country", "country"}};
    // Built once and in the order of patternParts, as the loop below uses one index for both. Each
    // pattern needs a word before the part, which becomes the address label; "City" by itself does
    // not match.
    static const QVector<QRegularExpression> partPatterns = [] {
        QVector<QRegularExpression> out;
        for (const auto& part : patternParts)
            out.append(QRegularExpression(QStringLiteral("(\\w+)\\s*") + QRegularExpression::escape(QLatin1String(part.first)),
                                          QRegularExpression::CaseInsensitiveOption));
        return out;
    }();
    for (int i = 0; i < headers.size(); ++i) {
        if (claimed.at(i))
            continue;
        const QString& h = headers.at(i);
        if (isKindColumn(h))
            continue;
        const QString n = normalizedCsvHeader(h);
        if (n.contains(QLatin1String("phone"))) {
            // "phonetic" begins with "phone", so a column with the spelling of a name would be
            // taken for a number without this test.
            if (!n.contains(QLatin1String("phonetic"))) {
                phones.append({i, QString()});
                claimed[i] = true;
                recognised = true;
            }
            continue;
        }
        if (n.contains(QLatin1String("email"))) {
            // A column with the name shown beside an e-mail address is not an address itself, so
            // it is left unclaimed.
            if (!containsAny(h, {"name", "display"})) {
                emails.append({i, QString()});
                claimed[i] = true;
                recognised = true;
            }
            continue;
        }
        // Stops at the first part that fits. In "Mailing Zip/Postal Code" the slash stands
        // directly before "Postal Code", so that pattern finds no word there; "Zip" then matches
        // with "Mailing" before it, giving the label "mailing" and the key "postal_code".
        for (int k = 0; k < partPatterns.size() && !claimed.at(i); ++k) {
            const QRegularExpressionMatch m = partPatterns.at(k).match(h);
            if (m.hasMatch()) {
                addressPattern.append({i, m.captured(1).toLower(), QLatin1String(patternParts[k].second)});
                claimed[i] = true;
                recognised = true;
            }
        }
        // What is left names an address but no part of it. Headers with "web" are kept out because
        // they mean a page.
        if (!claimed.at(i) && h.contains(QLatin1String("address"), Qt::CaseInsensitive) &&
            !h.contains(QLatin1String("web"), Qt::CaseInsensitive)) {
            addressLoose.append(i);
            claimed[i] = true;
            recognised = true;
        }
    }
}

// Last resort for unclaimed columns, choosing an action by a single word. It does not mark columns
// as claimed, since no pass follows it.
void CsvForeignColumns::Plan::words(const QStringList& headers, QVector<bool>& claimed)
{
    bool hasNameColumns = false;
    for (int i = 0; i < headers.size(); ++i) {
        const CsvTextMember m = members.at(i);
        // Only name columns from the known table count. A display name column does not, as it
        // leaves the separate name parts open.
        if (actions.at(i) == Field &&
            (m == &ContactRecord::first_name || m == &ContactRecord::last_name || m == &ContactRecord::middle_name))
            hasNameColumns = true;
    }
    for (int i = 0; i < headers.size(); ++i) {
        if (claimed.at(i))
            continue;
        const QString& h = headers.at(i);
        // The starting pair, fill if empty with no member, means undecided. The branches below are
        // tried in order and the first word found decides, even if it leads to no action.
        Action a = FieldIfEmpty;
        CsvTextMember member = nullptr;
        if (h.contains(QLatin1String("name"), Qt::CaseInsensitive)) {
            // Beside known name columns a full-name column only names a
            // contact that has no name parts; never does it overwrite them.
            if (!namesSomethingElse(h))
                a = hasNameColumns ? FullName : NamePart;
            else
                a = None;
        } else if (h.contains(QLatin1String("birthday"), Qt::CaseInsensitive)) {
            a = BirthdayIfEmpty;
            member = &ContactRecord::birthday;
        } else if (h.contains(QLatin1String("job"), Qt::CaseInsensitive)) {
            member = &ContactRecord::job_title;
        } else if (h.contains(QLatin1String("company"), Qt::CaseInsensitive)) {
            if (!containsAny(h, {"yomi", "phonetic"}))
                member = &ContactRecord::organization;
        } else if (h.contains(QLatin1String("note"), Qt::CaseInsensitive)) {
            member = &ContactRecord::notes;
        } else if (h.contains(QLatin1String("url"), Qt::CaseInsensitive)) {
            // A picture's address is not a web page of the contact. Pages go into their own list,
            // so the column itself ends up without an action.
            if (!containsAny(h, {"photo", "image", "avatar"})) {
                webPages.append({i, -1, containsAny(h, {"home", "personal"})});
                recognised = true;
            }
        }
        // No branch found a field, so the column must not reach fillNames, where a null member
        // would stand for the full name.
        if (a == FieldIfEmpty && !member)
            a = None;
        actions[i] = a;
        members[i] = member;
        if (a != None)
            recognised = true;
    }
    // Three passes have added pages in turn; sorting by column makes "first" in homePage mean the
    // leftmost one.
    std::sort(webPages.begin(), webPages.end(), [](const WebColumn& x, const WebColumn& y) { return x.value < y.value; });
}

// The first personal page, else the first page; the page marked primary
// counts as the first.
QString CsvForeignColumns::Plan::homePage(CsvRowValues& row) const
{
    QString first;
    QString firstPersonal;
    for (const WebColumn& w : webPages) {
        const QString v = row(w.value);
        if (v.isEmpty())
            continue;
        QString label = row(w.label);
        const bool marked = takePrimaryMark(label);
        const bool personal = w.personal || isPersonalLabel(label);
        // A page that is both primary and personal cannot be beaten, so the search ends here.
        if (marked && personal)
            return v;
        // A marked page replaces an earlier unmarked one but still gives way to a personal page.
        // With "Blog", "* Work" and "Home" filled in, the home page is returned; without it, the
        // work page.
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

// Applies the column actions from left to right, then settles the names. Name-like cells are only
// collected in the loop, because how they are used depends on how many such columns the file has.
void CsvForeignColumns::Plan::fillNames(CsvRowValues& row, ContactRecord& r) const
{
    QString fullName;
    QStringList nameParts;
    int namePartColumns = 0;
    for (int i = 0; i < actions.size(); ++i) {
        const Action a = actions.at(i);
        if (a == None)
            continue;
        // Counted before the cell is tested, so the count describes the file and not the row: with
        // two name columns, a row that fills just one is still handled as having several.
        if (a == NamePart)
            ++namePartColumns;
        const QString& v = row(i);
        // Empty cells are passed over for all actions, so a blank later column does not erase an
        // earlier value.
        if (v.isEmpty())
            continue;
        // Name parts and full names have no member, and then this refers to the local full name,
        // which avoids applying a null member pointer.
        QString& field = members.at(i) ? r.*members.at(i) : fullName;
        switch (a) {
        case Field:
            field = v;
            break;
        case Birthday:
            field = importBirthday(v);
            break;
        case FieldIfEmpty:
            if (field.isEmpty())
                field = v;
            break;
        case BirthdayIfEmpty:
            if (field.isEmpty())
                field = importBirthday(v);
            break;
        case NamePart:
            nameParts << v;
            break;
        case FullName:
            if (fullName.isEmpty())
                fullName = v;
            break;
        case None:
            break;
        }
    }
    // A single name column is taken to hold the complete name and is split straight into the
    // record.
    if (namePartColumns == 1 && !nameParts.isEmpty()) {
        splitName(nameParts.first(), r);
    } else if (!nameParts.isEmpty()) {
        // Several name columns we do not know ("Nom complet", "Nom de famille"):
        // each fills no field of its own; the contact is named by all of them,
        // first to last.
        const QString joined = nameParts.join(QLatin1Char(' '));
        // Split into a scratch record so that fields already filled, such as a known prefix, are
        // kept. The cells "Ann" and "Lee" are joined to "Ann Lee", which gives a first and a last
        // name and also the display name if there was none.
        ContactRecord parts;
        splitName(joined, parts);
        for (const CsvTextMember m : {&ContactRecord::prefix, &ContactRecord::first_name, &ContactRecord::middle_name,
                                      &ContactRecord::last_name, &ContactRecord::suffix}) {
            if ((r.*m).isEmpty())
                r.*m = parts.*m;
        }
        if (r.display_name.isEmpty())
            r.display_name = joined;
    }
    // The full name is stored unsplit, and only when the row gave no name part and no display
    // name.
    if (!fullName.isEmpty() && r.display_name.isEmpty() && r.first_name.isEmpty() && r.middle_name.isEmpty() &&
        r.last_name.isEmpty())
        r.display_name = fullName;
}

// Builds the plan once for all rows. The order of the passes matters: exact headers win over
// patterns and patterns over loose words, and the numbered groups must claim their website columns
// before the general web page pass sees them.
CsvForeignColumns::CsvForeignColumns(const QStringList& headers) : m_plan(new Plan)
{
    Plan& plan = *m_plan;
    const int columns = headers.size();
    // New elements are zero, so each column starts without an action and without a member.
    plan.actions.resize(columns);
    plan.members.resize(columns);
    QVector<bool> claimed(columns, false);
    plan.knownHeaders(headers, claimed);
    plan.numberedGroups(headers, claimed);
    plan.webPageColumns(headers, claimed);
    plan.patterns(headers, claimed);
    plan.words(headers, claimed);
}

CsvForeignColumns::~CsvForeignColumns()
{
    // Plan is only complete in this source file, so the destructor has to be defined here to
    // delete it properly.
    delete m_plan;
}

bool CsvForeignColumns::recognised() const
{
    return m_plan->recognised;
}

// Turns one row into a contact. Single fields are settled first, with the less certain sources
// filling gaps only; the lists follow, numbered entries ahead of the others.
void CsvForeignColumns::fill(CsvRowValues& row, ContactRecord& r) const
{
    const Plan& plan = *m_plan;
    CsvRowValues& value = row;
    plan.fillNames(row, r);
    for (int c : plan.organizationNames) {
        // Once a value is there the loop ends, so an organisation from a plain column wins over
        // the numbered ones, and among those the lowest number with text is used.
        if (!r.organization.isEmpty())
            break;
        r.organization = value(c);
    }
    for (int c : plan.organizationTitles) {
        if (!r.job_title.isEmpty())
            break;
        r.job_title = value(c);
    }
    // The separate columns are used only when no birthday has been set. Month and day must both
    // have a column and a value; the year may be missing.
    if (r.birthday.isEmpty() && plan.birthMonth >= 0 && plan.birthDay >= 0) {
        const QString month = value(plan.birthMonth);
        const QString day = value(plan.birthDay);
        if (!month.isEmpty() && !day.isEmpty()) {
            QString year = value(plan.birthYear);
            // A year of 0 stands for a date without a year, in line with the stored form: month 5
            // and day 17 are passed on as "0-5-17".
            if (year.isEmpty())
                year = QStringLiteral("0");
            r.birthday = importBirthday(year + QLatin1Char('-') + month + QLatin1Char('-') + day);
        }
    }
    // A plain assignment loses nothing, because none of the column actions fills this field.
    r.home_url = plan.homePage(row);

    addPairs(r.emails, plan.emailPairs, row);
    for (const TypedColumn& t : plan.emails)
        addTyped(r.emails, t.type, value(t.column));
    addPairs(r.phone_numbers, plan.phonePairs, row);
    for (const TypedColumn& t : plan.phones)
        addTyped(r.phone_numbers, t.type, value(t.column));

    // As in addPairs, this is a place in the record's list. If group 1 is empty, group 2 is "Home"
    // and group 3 is "* Work", the work address gets index 1 and is moved to the front.
    int primary = -1;
    for (const AddressGroup& g : plan.addressNumbered) {
        bool marked = false;
        const ContactAddress address = addressOf(g, row, &marked);
        if (address.isEmpty())
            continue;
        if (marked && primary < 0)
            primary = r.addresses.size();
        r.addresses.append(address);
    }
    if (primary > 0)
        r.addresses.move(primary, 0);
    // These follow the numbered ones in the order fixed by KindedAddresses; their labels come from
    // the header, so there is no mark to ask for.
    for (const AddressGroup& g : plan.addressKinds) {
        const ContactAddress address = addressOf(g, row, nullptr);
        if (!address.isEmpty())
            r.addresses.append(address);
    }
    QMap<QString, ContactAddress> byLabel;
    for (const PatternPart& p : plan.addressPattern) {
        const QString v = value(p.column);
        // The map entry is created only for a cell with text, so a label whose columns are all
        // blank in this row yields no address.
        if (!v.isEmpty())
            setCsvAddressPart(byLabel[p.label], p.key, v);
    }
    // The map is sorted by label, so "billing" comes before "mailing" whatever the column order.
    // The label also becomes the address type.
    for (auto it = byLabel.begin(); it != byLabel.end(); ++it) {
        it.value().type = it.key();
        r.addresses.append(it.value());
    }
    // The whole cell goes into the street, since the header does not say how it is divided. Each
    // filled column gives an address of its own.
    for (int c : plan.addressLoose) {
        ContactAddress a;
        a.street = value(c);
        a.type = QStringLiteral("Other");
        if (!a.street.isEmpty())
            r.addresses.append(a);
    }
}
