/*
 * Builds Microsoft Graph requests for Outlook contacts and reads the answers into the types of
 * CloudProvider. Batches are JSON envelopes of single requests, so each answer is matched by its
 * request id and may succeed, fail or be throttled on its own. Paging follows links sent by the
 * service, and isServiceLink checks each one both when it is read from a page and before it is
 * requested. Labels are categories written on the contact itself, so this provider has no label
 * pass. Limits are handed to the body builder, which reports the values a contact cannot hold.
 */
#include "GraphProvider.h"

#include "CloudConstants.h"
#include "CloudContactBuilder.h"
#include "ContactStore.h"
#include "GraphContactMapper.h"
#include "JsonGuard.h"
#include "JsonText.h"
#include "TLogger.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QVector>

namespace {

// Also encodes "/", "+" and "=", which Base64 ids can hold.
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Gives the port that is really used, so that an address with ":443" and one without compare as
// equal under https. Any scheme but https falls back to 80.
int defaultPort(const QUrl& url) { return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80); }

// 204 counts as success although it has no body, so callers must be ready for an empty contact.
bool isSuccess(int status) { return status == 200 || status == 201 || status == 204; }

// The message of a failed request of a JSON batch.
QString batchError(const QJsonObject& response)
{
    // Missing levels read as empty, so a response without an error object gives an empty text.
    return response.value("body").toObject().value("error").toObject().value("message").toString();
}

// The wait a throttled response of a batch names (its own Retry-After header).
QByteArray batchRetryAfter(const QJsonObject& response)
{
    const QJsonObject headers = response.value("headers").toObject();
    // Header names are case-insensitive but JSON keys are not, so a plain lookup could miss
    // "retry-after".
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QLatin1String("Retry-After"), Qt::CaseInsensitive) == 0)
            return it.value().toString().toLatin1();
    }
    return QByteArray();
}

// Of two Retry-After values (seconds), the longer; a value that is not a
// number of seconds wins over none.
QByteArray longerWait(const QByteArray& a, const QByteArray& b)
{
    bool okA = false, okB = false;
    // "5" and "30" are compared as numbers and give "30"; compared as text, "5" would win.
    const qint64 x = a.trimmed().toLongLong(&okA), y = b.trimmed().toLongLong(&okB);
    if (okA && okB)
        return x >= y ? a : b;
    // With at least one value that is not a number there is nothing to compare, so a stays unless
    // it is empty.
    return a.isEmpty() ? b : a;
}

// Calls fn(id, response, entry, status) for each response of a JSON batch that
// answers a request of pending, taking the entry out; other responses are not ours.
template <typename Entry, typename Fn>
void forEachAnswered(const QJsonArray& responses, QHash<QString, Entry>& pending, Fn fn)
{
    for (const QJsonValue& v : responses) {
        const QJsonObject response = v.toObject();
        const QString id = response.value("id").toString();
        if (!pending.contains(id))
            continue;
        // The entry is taken out before fn runs, so a second response with the same id is ignored.
        // What is left in pending after the loop are the requests without an answer.
        const Entry entry = pending.take(id);
        fn(id, response, entry, response.value("status").toInt());
    }
}

const QString kRefusedLink = QStringLiteral("Refused a link outside the configured Graph service");

// Contacts per delta page asked for: the most the service gives (it caps a
// larger preference at 200). Fewer pages, fewer round trips.
const QByteArray kContactsPagePreference = QByteArrayLiteral("odata.maxpagesize=200");

} // namespace

int GraphProvider::type() const { return Cloud::Microsoft; }

QString GraphProvider::emailProviderName() const { return QStringLiteral("outlook"); }

QString GraphProvider::apiBase() const { return kGraphApiBase; }

const CloudProvider::Limits& GraphProvider::limits() const
{
    // Positional values in the member order of Limits, as in GoogleProvider. Graph accepts at most
    // 20 requests in one JSON batch.
    static const Limits limits{20, 20, 0, 3, 2, 2, 1, 1};
    return limits;
}

QString GraphProvider::clientId() const { return kMicrosoftClientId; }

QString GraphProvider::clientSecret() const { return kMicrosoftClientSecret; }

QString GraphProvider::authUrl() const { return kMicrosoftAuthUrl; }

