/*
 * Builds People API requests for contacts, labels and photos and reads the answers back into the
 * types of CloudProvider. The HTTP exchange is left to the caller; only saveContactsPage passes
 * data on, to the ContactStore it is given. What must outlive a request travels in values the
 * caller holds: the sync cursor between pages, and the InFlight map that updateBatchBody fills and
 * readUpdateBatch checks answers against. A contacts pass goes from contactsPageRequest through
 * readContactsPage and saveContactsPage to nextPageCursor until no next token comes. Ids must pass
 * pathId or labelPath before they are joined into an address.
 */
#include "GoogleProvider.h"

#include "CloudConstants.h"
#include "CloudContactBuilder.h"
#include "ContactStore.h"
#include "GoogleContactMapper.h"
#include "JsonGuard.h"
#include "JsonText.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

// The one group accepted as a label whatever its groupType; readLabelsPage, labelFromAnswer and
// favouritesLabel must agree on this name.
const QString kStarred = QStringLiteral("contactGroups/starred");

// Query values percent-encoded in full: page and sync tokens may hold "+", "/"
// and "=", which a plain query would hand over as other characters.
QUrl withQuery(const QString& base, const QList<QPair<QString, QString>>& items)
{
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty())
            query += '&';
        // Names and values are encoded apart, so the only bare "=" and "&" are the separators
        // written here. A page token "a+b=" goes out as pageToken=a%2Bb%3D.
        query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    // The text is already encoded, so it is read as such and a "%2B" is not encoded a second time.
    // Strict mode gives an invalid address rather than a silently repaired one.
    return QUrl::fromEncoded(base.toUtf8() + '?' + query, QUrl::StrictMode);
}

// A page request of the People API, or the refusal when no address is configured.
CloudProvider::PageRequest pageRequest(const char* step, const QString& resource,
                                       QList<QPair<QString, QString>> items, const CloudProvider::SyncCursor& cursor)
{
    CloudProvider::PageRequest out;
    // On this path url is left unset. The refusal names the step, while the failure is the same
    // text for contacts and labels.
    if (kPeopleApiBase.isEmpty()) {
        out.refusal = QString("%1: the People API address is not configured").arg(QLatin1String(step));
        out.failure = QStringLiteral("The People API address is not configured");
        return out;
    }
    // An empty token is left out rather than sent as an empty parameter, so the first page of a
    // first pass carries neither. The list was taken by value, so the caller's items stay as they
    // were.
    if (!cursor.pageToken.isEmpty())
        items.append({"pageToken", cursor.pageToken});
    if (!cursor.syncToken.isEmpty())
        items.append({"syncToken", cursor.syncToken});
    // Base and resource are joined without a separator, so the configured base has to end in a
    // slash.
    out.url = withQuery(kPeopleApiBase + resource, items);
    return out;
}

// The nested form in which a person names a group. addToLabel compares whole objects of this form,
// so an extra member here would stop it from recognising a membership already present.
QJsonObject membership(const QString& group)
{
    return QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", group}}}};
}

// Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing.
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

int GoogleProvider::type() const { return Cloud::Google; }

QString GoogleProvider::emailProviderName() const { return QStringLiteral("google"); }

QString GoogleProvider::apiBase() const { return kPeopleApiBase; }

const CloudProvider::Limits& GoogleProvider::limits() const
{
    // The values are positional and follow the member order of Limits; a reordering there changes
    // their meaning here without a compile error. The object is static because a reference to it
    // is returned.
    static const Limits limits{200, 200, 1000, 0, 0, 0, 0, 0};
    return limits;
}

QString GoogleProvider::clientId() const { return kGoogleClientId; }

QString GoogleProvider::clientSecret() const { return kGoogleClientSecret; }

QString GoogleProvider::authUrl() const { return kGoogleAuthUrl; }

QString GoogleProvider::tokenUrl() const { return kGoogleTokenUrl; }

