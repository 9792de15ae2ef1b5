/*
 * Answers Microsoft Graph contacts requests out of in-memory accounts, so that a client can be
 * tested without the real service. graphTop takes the lock, finds the account by its bearer token
 * and passes the request to graphCall, or to graphBatch, which runs graphCall for the requests
 * packed inside. graphCall turns the path into a route, picks a handler from a table and looks up
 * the contact. Contacts are held by id and also indexed by the sequence number of their last
 * change; listing and delta walk that index. A change to a contact therefore has to end in
 * touchContact, both in the handlers and in the public methods at the end, which work on the same
 * accounts under the same lock.
 */
#include "FakeCloudImpl.h"

#include <QCryptographicHash>
#include <QImage>

using namespace fakecloud;

namespace {

// The SHA-1 digest has 20 bytes, which makes 27 base64 characters without padding, so a length
// above 27 gives no more text. The URL-safe alphabet lets the result stand in a contact id within
// a path.
QString hashText(const QString& text, int length)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                   .left(length));
}

// Packs the kind and the numbers into one opaque token: kind "d" with 1 and 57 becomes the base64
// text of "d|1|57". decode reverses it.
QString encode(const QString& kind, const QList<qint64>& numbers)
{
    QStringList parts{kind};
    for (qint64 n : numbers)
        parts.append(QString::number(n));
    return QString::fromLatin1(parts.join('|').toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts a token only if it has the expected kind and exactly count numbers, so a skip token
// cannot pass as a delta token. When a number does not parse, the list may already be partly
// filled; use it only after true.
bool decode(const QString& token, const QString& kind, int count, QList<qint64>* numbers)
{
    const QStringList parts = QString::fromUtf8(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding)).split('|');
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

// Members that renderContact leaves out and writeContactFields passes over.
const QStringList kNavigation = {"extensions", "multiValueExtendedProperties", "photo", "singleValueExtendedProperties"};
// Values the fake assigns itself. A client may send them back, as after a read, and they are
// ignored rather than refused.
const QStringList kServerSet = {"id", "changeKey", "createdDateTime", "lastModifiedDateTime"};
// graphCall refuses an option that starts with "$" and is missing here; names without "$" are not
// checked.
const QStringList kKnownOptions = {"$select", "$top", "$skip", "$filter", "$orderby", "$expand", "$count",
                                   "$deltatoken", "$skiptoken", "$search", "$format"};

// Looks only at the leading signature of PNG, JPEG, GIF or BMP data; the rest of the image is not
// decoded.
bool isImage(const QByteArray& b)
{
    return b.startsWith("\x89PNG\r\n\x1a\n") || b.startsWith("\xff\xd8\xff") || b.startsWith("GIF8") || b.startsWith("BM");
}

Answer segmentError(const QString& segment)
{
    return graphError(400, "BadRequest", QString("Resource not found for the segment '%1'.").arg(segment));
}

Answer methodNotAllowed()
{
    return graphError(405, "Request_BadRequest", "Specified HTTP method is not allowed for the request target.");
}

Answer notFoundItem()
{
    return graphError(404, "ErrorItemNotFound", "The specified object was not found in the store.");
}

// Wraps the plain JSON answer in the content type and version header of OData.
Answer jsonGraph(int status, const QJsonObject& o)
{
    Answer a = json(status, o);
    a.contentType = "application/json;odata.metadata=minimal;odata.streaming=true;IEEE754Compatible=false;charset=utf-8";
    a.addHeader("OData-Version", "4.0");
    return a;
}

} // namespace

// Stores an empty contact under a fresh id and counts it as live. It has no sequence number yet,
// so listing and delta do not see it until touchContact has run. The id uses only characters that
// resolveGraphPath accepts and is longer than its minimum of 20.
GraphContact& FakeCloud::Impl::newGraphContact(Account& a)
{
    auto c = std::make_unique<GraphContact>();
    const quint64 n = ++a.idCounter;
    c->id = "AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAA" + hashText(a.key + QString::number(n), 24) + "AAAA";
    c->created = QDateTime::currentDateTimeUtc();
    // The reference is taken before the pointer is moved into the map. The contact itself stays
    // where it is on the heap, so the reference remains good.
    GraphContact& ref = *c;
    a.contacts.emplace(ref.id, std::move(c));
    ++a.liveContacts;
    return ref;
}

// Records a change by moving the contact to the newest sequence number: with the account at 9, a
// contact at 5 goes to 10, and a delta token taken at 9 will report it. Pass only contacts stored
// in the account, never a scratch copy, because the index keeps the address.
void FakeCloud::Impl::touchContact(Account& a, GraphContact& c)
{
    // Zero means not indexed yet. Without this erase the contact would stand in the index twice,
    // and delta would report it under both numbers.
    if (c.seq)
        a.contactsBySeq.erase(c.seq);
    c.seq = ++a.seq;
    a.contactsBySeq.emplace(c.seq, &c);
    ++c.version;
    // The version has just gone up, so the hash input differs and an If-Match holding the former
    // key no longer fits.
    c.changeKey = "EQAAABYAAAD" + hashText(c.id + QString::number(c.version), 20);
    c.modified = QDateTime::currentDateTimeUtc();
    // Delta pages reuse the rendered text, so it must be dropped whenever the contact changes.
    c.cache.clear();
}

// Builds the JSON in layers, where later ones win: empty defaults from the schema, then the stored
// fields, then the values set by the server.
QJsonObject FakeCloud::Impl::renderContact(const GraphContact& c) const
{
    QJsonObject o;
    // A deleted contact shrinks to its id and a removal mark, the form in which delta reports it.
    if (c.deleted) {
        o.insert("@odata.type", "#microsoft.graph.contact");
        o.insert("id", c.id);
        o.insert("@removed", QJsonObject{{"reason", "deleted"}});
        return o;
    }
    // Unset members still appear: list types as [], addresses as {}, others as null. The inserts
    // below replace the null of a few with their own default.
    for (const QString& member : graph.members("Contact")) {
        if (kNavigation.contains(member))
            continue;
        const QString type = graph.memberType("Contact", member);
        if (type.endsWith("[]"))
            o.insert(member, QJsonArray());
        else if (type == "PhysicalAddress")
            o.insert(member, QJsonObject());
        else
            o.insert(member, QJsonValue::Null);
    }
    o.insert("fileAs", "");
    o.insert("personalNotes", "");
    o.insert("parentFolderId", "AQMkADAwATM0MDAAMS1mYWtlAC0wMAouAAADcontactsfolder000AQ");
    for (auto it = c.data.begin(); it != c.data.end(); ++it)
        o.insert(it.key(), it.value());
    // Without a display name one is joined from the name parts, leaving out blank ones: "A", ""
    // and "B" give "A B". The result is not stored, so it follows later changes of the parts.
    if (o.value("displayName").toString().isEmpty()) {
        const QString display = QStringList{c.data.value("givenName").toString(), c.data.value("middleName").toString(),
                                            c.data.value("surname").toString()}
                                    .filter(QRegularExpression("\\S")).join(' ');
        o.insert("displayName", display);
    }
    o.insert("id", c.id);
    o.insert("changeKey", c.changeKey);
    o.insert("createdDateTime", c.created.toString(Qt::ISODate));
    o.insert("lastModifiedDateTime", c.modified.toString(Qt::ISODate));
    o.insert("@odata.etag", QString("W/\"%1\"").arg(c.changeKey));
    return o;
}

// Tells the client to start a full sync again, in one of two forms chosen by graphExpiry. With the
// epoch at 7, the second form ends in "[highest=7][7][5][6]".
Answer FakeCloud::Impl::graphSyncStateGone(const Account& a, qint64 generation) const
{
    if (graphExpiry == FakeCloud::GraphExpiry::ResyncRequired)
        return graphError(410, "resyncRequired", "The delta token is no longer valid, and the app must reset the sync state.");
    const qint64 highest = a.syncEpoch;
    return graphError(410, "SyncStateNotFound", QString("The sync state generation is not found; generation=%1;[highest=%2][%2][%3][%4].")
                                                    .arg(generation).arg(highest).arg(highest - 2).arg(highest - 1));
}

// Merges the given fields into the contact; fields not named keep their value. Returns an empty
// text on success and the error message otherwise. Test that text and not status or code, which
// are filled with error values up front and keep them on success. All checks come before the first
// write, so a refusal leaves the contact as it was.
QString FakeCloud::Impl::writeContactFields(GraphContact& c, const QJsonObject& in, int* status, QString* code)
{
    *status = 400;
    *code = "RequestBodyRead";
    QString err = graph.checkObject(in, "Contact");
    if (!err.isEmpty())
        return err;
    // What one contact holds; more is refused whole. (One mobile number and
    // one address of each kind are single members already.)
    static const struct {
        const char* member;
        const char* property;
        int max;
    } kMultiValueLimits[] = {{"emailAddresses", "EmailAddresses", 3}, {"homePhones", "HomePhones", 2},
                             {"businessPhones", "BusinessPhones", 2}};
    // A missing member counts as an empty array and passes. Four email addresses exceed the limit
    // of 3 and refuse the whole object.
    for (const auto& limit : kMultiValueLimits) {
        const int n = in.value(limit.member).toArray().size();
        if (n > limit.max) {
            *code = "ErrorInvalidProperty";
            return QString("The multi value property %1 has %2 entries, that exceeds the max allowed value of %3")
                .arg(limit.property).arg(n).arg(limit.max);
        }
    }
    // The "T" is required because Qt would also parse a bare date: "1990-05-01" is refused,
    // "1990-05-01T00:00:00Z" is accepted.
    const QJsonValue birthday = in.value("birthday");
    if (birthday.isString()) {
        const QString text = birthday.toString();
        const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        if (!text.contains('T') || !when.isValid())
            return QString("Cannot convert the literal '%1' to the expected type 'Edm.DateTimeOffset'.").arg(text);
    }
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.key().startsWith("@odata.") || kServerSet.contains(it.key()) || kNavigation.contains(it.key()))
            continue;
        QJsonValue v = it.value();
        // Stored in UTC, which can shift the day: "1990-05-01T00:00:00+02:00" becomes
        // "1990-04-30T22:00:00Z".
        if (it.key() == "birthday" && v.isString())
            v = QDateTime::fromString(v.toString(), Qt::ISODate).toUTC().toString(Qt::ISODate);
        // Null clears a field; renderContact then shows its default again.
        if (v.isNull())
            c.data.remove(it.key());
        else
            c.data.insert(it.key(), v);
    }
    return {};
}

