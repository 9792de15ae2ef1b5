/*
 * Builds the column lists for six CSV formats and decides which phone or address goes into a
 * column that is reserved for one kind. Most paths pick an entry by its index; the Outlook list
 * instead names slots after an "@". For those, placeByKind reduces each entry's type text to a
 * kind and claims a slot for it, while slotType goes the other way, from a slot to a type text.
 * The slot names in the paths, the two slot tables and the strings the kind functions return are
 * matched as plain text at run time, so they have to change together. Nothing here keeps state
 * between calls.
 */
#include "CsvLayouts.h"

#include <QStringList>

#include <initializer_list>

namespace {

// Holds one e-mail, one phone and one address, each taken from index 0, so further entries have no
// column here. Every column has a path.
CsvLayout baseLayout()
{
    return {
        {"Name Prefix", "prefix"},
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Name Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"File As", "display_name"},
        {"E-mail 1 - Label", "emails:0:type"},
        {"E-mail 1 - Value", "emails:0:email"},
        {"Phone 1 - Label", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Address 1 - Label", "addresses:0:type"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - Region", "addresses:0:state"},
        {"Address 1 - Postal Code", "addresses:0:postal_code"},
        {"Organization Name", "organization"},
        {"Organization Title", "job_title"},
        {"Birthday", "birthday"},
        {"Notes", "notes"},
        {"Home Url", "home_url"},
    };
}