QString GraphProvider::tokenUrl() const { return kMicrosoftTokenUrl; }

QString GraphProvider::consentAddress(const QString& state, bool consent) const
{
    const QString prompt = consent ? QStringLiteral("&prompt=consent") : QString();
    // The configured scopes are already percent-encoded. They are decoded here because encoded()
    // below would turn "%20" into "%2520". As in GoogleProvider, a single arg call fills all
    // markers, so the escapes in the values are not taken for markers.
    const QString scopes = QUrl::fromPercentEncoding(kMicrosoftScopes.toLatin1());
    return QString("%1client_id=%2&redirect_uri=%3&scope=%4&state=%5&response_type=code&response_mode=query%6")
        .arg(kMicrosoftAuthUrl, encoded(kMicrosoftClientId), encoded(kMicrosoftRedirectUri), encoded(scopes),
             encoded(state), prompt);
}

QString GraphProvider::cloudIdOf(const QJsonObject& contact) const
{
    return contact.value(QLatin1String("id")).toString();
}

// Returns the id encoded as one path segment, or an empty string for any other form. "AB/c="
// becomes "AB%2Fc%3D"; a bare slash would split the id into two segments.
QString GraphProvider::pathId(const QString& cloudId) const
{
    // Graph contact ids are Base64 text (standard or URL alphabet).
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9=+/_-]{1,512}$"));
    return form.match(cloudId).hasMatch() ? encoded(cloudId) : QString();
}

QJsonObject GraphProvider::contactBody(const QJsonObject& contact) const
{
    return CloudContactBuilder::buildGraphContact(contact, limits());
}

QJsonObject GraphProvider::updateBody(const QJsonObject& contact, const QJsonObject& sent) const
{
    return CloudContactBuilder::graphUpdateMembers(CloudContactBuilder::buildGraphContact(contact, limits()), sent);
}

// Builds the contact only for the list of values that do not fit and drops the body. The same
// limits as in contactBody apply, so the list describes what would really be sent.
QStringList GraphProvider::valuesLeftOut(const QJsonObject& merged) const
{
    QStringList out;
    CloudContactBuilder::buildGraphContact(merged, limits(), &out);
    return out;
}

QString GraphProvider::createContactUrl() const
{
    return kGraphApiBase.isEmpty() ? QString() : kGraphApiBase + "me/contacts";
}

// pathId must be the encoded result of pathId(). Only the action "UPDATE" gets a version
// condition, other actions are sent without one.
CloudProvider::Request GraphProvider::updateContactRequest(const QString& pathId, const QString& action,
                                                           QJsonObject body, const QString& etag) const
{
    Request request{kGraphApiBase + "me/contacts/" + pathId, body, {}};
    // As Google's etag does: an edit of a contact changed elsewhere since the
    // last sync is refused instead of overwriting that change.
    static const QRegularExpression changeKey(QStringLiteral("^[A-Za-z0-9+/=_-]{1,512}$"));
    // The pattern keeps quotes and line breaks out of the header value. A change key "CQAA"
    // becomes W/"CQAA"; an empty or unusual key leaves the request without a condition.
    if (action == QLatin1String("UPDATE") && changeKey.match(etag).hasMatch())
        request.ifMatch = "W/\"" + etag.toLatin1() + '"';
    return request;
}

QString GraphProvider::deleteContactUrl(const QString& pathId) const { return kGraphApiBase + "me/contacts/" + pathId; }

// Builds the contact for a local record, reports how many values Graph cannot hold, and returns an
// empty object when no name, email or phone is left.
QJsonObject GraphProvider::importBody(const ContactRecord& record, int* valuesLeftOut) const
{
    QStringList notHeld;
    QJsonObject body = CloudContactBuilder::buildGraphContact(record, limits(), &notHeld);
    // Set before the usable check, so the count is valid even when the body comes back empty.
    if (valuesLeftOut)
        *valuesLeftOut = notHeld.size();
    // Empty members go before the check below, so that it judges the body as it will be sent.
    CloudContactBuilder::stripEmptyMembers(body, true);
    const bool usable = nonEmptyText(body.value("givenName")) || nonEmptyText(body.value("surname"))
                        || hasFilledElement(body, "emailAddresses", {"address"})
                        || hasFilledElement(body, "businessPhones") || nonEmptyText(body.value("mobilePhone"))
                        || hasFilledElement(body, "homePhones");
    return usable ? body : QJsonObject();
}