// All six values are filled in by one arg call, which replaces the markers in a single pass.
// Chained calls would take an escape such as "%20" in an encoded value for another marker. The
// configured address is followed directly by "client_id=", so it has to end in "?" or "&". Offline
// access asks for a refresh token besides the access token.
QString GoogleProvider::consentAddress(const QString& state, bool consent) const
{
    const QString prompt = consent ? QStringLiteral("&prompt=consent") : QString();
    // Each value is percent-encoded: an address holding "&" or "+" must reach the relay whole.
    return QString("%1client_id=%2&redirect_uri=%3&scope=%4&state=%5&response_type=code&access_type=offline%6")
        .arg(kGoogleAuthUrl, encoded(kGoogleClientId), encoded(kGoogleRedirectUri), encoded(kGoogleScopes),
             encoded(state), prompt);
}

QString GoogleProvider::cloudIdOf(const QJsonObject& contact) const
{
    return contact.value(QLatin1String("resourceName")).toString();
}

// Checks the whole id and returns it ready for an address, or an empty string for any other form.
// "people/c12" comes back unchanged, while "people/c1/x" and "c12" give an empty string, which
// callers must test for.
QString GoogleProvider::pathId(const QString& cloudId) const
{
    static const QRegularExpression form(QStringLiteral("^people/([A-Za-z0-9_-]{1,256})$"));
    const QRegularExpressionMatch m = form.match(cloudId);
    // The slash after "people" stays bare, as it separates path segments; only the captured id is
    // encoded.
    return m.hasMatch() ? QStringLiteral("people/") + encoded(m.captured(1)) : QString();
}

QJsonObject GoogleProvider::contactBody(const QJsonObject& contact) const
{
    return CloudContactBuilder::buildGooglePerson(contact);
}

QJsonObject GoogleProvider::updateBody(const QJsonObject& contact, const QJsonObject& sent) const
{
    return CloudContactBuilder::googleUpdateMembers(CloudContactBuilder::buildGooglePerson(contact), sent);
}

QString GoogleProvider::createContactUrl() const
{
    // Without a base the result would be a bare relative address, so an empty string reports the
    // missing configuration.
    return kPeopleApiBase.isEmpty() ? QString() : kPeopleApiBase + "people:createContact";
}

// The top-level keys of body decide which fields are written: a body with names and urls gives
// updatePersonFields=names,urls. A member that should stay untouched in the cloud must therefore
// be absent from body. The path is joined as given and has to come from pathId().
CloudProvider::Request GoogleProvider::updateContactRequest(const QString& pathId, const QString& action,
                                                            QJsonObject body, const QString& etag) const
{
    Q_UNUSED(action)
    // The field list is made before etag is added, so etag is never one of the fields.
    const QString fields = body.keys().join(',');
    // body is a copy, so the caller's object does not get the etag. The service uses the etag to
    // refuse an edit made from an outdated version.
    body.insert("etag", etag);
    QUrlQuery query;
    query.addQueryItem("updatePersonFields", fields);
    return Request{kPeopleApiBase + pathId + ":updateContact?" + query.toString(QUrl::FullyEncoded), body, {}};
}

// Expects the result of pathId(), not a raw cloud id, since nothing is encoded here.
QString GoogleProvider::deleteContactUrl(const QString& pathId) const
{
    return kPeopleApiBase + pathId + ":deleteContact";
}

// Builds the person for a local record and returns an empty object when it has no filled name,
// phone or email. A record that holds only a note therefore counts as not importable.
QJsonObject GoogleProvider::importBody(const ContactRecord& record, int* valuesLeftOut) const
{
    // A person holds every value.
    if (valuesLeftOut)
        *valuesLeftOut = 0;
    QJsonObject body = CloudContactBuilder::buildGooglePerson(record);
    // Empty members go first, so that the test below looks at what would really be sent.
    CloudContactBuilder::stripEmptyMembers(body, false);
    // The builder always writes a names element, even for a record without a name.
    const bool usable = hasFilledElement(body, "names") || hasFilledElement(body, "phoneNumbers", {"value"})
                        || hasFilledElement(body, "emailAddresses", {"value"});
    return usable ? body : QJsonObject();
}

// Google finds a group by its resource name, so the label's local name plays no part. Calling this
// twice with the same label leaves one membership.
void GoogleProvider::addToLabel(QJsonObject& body, const QString& labelId, const QString& labelName) const
{
    Q_UNUSED(labelName)
    const QJsonObject entry = membership(labelId);
    // A missing member reads as an empty array, so a body without memberships needs no case of its
    // own. The array is a copy and takes effect only through the insert at the end.
    QJsonArray list = body.value("memberships").toArray();
    // A second membership of the same group would fail the whole call.
    if (!list.contains(entry))
        list.append(entry);
    body.insert("memberships", list);
}