CsvLayout googleLayout()
{
    // Columns with an empty path stay in the list to keep the header row complete and the later
    // columns in position. Two entries of each array fit, at indexes 0 and 1. Since two headers
    // occur twice, code that looks columns up by header text alone cannot tell those pairs apart.
    return {
        {"Name Prefix", "prefix"},
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Name Suffix", "suffix"},
        {"Phonetic First Name", ""},
        {"Phonetic Middle Name", ""},
        {"Phonetic Last Name", ""},
        {"Nickname", "nickname"},
        {"File As", "display_name"},
        {"E-mail 1 - Label", "emails:0:type"},
        {"E-mail 1 - Value", "emails:0:email"},
        {"E-mail 2 - Label", "emails:1:type"},
        {"E-mail 2 - Value", "emails:1:email"},
        {"Phone 1 - Label", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Phone 2 - Label", "phones:1:type"},
        {"Phone 2 - Value", "phones:1:phone"},
        {"Address 1 - Label", "addresses:0:type"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - Extended Address", ""},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - Region", "addresses:0:state"},
        {"Address 1 - Postal Code", "addresses:0:postal_code"},
        {"Address 1 - PO Box", ""},
        {"Address 2 - Label", "addresses:1:type"},
        {"Address 2 - Country", "addresses:1:country"},
        {"Address 2 - Street", "addresses:1:street"},
        {"Address 2 - Extended Address", ""},
        {"Address 2 - City", "addresses:1:city"},
        {"Address 2 - Region", "addresses:1:state"},
        {"Address 2 - Postal Code", "addresses:1:postal_code"},
        {"Address 2 - PO Box", ""},
        {"Organization Name", "organization"},
        {"Organization Title", "job_title"},
        {"Organization Department", ""},
        {"Birthday", "birthday"},
        {"Event 1 - Label", ""},
        {"Event 1 - Value", ""},
        {"Relation 1 - Label", ""},
        {"Relation 1 - Value", ""},
        // The website pair appears twice; importers expect both, and only the
        // second carries the home page.
        {"Website 1 - Label", ""},
        {"Website 1 - Value", ""},
        {"Custom Field 1 - Label", ""},
        {"Custom Field 1 - Value", ""},
        {"Notes", "notes"},
        {"Labels", ""},
        {"Website 1 - Label", ""},
        {"Website 1 - Value", "home_url"},
    };
}

// Outlook's columns go by kind: each phone and address goes to the column of
// its kind (a mobile number to "Mobile Phone", a home address to the Home
// columns), see placeByKind.
CsvLayout outlookLayout()
{
    // E-mails go by index, but phones and addresses go by slot, and no column holds their type:
    // the column itself tells it. The text between "@" and ":" must be a slot name from
    // kPhoneSlots or kAddressSlots. "phones@home2:phone", for example, is the phone value of
    // whichever entry was put into slot "home2".
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Title", "prefix"},
        {"Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"File As", "display_name"},
        {"Given Yomi", ""},
        {"Surname Yomi", ""},
        {"E-mail Address", "emails:0:email"},
        {"E-mail 2 Address", "emails:1:email"},
        {"E-mail 3 Address", "emails:2:email"},
        {"Home Phone", "phones@home1:phone"},
        {"Home Phone 2", "phones@home2:phone"},
        {"Business Phone", "phones@business1:phone"},
        {"Business Phone 2", "phones@business2:phone"},
        {"Mobile Phone", "phones@mobile:phone"},
        {"Car Phone", "phones@car:phone"},
        {"Other Phone", "phones@other:phone"},
        {"Primary Phone", "phones@primary:phone"},
        {"Pager", "phones@pager:phone"},
        {"Business Fax", "phones@businessfax:phone"},
        {"Home Fax", "phones@homefax:phone"},
        {"Other Fax", "phones@otherfax:phone"},
        {"Company Main Phone", "phones@companymain:phone"},
        {"Callback", "phones@callback:phone"},
        {"Radio Phone", "phones@radio:phone"},
        {"Telex", "phones@telex:phone"},
        {"TTY/TDD Phone", "phones@tty:phone"},
        {"IMAddress", ""},
        {"Job Title", "job_title"},
        {"Department", ""},
        {"Company", "organization"},
        {"Office Location", ""},
        {"Manager's Name", ""},
        {"Assistant's Name", ""},
        {"Assistant's Phone", "phones@assistant:phone"},
        {"Company Yomi", ""},
        {"Business Street", "addresses@business:street"},
        {"Business City", "addresses@business:city"},
        {"Business State", "addresses@business:state"},
        {"Business Postal Code", "addresses@business:postal_code"},
        {"Business Country/Region", "addresses@business:country"},
        {"Home Street", "addresses@home:street"},
        {"Home City", "addresses@home:city"},
        {"Home State", "addresses@home:state"},
        {"Home Postal Code", "addresses@home:postal_code"},
        {"Home Country/Region", "addresses@home:country"},
        {"Other Street", "addresses@other:street"},
        {"Other City", "addresses@other:city"},
        {"Other State", "addresses@other:state"},
        {"Other Postal Code", "addresses@other:postal_code"},
        {"Other Country/Region", "addresses@other:country"},
        {"Personal Web Page", "home_url"},
        {"Spouse", ""},
        {"Schools", ""},
        {"Hobby", ""},
        {"Location", ""},
        {"Web Page", ""},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
    };
}

CsvLayout shutterflyLayout()
{
    return {
        {"First Name", "first_name"},
        {"Last Name", "last_name"},
        {"Display / Household Name(Smith Family)", "display_name"},
        {"Address Line 1", "addresses:0:street"},
        {"Address Line 2", ""},
        {"City", "addresses:0:city"},
        {"State", "addresses:0:state"},
        {"Postal Code", "addresses:0:postal_code"},
        {"Country", "addresses:0:country"},
        {"Email", "emails:0:email"},
    };
}

CsvLayout yahooLayout()
{
    // Entries are taken by position, not by kind, and there are no type columns: "phones:2:phone"
    // is the third phone in the array. Seven phones, three e-mails and three addresses fit.
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Company", "organization"},
        {"Job Title", "job_title"},
        {"Email", "emails:0:email"},
        {"Home Email", "emails:1:email"},
        {"Work Email", "emails:2:email"},
        {"Phone", "phones:0:phone"},
        {"Home", "phones:1:phone"},
        {"Work", "phones:2:phone"},
        {"Pager", "phones:3:phone"},
        {"Fax", "phones:4:phone"},
        {"Mobile", "phones:5:phone"},
        {"Other", "phones:6:phone"},
        {"Home Address", "addresses:0:street"},
        {"Home City", "addresses:0:city"},
        {"Home State", "addresses:0:state"},
        {"Home ZIP", "addresses:0:postal_code"},
        {"Home Country", "addresses:0:country"},
        {"Work Address", "addresses:1:street"},
        {"Work City", "addresses:1:city"},
        {"Work State", "addresses:1:state"},
        {"Work ZIP", "addresses:1:postal_code"},
        {"Work Country", "addresses:1:country"},
        {"Other Street", "addresses:2:street"},
        {"Other City", "addresses:2:city"},
        {"Other State", "addresses:2:state"},
        {"Zip Code", "addresses:2:postal_code"},
        {"Other Country", "addresses:2:country"},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
        {"website", "home_url"},
    };
}