void GraphProvider::addToLabel(QJsonObject& body, const QString& labelId, const QString& labelName) const
{
    Q_UNUSED(labelId)
    // A category is named, not numbered: a label without a local name puts nothing.
    if (labelName.isEmpty())
        return;
    // A missing member reads as an empty array. The array is a copy, so it is written back after
    // the change.
    QJsonArray list = body.value("categories").toArray();
    if (!list.contains(labelName))
        list.append(labelName);
    body.insert("categories", list);
}

// Each request gets its position as id, counted from 1, and readCreateBatch turns it back into an
// index. The inner addresses are relative to the service root, and a request with a JSON body has
// to name its own content type.
CloudProvider::Request GraphProvider::createBatchRequest(const QList<QJsonObject>& bodies) const
{
    QJsonArray requests;
    for (int i = 0; i < bodies.size(); ++i)
        requests.append(QJsonObject{{"id", QString::number(i + 1)},
                                    {"method", "POST"},
                                    {"url", "/me/contacts"},
                                    {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                                    {"body", bodies.at(i)}});
    return Request{kGraphApiBase + "$batch", QJsonObject{{"requests", requests}}, {}};
}

QList<CloudProvider::Created> GraphProvider::readCreateBatch(const QJsonObject& answer, int count) const
{
    // Responses come in any order; each names its request by the position sent.
    QList<Created> out;
    // One default entry for each request sent, so a request without an answer stays neither
    // created, refused nor throttled.
    for (int i = 0; i < count; ++i)
        out.append(Created());
    QVector<bool> seen(count, false);
    for (const QJsonValue& v : answer.value("responses").toArray()) {
        const QJsonObject response = v.toObject();
        bool ok = false;
        const QString idText = response.value("id").toString();
        const int position = idText.toInt(&ok);
        // Accepts only ids this side can have written. The comparison with the number written back
        // rejects "01" or "+1", and the range check comes before seen.at() so that the index is
        // valid. For a repeated id the first response counts.
        if (!ok || QString::number(position) != idText || position < 1 || position > count || seen.at(position - 1))
            continue;
        seen[position - 1] = true;
        const int status = response.value("status").toInt();
        const QJsonObject body = response.value("body").toObject();
        // Success needs an id as well, because a contact without one could not be found again. A
        // 201 without an id ends in the last branch, where refused stays false as the status is
        // below 400.
        if (isSuccess(status) && !cloudIdOf(body).isEmpty()) {
            out[position - 1].contact = body;
        } else if (isThrottling(status)) {
            // Throttling is kept apart from refusal, so the caller can send this one again after
            // the wait.
            out[position - 1].throttled = true;
            out[position - 1].retryAfter = batchRetryAfter(response);
        } else {
            out[position - 1].refused = status >= 400;
            // The message comes from the service, so line breaks are folded and its length is
            // limited before it is logged.
            splog_d(QString("Batch create: request %1 failed with status %2 %3")
                        .arg(idText)
                        .arg(status)
                        .arg(batchError(response).simplified().left(200)));
        }
    }
    return out;
}

// The first number of a pair serves as request id and readDeleteBatch finds the pair by it, so it
// must be unique within a batch.
CloudProvider::Request GraphProvider::deleteBatchRequest(const Pairs& batch) const
{
    QJsonArray requests;
    for (const auto& pair : batch)
        requests.append(QJsonObject{
            {"id", QString::number(pair.first)}, {"method", "DELETE"}, {"url", "/me/contacts/" + pathId(pair.second)}});
    return Request{kGraphApiBase + "$batch", QJsonObject{{"requests", requests}}, {}};
}

// Each request of a batch has its own status, so a failed one says nothing about the others.
bool GraphProvider::batchFailsWhole() const { return false; }

bool GraphProvider::throttlesInsideUpdateBatch() const { return true; }

// Sorts each pair into confirmed, throttled or failed by its own status. Needs the same batch that
// was given to deleteBatchRequest.
CloudProvider::Deleted GraphProvider::readDeleteBatch(const QByteArray& answer, const Pairs& batch) const
{
    QHash<QString, QPair<int, QString>> byRequestId;
    for (const auto& pair : batch)
        byRequestId.insert(QString::number(pair.first), pair);

    Deleted out;
    const QJsonArray responses = JsonGuard::parse(answer).object().value("responses").toArray();
    forEachAnswered(responses, byRequestId,
                    [this, &out](const QString& id, const QJsonObject& response, const QPair<int, QString>& pair,
                                 int status) {
                        // A contact already gone is deleted as far as the user is concerned.
                        if ((status >= 200 && status <= 299) || status == 404) {
                            out.confirmed.append(pair);
                            return;
                        }
                        if (isThrottling(status)) {
                            out.throttled.append(pair);
                            // The whole batch waits for the longest time named: with 5 and 30
                            // seconds, a retry after 5 would be throttled again for one of them.
                            // The message is that of the last throttled response.
                            out.retryAfter = longerWait(out.retryAfter, batchRetryAfter(response));
                            out.throttledMessage = batchError(response).simplified();
                            return;
                        }
                        splog_d(QString("Failed to delete Outlook contact ID: %1 Status: %2").arg(id).arg(status));
                        const QString message = batchError(response);
                        // Each failure gives a text, with the status in place of an empty message.
                        out.failures.append(message.isEmpty() ? QString("HTTP status %1").arg(status)
                                                              : message.simplified());
                    });
    // forEachAnswered has removed what was answered, so the rest is reported as failed, one text
    // for each contact.
    for (int i = 0; i < byRequestId.size(); ++i)
        out.failures.append(QStringLiteral("The service did not answer for every contact."));
    return out;
}

QString GraphProvider::updateBatchUrl() const { return kGraphApiBase + "$batch"; }

// Writes the envelope as text, one PATCH request for each entry, and records in sent which contact
// each request id stands for. readUpdateBatch needs that map to read the answer.
QByteArray GraphProvider::updateBatchBody(const QList<QJsonObject>& entries, InFlight* sent) const
{
    // Each request's members in key order, as a JSON object keeps them.
    QByteArray out = "{\"requests\":[";
    int position = 0;
    for (const QJsonObject& entry : entries) {
        const QString localId = entry.value("contact_id").toString();
        const QString cloudId = entry.value("cloud_id").toString();
        // The position makes the id unique even if a local id is empty or occurs twice. The first
        // entry with contact_id 17 gets "1_17".
        const QString id = QString("%1_%2").arg(++position).arg(localId);
        out += position > 1 ? ",{\"body\":" : "{\"body\":";
        JsonText::appendObject(out, entry, {u"cloud_id", u"contact_id", u"etag"});
        out += ",\"headers\":{\"Content-Type\":\"application/json\"},\"id\":";
        JsonText::appendString(out, id);
        out += ",\"method\":\"PATCH\",\"url\":";
        JsonText::appendString(out, "/me/contacts/" + pathId(cloudId));
        out += '}';
        sent->insert(id, {localId, cloudId});
    }
    out += "]}";
    return out;
}

QList<CloudProvider::Updated> GraphProvider::readUpdateBatch(const QJsonObject& answer, const InFlight& sent) const
{
    QList<Updated> out;
    // A copy, because forEachAnswered removes entries while the caller's map is const. Contacts
    // without an answer give no entry, so the caller has to compare with sent.
    InFlight pending = sent;
    forEachAnswered(answer.value("responses").toArray(), pending,
                    [this, &out](const QString& id, const QJsonObject& response,
                                 const QPair<QString, QString>& entry, int status) {
                        out.append(readUpdated(id, response, entry, status));
                    });
    return out;
}

// Turns one response into a result, with both ids filled in from the request so that the caller
// can place it whatever the outcome.
CloudProvider::Updated GraphProvider::readUpdated(const QString& id, const QJsonObject& response,
                                                  const QPair<QString, QString>& entry, int status) const
{
    Updated updated;
    updated.cloudId = entry.second;
    updated.localId = entry.first;
    if (isSuccess(status)) {
        const QJsonObject contact = response.value("body").toObject();
        // An empty body is accepted, as 204 brings none. A body that names another contact is not,
        // since storing it would overwrite the wrong row.
        if (!contact.isEmpty() && cloudIdOf(contact) != entry.second) {
            updated.note = QString("mergeAllContacts: the answer for %1 names another contact").arg(id);
        } else {
            // Stored can come with an empty contact, so check it before using it as the new local
            // copy.
            updated.kind = Updated::Stored;
            updated.contact = contact;
            if (contact.isEmpty())
                updated.note = QString("mergeAllContacts: no contact in the answer for %1").arg(id);
        }
    } else if (status == 404) {
        // The kept contact is gone from the cloud; its group is not finished.
        updated.kind = Updated::Gone;
    } else if (isThrottling(status)) {
        updated.kind = Updated::Throttled;
        updated.retryAfter = batchRetryAfter(response);
        // The failure text goes with the wait time, so a caller that gives up can still show the
        // service's reason.
        updated.failure = batchError(response).simplified();
    } else {
        const QString message = batchError(response).simplified();
        // The note names the request, while failure holds the message alone, or the status when
        // there is none.
        updated.note = QString("mergeAllContacts: request %1 failed with %2 %3").arg(id).arg(status).arg(message);
        updated.failure = message.isEmpty() ? QString("HTTP status %1").arg(status) : message;
    }
    return updated;
}

bool GraphProvider::photoFromStoredAddress() const { return false; }

QString GraphProvider::photoUrl(const QString& cloudId) const
{
    const QString path = pathId(cloudId);
    if (kGraphApiBase.isEmpty() || path.isEmpty())
        return QString();
    // "$value" asks for the image bytes instead of the photo's description. The marker is filled
    // with an encoded id after the "%1" has been found, so its escapes are left alone.
    return kGraphApiBase + QStringLiteral("me/contacts/%1/photo/$value").arg(path);
}

bool GraphProvider::missingPhotoIsNotFound() const { return true; }

// The image goes out as raw bytes, so its mime type must be given. For an unusable id the url is
// empty while the other members are still filled, so test the url.
CloudProvider::PhotoUpload GraphProvider::photoUpload(const QString& resourceName, const QByteArray& bytes,
                                                      const QString& mime) const
{
    PhotoUpload upload;
    upload.url = photoUrl(resourceName);
    upload.verb = "PUT";
    upload.body = bytes;
    upload.contentType = mime.toLatin1();
    return upload;
}

// Compares scheme, host and port with the configured base, but not the path. With a base on https,
// the same host over http is refused, while an explicit ":443" is accepted. An empty base has no
// host and so matches nothing.
bool GraphProvider::isServiceLink(const QString& link)
{
    const QUrl base(kGraphApiBase);
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode);
    return base.isValid() && url.isValid() && !base.host().isEmpty() &&
           url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(base);
}