// The first match wins. A missing option and one with an empty value both give an empty text, so
// callers treat them alike.
QString GraphRequest::q(const QString& key) const
{
    for (const auto& p : query)
        if (p.first == key)
            return p.second;
    return {};
}

namespace {

// The resources of the contacts API; a path names one of them.
enum class GraphRoute { Me, Contacts, Delta, Contact, Photo, PhotoValue };

// The resource a path (below the version) names; false with the service's
// refusal when a segment is unknown or the contact id is malformed.
bool resolveGraphPath(const QStringList& segs, GraphRoute* route, Answer* refusal)
{
    // Stores the answer and returns false, so that each refusal below is a single return
    // statement.
    auto refuse = [refusal](const Answer& a) {
        *refusal = a;
        return false;
    };
    if (segs.isEmpty())
        return refuse(segmentError(""));
    if (segs[0] != "me")
        return refuse(segmentError(segs[0]));
    *route = GraphRoute::Me;
    // The route is set before each length check, and a path that ends here keeps it. After a
    // refusal it holds only the last step reached, so read it only when the result is true.
    if (segs.size() == 1)
        return true;
    if (segs[1] != "contacts")
        return refuse(segmentError(segs[1]));
    *route = GraphRoute::Contacts;
    if (segs.size() == 2)
        return true;
    *route = GraphRoute::Delta;
    // Tested before the id pattern, which "delta" would fail for being too short. A longer path
    // such as me/contacts/delta/x does go on to that pattern and is refused as a malformed id.
    if (segs.size() == 3 && segs[2] == "delta")
        return true;
    if (!QRegularExpression("^[A-Za-z0-9_=\\-]{20,}$").match(segs[2]).hasMatch())
        return refuse(graphError(400, "ErrorInvalidIdMalformed", "Id is malformed."));
    *route = GraphRoute::Contact;
    if (segs.size() == 3)
        return true;
    if (segs[3] != "photo")
        return refuse(segmentError(segs[3]));
    *route = GraphRoute::Photo;
    if (segs.size() == 4)
        return true;
    *route = GraphRoute::PhotoValue;
    if (segs.size() == 5 && segs[4] == "$value")
        return true;
    // Reached when the fifth segment is not "$value" or when more segments follow it.
    return refuse(segmentError(segs.last()));
}

// For these routes the third path segment is a contact id, which graphCall must resolve before it
// calls the handler.
bool namesContact(GraphRoute route)
{
    return route == GraphRoute::Contact || route == GraphRoute::Photo || route == GraphRoute::PhotoValue;
}

// The body as a JSON object; an answer with status 0 when it is one.
Answer parseJsonBody(const QByteArray& body, QJsonObject* out)
{
    Answer ok;
    ok.status = 0;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    // Valid JSON that is not an object, such as an array, is refused as well.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return graphError(400, "BadRequest", "Unable to read JSON request payload. Please ensure Content-Type header is set and payload is of valid JSON format.");
    *out = doc.object();
    return ok;
}

} // namespace