// The order of bodies is the only link between a request and its answer, as no id is sent along.
// readCreateBatch relies on it, so the caller must keep the same order. The read mask asks for
// full persons, which can then be stored without another read.
CloudProvider::Request GoogleProvider::createBatchRequest(const QList<QJsonObject>& bodies) const
{
    QJsonArray contacts;
    for (const QJsonObject& body : bodies)
        contacts.append(QJsonObject{{"contactPerson", body}});
    return Request{kPeopleApiBase + "people:batchCreateContacts",
                   QJsonObject{{"contacts", contacts}, {"readMask", kPersonFieldsFull}},
                   {}};
}

QList<CloudProvider::Created> GoogleProvider::readCreateBatch(const QJsonObject& answer, int count) const
{
    // The answer lists the persons in the order they were sent.
    const QJsonArray createdPeople = answer.value("createdPeople").toArray();
    QList<Created> out;
    // Runs to the number sent, not to the size of the answer. Reading past the end of a QJsonArray
    // gives an undefined value, so with 3 sent and 2 answered the third entry is neither created
    // nor refused.
    for (int i = 0; i < count; ++i) {
        const QJsonObject element = createdPeople.at(i).toObject();
        const QJsonObject person = element.value("person").toObject();
        Created created;
        // A person with a resource name counts as created, whatever status stands beside it.
        // Otherwise an explicit error, such as status code 3 or HTTP 400, marks the entry refused;
        // with neither, the outcome stays open and refused is false.
        if (!cloudIdOf(person).isEmpty())
            created.contact = person;
        else
            created.refused = element.value("status").toObject().value("code").toInt() != 0
                              || element.value("httpStatusCode").toInt() >= 400;
        out.append(created);
    }
    return out;
}

// The second value of a pair is the resource name. The first is not sent, as the answer is not
// matched to single contacts.
CloudProvider::Request GoogleProvider::deleteBatchRequest(const Pairs& batch) const
{
    QJsonArray names;
    for (const auto& pair : batch)
        names.append(pair.second);
    return Request{kPeopleApiBase + "people:batchDeleteContacts", QJsonObject{{"resourceNames", names}}, {}};
}

// Goes with readDeleteBatch, which has no way to report a part of a batch as failed.
bool GoogleProvider::batchFailsWhole() const { return true; }

// Matches readUpdateBatch, which never gives an entry the Throttled kind.
bool GoogleProvider::throttlesInsideUpdateBatch() const { return false; }

// Confirms every pair without looking at the answer, so it may be called only once the request as
// a whole has succeeded.
CloudProvider::Deleted GoogleProvider::readDeleteBatch(const QByteArray& answer, const Pairs& batch) const
{
    Q_UNUSED(answer)
    Deleted out;
    out.confirmed = batch;
    return out;
}

// One mask holds for all persons of a batch. A field named here but missing from a person is
// cleared for that person, so a new name needs a matching member in every entry.
QString GoogleProvider::updateMask()
{
    // Genders are left out: the local copy does not keep them, so writing
    // them would clear the kept contact's value. Web pages are written, or a
    // page held only by a merged-away contact would go with it.
    return QStringLiteral("names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,organizations,"
                          "biographies,memberships,urls");
}

// The same field list the contact pages ask for, so a person returned by a batch update carries
// the same fields as one from a sync.
QString GoogleProvider::readMask() { return kPersonFieldsFull; }

QString GoogleProvider::updateBatchUrl() const { return kPeopleApiBase + "people:batchUpdateContacts"; }

