/*
 * Answers People API calls from in-memory accounts and lets tests read and change the same
 * accounts directly. A call enters through people(), which matches the route, checks the query,
 * takes the lock, finds the account by its bearer token, checks the body and hands over to one
 * handler. Handlers check their input first, change state second, and finish with touchPerson or
 * touchGroup, which move the entry to the end of the account's change order. Sync and page tokens
 * are positions in that order, and deleted entries stay in it so that an incremental listing can
 * report them. The Impl helpers take no lock themselves: their callers must hold m.
 */
#include "FakeCloudImpl.h"

#include <QCryptographicHash>

#include <algorithm>

using namespace fakecloud;

namespace {

// Serves both as a key of the handler table in people() and as the method whose personFields
// values define the full set of readable fields.
const char* const kConnectionsList = "people.people.connections.list";

struct SystemGroup {
    const char* id;
    const char* formatted;
};
// Ids here double as the group names, with the second column as the display text. Of these groups,
// only myContacts and starred accept members through writePersonFields and groupsMembersModify.
const SystemGroup kSystemGroups[] = {
    {"chatBuddies", "Chat contacts"}, {"all", "All Contacts"}, {"friends", "Friends"},
    {"family", "Family"}, {"coworkers", "Coworkers"}, {"blocked", "Blocked"},
    {"starred", "Starred"}, {"myContacts", "My Contacts"},
};

// writePersonFields refuses more than one value for these fields.
const QStringList kSingletons = {"names", "birthdays", "genders", "biographies"};

// Hashes "id/version", so the etag is repeatable for the same version and changes whenever the
// version goes up. The 20 hash bytes give 27 base64 characters, of which 22 are kept. The prefix
// must need no JSON escaping, because serialisedPerson pastes the etag into its text as it is.
QString etagFor(const QString& id, int version, const char* prefix)
{
    const QByteArray h = QCryptographicHash::hash((id + "/" + QString::number(version)).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(prefix) + QString::fromLatin1(h.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).left(22));
}

// Opaque tokens: base64url of "kind|numbers...".
QString encodeToken(const QString& kind, const QList<qint64>& numbers)
{
    // With kind "sc" and the numbers 1 and 42 the text is "sc|1|42" before encoding. decodeToken
    // splits on the same bar, so a kind must not contain one.
    QStringList parts{kind};
    for (qint64 n : numbers)
        parts.append(QString::number(n));
    return QString::fromLatin1(parts.join('|').toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reverses encodeToken. `count` is how many numbers must follow the kind, without the kind itself.
// False means a wrong kind, a wrong count or a part that is not a number; `numbers` may then be
// partly filled and must not be used.
bool decodeToken(const QString& token, const QString& kind, int count, QList<qint64>* numbers)
{
    // Qt skips characters outside the alphabet instead of failing here, so a garbled token shows
    // up only in the checks on kind, count and numbers below.
    const QByteArray raw = QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding);
    const QStringList parts = QString::fromUtf8(raw).split('|');
    if (parts.size() != count + 1 || parts.first() != kind)
        return false;
    numbers->clear();
    for (int i = 1; i < parts.size(); ++i) {
        bool ok = false;
        numbers->append(parts.at(i).toLongLong(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Packs the first 6 bytes of the hash into 48 bits. The result is therefore never negative and
// survives the trip through a token as a decimal number.
qint64 paramsHash(const QString& text)
{
    const QByteArray h = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    qint64 v = 0;
    // The quint8 cast matters: a plain char above 0x7f could be sign-extended and overwrite the
    // bits already shifted in.
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | quint8(h[i]);
    return v;
}

// Gives the display label of a field type: "homeFax" becomes "Home Fax". A type not in the table
// is returned unchanged, so custom labels show as typed, and an empty type gives an empty label.
QString formatType(const QString& type)
{
    if (type.isEmpty())
        return {};
    static const QHash<QString, QString> known{
        {"home", "Home"}, {"work", "Work"}, {"other", "Other"}, {"mobile", "Mobile"},
        {"homeFax", "Home Fax"}, {"workFax", "Work Fax"}, {"otherFax", "Other Fax"}, {"pager", "Pager"},
        {"workMobile", "Work Mobile"}, {"workPager", "Work Pager"}, {"main", "Main"}, {"googleVoice", "Google Voice"},
        {"homePage", "Home Page"}, {"blog", "Blog"}, {"profile", "Profile"}, {"appInstallPage", "App Install Page"},
        {"school", "School"}, {"anniversary", "Anniversary"}};
    return known.value(type, type);
}

// Both primary flags go together. writePersonFields asks for them on the first value of a field
// only.
QJsonObject fieldMetadata(const QString& sourceId, bool primary)
{
    QJsonObject md{{"source", QJsonObject{{"type", "CONTACT"}, {"id", sourceId}}}};
    if (primary) {
        md.insert("primary", true);
        md.insert("sourcePrimary", true);
    }
    return md;
}

// Looks at the leading signature bytes alone, so a truncated or damaged picture still passes if
// its start is right.
bool isImage(const QByteArray& b)
{
    return b.startsWith("\x89PNG\r\n\x1a\n") || b.startsWith("\xff\xd8\xff");
}

// Only tells PNG from the rest: bytes that were stored without an isImage check are also reported
// as JPEG.
QByteArray imageType(const QByteArray& b)
{
    return b.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
}

// `missing` separates a request that carries no token from one whose token is unknown or belongs
// to another kind of account; both get status 401.
Answer unauthenticated(bool missing)
{
    Answer a = googleError(401, "UNAUTHENTICATED",
                           missing ? "Request is missing required authentication credential. Expected OAuth 2 access token, login cookie or other valid authentication credential."
                                   : "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential.",
                           missing ? "CREDENTIALS_MISSING" : "ACCESS_TOKEN_TYPE_UNSUPPORTED");
    a.addHeader("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
    return a;
}

Answer invalid(const QString& message)
{
    return googleError(400, "INVALID_ARGUMENT", message);
}

// Used for requests that are well formed but clash with the current state, such as an outdated
// etag or an expired token. `reason` stays empty when there is nothing more specific to tell the
// client.
Answer precondition(const QString& message, const QString& reason = {})
{
    return googleError(400, "FAILED_PRECONDITION", message, reason);
}

Answer notFound()
{
    return googleError(404, "NOT_FOUND", "Requested entity was not found.");
}

// Splits a field mask and checks each path; empty `error` when valid.
QStringList parseMask(const QString& text, const QStringList& valid, const QString& param, QString* error)
{
    // Keeps the order of first mention and drops repeats: "person.names, names,photos" gives names
    // and photos. Empty text gives an empty list and no error, so callers that need a mask must
    // test for that themselves.
    QStringList out;
    for (QString f : text.split(',', Qt::SkipEmptyParts)) {
        f = f.trimmed();
        if (f.startsWith("person."))
            f = f.mid(7);
        // One bad path rejects the whole mask, and the empty list returned then looks like an
        // empty mask. Callers therefore have to look at `error` before the list.
        if (!valid.contains(f)) {
            *error = QString("Invalid %1 mask path: \"%2\". Valid paths are documented in the API reference.").arg(param, f);
            return {};
        }
        if (!out.contains(f))
            out.append(f);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// state

void FakeCloud::Impl::ensureSystemGroups(Account& a)
{
    // Can be run again on the same account, since groups that already exist are skipped. The
    // display text is set after newGroup, which first fills it with the name.
    for (const SystemGroup& s : kSystemGroups)
        if (a.groups.find(s.id) == a.groups.end())
            newGroup(a, s.id, s.id, true).formattedName = s.formatted;
}

// Creates, stores and indexes a group in one step. The id must be new to the account, because
// emplace does not replace an existing entry. The account's map owns the group, and groupsBySeq
// only points at it.
Group& FakeCloud::Impl::newGroup(Account& a, const QString& id, const QString& name, bool system)
{
    auto g = std::make_unique<Group>();
    g->id = id;
    g->name = name;
    g->formattedName = name;
    g->system = system;
    // Taken before the pointer is moved away. Moving a unique_ptr leaves the object at its
    // address, so the reference stays valid.
    Group& ref = *g;
    a.groups.emplace(id, std::move(g));
    touchGroup(a, ref);
    return ref;
}

// Moves the group to the end of the change order. With the account at 9, a group at 5 is taken out
// of slot 5 and put in at 10, so a client that last synced at 9 sees it again. A seq of 0 means
// the group was never indexed and has no slot to free.
void FakeCloud::Impl::touchGroup(Account& a, Group& g)
{
    if (g.seq)
        a.groupsBySeq.erase(g.seq);
    g.seq = ++a.seq;
    a.groupsBySeq.emplace(g.seq, &g);
    ++g.version;
    g.etag = etagFor(a.key + g.id, g.version, "YT");
    g.updated = QDateTime::currentDateTimeUtc();
}

// Stores an empty person and counts it as live, but does not index it. Until the caller has
// written the fields and called touchPerson, the person has no etag and no listing shows it.
Person& FakeCloud::Impl::newPerson(Account& a)
{
    auto p = std::make_unique<Person>();
    // The same counter numbers people and user-made groups.
    const quint64 n = ++a.idCounter;
    // The hash part is constant within an account, so the step of 7919 per person keeps ids
    // distinct there. With n = 1 and a hash part of 0 the id is "c7000000000000007919".
    p->id = "c" + QString::number(7000000000000000000ULL + n * 7919ULL + quint64(qHash(a.key) % 7000));
    // Hexadecimal, and without an account part: n = 1 gives "1000000019919" in each account.
    p->sourceId = QString::number(0x1000000000000ULL + n * 104729ULL, 16);
    Person& ref = *p;
    a.people.emplace(ref.id, std::move(p));
    ++a.livePeople;
    return ref;
}

// Must follow each change to a person. It moves the person to the end of the change order, as
// touchGroup does for groups, renews the etag and drops the cached texts, which contain the old
// etag and fields. Without it a sync would miss the change and listings would repeat the old text.
void FakeCloud::Impl::touchPerson(Account& a, Person& p)
{
    if (p.seq)
        a.peopleBySeq.erase(p.seq);
    p.seq = ++a.seq;
    a.peopleBySeq.emplace(p.seq, &p);
    ++p.version;
    p.etag = etagFor(a.key + p.id, p.version, "%EgUBAgkLLhoEAQIFByIM");
    p.updated = QDateTime::currentDateTimeUtc();
    // Kept as ready text for serialisedPerson. The format has to stay the one renderPerson uses,
    // or the two would give different update times.
    p.updatedText = p.updated.toString(Qt::ISODateWithMs).toLatin1();
    p.cache.clear();
}

// Turns the person into an empty marker instead of erasing it, so that an incremental listing can
// report the deletion. The early return makes a second call harmless: livePeople goes down once
// even if a batch names the same person twice.
void FakeCloud::Impl::removePerson(Account& a, Person& p)
{
    if (p.deleted)
        return;
    p.deleted = true;
    p.fields = QJsonObject();
    p.fieldJson.clear();
    p.groups.clear();
    p.photo.clear();
    --a.livePeople;
    touchPerson(a, p);
}

// Returns null for a wrong prefix, an unknown id and a deleted group alike, so callers treat all
// three as not found. The 14 is the length of "contactGroups/".
Group* FakeCloud::Impl::groupByResource(Account& a, const QString& resourceName)
{
    if (!resourceName.startsWith("contactGroups/"))
        return nullptr;
    const auto it = a.groups.find(resourceName.mid(14));
    return it == a.groups.end() || it->second->deleted ? nullptr : it->second.get();
}

// Same rules as groupByResource, with 7 as the length of "people/". Deleted people remain in the
// map, which is why the flag is tested as well.
Person* FakeCloud::Impl::personByResource(Account& a, const QString& resourceName)
{
    if (!resourceName.startsWith("people/"))
        return nullptr;
    const auto it = a.people.find(resourceName.mid(7));
    return it == a.people.end() || it->second->deleted ? nullptr : it->second.get();
}

// A person's own photo gets an address that includes photoVersion, so a new picture also means a
// new address. Otherwise the address names a letter picture, or is empty when default photos are
// switched off. photos() takes both forms apart again.
QString FakeCloud::Impl::photoUrl(const Account& a, const Person& p) const
{
    if (!p.photo.isEmpty())
        return base(GooglePhotos) + QString("contact/%1/%2/%3").arg(a.key, p.id).arg(p.photoVersion);
    if (!defaultPhotos)
        return {};
    QString name;
    const QJsonArray names = p.fields.value("names").toArray();
    if (!names.isEmpty())
        name = names.first().toObject().value("displayName").toString();
    // Uses the whole code point, so a first character outside the 16-bit range is not cut in half.
    // "ann" gives A and the path "default/41"; without a display name it is the question mark,
    // "default/3f".
    const uint letter = name.isEmpty() ? uint('?') : name.toUpper().toUcs4().value(0);
    return base(GooglePhotos) + QString("default/%1").arg(letter, 0, 16);
}

// Replaces each field named in `fields` with the value in `in`, and returns an empty string or the
// reason for refusal. Fields before the refused one have already been written by then, so callers
// try the input on a scratch Person or undo the new one. It does not renew the etag or the change
// order; that is left to touchPerson.
QString FakeCloud::Impl::writePersonFields(Account& a, Person& p, const QJsonObject& in, const QStringList& fields, bool creating)
{
    for (const QString& f : fields) {
        const QJsonValue value = in.value(f);
        if (f == "memberships") {
            const QJsonArray arr = value.toArray();
            // A new person without memberships goes into myContacts, while an update may not leave
            // a person without a group.
            if (arr.isEmpty()) {
                if (!creating)
                    return "Person must have at least one contact group membership.";
                p.groups = QStringList{"contactGroups/myContacts"};
                continue;
            }
            QStringList groups;
            for (const QJsonValue& e : arr) {
                const QJsonObject cgm = e.toObject().value("contactGroupMembership").toObject();
                QString rn = cgm.value("contactGroupResourceName").toString();
                // A group may be given by bare id instead. It is turned into a resource name, so
                // that "contactGroups/x" and the id "x" count as the same group below.
                if (rn.isEmpty() && cgm.contains("contactGroupId"))
                    rn = "contactGroups/" + cgm.value("contactGroupId").toString();
                if (rn.isEmpty())
                    return "Membership must name a contact group.";
                // The group has to exist in this account already, so groups must be created before
                // the people who belong to them.
                const Group* g = groupByResource(a, rn);
                if (!g)
                    return QString("Contact group not found: %1").arg(rn);
                if (g->system && g->id != "myContacts" && g->id != "starred")
                    return QString("Cannot add a contact to the system contact group %1.").arg(rn);
                if (!groups.contains(rn))
                    groups.append(rn);
            }
            // Assigned only after the whole list has passed, so a refused membership leaves the
            // previous groups in place.
            p.groups = groups;
            continue;
        }
        const QJsonArray arr = value.toArray();
        // A field that is listed but absent from the input, or given as an empty array, is
        // cleared. Both stored forms have to go, or renderPerson and serialisedPerson would
        // disagree.
        if (arr.isEmpty()) {
            p.fields.remove(f);
            p.fieldJson.remove(f);
            continue;
        }
        if (kSingletons.contains(f) && arr.size() > 1)
            return QString("Person.%1 is a singleton field for contacts; at most one value is allowed.").arg(f);
        // The API description decides which properties of this field a client may not set. They
        // are dropped without an error, and some are computed again further down.
        const QString schema = google.itemSchema("Person", f);
        const QSet<QString> readOnly = google.readOnlyProperties(schema);
        QJsonArray out;
        for (int i = 0; i < arr.size(); ++i) {
            QJsonObject o = arr.at(i).toObject();
            for (const QString& r : readOnly)
                o.remove(r);
            // Client metadata is discarded because the entry gets its own at the end of the loop,
            // with this person's source id.
            o.remove("metadata");
            if (f == "names") {
                const QString prefix = o.value("honorificPrefix").toString(), given = o.value("givenName").toString(),
                              middle = o.value("middleName").toString(), family = o.value("familyName").toString(),
                              suffix = o.value("honorificSuffix").toString();
                // Prefix "Dr.", given "Ann" and family "Lee" give the display name "Dr. Ann Lee"
                // and the last-first form "Lee, Dr. Ann". Blank parts are skipped, so no double
                // spaces appear.
                QStringList parts;
                for (const QString& s : {prefix, given, middle, family, suffix})
                    if (!s.trimmed().isEmpty())
                        parts.append(s.trimmed());
                QString display = parts.join(' ');
                // The free-form name counts only when no structured part is filled in. If that is
                // empty too, no display name is set at all.
                if (display.isEmpty())
                    display = o.value("unstructuredName").toString();
                if (!display.isEmpty()) {
                    o.insert("displayName", display);
                    // The suffix is left out of the last-first form. If a suffix or a free-form
                    // name is all there is, this stays empty and the display name is used instead.
                    QString lastFirst = family;
                    QStringList rest;
                    for (const QString& s : {prefix, given, middle})
                        if (!s.trimmed().isEmpty())
                            rest.append(s.trimmed());
                    if (!rest.isEmpty())
                        lastFirst = family.isEmpty() ? rest.join(' ') : family + ", " + rest.join(' ');
                    o.insert("displayNameLastFirst", lastFirst.isEmpty() ? display : lastFirst);
                    // A free-form name sent by the client is kept even when it differs from the
                    // structured parts.
                    if (!o.contains("unstructuredName"))
                        o.insert("unstructuredName", display);
                }
            } else if (f == "birthdays") {
                if (o.contains("date")) {
                    const QJsonObject d = o.value("date").toObject();
                    const int y = d.value("year").toVariant().toInt(), mo = d.value("month").toVariant().toInt(),
                              day = d.value("day").toVariant().toInt();
                    // Zero stands for a part that is not given. Year 0, month 5, day 17 passes as
                    // a birthday without a year, and 1990/0/0 passes as a bare year. 1990/0/5 is
                    // refused because a day needs a month, and 0/0/0 because nothing is given. The
                    // length of the month is not considered, so 31 February passes.
                    if (y < 0 || y > 9999 || mo < 0 || mo > 12 || day < 0 || day > 31 || (day > 0 && mo == 0)
                        || (y == 0 && mo == 0 && day == 0))
                        return QString("Invalid birthday date: year %1, month %2, day %3.").arg(y).arg(mo).arg(day);
                }
            } else if (f == "genders") {
                const QString v = o.value("value").toString();
                if (!v.isEmpty())
                    o.insert("formattedValue", v.left(1).toUpper() + v.mid(1));
            }
            // Applies only to fields whose schema has a read-only formattedType. It must come
            // after the removal loop, which would otherwise delete the label again.
            if (o.contains("type") && readOnly.contains("formattedType"))
                o.insert("formattedType", formatType(o.value("type").toString()));
            if (f == "phoneNumbers") {
                const QString v = o.value("value").toString().trimmed();
                // A canonical number is derived only from international notation: "+1 (555)
                // 010-0199" gives "+15550100199". Without the leading plus the country is unknown,
                // and with fewer than 7 digits nothing is added.
                if (v.startsWith('+')) {
                    QString digits;
                    for (QChar c : v)
                        if (c.isDigit())
                            digits += c;
                    if (digits.size() >= 7)
                        o.insert("canonicalForm", "+" + digits);
                }
            }
            // Builds the printable address only when the client sent none. Street "1 Main St",
            // city "Springfield" and postal code "12345" give "1 Main St", a line break and
            // "Springfield 12345".
            if (f == "addresses" && !o.contains("formattedValue")) {
                QStringList lines;
                for (const char* k : {"streetAddress", "extendedAddress", "poBox"})
                    if (!o.value(k).toString().isEmpty())
                        lines.append(o.value(k).toString());
                // The filter drops blank parts before joining, so an address without a region gets
                // no double space.
                const QString cityLine = QStringList{o.value("city").toString(), o.value("region").toString(),
                                                     o.value("postalCode").toString()}
                                             .filter(QRegularExpression("\\S")).join(' ');
                if (!cityLine.isEmpty())
                    lines.append(cityLine);
                if (!o.value("country").toString().isEmpty())
                    lines.append(o.value("country").toString());
                if (!lines.isEmpty())
                    o.insert("formattedValue", lines.join('\n'));
            }
            // Order decides which value is primary: the first one in the array is.
            o.insert("metadata", fieldMetadata(p.sourceId, i == 0));
            out.append(o);
        }
        // Each field is stored twice, as a JSON value for renderPerson and as compact text for
        // serialisedPerson. The two must always be changed together.
        p.fields.insert(f, out);
        p.fieldJson.insert(f, QJsonDocument(out).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Builds the answer for one person, limited to the fields in `mask`. The resource name and etag
// are always included, and a field without data is left out instead of being sent empty.
QJsonObject FakeCloud::Impl::renderPerson(const Account& a, const Person& p, const QStringList& mask) const
{
    QJsonObject o{{"resourceName", "people/" + p.id}, {"etag", p.etag}};
    const QString updateTime = p.updated.toString(Qt::ISODateWithMs);
    // A deleted person is reduced to its name, etag and a deleted flag, whatever the mask asks
    // for. This is how an incremental listing tells the client to drop it.
    if (p.deleted) {
        o.insert("metadata", QJsonObject{{"sources", QJsonArray{QJsonObject{{"type", "CONTACT"}, {"id", p.sourceId}}}},
                                         {"deleted", true}, {"objectType", "PERSON"}});
        return o;
    }
    for (const QString& f : mask) {
        if (f == "metadata") {
            // The source etag is a "#" and the last 12 characters of the person's etag.
            // checkPersonUpdate accepts that short form as well, so a client may send either one
            // back.
            o.insert(f, QJsonObject{{"sources", QJsonArray{QJsonObject{{"type", "CONTACT"}, {"id", p.sourceId},
                                                                      {"etag", "#" + p.etag.right(12)},
                                                                      {"updateTime", updateTime}}}},
                                    {"objectType", "PERSON"}});
        } else if (f == "photos") {
            const QString url = photoUrl(a, p);
            if (!url.isEmpty()) {
                QJsonObject photo{{"metadata", fieldMetadata(p.sourceId, true)}, {"url", url}};
                // Marks the letter picture, so that a client can tell it from a photo that was
                // uploaded.
                if (p.photo.isEmpty())
                    photo.insert("default", true);
                o.insert(f, QJsonArray{photo});
            }
        } else if (f == "memberships") {
            QJsonArray arr;
            for (const QString& g : p.groups)
                arr.append(QJsonObject{{"metadata", QJsonObject{{"source", QJsonObject{{"type", "CONTACT"}, {"id", p.sourceId}}}}},
                                       {"contactGroupMembership", QJsonObject{{"contactGroupId", g.mid(14)},
                                                                              {"contactGroupResourceName", g}}}});
            if (!arr.isEmpty())
                o.insert(f, arr);
        } else if (p.fields.contains(f)) {
            o.insert(f, p.fields.value(f));
        }
    }
    return o;
}

// Gives the same content as renderPerson as ready bytes, for listings that send many people. Texts
// are cached per `maskKey`, which must identify the mask. They last until touchPerson clears them,
// so a change that bypasses touchPerson would not appear in listings.
QByteArray FakeCloud::Impl::serialisedPerson(const Account& a, Person& p, const QStringList& mask, const QString& maskKey)
{
    auto it = p.cache.constFind(maskKey);
    if (it != p.cache.constEnd())
        return it.value();
    // Counts only texts that really had to be built; cache hits return above.
    ++serialisations;
    QByteArray bytes;
    if (p.deleted) {
        bytes = QJsonDocument(renderPerson(a, p, mask)).toJson(QJsonDocument::Compact);
    } else {
        // Joined from the stored field texts, members in name order as the JSON writer puts them.
        // Ids, etags, group names in memberships and photo addresses are made here from characters
        // that need no escaping.
        const QByteArray src = p.sourceId.toLatin1();
        const QByteArray sourceRef = "{\"id\":\"" + src + "\",\"type\":\"CONTACT\"}";
        // The two fixed members are sorted in with the mask so that all keys come out in name
        // order, which is the order QJsonDocument writes.
        QStringList keys = mask;
        keys << "resourceName" << "etag";
        std::sort(keys.begin(), keys.end());
        bytes += '{';
        for (const QString& key : keys) {
            QByteArray value;
            if (key == "resourceName") {
                value = "\"people/" + p.id.toLatin1() + "\"";
            } else if (key == "etag") {
                value = "\"" + p.etag.toLatin1() + "\"";
            } else if (key == "metadata") {
                // Repeats by hand the metadata object that renderPerson builds, members in name
                // order; a change to one needs the same change in the other.
                value = "{\"objectType\":\"PERSON\",\"sources\":[{\"etag\":\"#" + p.etag.right(12).toLatin1() + "\",\"id\":\""
                        + src + "\",\"type\":\"CONTACT\",\"updateTime\":\""
                        + p.updatedText + "\"}]}";
            } else if (key == "photos") {
                const QString url = photoUrl(a, p);
                if (!url.isEmpty())
                    value = QByteArray("[{") + (p.photo.isEmpty() ? "\"default\":true," : "")
                            + "\"metadata\":{\"primary\":true,\"source\":" + sourceRef + ",\"sourcePrimary\":true},\"url\":\""
                            + url.toLatin1() + "\"}]";
            } else if (key == "memberships") {
                for (const QString& g : p.groups) {
                    // The first group opens the array and later ones add a comma. With no groups
                    // the value stays empty and the member is skipped below.
                    value += value.isEmpty() ? "[" : ",";
                    value += "{\"contactGroupMembership\":{\"contactGroupId\":\"" + g.mid(14).toLatin1()
                             + "\",\"contactGroupResourceName\":\"" + g.toLatin1() + "\"},\"metadata\":{\"source\":"
                             + sourceRef + "}}";
                }
                if (!value.isEmpty())
                    value += ']';
            } else {
                value = p.fieldJson.value(key);
            }
            // Empty means the person has nothing for this key, including a mask field that was
            // never written. Skipping it here, before the comma, keeps the text valid JSON.
            if (value.isEmpty())
                continue;
            // A size of 1 means only the opening brace has been written, so the first member gets
            // no comma.
            if (bytes.size() > 1)
                bytes += ',';
            bytes += '"' + key.toLatin1() + "\":" + value;
        }
        bytes += '}';
    }
    p.cache.insert(maskKey, bytes);
    return bytes;
}

// Does not fill in memberCount, because a group keeps no list of its members. Callers that offer
// the count work it out from the people and add it themselves.
QJsonObject FakeCloud::Impl::renderGroup(const Account& a, const Group& g, const QStringList& fields) const
{
    Q_UNUSED(a);
    QJsonObject o{{"resourceName", "contactGroups/" + g.id}, {"etag", g.etag}};
    QJsonObject md{{"updateTime", g.updated.toString(Qt::ISODateWithMs)}};
    // A deleted group keeps just its name, etag and metadata with the deleted flag, regardless of
    // the fields asked for.
    if (g.deleted) {
        md.insert("deleted", true);
        o.insert("metadata", md);
        return o;
    }
    for (const QString& f : fields) {
        if (f == "metadata")
            o.insert(f, md);
        else if (f == "groupType")
            o.insert(f, g.system ? "SYSTEM_CONTACT_GROUP" : "USER_CONTACT_GROUP");
        else if (f == "name") {
            // The single mask path "name" yields both the name and the display text.
            o.insert("name", g.name);
            o.insert("formattedName", g.formattedName);
        }
    }
    return o;
}

// ---------------------------------------------------------------------------
// the People API

namespace {

// Compares with both the name and the display text, so "myContacts" and "My Contacts" are both
// taken while that group exists. The comparison is case-sensitive. `except` lets a group keep its
// own name in an update, and the names of deleted groups are free again.
bool groupNameTaken(const Account& a, const QString& name, const Group* except)
{
    for (const auto& g : a.groups)
        if (!g.second->deleted && g.second.get() != except
            && (g.second->name == name || g.second->formattedName == name))
            return true;
    return false;
}

// The refusal of a batch of `count` contacts, empty when its size is allowed.
QString batchSizeError(int count)
{
    if (count == 0)
        return "contacts must not be empty.";
    // Exactly 200 contacts still pass.
    if (count > 200)
        return QString("Too many contacts in the request: %1. The maximum is 200.").arg(count);
    return {};
}

// The fields a new person is written with: its memberships (the default group
// when it has none) and every field it gives.
QStringList fieldsOfNewPerson(const QJsonObject& person, const QStringList& updatable)
{
    // Listed even when the person gives no memberships, since writePersonFields applies the
    // default group only to fields it is told to write. The loop leaves it out so that it is not
    // written twice.
    QStringList fields{"memberships"};
    for (const QString& f : updatable)
        if (person.contains(f) && f != "memberships")
            fields.append(f);
    return fields;
}

} // namespace

// The order of the checks decides which error a client sees: an unknown route or a bad query
// parameter is reported before a bad token, and a bad token before a bad body.
Answer FakeCloud::Impl::people(const Call& call)
{
    QStringList args;
    // Also fills `args` with the variable parts of the path. Handlers read the id of the person or
    // group from args.value(0).
    const GoogleApi::Method* method = google.match(call.method, call.path, &args);
    if (!method)
        return googleNotFoundPage(call.method, call.path);

    // Query parameters the method does not take are refused, as are malformed values.
    for (const auto& q : call.query) {
        if (google.isGlobalParam(q.first))
            continue;
        if (!method->queryParams.contains(q.first))
            return invalid(QString("Invalid JSON payload received. Unknown name \"%1\": Cannot bind query parameter. "
                                   "Field '%1' could not be found in request message.").arg(q.first));
        const QString type = method->paramSpecs.value(q.first).value("type").toString();
        if (type == "boolean" && q.second != "true" && q.second != "false")
            return invalid(QString("Invalid value at '%1' (TYPE_BOOL), \"%2\"").arg(q.first, q.second));
        // Handlers can convert these values with toInt without testing again. "pageSize=ten" and
        // numbers beyond 32 bits end here.
        if (type == "integer") {
            bool ok = false;
            q.second.toInt(&ok);
            if (!ok)
                return invalid(QString("Invalid value at '%1' (TYPE_INT32), \"%2\"").arg(q.first, q.second));
        }
    }

    // Held until the handler has returned, so each request sees and changes the account as one
    // step. std::mutex is not recursive, so handlers and the helpers they use must not lock it
    // again.
    std::unique_lock<std::mutex> lock(m);
    const QString token = call.bearer();
    // A token that belongs to an account of another cloud type is refused just like an unknown
    // one.
    Account* acc = byAccessToken.value(token, nullptr);
    if (token.isEmpty() || !acc || acc->cloudType != kGoogleCloud)
        return unauthenticated(token.isEmpty());

    QJsonObject body;
    if (!method->requestSchema.isEmpty()) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(call.body, &pe);
        // An empty body counts as an empty object. It is tested first because the parser reports
        // an error for empty input.
        if (call.body.trimmed().isEmpty())
            body = QJsonObject();
        else if (pe.error != QJsonParseError::NoError || !doc.isObject())
            return invalid(QString("Invalid JSON payload received. %1 at offset %2.").arg(pe.errorString()).arg(pe.offset));
        else
            body = doc.object();
        // Checks the body against the schema of the method, so handlers deal only with the rules
        // that the API description does not express.
        const QString err = google.checkBody(body, method->requestSchema, method->requestSchema == "Person" ? "person" : "");
        if (!err.isEmpty())
            return invalid(err);
    }

    using Handler = Answer (FakeCloud::Impl::*)(const PeopleRequest&);
    // Keyed by the method id of the API description. A method that the description knows but this
    // table lacks is answered with 501; a new handler has to be entered here to be reached.
    static const QHash<QString, Handler> handlers{
        {kConnectionsList, &Impl::peopleConnectionsList},
        {"people.people.get", &Impl::peopleGet},
        {"people.people.getBatchGet", &Impl::peopleGetBatchGet},
        {"people.people.createContact", &Impl::peopleCreateContact},
        {"people.people.updateContact", &Impl::peopleUpdateContact},
        {"people.people.deleteContact", &Impl::peopleDeleteContact},
        {"people.people.batchCreateContacts", &Impl::peopleBatchCreateContacts},
        {"people.people.batchUpdateContacts", &Impl::peopleBatchUpdateContacts},
        {"people.people.batchDeleteContacts", &Impl::peopleBatchDeleteContacts},
        {"people.people.updateContactPhoto", &Impl::peopleUpdateContactPhoto},
        {"people.contactGroups.list", &Impl::groupsList},
        {"people.contactGroups.get", &Impl::groupsGet},
        {"people.contactGroups.create", &Impl::groupsCreate},
        {"people.contactGroups.update", &Impl::groupsUpdate},
        {"people.contactGroups.delete", &Impl::groupsDelete},
        {"people.contactGroups.members.modify", &Impl::groupsMembersModify},
    };
    const Handler handler = handlers.value(method->id, nullptr);
    if (!handler)
        return googleError(501, "UNIMPLEMENTED", QString("Method %1 is not available in this fake.").arg(method->id));
    const QStringList allFields = google.validValues(kConnectionsList, "personFields");
    const QStringList updatable = google.validValues("people.people.updateContact", "updatePersonFields");
    return (this->*handler)(PeopleRequest{call, *acc, args, body, allFields, updatable});
}

Answer FakeCloud::Impl::peopleConnectionsList(const PeopleRequest& r)
{
    return listPage(r, false);
}

Answer FakeCloud::Impl::groupsList(const PeopleRequest& r)
{
    return listPage(r, true);
}

// Lists people or groups by walking the change order from just after `cursor` up to `snapshot`.
// The first page fixes the snapshot at the current end. With entries 1 to 5 and a page size of 2,
// page one returns 1 and 2. If entry 4 then changes it moves to 6, so page two returns 3 and 5,
// and the sync token for 5 brings entry 6 next time.
Answer FakeCloud::Impl::listPage(const PeopleRequest& r, bool groups)
{
    const Call& call = r.call;
    Account& a = r.a;
    QString maskError;
    if (!groups && r.args.value(0) != "me")
        return invalid("Only people/me is valid for listing connections.");
    QStringList mask;
    if (!groups) {
        mask = parseMask(call.q("personFields"), r.allFields, "personFields", &maskError);
        if (!maskError.isEmpty())
            return invalid(maskError);
        if (mask.isEmpty())
            return invalid("personFields mask is required. Please specify one or more valid paths. Valid paths are documented in the API reference.");
    } else {
        mask = parseMask(call.q("groupFields"), google.validValues("people.contactGroups.list", "groupFields"), "groupFields", &maskError);
        if (!maskError.isEmpty())
            return invalid(maskError);
        if (mask.isEmpty())
            mask = QStringList{"metadata", "groupType", "memberCount", "name"};
    }
    // An absent page size and an explicit 0 both select the default, 30 for groups and 100 for
    // people.
    int pageSize = call.has("pageSize") ? call.q("pageSize").toInt() : 0;
    if (pageSize < 0 || pageSize > 1000)
        return invalid("pageSize must be between 1 and 1000.");
    if (pageSize == 0)
        pageSize = groups ? 30 : 100;
    // Group listings end with a sync token in any case, while people listings do so only on
    // request.
    const bool wantSync = groups || call.q("requestSyncToken") == "true";
    // Becomes part of the token kind, so a token from a people listing is refused when listing
    // groups, and the other way round.
    const QString kind = groups ? "g" : "c";
    // Covers the parameters that have to stay the same while paging. The page token itself is left
    // out, since it differs on each page.
    const qint64 hash = paramsHash(mask.join(',') + "|" + call.q("requestSyncToken") + "|" + call.q("syncToken")
                                   + "|" + call.q("sortOrder") + "|" + call.q("sources") + "|" + call.q("pageSize"));

    qint64 since = 0;
    bool incremental = false;
    if (!call.q("syncToken").isEmpty()) {
        QList<qint64> n;
        if (!decodeToken(call.q("syncToken"), "s" + kind, 2, &n))
            return invalid("Sync token is malformed.");
        // The token is valid only within the epoch it was issued in. Once syncEpoch differs, the
        // client is told to start over with a full listing.
        if (n[0] != a.syncEpoch)
            return precondition("Sync token is expired. Clear local cache and retry call without the sync token.",
                                "EXPIRED_SYNC_TOKEN");
        since = n[1];
        incremental = true;
    }
    // Without tokens the walk starts at 0 and covers everything up to now. A sync token moves the
    // start to the position where the last listing ended.
    qint64 snapshot = a.seq, cursor = since;
    const QString pageToken = call.q("pageToken");
    if (!pageToken.isEmpty()) {
        QList<qint64> n;
        if (!decodeToken(pageToken, "p" + kind, 5, &n))
            return invalid("Page token is malformed.");
        // The five numbers are epoch, start, snapshot, cursor and parameter hash. A page token
        // must come with the same parameters and the same starting position as the page that
        // issued it.
        if (n[4] != hash || n[1] != since)
            return invalid("Parameters provided with the page token did not match the previous request.");
        // Only an incremental listing expires between pages; a full listing can be paged to its
        // end even if the epoch changes meanwhile.
        if (incremental && n[0] != a.syncEpoch)
            return precondition("Sync token is expired. Clear local cache and retry call without the sync token.",
                                "EXPIRED_SYNC_TOKEN");
        // Takes over the limit of the first page instead of the current end, so entries that
        // change during paging do not turn up twice.
        snapshot = n[2];
        cursor = n[3];
    }
    // Kept so that a repeated page can start where this one did.
    const qint64 cursorIn = cursor;

    QByteArray items;
    items.reserve(pageSize * 2048);
    int count = 0;
    qint64 total = 0;
    bool more = false;
    if (!groups) {
        const QString maskKey = mask.join(',');
        // The cursor is the last entry already sent, so the walk starts with the one after it.
        auto it = a.peopleBySeq.upper_bound(cursor);
        for (; it != a.peopleBySeq.end() && it->first <= snapshot; ++it) {
            Person& p = *it->second;
            // A full listing has no use for deleted people, while an incremental one must report
            // them.
            if (p.deleted && !incremental)
                continue;
            // Comes after the deleted test, so `more` is set only when another entry really has to
            // be sent. If just deleted people follow a full page, a full listing ends without a
            // page token.
            if (count == pageSize) {
                more = true;
                break;
            }
            if (count)
                items += ',';
            items += serialisedPerson(a, p, mask, maskKey);
            cursor = it->first;
            ++count;
        }
        // The total covers the whole range since the sync token, deleted people included, and not
        // just this page. A full listing reports the live people instead.
        if (incremental) {
            for (auto t = a.peopleBySeq.upper_bound(since); t != a.peopleBySeq.end() && t->first <= snapshot; ++t)
                ++total;
        } else {
            total = a.livePeople;
        }
    } else {
        // Counted in one pass over the people for all groups together, and only if the mask asks
        // for it. Deleted people add nothing because removePerson empties their groups.
        QHash<QString, int> members;
        if (mask.contains("memberCount"))
            for (const auto& p : a.people)
                for (const QString& g : p.second->groups)
                    ++members[g];
        auto it = a.groupsBySeq.upper_bound(cursor);
        for (; it != a.groupsBySeq.end() && it->first <= snapshot; ++it) {
            const Group& g = *it->second;
            if (g.deleted && !incremental)
                continue;
            if (count == pageSize) {
                more = true;
                break;
            }
            QJsonObject o = renderGroup(a, g, mask);
            const int n = members.value("contactGroups/" + g.id);
            // A group without members gets no memberCount at all, not a zero.
            if (!g.deleted && n > 0 && mask.contains("memberCount"))
                o.insert("memberCount", n);
            if (count)
                items += ',';
            items += QJsonDocument(o).toJson(QJsonDocument::Compact);
            cursor = it->first;
            ++count;
        }
        // Counted separately from the page, over the whole range and with the same rule for
        // deleted groups as the walk above.
        for (const auto& g : a.groupsBySeq)
            if (g.first > since && g.first <= snapshot && (incremental || !g.second->deleted))
                ++total;
    }
    QByteArray out;
    out.reserve(items.size() + 512);
    out += '{';
    if (count)
        out += QByteArray("\"") + (groups ? "contactGroups" : "connections") + "\":[" + items + "],";
    if (more) {
        qint64 next = cursor;
        // While this counter is above zero, the page token points back to the start of the current
        // page, so the client receives the same entries again. Each such page uses up one count.
        if (repeatPages > 0) {
            --repeatPages;
            next = cursorIn;
        }
        out += "\"nextPageToken\":\"" + encodeToken("p" + kind, {a.syncEpoch, since, snapshot, next, hash}).toLatin1() + "\",";
    } else if (wantSync) {
        // Carries the snapshot and not the last entry sent, so that whatever changed while the
        // client was paging is delivered by the next sync. It is given only on the last page.
        out += "\"nextSyncToken\":\"" + encodeToken("s" + kind, {a.syncEpoch, snapshot}).toLatin1() + "\",";
    }
    if (total > 0) {
        if (!groups)
            out += "\"totalPeople\":" + QByteArray::number(total) + ",";
        out += "\"totalItems\":" + QByteArray::number(total) + ",";
    }
    // Each member above ends with a comma, so the last one is cut off. With no members the text is
    // just the opening brace and the answer becomes "{}".
    if (out.endsWith(','))
        out.chop(1);
    out += "}";
    Answer ans;
    ans.body = out;
    return ans;
}

Answer FakeCloud::Impl::peopleGet(const PeopleRequest& r)
{
    QString maskError;
    const QStringList mask = parseMask(r.call.q("personFields"), r.allFields, "personFields", &maskError);
    // Reading a person needs a mask, so an empty one is refused just like a faulty one; only the
    // message differs.
    if (!maskError.isEmpty() || mask.isEmpty())
        return invalid(maskError.isEmpty() ? "personFields mask is required. Please specify one or more valid paths." : maskError);
    Person* p = personByResource(r.a, "people/" + r.args.value(0));
    if (!p)
        return notFound();
    return json(200, renderPerson(r.a, *p, mask));
}

Answer FakeCloud::Impl::peopleGetBatchGet(const PeopleRequest& r)
{
    QString maskError;
    const QStringList mask = parseMask(r.call.q("personFields"), r.allFields, "personFields", &maskError);
    if (!maskError.isEmpty() || mask.isEmpty())
        return invalid(maskError.isEmpty() ? "personFields mask is required. Please specify one or more valid paths." : maskError);
    // The parameter may be repeated, so the names are collected from the whole query. Their order
    // and repeats carry over to the answer.
    QStringList names;
    for (const auto& q : r.call.query)
        if (q.first == "resourceNames")
            names << q.second;
    if (names.isEmpty())
        return invalid("resourceNames must not be empty.");
    if (names.size() > 200)
        return invalid(QString("Too many resource names in the request: %1. The maximum is 200.").arg(names.size()));
    // A missing person does not fail the request. Its entry carries the 404 and the others are
    // still delivered, so the overall status stays 200.
    QJsonArray responses;
    for (const QString& rn : names) {
        Person* p = personByResource(r.a, rn);
        QJsonObject response{{"requestedResourceName", rn}};
        if (p) {
            response.insert("httpStatusCode", 200);
            response.insert("status", QJsonObject());
            response.insert("person", renderPerson(r.a, *p, mask));
        } else {
            response.insert("httpStatusCode", 404);
            response.insert("status", QJsonObject{{"code", 5}, {"message", "Requested entity was not found."}});
        }
        responses.append(response);
    }
    return json(200, QJsonObject{{"responses", responses}});
}

Answer FakeCloud::Impl::peopleCreateContact(const PeopleRequest& r)
{
    QString maskError;
    QStringList mask = parseMask(r.call.q("personFields"), r.allFields, "personFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    // Here an empty mask means that all fields are returned, in contrast to peopleGet.
    if (mask.isEmpty())
        mask = r.allFields;
    const QStringList fields = fieldsOfNewPerson(r.body, r.updatable);
    // The input is tried on a throwaway person first, so a refused request stores nothing and uses
    // up no id.
    Person scratch;
    const QString err = writePersonFields(r.a, scratch, r.body, fields, true);
    if (!err.isEmpty())
        return invalid(err);
    Person& p = newPerson(r.a);
    // The result needs no test: the same input has just passed against the same groups, under the
    // same lock.
    writePersonFields(r.a, p, r.body, fields, true);
    // Has to come before rendering, because it creates the etag that the answer carries.
    touchPerson(r.a, p);
    return json(200, renderPerson(r.a, p, mask));
}

// Tells whether an update may go ahead without changing the person. Status 0 means yes; otherwise
// the result is the error to send. A null `p` is allowed and gives not found, so callers may pass
// the lookup result straight on.
Answer FakeCloud::Impl::checkPersonUpdate(Account& a, Person* p, const QJsonObject& person, const QString& resourceName,
                                          const QStringList& fields)
{
    Answer ok;
    ok.status = 0;
    if (!p)
        return notFound();
    if (person.contains("resourceName") && person.value("resourceName").toString() != resourceName)
        return invalid("Resource name in the person does not match the resource name of the request.");
    // person.etag takes precedence. Only if that is empty is the first non-empty etag of a CONTACT
    // source used.
    QString etag = person.value("etag").toString();
    for (const QJsonValue& s : person.value("metadata").toObject().value("sources").toArray())
        if (etag.isEmpty() && s.toObject().value("type").toString() == "CONTACT")
            etag = s.toObject().value("etag").toString();
    if (etag.isEmpty())
        return invalid("Request must set person.etag or person.metadata.sources.etag for the source that is being updated.");
    // Both the full etag and the short form from the source metadata are accepted. A mismatch
    // means the person has changed since the client read it, and writing would overwrite that
    // change.
    if (etag != p->etag && etag != "#" + p->etag.right(12))
        return precondition("Request person.etag is different than the current person.etag. Clear local cache and get the latest person.");
    // The trial write goes to a copy, because writePersonFields may have replaced some fields
    // before it refuses one.
    Person scratch = *p;
    const QString err = writePersonFields(a, scratch, person, fields, false);
    if (!err.isEmpty())
        return invalid(err);
    return ok;
}

Answer FakeCloud::Impl::peopleUpdateContact(const PeopleRequest& r)
{
    QString maskError;
    const QString resourceName = "people/" + r.args.value(0);
    const QStringList fields = parseMask(r.call.q("updatePersonFields"), r.updatable, "updatePersonFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (fields.isEmpty())
        return invalid("updatePersonFields mask is required. Please specify one or more valid paths. Valid paths are documented in the API reference.");
    QStringList mask = parseMask(r.call.q("personFields"), r.allFields, "personFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (mask.isEmpty())
        mask = r.allFields;
    // May be null here; checkPersonUpdate then returns not found, so the pointer is used only
    // after that check.
    Person* p = personByResource(r.a, resourceName);
    const Answer check = checkPersonUpdate(r.a, p, r.body, resourceName, fields);
    if (check.status)
        return check;
    writePersonFields(r.a, *p, r.body, fields, false);
    touchPerson(r.a, *p);
    return json(200, renderPerson(r.a, *p, mask));
}

Answer FakeCloud::Impl::peopleDeleteContact(const PeopleRequest& r)
{
    Person* p = personByResource(r.a, "people/" + r.args.value(0));
    if (!p)
        return notFound();
    removePerson(r.a, *p);
    return json(200, QJsonObject());
}

Answer FakeCloud::Impl::peopleBatchCreateContacts(const PeopleRequest& r)
{
    QString maskError;
    const QJsonArray contacts = r.body.value("contacts").toArray();
    const QString sizeError = batchSizeError(contacts.size());
    if (!sizeError.isEmpty())
        return invalid(sizeError);
    // An empty readMask is accepted here, and each created person is then returned with just its
    // resource name and etag.
    const QStringList readMask = parseMask(r.body.value("readMask").toString(), r.allFields, "readMask", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    // Filled completely before anything is created. If contacts[3] is refused, contacts 0 to 2
    // have not been stored either.
    QList<QPair<QJsonObject, QStringList>> work;
    for (int i = 0; i < contacts.size(); ++i) {
        const QJsonObject c = contacts.at(i).toObject();
        if (!c.value("contactPerson").isObject())
            return invalid(QString("contacts[%1].contactPerson is required.").arg(i));
        const QJsonObject person = c.value("contactPerson").toObject();
        const QStringList fields = fieldsOfNewPerson(person, r.updatable);
        Person scratch;
        const QString err = writePersonFields(r.a, scratch, person, fields, true);
        if (!err.isEmpty())
            return invalid(QString("contacts[%1]: %2").arg(i).arg(err));
        work.append({person, fields});
    }
    QJsonArray created;
    for (const auto& w : work) {
        Person& p = newPerson(r.a);
        writePersonFields(r.a, p, w.first, w.second, true);
        touchPerson(r.a, p);
        created.append(QJsonObject{{"httpStatusCode", 200}, {"status", QJsonObject()},
                                   {"person", renderPerson(r.a, p, readMask)}});
    }
    return json(200, QJsonObject{{"createdPeople", created}});
}

Answer FakeCloud::Impl::peopleBatchUpdateContacts(const PeopleRequest& r)
{
    QString maskError;
    // An object keyed by resource name, so no person can occur twice. That keeps the checks valid
    // for the writing pass: no update can make the etag of a later one outdated.
    const QJsonObject contacts = r.body.value("contacts").toObject();
    const QString sizeError = batchSizeError(contacts.size());
    if (!sizeError.isEmpty())
        return invalid(sizeError);
    const QStringList fields = parseMask(r.body.value("updateMask").toString(), r.updatable, "updateMask", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (fields.isEmpty())
        return invalid("updateMask is required. Please specify one or more valid paths.");
    const QStringList readMask = parseMask(r.body.value("readMask").toString(), r.allFields, "readMask", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    // First pass: each update is checked before any is written, so one refusal leaves all people
    // unchanged.
    for (auto it = contacts.begin(); it != contacts.end(); ++it) {
        const Answer check = checkPersonUpdate(r.a, personByResource(r.a, it.key()), it.value().toObject(), it.key(), fields);
        if (check.status)
            return check;
    }
    QJsonObject results;
    for (auto it = contacts.begin(); it != contacts.end(); ++it) {
        // Cannot be null, since the first pass found the same name and the lock has been held
        // since.
        Person* p = personByResource(r.a, it.key());
        writePersonFields(r.a, *p, it.value().toObject(), fields, false);
        touchPerson(r.a, *p);
        results.insert(it.key(), QJsonObject{{"requestedResourceName", it.key()}, {"httpStatusCode", 200},
                                             {"status", QJsonObject()}, {"person", renderPerson(r.a, *p, readMask)}});
    }
    return json(200, QJsonObject{{"updateResult", results}});
}

Answer FakeCloud::Impl::peopleBatchDeleteContacts(const PeopleRequest& r)
{
    const QJsonArray names = r.body.value("resourceNames").toArray();
    if (names.isEmpty())
        return invalid("resourceNames must not be empty.");
    if (names.size() > 500)
        return invalid(QString("Too many resource names in the request: %1. The maximum is 500.").arg(names.size()));
    // Collected first, so that one invalid or unknown name leaves all the others undeleted. A name
    // given twice is harmless because removePerson ignores the second call.
    QList<Person*> targets;
    for (const QJsonValue& v : names) {
        const QString rn = v.toString();
        // Requires exactly one non-empty id after "people/". A malformed name is thus a 400, while
        // a well-formed but unknown one is a 404.
        if (!QRegularExpression("^people/[^/]+$").match(rn).hasMatch())
            return invalid(QString("Resource name \"%1\" is not a valid person resource name.").arg(rn));
        Person* p = personByResource(r.a, rn);
        if (!p)
            return notFound();
        targets.append(p);
    }
    for (Person* p : targets)
        removePerson(r.a, *p);
    return json(200, QJsonObject());
}

Answer FakeCloud::Impl::peopleUpdateContactPhoto(const PeopleRequest& r)
{
    QString maskError;
    Person* p = personByResource(r.a, "people/" + r.args.value(0));
    if (!p)
        return notFound();
    const QByteArray raw = r.body.value("photoBytes").toString().toLatin1();
    if (raw.isEmpty())
        return invalid("photoBytes is required.");
    QByteArray bytes = QByteArray::fromBase64(raw);
    if (!isImage(bytes))
        bytes = QByteArray::fromBase64(raw, QByteArray::Base64UrlEncoding);
    if (!isImage(bytes))
        return invalid("Photo bytes are not a valid JPEG or PNG image.");
    // Checked before the photo is stored, so that a faulty mask leaves the person as it was.
    const QStringList mask = parseMask(r.body.value("personFields").toString(), r.allFields, "personFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    p->photo = bytes;
    // Part of the photo address, so raising it gives the new picture a new address.
    ++p->photoVersion;
    touchPerson(r.a, *p);
    // Without a mask the answer is an empty object, and the person is not returned.
    if (mask.isEmpty())
        return json(200, QJsonObject());
    return json(200, QJsonObject{{"person", renderPerson(r.a, *p, mask)}});
}

Answer FakeCloud::Impl::groupsGet(const PeopleRequest& r)
{
    QString maskError;
    Group* g = groupByResource(r.a, "contactGroups/" + r.args.value(0));
    if (!g)
        return notFound();
    QStringList mask = parseMask(r.call.q("groupFields"), google.validValues("people.contactGroups.list", "groupFields"),
                                 "groupFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (mask.isEmpty())
        mask = QStringList{"metadata", "groupType", "memberCount", "name"};
    QJsonObject o = renderGroup(r.a, *g, mask);
    // Membership is stored with the people, so finding the members takes a pass over the whole
    // account.
    QJsonArray members;
    for (const auto& p : r.a.people)
        if (!p.second->deleted && p.second->groups.contains("contactGroups/" + g->id))
            members.append("people/" + p.second->id);
    // Taken before the list is shortened below: with 5 members and maxMembers=2 the answer says 5
    // but names two.
    if (mask.contains("memberCount") && !members.isEmpty())
        o.insert("memberCount", members.size());
    // An absent parameter gives 0, and the member names are then left out altogether.
    const int maxMembers = r.call.q("maxMembers").toInt();
    if (maxMembers > 0 && !members.isEmpty()) {
        while (members.size() > maxMembers)
            members.removeLast();
        o.insert("memberResourceNames", members);
    }
    return json(200, o);
}

Answer FakeCloud::Impl::groupsCreate(const PeopleRequest& r)
{
    QString maskError;
    // Trimmed before the tests, so a name of blanks counts as empty and "Team " clashes with
    // "Team".
    const QString name = r.body.value("contactGroup").toObject().value("name").toString().trimmed();
    if (name.isEmpty())
        return invalid("contactGroup.name must not be empty.");
    if (groupNameTaken(r.a, name, nullptr))
        return googleError(409, "ALREADY_EXISTS", "Contact group name already exists.");
    QStringList mask = parseMask(r.body.value("readGroupFields").toString(),
                                 google.validValues("people.contactGroups.list", "groupFields"), "readGroupFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (mask.isEmpty())
        mask = QStringList{"metadata", "groupType", "name"};
    const quint64 n = ++r.a.idCounter;
    // Hexadecimal, using the counter shared with people. With n = 1 and a hash part of 0 the id is
    // "10000000001eef". newGroup also indexes the group, so no touchGroup call is needed.
    Group& g = newGroup(r.a, QString::number(0x10000000000000ULL + n * 7919ULL + quint64(qHash(r.a.key) % 4096), 16), name, false);
    return json(200, renderGroup(r.a, g, mask));
}

Answer FakeCloud::Impl::groupsUpdate(const PeopleRequest& r)
{
    QString maskError;
    Group* g = groupByResource(r.a, "contactGroups/" + r.args.value(0));
    if (!g)
        return notFound();
    if (g->system)
        return precondition("System contact groups cannot be modified.");
    const QJsonObject cg = r.body.value("contactGroup").toObject();
    // Unlike for people, the etag is optional here: only one that is present and outdated is
    // refused.
    if (cg.contains("etag") && cg.value("etag").toString() != g->etag)
        return precondition("Request contactGroup.etag is different than the current contactGroup.etag. Clear local cache and get the latest contact group.");
    QStringList fields = parseMask(r.body.value("updateGroupFields").toString(), QStringList{"clientData", "name"}, "updateGroupFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    // An update without a mask is taken as a change of name.
    if (fields.isEmpty())
        fields = QStringList{"name"};
    QStringList mask = parseMask(r.body.value("readGroupFields").toString(),
                                 google.validValues("people.contactGroups.list", "groupFields"), "readGroupFields", &maskError);
    if (!maskError.isEmpty())
        return invalid(maskError);
    if (mask.isEmpty())
        mask = QStringList{"metadata", "groupType", "name"};
    if (fields.contains("name")) {
        const QString name = cg.value("name").toString().trimmed();
        if (name.isEmpty())
            return invalid("contactGroup.name must not be empty.");
        // Passing the group itself as the exception allows an update that keeps the current name.
        if (groupNameTaken(r.a, name, g))
            return googleError(409, "ALREADY_EXISTS", "Contact group name already exists.");
        g->name = name;
        g->formattedName = name;
    }
    touchGroup(r.a, *g);
    return json(200, renderGroup(r.a, *g, mask));
}

Answer FakeCloud::Impl::groupsDelete(const PeopleRequest& r)
{
    Group* g = groupByResource(r.a, "contactGroups/" + r.args.value(0));
    if (!g)
        return notFound();
    if (g->system)
        return precondition("System contact groups cannot be deleted.");
    const QString rn = "contactGroups/" + g->id;
    const bool deleteContacts = r.call.q("deleteContacts") == "true";
    // Walks the map of people and not peopleBySeq, because touchPerson and removePerson take
    // entries out of that index and put them back, which would disturb a loop over it.
    for (auto& p : r.a.people) {
        Person& person = *p.second;
        if (person.deleted || !person.groups.contains(rn))
            continue;
        // Deletes the members along with the group on request; otherwise they just lose this
        // membership. Either way each affected person is touched, so a people sync reports it.
        if (deleteContacts) {
            removePerson(r.a, person);
        } else {
            person.groups.removeAll(rn);
            touchPerson(r.a, person);
        }
    }
    // The group stays as a marker for incremental listings. Lookups treat it as not found from
    // here on.
    g->deleted = true;
    touchGroup(r.a, *g);
    return json(200, QJsonObject());
}

Answer FakeCloud::Impl::groupsMembersModify(const PeopleRequest& r)
{
    Group* g = groupByResource(r.a, "contactGroups/" + r.args.value(0));
    if (!g)
        return notFound();
    const QString rn = "contactGroups/" + g->id;
    const QJsonArray add = r.body.value("resourceNamesToAdd").toArray();
    const QJsonArray remove = r.body.value("resourceNamesToRemove").toArray();
    // The limit applies to both lists together, so 600 to add and 401 to remove are refused.
    if (add.size() + remove.size() > 1000)
        return invalid("The total number of resource names to add and remove must be at most 1000.");
    // Only adding is restricted; members may be removed from the other system groups.
    if (!add.isEmpty() && g->system && g->id != "myContacts" && g->id != "starred")
        return precondition(QString("Cannot add contacts to the system contact group %1.").arg(rn));
    QJsonArray notFoundNames, lastGroup;
    // Unknown names are collected for the answer and do not stop the rest from being applied.
    for (const QJsonValue& v : add) {
        Person* p = personByResource(r.a, v.toString());
        if (!p) {
            notFoundNames.append(v.toString());
            continue;
        }
        // An existing member is left untouched, so its etag stays valid and no sync reports a
        // change that did not happen.
        if (!p->groups.contains(rn)) {
            p->groups.append(rn);
            touchPerson(r.a, *p);
        }
    }
    // Runs after the additions. A person named in both lists is added and then removed again,
    // provided another group remains.
    for (const QJsonValue& v : remove) {
        Person* p = personByResource(r.a, v.toString());
        if (!p) {
            notFoundNames.append(v.toString());
            continue;
        }
        if (!p->groups.contains(rn))
            continue;
        // The last remaining group is kept and the name reported instead, so this call never
        // leaves a person without a group.
        if (p->groups.size() == 1) {
            lastGroup.append(v.toString());
            continue;
        }
        p->groups.removeAll(rn);
        touchPerson(r.a, *p);
    }
    QJsonObject o;
    if (!notFoundNames.isEmpty())
        o.insert("notFoundResourceNames", notFoundNames);
    if (!lastGroup.isEmpty())
        o.insert("canNotRemoveLastContactGroupResourceNames", lastGroup);
    return json(200, o);
}

// Serves the two forms of address that photoUrl makes, "default/" with a letter code and
// "contact/" with account key, person id and photo version. Anything else, including a deleted
// person or one without a photo, gets the not-found page.
Answer FakeCloud::Impl::photos(const Call& call)
{
    Answer a;
    a.contentType = "image/png";
    if (call.method != "GET")
        return googleNotFoundPage(call.method, call.path);
    const QStringList parts = call.path.split('/', Qt::SkipEmptyParts);
    std::lock_guard<std::mutex> lock(m);
    if (parts.size() == 2 && parts[0] == "default") {
        bool ok = false;
        const uint letter = parts[1].toUInt(&ok, 16);
        if (ok) {
            // Each letter picture is drawn once and then reused. The cache is shared between
            // requests, which is one reason for holding the lock here.
            if (!defaultPhotoCache.contains(letter))
                defaultPhotoCache.insert(letter, FakeCloudSeed::pngImage(letter, 100));
            a.body = defaultPhotoCache.value(letter);
            return a;
        }
    }
    // The fourth part, the version, is required but not compared: it only makes the address
    // differ, and the current photo is sent whatever it says.
    if (parts.size() == 4 && parts[0] == "contact") {
        Account* acc = byKey.value(parts[1], nullptr);
        if (acc) {
            const auto it = acc->people.find(parts[2]);
            if (it != acc->people.end() && !it->second->deleted && !it->second->photo.isEmpty()) {
                a.body = it->second->photo;
                a.contentType = imageType(a.body);
                return a;
            }
        }
    }
    return googleNotFoundPage(call.method, call.path);
}

// ---------------------------------------------------------------------------
// public Google state

QString FakeCloud::addGooglePerson(const QString& email, const QJsonObject& person)
{
    std::lock_guard<std::mutex> lock(d->m);
    // The account is obtained through ensureAccount, so a test may add people without setting one
    // up first.
    fakecloud::Account& a = d->ensureAccount(email, kGoogleCloud, {});
    const QStringList fields =
        fieldsOfNewPerson(person, d->google.validValues("people.people.updateContact", "updatePersonFields"));
    Person& p = d->newPerson(a);
    // Written straight into the new person without a trial run, so a refusal has to be undone
    // below.
    const QString err = d->writePersonFields(a, p, person, fields, true);
    if (!err.isEmpty()) {
        qWarning("FakeCloud: person refused: %s", qPrintable(err));
        // Reverses newPerson. touchPerson has not run yet, so the change order holds no pointer to
        // the person that is about to be erased. The number taken from idCounter is not given
        // back.
        --a.livePeople;
        // Copied because erasing destroys the person together with the string that p.id refers to.
        const QString id = p.id;
        a.people.erase(id);
        return {};
    }
    d->touchPerson(a, p);
    return "people/" + p.id;
}

// Returns the existing group if the name matches a live group's name or id, so calling it twice
// does not create a second one. The name is taken as given, without trimming.
QString FakeCloud::addGoogleGroup(const QString& email, const QString& name)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account& a = d->ensureAccount(email, kGoogleCloud, {});
    for (const auto& g : a.groups)
        if (!g.second->deleted && (g.second->name == name || g.second->id == name))
            return "contactGroups/" + g.second->id;
    const quint64 n = ++a.idCounter;
    Group& g = d->newGroup(a, QString::number(0x10000000000000ULL + n * 7919ULL + quint64(qHash(a.key) % 4096), 16), name, false);
    return "contactGroups/" + g.id;
}

// Takes no lock of its own, because each call it makes locks m and a second lock on the same
// thread would hang. The result has one entry per contact in the same order; a refused contact
// leaves an empty string.
QStringList FakeCloud::addGoogleContacts(const QString& email, const QVector<FakeCloudSeed::Contact>& contacts)
{
    QHash<QString, QString> groupOf;
    QStringList out;
    out.reserve(contacts.size());
    for (const auto& c : contacts) {
        QJsonObject person = FakeCloudSeed::toGooglePerson(c);
        QJsonArray memberships{QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", "contactGroups/myContacts"}}}}};
        // Each contact is in myContacts plus one group per label. The groups are remembered for
        // the run, so a label shared by many contacts is looked up or created once.
        for (const QString& label : c.labels) {
            if (!groupOf.contains(label))
                groupOf.insert(label, addGoogleGroup(email, label));
            memberships.append(QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", groupOf.value(label)}}}});
        }
        person.insert("memberships", memberships);
        const QString rn = addGooglePerson(email, person);
        if (!c.photo.isEmpty())
            setGooglePhoto(email, rn, c.photo);
        out.append(rn);
    }
    return out;
}

// Changes a person as if from another device: no etag is needed, and the keys of `fields` serve as
// the mask. A key with an empty array clears that field, except memberships, which may not become
// empty.
bool FakeCloud::changeGooglePerson(const QString& email, const QString& resourceName, const QJsonObject& fields)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Person* p = a ? d->personByResource(*a, resourceName) : nullptr;
    if (!p)
        return false;
    // As in the request handlers, a trial on a copy keeps the real person unchanged if one of the
    // fields is refused.
    Person scratch = *p;
    if (!d->writePersonFields(*a, scratch, fields, fields.keys(), false).isEmpty())
        return false;
    d->writePersonFields(*a, *p, fields, fields.keys(), false);
    d->touchPerson(*a, *p);
    return true;
}

// Goes through removePerson like an API deletion, so clients learn of it with their next sync. A
// person already deleted counts as not found and gives false.
bool FakeCloud::deleteGooglePerson(const QString& email, const QString& resourceName)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Person* p = a ? d->personByResource(*a, resourceName) : nullptr;
    if (!p)
        return false;
    d->removePerson(*a, *p);
    return true;
}

// Takes the group away but keeps its members as contacts. System groups are refused with false.
bool FakeCloud::deleteGoogleGroup(const QString& email, const QString& resourceName)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Group* g = a ? d->groupByResource(*a, resourceName) : nullptr;
    if (!g || g->system)
        return false;
    for (auto& p : a->people) {
        // Only people who really were members get a new etag and a new place in the change order.
        if (!p.second->deleted && p.second->groups.removeAll(resourceName) > 0)
            d->touchPerson(*a, *p.second);
    }
    g->deleted = true;
    d->touchGroup(*a, *g);
    return true;
}

// Stores the bytes without looking at their format. Empty bytes take the photo away, and the
// person falls back to the letter picture where those are enabled.
bool FakeCloud::setGooglePhoto(const QString& email, const QString& resourceName, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Person* p = a ? d->personByResource(*a, resourceName) : nullptr;
    if (!p)
        return false;
    p->photo = bytes;
    ++p->photoVersion;
    d->touchPerson(*a, *p);
    return true;
}

// Gives the person with every readable field, or an empty object for an unknown account and an
// unknown or deleted person.
QJsonObject FakeCloud::googlePerson(const QString& email, const QString& resourceName) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Person* p = a ? d->personByResource(*a, resourceName) : nullptr;
    if (!p)
        return {};
    return d->renderPerson(*a, *p, d->google.validValues(kConnectionsList, "personFields"));
}

// memberCount is not asked for, as renderGroup does not supply it.
QJsonObject FakeCloud::googleGroup(const QString& email, const QString& resourceName) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    Group* g = a ? d->groupByResource(*a, resourceName) : nullptr;
    if (!g)
        return {};
    return d->renderGroup(*a, *g, QStringList{"metadata", "groupType", "name"});
}

// Reads the running count kept by newPerson and removePerson, so deleted people are not included.
// An unknown account counts as 0.
int FakeCloud::googlePersonCount(const QString& email) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    return a ? a->livePeople : 0;
}

// Works for both kinds of account, each with its own form of JSON. The order is that of the last
// change, oldest first, and not that of creation.
QList<QJsonObject> FakeCloud::liveContacts(const QString& email) const
{
    std::lock_guard<std::mutex> lock(d->m);
    QList<QJsonObject> out;
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return out;
    if (a->cloudType == kGoogleCloud) {
        const QStringList mask = d->google.validValues(kConnectionsList, "personFields");
        for (const auto& p : a->peopleBySeq)
            if (!p.second->deleted)
                out.append(d->renderPerson(*a, *p.second, mask));
    } else {
        for (const auto& c : a->contactsBySeq)
            if (!c.second->deleted)
                out.append(d->renderContact(*c.second));
    }
    return out;
}

// Members come in the order of their last change. An unknown account or group gives an empty list,
// not an error.
QStringList FakeCloud::googleGroupMembers(const QString& email, const QString& groupResourceName) const
{
    std::lock_guard<std::mutex> lock(d->m);
    QStringList out;
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return out;
    for (const auto& p : a->peopleBySeq)
        if (!p.second->deleted && p.second->groups.contains(groupResourceName))
            out.append("people/" + p.second->id);
    return out;
}