// Entry point for Graph requests: checks the version and the token, then hands on the path without
// its version, so "/v1.0/me/contacts" goes on as "/me/contacts".
Answer FakeCloud::Impl::graphTop(const Call& call)
{
    const QStringList segs = call.path.split('/', Qt::SkipEmptyParts);
    if (segs.isEmpty() || segs.first() != "v1.0")
        return graphError(400, "BadRequest", QString("Invalid version: %1").arg(segs.value(0)));

    // Held until the answer is complete, for a batch across all its requests. The handlers
    // therefore use the account without locking, and must not call the public methods below: those
    // lock the same mutex, which is not recursive.
    std::unique_lock<std::mutex> lock(m);
    const QString token = call.bearer();
    Account* acc = byAccessToken.value(token, nullptr);
    // A token that belongs to an account of another cloud type is refused just like an unknown
    // one.
    if (token.isEmpty() || !acc || acc->cloudType != kMicrosoftCloud) {
        Answer a = graphError(401, "InvalidAuthenticationToken",
                              token.isEmpty() ? "Access token is empty." : "Access token has expired or is not yet valid.");
        a.addHeader("WWW-Authenticate", "Bearer realm=\"\", authorization_uri=\"https://login.microsoftonline.com/common/oauth2/authorize\"");
        return a;
    }
    const QString rest = "/" + segs.mid(1).join('/');
    if (rest == "/$batch")
        return graphBatch(*acc, call);
    return graphCall(*acc, call.method, rest, call.query, call.headers, call.body);
}