QByteArray GoogleProvider::updateBatchBody(const QList<QJsonObject>& entries, InFlight* sent) const
{
    // "contacts" holds the persons under their names, in the order a JSON
    // object keeps its keys; a name given twice keeps its last person.
    QVector<QPair<QString, const QJsonObject*>> byName;
    // Pointers into entries are kept instead of copies. They stay valid because entries is neither
    // changed nor released during the call.
    byName.reserve(entries.size());
    for (const QJsonObject& entry : entries) {
        const QString cloudId = entry.value("cloud_id").toString();
        byName.append({cloudId, &entry});
        // The resource name is the key because the answer lists its results under it. For a name
        // given twice the later contact_id replaces the earlier one, in line with the person that
        // is written.
        sent->insert(cloudId, {entry.value("contact_id").toString(), cloudId});
    }
    // The sort must be stable: among equal names the given order has to survive, or "last person
    // wins" would pick one at random.
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Memberships are written: a person must keep at least one.
    static const QJsonValue kMyContacts = QJsonArray{membership(QStringLiteral("contactGroups/myContacts"))};
    QByteArray out = "{\"contacts\":{";
    bool first = true;
    for (int i = 0; i < byName.size(); ++i) {
        // Skips a person when the next one has the same name. Entries A1, B1, A2 are sorted to A1,
        // A2, B1, and A2 and B1 are written.
        if (i + 1 < byName.size() && byName.at(i + 1).first == byName.at(i).first)
            continue;
        // The comma depends on what has been written, not on i, because index 0 may have been
        // skipped as a duplicate.
        if (!std::exchange(first, false))
            out += ',';
        JsonText::appendString(out, byName.at(i).first);
        out += ':';
        const QJsonObject& person = *byName.at(i).second;
        if (person.value("memberships").toArray().isEmpty())
            JsonText::appendObject(out, person, {u"cloud_id", u"contact_id"}, {{u"memberships", &kMyContacts}});
        else
            JsonText::appendObject(out, person, {u"cloud_id", u"contact_id"});
    }
    // The outer members follow in key order too: contacts, readMask, updateMask.
    out += "},\"readMask\":";
    JsonText::appendString(out, readMask());
    out += ",\"updateMask\":";
    JsonText::appendString(out, updateMask());
    out += '}';
    return out;
}

// Results come as an object keyed by resource name, so order plays no part. A contact without a
// usable person in the answer gets no entry at all; the caller has to compare with sent to find
// it.
QList<CloudProvider::Updated> GoogleProvider::readUpdateBatch(const QJsonObject& answer, const InFlight& sent) const
{
    QList<Updated> out;
    const QJsonObject results = answer.value("updateResult").toObject();
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        // Only contacts of this call are taken, each under its own name.
        if (!sent.contains(it.key()))
            continue;
        const QJsonObject result = it.value().toObject();
        const QJsonObject person = result.value("person").toObject();
        if (person.isEmpty())
            continue;
        // A result without a numeric status counts as 200, so success does not depend on the
        // service stating it.
        const int status = result.value("httpStatusCode").toInt(200);
        const QString resourceName = person.value("resourceName").toString();
        Updated updated;
        // A person returned under another resource name is not taken as stored, even with status
        // 200. Such an entry keeps its default kind and carries only the note.
        if (status != 200 || resourceName != it.key()) {
            updated.note = QString("mergeAllContacts: no update for %1 (status %2)").arg(it.key()).arg(status);
        } else {
            updated.kind = Updated::Stored;
            updated.cloudId = resourceName;
            updated.contact = person;
        }
        out.append(updated);
    }
    return out;
}

bool GoogleProvider::photoFromStoredAddress() const { return true; }

// No photo address can be made from the id alone, which is why photoFromStoredAddress answers
// true.
QString GoogleProvider::photoUrl(const QString& cloudId) const
{
    Q_UNUSED(cloudId)
    return QString();
}

bool GoogleProvider::missingPhotoIsNotFound() const { return false; }

// Sends the image as Base64 inside a JSON body, so its mime type is not needed and the data grows
// by a third: 3 bytes become 4 characters. An unusable id or a missing base gives a default
// PhotoUpload.
CloudProvider::PhotoUpload GoogleProvider::photoUpload(const QString& resourceName, const QByteArray& bytes,
                                                       const QString& mime) const
{
    Q_UNUSED(mime)
    const QString path = pathId(resourceName);
    if (path.isEmpty() || kPeopleApiBase.isEmpty())
        return PhotoUpload();
    PhotoUpload upload;
    upload.url = kPeopleApiBase + path + QStringLiteral(":updateContactPhoto");
    upload.verb = "PATCH";
    // Asking for the photos field makes the answer hold the new photo, which answerNamesPhoto
    // below tells the caller to expect.
    upload.body = QJsonDocument(QJsonObject{{"photoBytes", QString::fromLatin1(bytes.toBase64())},
                                            {"personFields", "photos"}})
                      .toJson(QJsonDocument::Compact);
    upload.contentType = "application/json";
    upload.answerNamesPhoto = true;
    return upload;
}