CloudProvider::PassNames GraphProvider::contactPassNames() const
{
    return {"get_outlook_contacts", "on_outlook_contacts", "Retry get_outlook_contacts times=%1"};
}

CloudProvider::PageRequest GraphProvider::contactsPageRequest(const SyncCursor& cursor) const
{
    PageRequest out;
    if (kGraphApiBase.isEmpty()) {
        out.refusal = QStringLiteral("get_outlook_contacts: the Graph address is not configured");
        out.failure = QStringLiteral("The Graph address is not configured");
        return out;
    }
    // Stored and next links are followed as they were received.
    QString address = kGraphApiBase + "me/contacts/delta";
    // The sync token wins over the page token, as both hold complete links here. nextPageCursor
    // therefore has to clear the sync token, or each page request would fetch the first page of
    // the pass again.
    if (!cursor.syncToken.isEmpty())
        address = cursor.syncToken;
    else if (!cursor.pageToken.isEmpty())
        address = cursor.pageToken;
    // The bearer token goes only to the configured Graph service.
    if (!isServiceLink(address)) {
        out.refusal = QString("get_outlook_contacts: refused a link outside the Graph service: %1")
                          .arg(urlForLog(QUrl(address)));
        out.failure = kRefusedLink;
        return out;
    }
    // Read as already encoded, so the escapes in the service's own link stay as they are.
    out.url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    out.acceptJson = true;
    out.prefer = kContactsPagePreference;
    return out;
}