// Works in two passes. The first checks the whole batch, so a malformed entry is refused before
// anything has run. The second runs the requests in array order, where later ones see what earlier
// ones wrote, and turns each answer, errors included, into an entry of its own.
Answer FakeCloud::Impl::graphBatch(Account& a, const Call& call)
{
    if (call.method != "POST")
        return methodNotAllowed();
    const QJsonDocument doc = QJsonDocument::fromJson(call.body);
    const QJsonArray requests = doc.object().value("requests").toArray();
    if (!doc.isObject() || !doc.object().value("requests").isArray())
        return graphError(400, "BadRequest", "Invalid batch payload format.");
    if (requests.isEmpty())
        return graphError(400, "BadRequest", "Invalid batch payload format. The batch contains no requests.");
    if (requests.size() > 20)
        return graphError(400, "BadRequest", "Number of batch requests exceeds the limit of 20.");
    QSet<QString> ids;
    const QStringList allowed = {"id", "method", "url", "headers", "body", "dependsOn", "atomicityGroup"};
    for (const QJsonValue& rv : requests) {
        const QJsonObject r = rv.toObject();
        for (auto it = r.begin(); it != r.end(); ++it)
            if (!allowed.contains(it.key()))
                return graphError(400, "BadRequest", QString("Invalid batch payload format. Unknown property '%1'.").arg(it.key()));
        if (!r.value("id").isString() || r.value("id").toString().isEmpty())
            return graphError(400, "BadRequest", "Invalid batch payload format. Every request needs a string id.");
        const QString id = r.value("id").toString();
        // Responses are matched to requests by id, so a duplicate would make them ambiguous.
        if (ids.contains(id))
            return graphError(400, "BadRequest", QString("Batch request contains a duplicate id '%1'.").arg(id));
        ids.insert(id);
        if (r.value("method").toString().isEmpty() || r.value("url").toString().isEmpty())
            return graphError(400, "BadRequest", QString("Invalid batch payload format. Request %1 lacks method or url.").arg(id));
        const QString method = r.value("method").toString().toUpper();
        bool hasType = false;
        const QJsonObject headers = r.value("headers").toObject();
        for (auto h = headers.begin(); h != headers.end(); ++h)
            if (h.key().compare("content-type", Qt::CaseInsensitive) == 0)
                hasType = true;
        const bool hasBody = r.contains("body") && !r.value("body").isNull();
        // A body needs a Content-Type header, and POST, PATCH and PUT need a body. A null body
        // counts as none, so a DELETE without either passes.
        if ((hasBody && !hasType) || (!hasBody && (method == "POST" || method == "PATCH" || method == "PUT")))
            return graphError(400, "BadRequest", QString("Write request id : %1 does not contain Content-Type header or body.").arg(id));
    }
    QJsonArray responses;
    for (const QJsonValue& rv : requests) {
        const QJsonObject r = rv.toObject();
        QString url = r.value("url").toString();
        Answer sub;
        // Refuses this one entry; the others still run.
        if (url.startsWith("http://") || url.startsWith("https://")) {
            sub = graphError(400, "BadRequest", "Invalid request URL: batch requests use relative addresses.");
        } else {
            if (!url.startsWith('/'))
                url.prepend('/');
            QList<QPair<QString, QString>> query;
            const int qpos = url.indexOf('?');
            if (qpos >= 0) {
                // Split first and decoded afterwards, so that an encoded "&" or "=" inside a value
                // does not cut it apart.
                for (const QString& part : url.mid(qpos + 1).split('&', Qt::SkipEmptyParts)) {
                    const int eq = part.indexOf('=');
                    query.append({QUrl::fromPercentEncoding(part.left(eq < 0 ? part.size() : eq).toUtf8()),
                                  eq < 0 ? QString() : QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8())});
                }
                url = url.left(qpos);
            }
            QMap<QString, QString> headers;
            const QJsonObject h = r.value("headers").toObject();
            // Handlers look headers up in lower case, such as "if-match".
            for (auto it = h.begin(); it != h.end(); ++it)
                headers.insert(it.key().toLower(), it.value().toString());
            QByteArray body;
            // An object is passed on as JSON text; a string is taken as base64, which is how photo
            // bytes travel in a batch.
            if (r.value("body").isObject())
                body = QJsonDocument(r.value("body").toObject()).toJson(QJsonDocument::Compact);
            else if (r.value("body").isString())
                body = QByteArray::fromBase64(r.value("body").toString().toLatin1());
            // Each request of a batch counts against the quota on its own.
            const QString request = r.value("method").toString().toUpper() + ' ' + r.value("url").toString() + '\n'
                                    + QString::fromUtf8(body);
            // Unless chargeQuota returns true the request is not run, and the entry carries what
            // sub holds.
            if (chargeQuota(a, Graph, request, &sub))
                sub = graphCall(a, r.value("method").toString().toUpper(), QUrl::fromPercentEncoding(url.toUtf8()), query,
                                headers, body);
        }
        QJsonObject resp{{"id", r.value("id").toString()}, {"status", sub.status}};
        QJsonObject headers;
        if (!sub.body.isEmpty())
            headers.insert("Content-Type", QString::fromLatin1(sub.contentType));
        for (const auto& hh : sub.headers)
            headers.insert(QString::fromLatin1(hh.first), QString::fromLatin1(hh.second));
        resp.insert("headers", headers);
        if (!sub.body.isEmpty()) {
            // Bodies that are not JSON objects, such as a photo, go back as a base64 string.
            const QJsonDocument bd = QJsonDocument::fromJson(sub.body);
            if (bd.isObject())
                resp.insert("body", bd.object());
            else
                resp.insert("body", QString::fromLatin1(sub.body.toBase64()));
        }
        responses.append(resp);
    }
    if (graphShuffle && responses.size() > 1) {
        QJsonArray shuffled = responses;
        for (int i = shuffled.size() - 1; i > 0; --i) {
            // The order follows from the stored state alone, so the same starting state gives the
            // same shuffles. The shift drops the low bits, which repeat quickly in this kind of
            // generator; j falls between 0 and i.
            shuffleState = shuffleState * 1103515245u + 12345u;
            const int j = int((shuffleState >> 8) % quint32(i + 1));
            const QJsonValue t = shuffled.at(i);
            shuffled[i] = shuffled.at(j);
            shuffled[j] = t;
        }
        // Moving the first response to the end turns 1, 2, 3 into 2, 3, 1. Ids are unique and
        // there are at least two responses, so the order then surely differs.
        if (shuffled == responses) {
            // Never hand back request order: callers must match by id.
            shuffled.append(shuffled.first());
            shuffled.removeFirst();
        }
        responses = shuffled;
    }
    return jsonGraph(200, QJsonObject{{"responses", responses}});
}