CloudProvider::PassNames GoogleProvider::contactPassNames() const
{
    // The "%1" is left in the text for the retry count.
    return {"get_google_contacts", "on_google_contacts", "Retry get_google_contacts times=%1"};
}

// Asks for a sync token in each request, so that the pass ends with one for the next. The service
// expects the other parameters to stay the same while a page or sync token is in use, so a changed
// field list does not fit tokens already stored.
CloudProvider::PageRequest GoogleProvider::contactsPageRequest(const SyncCursor& cursor) const
{
    return pageRequest("get_google_contacts", QStringLiteral("people/me/connections"),
                       {{"personFields", kPersonFieldsFull}, {"requestSyncToken", "true"}, {"pageSize", "100"}},
                       cursor);
}

// The answer holds tokens, not links, so there is nothing to refuse and the result is always true.
// Missing members read as empty or 0, and an empty next ends the paging.
bool GoogleProvider::readContactsPage(const QJsonObject& body, Page* page, QString* refusal, QString* failure) const
{
    Q_UNUSED(refusal)
    Q_UNUSED(failure)
    page->items = body.value("connections").toArray();
    page->totalItems = body.value("totalItems").toInt();
    page->syncState = body.value("nextSyncToken").toString();
    page->next = body.value("nextPageToken").toString();
    return true;
}

CloudProvider::SyncCursor GoogleProvider::nextPageCursor(const SyncCursor& cursor, const QString& next) const
{
    // The next page is asked for with the same sync token.
    return SyncCursor{next, cursor.syncToken};
}

bool GoogleProvider::isExpiredSyncState(int httpStatus, const QByteArray& body, const SyncCursor& cursor) const
{
    // Only a request that carried a sync token can have been refused for it,
    // and the refusal names the reason; any other 400 is a failure.
    if (httpStatus != 400 || cursor.syncToken.isEmpty())
        return false;
    // Missing levels read as empty, so an error without details falls through to false and is
    // handled as an ordinary failure.
    const QJsonObject error = JsonGuard::parse(body).object().value("error").toObject();
    for (const QJsonValue& detail : error.value("details").toArray()) {
        if (detail.toObject().value("reason").toString() == QLatin1String("EXPIRED_SYNC_TOKEN"))
            return true;
    }
    return false;
}

QString GoogleProvider::progressLine(int totalItems, int processed) const
{
    return QString("Update google contacts totalItems=%1,current=%2").arg(totalItems).arg(processed);
}

// Has to fit saveContactsPage, which calls savePageAlone; changing one means changing the other.
CloudProvider::PageCommit GoogleProvider::pageCommit() const { return PageCommit::PageAlone; }

bool GoogleProvider::saveContactsPage(ContactStore& store, int accountId, const QJsonArray& items,
                                      QSqlDatabase db) const
{
    return store.savePageAlone(accountId, GoogleContactMapper::page(items), db);
}

bool GoogleProvider::keepsLabelsInCloud() const { return true; }

bool GoogleProvider::hasLabelPass() const { return true; }

CloudProvider::PageRequest GoogleProvider::labelsPageRequest(const SyncCursor& cursor) const
{
    return pageRequest("get_google_contact_groups", QStringLiteral("contactGroups"), {{"pageSize", "200"}}, cursor);
}

CloudProvider::LabelsPage GoogleProvider::readLabelsPage(const QJsonObject& body) const
{
    LabelsPage page;
    const QJsonArray groups = body.value("contactGroups").toArray();
    // Counts every group received, also those left out below, so it can be larger than the number
    // of entries.
    page.count = groups.size();
    page.next = body.value("nextPageToken").toString();
    page.syncState = body.value("nextSyncToken").toString();
    for (const QJsonValue& v : groups) {
        const QJsonObject group = v.toObject();
        LabelEntry entry;
        entry.id = group.value("resourceName").toString();
        entry.label = group;
        // A removed group is passed on whatever its type, so a deletion is not lost when the
        // answer gives no groupType with it.
        entry.removed = group.value("metadata").toObject().value("deleted").toBool();
        // The system groups (all contacts, friends, ...) are not labels.
        if (entry.removed || group.value("groupType").toString() == QLatin1String("USER_CONTACT_GROUP")
            || entry.id == kStarred)
            page.entries.append(entry);
    }
    return page;
}