CsvLayout appleLayout()
{
    // Phones and addresses have a type column beside their values, while the three e-mails have
    // none. Three phones and two addresses fit.
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Prefix", "prefix"},
        {"Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"Company", "organization"},
        // No export row has this column, so it always comes out empty.
        {"Department", "department"},
        {"Job Title", "job_title"},
        {"Email 1", "emails:0:email"},
        {"Email 2", "emails:1:email"},
        {"Email 3", "emails:2:email"},
        {"Phone 1 - Type", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Phone 2 - Type", "phones:1:type"},
        {"Phone 2 - Value", "phones:1:phone"},
        {"Phone 3 - Type", "phones:2:type"},
        {"Phone 3 - Value", "phones:2:phone"},
        {"Address 1 - Type", "addresses:0:type"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - State", "addresses:0:state"},
        {"Address 1 - ZIP", "addresses:0:postal_code"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 2 - Type", "addresses:1:type"},
        {"Address 2 - Street", "addresses:1:street"},
        {"Address 2 - City", "addresses:1:city"},
        {"Address 2 - State", "addresses:1:state"},
        {"Address 2 - ZIP", "addresses:1:postal_code"},
        {"Address 2 - Country", "addresses:1:country"},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
        {"Website 1 - Type", ""},
        {"Website 1 - Value", "home_url"},
    };
}

} // namespace

// Every call builds all six lists again and returns them by value, so a caller that needs them
// repeatedly does well to keep the result. The keys run from 1 to 6; there is no entry for 0.
QMap<int, CsvLayout> makeCsvLayouts()
{
    QMap<int, CsvLayout> layouts;
    layouts.insert(LayoutBase, baseLayout());
    layouts.insert(LayoutGoogle, googleLayout());
    layouts.insert(LayoutOutlook, outlookLayout());
    layouts.insert(LayoutShutterfly, shutterflyLayout());
    layouts.insert(LayoutYahoo, yahooLayout());
    layouts.insert(LayoutApple, appleLayout());
    return layouts;
}

namespace {

// One row of a slot table. Several rows may share a kind, as "home1" and "home2" do, but a slot
// name occurs once in its table.
struct Slot
{
    const char* slot;
    const char* kind;
    const char* type; // the kind as a read-back entry names it
};

// Phone slots of each kind, in the order they fill.
const Slot kPhoneSlots[] = {
    {"home1", "home", "Home"},
    {"home2", "home", "Home"},
    {"business1", "business", "Business"},
    {"business2", "business", "Business"},
    {"mobile", "mobile", "Mobile"},
    {"car", "car", "Car"},
    {"other", "other", "Other"},
    {"primary", "primary", "Primary"},
    {"pager", "pager", "Pager"},
    {"businessfax", "businessfax", "Business Fax"},
    {"homefax", "homefax", "Home Fax"},
    {"otherfax", "otherfax", "Other Fax"},
    {"companymain", "companymain", "Company Main"},
    {"callback", "callback", "Callback"},
    {"radio", "radio", "Radio"},
    {"telex", "telex", "Telex"},
    {"tty", "tty", "TTY/TDD"},
    {"assistant", "assistant", "Assistant"},
};

// There is one slot per kind, and slot and kind have the same name. placeByKind relies on that: it
// uses the result of addressKindOf directly as a slot name, without searching this table.
const Slot kAddressSlots[] = {
    {"home", "home", "home"},
    {"business", "business", "business"},
    {"other", "other", "other"},
};

// Reduces a type to lower-case letters and digits so that spacing, case and punctuation do not
// matter: "Business Fax" becomes "businessfax" and "TTY/TDD" becomes "ttytdd". A text without
// letters or digits becomes empty.
QString letters(const QString& type)
{
    QString out;
    for (const QChar c : type) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// Finds the words anywhere in the text, also inside longer words. The text has been through
// letters(), so a word with a capital, a space or a hyphen would never match.
bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

// The comparison is exact. Callers treat every other array name as addresses.
bool isPhoneArray(const QString& array)
{
    return array == QLatin1String("phones");
}

} // namespace

// The first matching test wins, so the order of the tests is part of the result. Each string
// returned here is a kind in kPhoneSlots, and each type text in that table leads back to its own
// kind, so a phone read back from a slot's column is sorted the same way on the next export.
QString phoneKindOf(const QString& type)
{
    const QString t = letters(type);
    // Fax comes first because "Home Fax" and "Work Fax" also hold the words that the later home
    // and work tests look for.
    if (t.contains(QLatin1String("fax"))) {
        if (t.contains(QLatin1String("home")))
            return QStringLiteral("homefax");
        if (containsAny(t, {"work", "business", "office"}))
            return QStringLiteral("businessfax");
        return QStringLiteral("otherfax");
    }
    if (t.contains(QLatin1String("pager")))
        return QStringLiteral("pager");
    // This stands before the home and work tests so that "Work Mobile" counts as a mobile number
    // and not as a business one.
    if (containsAny(t, {"mobile", "cell", "handy", "iphone"}))
        return QStringLiteral("mobile");
    if (t.contains(QLatin1String("assistant")))
        return QStringLiteral("assistant");
    if (t.contains(QLatin1String("company")))
        return QStringLiteral("companymain");
    // These must be the whole type: "pref" or "main" may turn up inside an unrelated longer word.
    if (t == QLatin1String("main") || t == QLatin1String("primary") || t == QLatin1String("pref"))
        return QStringLiteral("primary");
    // Again a whole match, since "car" is also part of words such as "card".
    if (t == QLatin1String("car"))
        return QStringLiteral("car");
    if (t.contains(QLatin1String("callback")))
        return QStringLiteral("callback");
    if (t.contains(QLatin1String("radio")))
        return QStringLiteral("radio");
    if (t.contains(QLatin1String("telex")))
        return QStringLiteral("telex");
    if (containsAny(t, {"tty", "tdd", "textphone"}))
        return QStringLiteral("tty");
    // Home is tested before work, so "Home Office" gives "home" although it also holds "office".
    if (t.contains(QLatin1String("home")))
        return QStringLiteral("home");
    if (containsAny(t, {"work", "business", "office"}))
        return QStringLiteral("business");
    // An empty type and any label that no test knows end up here.
    return QStringLiteral("other");
}

// Tests home before work, as phoneKindOf does. An empty or unknown type gives "other".
QString addressKindOf(const QString& type)
{
    const QString t = letters(type);
    if (t.contains(QLatin1String("home")))
        return QStringLiteral("home");
    if (containsAny(t, {"work", "business", "office"}))
        return QStringLiteral("business");
    return QStringLiteral("other");
}

QString slotType(const QString& array, const QString& slot)
{
    // The two tables are arrays of different lengths, so both are copied into a QVector to give
    // the conditional a single type. The temporary lives until the loop ends.
    for (const Slot& s : isPhoneArray(array) ? QVector<Slot>(std::begin(kPhoneSlots), std::end(kPhoneSlots))
                                             : QVector<Slot>(std::begin(kAddressSlots), std::end(kAddressSlots))) {
        if (slot == QLatin1String(s.slot))
            return QLatin1String(s.type);
    }
    // An unknown slot gives a null string. For phones that includes the bare kind "home", because
    // the slots are called "home1" and "home2".
    return QString();
}

// With all Outlook slots, three phones of type "Home" give home1 -> 0, home2 -> 1 and other -> 2;
// a fourth finds nothing free and is absent from the result. The values are indexes into types, so
// types must be in the same order as the array's entries.
QHash<QString, int> placeByKind(const QString& array, const QStringList& types, const QSet<QString>& slots)
{
    QHash<QString, int> placed;
    // Claims a slot for an element and tells whether that worked. It refuses a slot the layout
    // lacks or one already claimed, so an earlier entry is never replaced by a later one.
    auto take = [&](const QString& slot, int element) {
        if (!slots.contains(slot) || placed.contains(slot))
            return false;
        placed.insert(slot, element);
        return true;
    };
    if (isPhoneArray(array)) {
        // Each number goes to the first free slot of its kind, else to "other".
        for (int i = 0; i < types.size(); ++i) {
            const QString kind = phoneKindOf(types.at(i));
            bool done = false;
            for (const Slot& s : kPhoneSlots) {
                // The kind is compared first because take() changes the result when it succeeds.
                // If it refuses, the loop goes on to the next slot of the same kind, which is how
                // a second home number reaches "home2".
                if (kind == QLatin1String(s.kind) && take(QLatin1String(s.slot), i)) {
                    done = true;
                    break;
                }
            }
            // Reached when the kind's slots are full or the layout has none of them. Phones are
            // placed in one pass, so such a number can claim "other" ahead of a later entry whose
            // own kind is "other".
            if (!done)
                take(QStringLiteral("other"), i);
        }
        return placed;
    }
    // Addresses of a known kind first; the others take what is left: the
    // other columns, then home, then business.
    QVector<int> unplaced;
    // Two passes keep an overflowing address from taking a slot that a later one fits. For "Home",
    // "Home", "Other", this pass gives home -> 0 and other -> 2 and leaves element 1 over; the
    // next pass puts it into "business".
    for (int i = 0; i < types.size(); ++i) {
        if (!take(addressKindOf(types.at(i)), i))
            unplaced.append(i);
    }
    for (int i : unplaced) {
        for (const char* slot : {"other", "home", "business"}) {
            // Stopping at the first success keeps one address from filling several slots. If all
            // three refuse, the address stays out of the result.
            if (take(QLatin1String(slot), i))
                break;
        }
    }
    return placed;
}