// Serves one request, alone or from a batch; the path comes without its version. Checks run in a
// fixed order: options, path, method, contact. A POST to an unknown contact thus gets 405 and not
// 404. The caller must hold the lock.
Answer FakeCloud::Impl::graphCall(Account& a, const QString& method, const QString& path,
                                  const QList<QPair<QString, QString>>& query,
                                  const QMap<QString, QString>& headers, const QByteArray& body)
{
    for (const auto& q : query)
        if (q.first.startsWith('$') && !kKnownOptions.contains(q.first))
            return graphError(400, "BadRequest", QString("Query option '%1' is not supported.").arg(q.first));
    const QStringList segs = path.split('/', Qt::SkipEmptyParts);
    GraphRoute route;
    Answer refusal;
    if (!resolveGraphPath(segs, &route, &refusal))
        return refusal;

    using Handler = Answer (FakeCloud::Impl::*)(const GraphRequest&);
    struct Entry {
        GraphRoute route;
        const char* method;
        Handler handler;
    };
    static const Entry table[] = {
        {GraphRoute::Me, "GET", &Impl::graphMe},
        {GraphRoute::Contacts, "GET", &Impl::graphContactsList},
        {GraphRoute::Contacts, "POST", &Impl::graphContactsCreate},
        {GraphRoute::Delta, "GET", &Impl::graphContactsDelta},
        {GraphRoute::Contact, "GET", &Impl::graphContactGet},
        {GraphRoute::Contact, "PATCH", &Impl::graphContactUpdate},
        {GraphRoute::Contact, "DELETE", &Impl::graphContactDelete},
        {GraphRoute::Photo, "GET", &Impl::graphPhotoInfo},
        {GraphRoute::PhotoValue, "GET", &Impl::graphPhotoGet},
        {GraphRoute::PhotoValue, "PUT", &Impl::graphPhotoPut},
    };
    // Each pair of route and method stands in the table once, so the scan needs no early exit. The
    // method is compared in exact case.
    Handler handler = nullptr;
    for (const Entry& e : table)
        if (e.route == route && method == QLatin1String(e.method))
            handler = e.handler;
    if (!handler)
        return methodNotAllowed();
    GraphContact* contact = nullptr;
    if (namesContact(route)) {
        // Deleted contacts stay in the map for delta, so being found is not enough. Handlers of
        // contact routes rely on this check and use the pointer without testing it; for other
        // routes it is null.
        const auto found = a.contacts.find(segs[2]);
        contact = found == a.contacts.end() || found->second->deleted ? nullptr : found->second.get();
        if (!contact)
            return notFoundItem();
    }
    return (this->*handler)(GraphRequest{a, query, headers, body, contact, base(Graph) + "v1.0/"});
}