QString GoogleProvider::favouritesLabel() const { return kStarred; }

// The counterpart of pathId for groups: "contactGroups/starred" passes unchanged, any other form
// gives an empty string.
QString GoogleProvider::labelPath(const QString& labelId) const
{
    static const QRegularExpression form(QStringLiteral("^contactGroups/([A-Za-z0-9_-]{1,128})$"));
    const QRegularExpressionMatch m = form.match(labelId);
    return m.hasMatch() ? QStringLiteral("contactGroups/") + encoded(m.captured(1)) : QString();
}

// The ids travel in the JSON body and are given raw, while labelPath goes into the address and
// must come from labelPath().
CloudProvider::Request GoogleProvider::membersModifyRequest(const QString& labelPath, const QStringList& cloudIds,
                                                            bool add) const
{
    const QJsonArray names = QJsonArray::fromStringList(cloudIds);
    return Request{kPeopleApiBase + labelPath + "/members:modify",
                   add ? QJsonObject{{"resourceNamesToAdd", names}} : QJsonObject{{"resourceNamesToRemove", names}},
                   {}};
}

CloudProvider::MembershipWrite GoogleProvider::membershipWrite() const { return MembershipWrite::LabelMembers; }

// Repeats resourceNames once for each id: two ids give
// resourceNames=people%2Fa&resourceNames=people%2Fb&personFields=... The "&" after each id is
// always followed by personFields, so none is left hanging.
CloudProvider::Request GoogleProvider::readContactsRequest(const QStringList& cloudIds) const
{
    QByteArray query;
    for (const QString& cloudId : cloudIds)
        query += "resourceNames=" + QUrl::toPercentEncoding(cloudId) + '&';
    query += "personFields=" + QUrl::toPercentEncoding(kPersonFieldsFull);
    return Request{kPeopleApiBase + "people:batchGet?" + QString::fromLatin1(query), {}, {}};
}

// Answers without a named person are dropped, so the array can be shorter than the list asked for.
// Match by resourceName, not by position.
QJsonArray GoogleProvider::readContactsAnswer(const QJsonObject& answer) const
{
    QJsonArray persons;
    for (const QJsonValue& v : answer.value("responses").toArray()) {
        const QJsonObject person = v.toObject().value("person").toObject();
        if (!cloudIdOf(person).isEmpty())
            persons.append(person);
    }
    return persons;
}

// Any verb other than "create" and "update" gives the bare label address without a body. The verb
// itself is not part of the result, so the caller has to choose the fitting HTTP method.
CloudProvider::Request GoogleProvider::labelRequest(const QString& verb, const QString& labelPath,
                                                    const QString& name, const QString& etag) const
{
    if (verb == QLatin1String("create"))
        return Request{kPeopleApiBase + "contactGroups", QJsonObject{{"contactGroup", QJsonObject{{"name", name}}}}, {}};
    if (verb == QLatin1String("update"))
        return Request{kPeopleApiBase + labelPath,
                       QJsonObject{{"contactGroup", QJsonObject{{"name", name}, {"etag", etag}}}},
                       {}};
    return Request{kPeopleApiBase + labelPath, {}, {}};
}

// The id is written before the group is checked, so it is set even when an empty object is
// returned. The pointer must not be null.
QJsonObject GoogleProvider::labelFromAnswer(const QJsonObject& answer, QString* id) const
{
    *id = answer.value("resourceName").toString();
    if (answer.value("groupType").toString() != QLatin1String("USER_CONTACT_GROUP") && *id != kStarred)
        return QJsonObject();
    // The answer carries the name only; the local row keeps the shown name.
    QJsonObject group = answer;
    // Fills in formattedName from name only when it is missing, so a shown name sent by the
    // service is kept.
    if (!group.contains("formattedName"))
        group.insert("formattedName", group.value("name"));
    return group;
}

// Uses the same mapper as the page reader, so a contact stored after an edit has the shape of a
// synced one.
CloudContact GoogleProvider::localCopy(const QJsonObject& contact) const { return GoogleContactMapper::person(contact); }