bool GraphProvider::readContactsPage(const QJsonObject& body, Page* page, QString* refusal, QString* failure) const
{
    // The page is filled before its links are checked, so after a false result its contents must
    // not be used.
    page->items = body.value("value").toArray();
    page->next = body.value("@odata.nextLink").toString();
    page->syncState = body.value("@odata.deltaLink").toString();
    // Both links are checked here, before either can be followed or stored for a later pass. An
    // empty link is normal: a page has a next link or, at the end of the pass, a delta link.
    for (const QString& link : {page->next, page->syncState}) {
        if (!link.isEmpty() && !isServiceLink(link)) {
            *refusal = QString("on_outlook_contacts: refused a link outside the Graph service: %1")
                           .arg(urlForLog(QUrl(link)));
            *failure = kRefusedLink;
            return false;
        }
    }
    return true;
}

CloudProvider::SyncCursor GraphProvider::nextPageCursor(const SyncCursor& cursor, const QString& next) const
{
    Q_UNUSED(cursor)
    // A next link holds the whole state of the pass.
    return SyncCursor{next, QString()};
}

// A cursor that held either link can expire, unlike Google's, where only the sync token counts. A
// 410 for the plain start address is an ordinary failure, as there is no state to drop.
bool GraphProvider::isExpiredSyncState(int httpStatus, const QByteArray& body, const SyncCursor& cursor) const
{
    Q_UNUSED(body)
    // Gone: the delta or next link's state (syncStateNotFound, resyncRequired).
    return httpStatus == 410 && !(cursor.syncToken.isEmpty() && cursor.pageToken.isEmpty());
}