// The account key serves as user id, and the email address as both mail and principal name.
Answer FakeCloud::Impl::graphMe(const GraphRequest& r)
{
    return jsonGraph(200, QJsonObject{{"@odata.context", r.baseUrl + "$metadata#users/$entity"},
                                      {"id", r.a.key}, {"displayName", r.a.displayName}, {"mail", r.a.email},
                                      {"userPrincipalName", r.a.email}, {"givenName", r.a.givenName},
                                      {"surname", r.a.familyName}});
}

// Pages by position among the live contacts, ordered by last change. With 25 contacts and the
// default of 10, skips of 0, 10 and 20 give 10, 10 and 5 entries, the last without a next link.
Answer FakeCloud::Impl::graphContactsList(const GraphRequest& r)
{
    const int top = r.q("$top").isEmpty() ? 10 : r.q("$top").toInt();
    const int skip = r.q("$skip").toInt();
    // Text that is not a number converts to 0, so it is refused for $top but means no skipping for
    // $skip.
    if (top < 1 || top > 1000 || skip < 0)
        return graphError(400, "ErrorInvalidUrlQuery", "The value of $top or $skip is out of range.");
    QJsonArray value;
    int index = 0;
    bool more = false;
    for (const auto& e : r.a.contactsBySeq) {
        if (e.second->deleted)
            continue;
        if (index++ < skip)
            continue;
        // Checked only once a further live contact has turned up, so exactly 10 contacts with a
        // $top of 10 produce no next link.
        if (value.size() == top) {
            more = true;
            break;
        }
        value.append(renderContact(*e.second));
    }
    QJsonObject o{{"@odata.context", r.baseUrl + "$metadata#users('" + r.a.key + "')/contacts"}, {"value", value}};
    if (more)
        o.insert("@odata.nextLink", r.baseUrl + QString("me/contacts?$top=%1&$skip=%2").arg(top).arg(skip + top));
    return jsonGraph(200, o);
}

// Tries the fields on a scratch contact first, so that a refused request neither stores a contact
// nor uses up an id.
Answer FakeCloud::Impl::graphContactsCreate(const GraphRequest& r)
{
    QJsonObject in;
    const Answer bad = parseJsonBody(r.body, &in);
    if (bad.status)
        return bad;
    GraphContact scratch;
    int status = 0;
    QString code;
    const QString err = writeContactFields(scratch, in, &status, &code);
    if (!err.isEmpty())
        return graphError(status, code, err);
    GraphContact& c = newGraphContact(r.a);
    writeContactFields(c, in, &status, &code);
    // Must come before rendering, because it sets the change key and the modification time, and it
    // makes the contact visible to listing and delta.
    touchContact(r.a, c);
    QJsonObject o = renderContact(c);
    o.insert("@odata.context", r.baseUrl + "$metadata#users('" + r.a.key + "')/contacts/$entity");
    Answer ans = jsonGraph(201, o);
    ans.addHeader("Location", (r.baseUrl + "Users('" + r.a.key + "')/Contacts('" + c.id + "')").toUtf8());
    return ans;
}

// A sync round covers the changes after since up to snapshot, and cursor is the last number
// delivered. With numbers 1 to 5 and pages of 2, a first round gives 1 and 2, then 3 and 4, then 5
// with a delta link holding 5. If the contact at 3 changes meanwhile, it moves to 6, beyond the
// snapshot, and comes with the next round. A skip token carries all three values plus the epoch,
// so nothing is remembered between pages.
Answer FakeCloud::Impl::graphContactsDelta(const GraphRequest& r)
{
    Account& a = r.a;
    qint64 since = 0, snapshot = a.seq, cursor = 0;
    QString asked;
    if (!r.q("$deltatoken").isEmpty()) {
        QList<qint64> n;
        if (!decode(r.q("$deltatoken"), "d", 2, &n))
            return graphError(400, "BadRequest", "The delta token is malformed.");
        // Raising the account's epoch makes tokens handed out earlier expire.
        if (n[0] != a.syncEpoch)
            return graphSyncStateGone(a, n[0]);
        since = cursor = n[1];
    } else if (!r.q("$skiptoken").isEmpty()) {
        QList<qint64> n;
        asked = r.q("$skiptoken");
        if (!decode(asked, "k", 4, &n))
            return graphError(400, "BadRequest", "The skip token is malformed.");
        if (n[0] != a.syncEpoch)
            return graphSyncStateGone(a, n[0]);
        since = n[1];
        snapshot = n[2];
        cursor = n[3];
    }
    const qint64 cursorIn = cursor;
    int pageSize = graphPageSize;
    bool preferApplied = false;
    const QRegularExpressionMatch pm = QRegularExpression("odata\\.maxpagesize=(\\d+)").match(r.headers.value("prefer"));
    if (pm.hasMatch()) {
        // The wish is held between 1 and graphMaxPageSize. Zero becomes 1, and so does a number
        // too large for an int, since that converts to 0.
        pageSize = qBound(1, pm.captured(1).toInt(), graphMaxPageSize);
        preferApplied = true;
    }
    QByteArray items;
    int count = 0;
    bool more = false;
    for (auto it = a.contactsBySeq.upper_bound(cursor); it != a.contactsBySeq.end() && it->first <= snapshot; ++it) {
        GraphContact& c = *it->second;
        // A first round leaves deleted contacts out, as the client never had them; later rounds
        // must report them so that it can drop its copies.
        if (c.deleted && since == 0)
            continue;
        // Tested after the skip above, so a next link is given only if another entry is really
        // due.
        if (count == pageSize) {
            more = true;
            break;
        }
        if (c.cache.isEmpty())
            c.cache = QJsonDocument(renderContact(c)).toJson(QJsonDocument::Compact);
        if (count)
            items += ',';
        items += c.cache;
        cursor = it->first;
        ++count;
    }
    // Put together as bytes so that the cached contact texts go in without being parsed again.
    QByteArray out = "{\"@odata.context\":\"" + (r.baseUrl + "$metadata#Collection(contact)").toUtf8() + "\",";
    if (more) {
        QString next = encode("k", {a.syncEpoch, since, snapshot, cursor});
        // While repeatPages lasts, the next link leads back to the page just served: through the
        // token that was asked with, or, on the first page, through one built from the cursor as
        // it came in.
        if (repeatPages > 0) {
            --repeatPages;
            next = asked.isEmpty() ? encode("k", {a.syncEpoch, since, snapshot, cursorIn}) : asked;
        }
        out += "\"@odata.nextLink\":\"" + (r.baseUrl + "me/contacts/delta?$skiptoken=" + next).toUtf8() + "\",";
    } else {
        // Holds the snapshot and not the cursor, so the next round starts just after the range
        // covered here, even if this page was empty.
        out += "\"@odata.deltaLink\":\"" + (r.baseUrl + "me/contacts/delta?$deltatoken=" + encode("d", {a.syncEpoch, snapshot})).toUtf8() + "\",";
    }
    out += "\"value\":[" + items + "]}";
    // Used for its status and headers only; the body is replaced by the text built above.
    Answer ans = jsonGraph(200, QJsonObject());
    ans.body = out;
    if (preferApplied)
        ans.addHeader("Preference-Applied", QByteArray("odata.maxpagesize=") + QByteArray::number(pageSize));
    return ans;
}

Answer FakeCloud::Impl::graphContactGet(const GraphRequest& r)
{
    return jsonGraph(200, renderContact(*r.contact));
}

// Changes only the fields sent. The contact is patched as a scratch copy first, so a refusal
// leaves the stored one and its change key alone.
Answer FakeCloud::Impl::graphContactUpdate(const GraphRequest& r)
{
    GraphContact* c = r.contact;
    const QString ifMatch = r.headers.value("if-match");
    // A substring test, so both the bare change key and the quoted etag from renderContact match.
    // An absent header or "*" skips the check.
    if (!ifMatch.isEmpty() && ifMatch != "*" && !ifMatch.contains(c->changeKey))
        return graphError(412, "ErrorIrresolvableConflict", "The change key passed in the request does not match the current change key for the item.");
    QJsonObject in;
    const Answer bad = parseJsonBody(r.body, &in);
    if (bad.status)
        return bad;
    GraphContact scratch = *c;
    int status = 0;
    QString code;
    const QString err = writeContactFields(scratch, in, &status, &code);
    if (!err.isEmpty())
        return graphError(status, code, err);
    writeContactFields(*c, in, &status, &code);
    touchContact(r.a, *c);
    return jsonGraph(200, renderContact(*c));
}

// Leaves the emptied contact in the map and the index so that delta can report the removal.
// touchContact moves it past the tokens already handed out. graphCall admits only live contacts,
// so the count drops once for each.
Answer FakeCloud::Impl::graphContactDelete(const GraphRequest& r)
{
    GraphContact* c = r.contact;
    c->deleted = true;
    c->data = QJsonObject();
    c->photo.clear();
    --r.a.liveContacts;
    touchContact(r.a, *c);
    Answer ans;
    ans.status = 204;
    ans.contentType = "";
    return ans;
}

// Measures the stored image; one of 96 by 96 pixels gets the id "96X96". Data that Qt cannot
// decode gives a width and height of 0. The etag comes from the first 4096 bytes at most.
Answer FakeCloud::Impl::graphPhotoInfo(const GraphRequest& r)
{
    const GraphContact* c = r.contact;
    if (c->photo.isEmpty())
        return graphError(404, "ErrorItemNotFound", "The photo wasn't found.");
    const QImage img = QImage::fromData(c->photo);
    return jsonGraph(200, QJsonObject{{"@odata.mediaContentType", c->photoMime},
                                      {"@odata.mediaEtag", QString("W/\"%1\"").arg(hashText(c->photo.left(4096), 16))},
                                      {"id", QString("%1X%2").arg(img.width()).arg(img.height())},
                                      {"width", img.width()}, {"height", img.height()}});
}