// The delta answer gives no total, so only the number processed is shown.
QString GraphProvider::progressLine(int totalItems, int processed) const
{
    Q_UNUSED(totalItems)
    return QString("Update outlook contacts current=%1").arg(processed);
}

// Goes with saveContactsPage, which writes inside the caller's transaction, so that a page and its
// sync state can be committed together. The two must be changed together.
CloudProvider::PageCommit GraphProvider::pageCommit() const { return PageCommit::PageWithState; }

bool GraphProvider::saveContactsPage(ContactStore& store, int accountId, const QJsonArray& items,
                                     QSqlDatabase db) const
{
    return store.savePageInCallerTransaction(accountId, GraphContactMapper::page(items), db);
}

bool GraphProvider::keepsLabelsInCloud() const { return false; }

// The category the reader takes for a favourite.
QString GraphProvider::favouritesLabel() const { return QStringLiteral("starred"); }

CloudProvider::MembershipWrite GraphProvider::membershipWrite() const { return MembershipWrite::ContactCategories; }

QString GraphProvider::contactUrl(const QString& pathId) const { return kGraphApiBase + "me/contacts/" + pathId; }

// Elements that are no text are dropped. The favourite category stays in the list, so a list
// written back from it keeps the flag.
QStringList GraphProvider::categoriesOf(const QJsonObject& contact) const
{
    QStringList out;
    for (const QJsonValue& v : contact.value("categories").toArray())
        if (v.isString())
            out << v.toString();
    return out;
}

// Replaces all categories of the contact, so the list must be complete and come from the version
// that etag names.
CloudProvider::Request GraphProvider::categoriesRequest(const QString& pathId, const QStringList& categories,
                                                        const QString& etag) const
{
    // The whole list, and only with the version it was made from: categories
    // given elsewhere meanwhile are not lost.
    Request request{contactUrl(pathId), QJsonObject{{"categories", QJsonArray::fromStringList(categories)}}, {}};
    static const QRegularExpression changeKey(QStringLiteral("^[A-Za-z0-9+/=_-]{1,512}$"));
    // Without a usable change key the request carries no condition and replaces whatever list is
    // there.
    if (changeKey.match(etag).hasMatch())
        request.ifMatch = "W/\"" + etag.toLatin1() + '"';
    return request;
}

bool GraphProvider::hasLabelPass() const { return false; }

// The same mapper as for synced pages, so both ways lead to the same stored shape.
CloudContact GraphProvider::localCopy(const QJsonObject& contact) const { return GraphContactMapper::contact(contact); }