Answer FakeCloud::Impl::graphPhotoGet(const GraphRequest& r)
{
    if (r.contact->photo.isEmpty())
        return graphError(404, "ErrorItemNotFound", "The photo wasn't found.");
    Answer ans;
    ans.body = r.contact->photo;
    ans.contentType = r.contact->photoMime.toLatin1();
    return ans;
}

// Both the declared type and the leading bytes must be those of an image, but they are not
// compared with each other.
Answer FakeCloud::Impl::graphPhotoPut(const GraphRequest& r)
{
    GraphContact* c = r.contact;
    const QString type = r.headers.value("content-type");
    if (r.body.isEmpty())
        return graphError(400, "ErrorInvalidRequest", "The request body is empty.");
    if (!type.startsWith("image/") || !isImage(r.body))
        return graphError(400, "ErrorInvalidRequest", "The image format is not supported.");
    c->photo = r.body;
    // Parameters after a semicolon are dropped: "image/png; q=1" is stored as "image/png".
    c->photoMime = type.section(';', 0, 0).trimmed();
    // A new photo counts as a change of the contact, so it gets a new change key and shows up in
    // delta.
    touchContact(r.a, *c);
    Answer ans;
    ans.status = 200;
    ans.contentType = "";
    return ans;
}

// ---------------------------------------------------------------------------
// public Graph state

QString FakeCloud::addGraphContact(const QString& email, const QJsonObject& contact)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account& a = d->ensureAccount(email, kMicrosoftCloud, {});
    GraphContact scratch;
    int status = 0;
    QString code;
    const QString err = d->writeContactFields(scratch, contact, &status, &code);
    if (!err.isEmpty()) {
        qWarning("FakeCloud: contact refused: %s", qPrintable(err));
        return {};
    }
    GraphContact& c = d->newGraphContact(a);
    d->writeContactFields(c, contact, &status, &code);
    d->touchContact(a, c);
    return c.id;
}

// Takes no lock itself, because the two methods it calls each lock the mutex and would block on
// one already held. The result has one entry per seed in the same order; a refused contact leaves
// an empty id, for which no photo is stored.
QStringList FakeCloud::addGraphContacts(const QString& email, const QVector<FakeCloudSeed::Contact>& contacts)
{
    QStringList out;
    for (const auto& seed : contacts) {
        const QString id = addGraphContact(email, FakeCloudSeed::toGraphContact(seed));
        if (!seed.photo.isEmpty())
            setGraphPhoto(email, id, seed.photo, "image/png");
        out.append(id);
    }
    return out;
}

// Changes a contact behind the client's back, so that the next delta round reports it. Returns
// false and changes nothing if the account or contact is unknown, the contact is deleted or the
// fields are refused.
bool FakeCloud::changeGraphContact(const QString& email, const QString& id, const QJsonObject& fields)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return false;
    const auto it = a->contacts.find(id);
    if (it == a->contacts.end() || it->second->deleted)
        return false;
    GraphContact scratch = *it->second;
    int status = 0;
    QString code;
    if (!d->writeContactFields(scratch, fields, &status, &code).isEmpty())
        return false;
    d->writeContactFields(*it->second, fields, &status, &code);
    d->touchContact(*a, *it->second);
    return true;
}

// Takes the same steps as graphContactDelete. A second call for the same id returns false, which
// keeps the live count right.
bool FakeCloud::deleteGraphContact(const QString& email, const QString& id)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return false;
    const auto it = a->contacts.find(id);
    if (it == a->contacts.end() || it->second->deleted)
        return false;
    it->second->deleted = true;
    it->second->data = QJsonObject();
    it->second->photo.clear();
    --a->liveContacts;
    d->touchContact(*a, *it->second);
    return true;
}

// Stores the bytes and type as given, without the image checks of a PUT. Empty bytes remove the
// photo, since an empty one is answered as not found.
bool FakeCloud::setGraphPhoto(const QString& email, const QString& id, const QByteArray& bytes, const QString& mime)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return false;
    const auto it = a->contacts.find(id);
    if (it == a->contacts.end() || it->second->deleted)
        return false;
    it->second->photo = bytes;
    it->second->photoMime = mime;
    d->touchContact(*a, *it->second);
    return true;
}

// Gives the JSON a GET would show, or an empty object if the account or contact is unknown or the
// contact is deleted.
QJsonObject FakeCloud::graphContact(const QString& email, const QString& id) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return {};
    const auto it = a->contacts.find(id);
    if (it == a->contacts.end() || it->second->deleted)
        return {};
    return d->renderContact(*it->second);
}

// An empty result can mean no photo as well as no such account or contact.
QByteArray FakeCloud::graphPhoto(const QString& email, const QString& id) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return {};
    const auto it = a->contacts.find(id);
    return it == a->contacts.end() || it->second->deleted ? QByteArray() : it->second->photo;
}

// Reads the count kept up to date on creation and deletion, so deleted contacts still in the map
// are not included. An unknown account gives 0.
int FakeCloud::graphContactCount(const QString& email) const
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account* a = d->accountByEmail(email);
    return a ? a->liveContacts : 0;
}
