/*
 * Builds the error answers of each imitated service in that service's own shape, and checks
 * request paths and bodies against tables read from the API descriptions. load() fills those
 * tables and has to succeed before any lookup means anything. For Google, match() turns a method
 * and path into a described API method, and checkBody() then walks the JSON along the schemas. For
 * Graph, checkObject() and checkValue() call each other along the declared interfaces. The body
 * checks share one convention: an empty string means accepted, any other text is the message for
 * the refusal.
 */
#include "FakeCloudImpl.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QUuid>

namespace fakecloud {

// Returns the first value when a parameter is repeated. A missing parameter and one given with an
// empty value both come back empty, so a caller that must tell them apart has to ask has() as
// well.
QString Call::q(const QString& key) const
{
    for (const auto& p : query)
        if (p.first == key)
            return p.second;
    return {};
}

// Looks at the name alone, so a parameter sent with an empty value counts as present.
bool Call::has(const QString& key) const
{
    for (const auto& p : query)
        if (p.first == key)
            return true;
    return false;
}

// The scheme is compared without regard to case, and 7 is the length of "Bearer " with its space:
// "bearer  abc " gives "abc". Another scheme, such as Basic, yields an empty token just as a bare
// "Bearer " does.
QString Call::bearer() const
{
    const QString h = header("authorization");
    if (!h.startsWith("Bearer ", Qt::CaseInsensitive))
        return {};
    return h.mid(7).trimmed();
}

// The C locale keeps day and month names English whatever the machine's language, as HTTP dates
// require. GMT is only literal text in the pattern, so the time has to be converted to UTC first
// or the label would be false.
QByteArray httpDate(const QDateTime& utc)
{
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// Leaves the content type at the default of Answer; a caller that needs another one, such as
// graphError(), sets it afterwards.
Answer json(int status, const QJsonObject& o)
{
    Answer a;
    a.status = status;
    a.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return a;
}

// Gives the usual status word for an HTTP code. One code can stand for several words at Google, so
// an answer that needs a different one, such as 400 with FAILED_PRECONDITION, must pass its word
// to googleError() itself. Codes not listed, 500 among them, become INTERNAL.
QString googleStatusText(int code)
{
    switch (code) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 409: return "ABORTED";
    case 412: return "FAILED_PRECONDITION";
    case 429: return "RESOURCE_EXHAUSTED";
    case 499: return "CANCELLED";
    case 501: return "UNIMPLEMENTED";
    case 503: return "UNAVAILABLE";
    case 504: return "DEADLINE_EXCEEDED";
    default: return "INTERNAL";
    }
}

// Code and status word are separate parameters because the word does not follow from the code
// alone. The details array appears only when a reason is given, so a client can find a reason like
// EXPIRED_SYNC_TOKEN there without reading the message.
Answer googleError(int code, const QString& status, const QString& message, const QString& reason)
{
    QJsonObject error{{"code", code}, {"message", message}, {"status", status}};
    if (!reason.isEmpty())
        error.insert("details", QJsonArray{QJsonObject{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                                       {"reason", reason},
                                                       {"domain", "people.googleapis.com"}}});
    return json(code, QJsonObject{{"error", error}});
}

Answer googleStatusError(int code)
{
    QString message;
    switch (code) {
    case 401:
        message = "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential.";
        break;
    case 403: message = "The caller does not have permission"; break;
    case 404: message = "Requested entity was not found."; break;
    case 429: message = "Quota exceeded for quota metric 'Critical read requests' and limit 'Critical read requests per minute per user'."; break;
    case 503: message = "The service is currently unavailable."; break;
    // Codes without a text of their own are split at 500: 500 and above read as a server error,
    // lower ones as a bad argument.
    default: message = code >= 500 ? "Internal error encountered." : "Request contains an invalid argument.";
    }
    return googleError(code, googleStatusText(code), message);
}

// An address that matches no API method gets an HTML page instead of the JSON error object, so a
// client that parses every 404 as JSON meets the difference here. The path comes from the request
// and is escaped before it goes into the markup.
Answer googleNotFoundPage(const QString& method, const QString& path)
{
    Answer a;
    a.status = 404;
    a.contentType = "text/html; charset=UTF-8";
    a.body = QString("<!DOCTYPE html>\n<html lang=en>\n  <meta charset=utf-8>\n  <title>Error 404 (Not Found)!!1</title>\n"
                     "  <p><b>404.</b> <ins>That\u2019s an error.</ins>\n"
                     "  <p>The requested URL <code>%1</code> was not found on this server. <ins>That\u2019s all we know.</ins>\n")
                 .arg(path.toHtmlEscaped())
                 .toUtf8();
    Q_UNUSED(method);
    return a;
}

// Each call makes a fresh id and uses it for both id fields, so two refusals never share one. The
// time is taken in UTC, which makes the ISO text end in "Z".
Answer graphError(int status, const QString& code, const QString& message)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Answer a = json(status, QJsonObject{{"error", QJsonObject{
        {"code", code}, {"message", message},
        {"innerError", QJsonObject{{"date", now}, {"request-id", id}, {"client-request-id", id}}}}}});
    a.contentType = "application/json; charset=utf-8";
    return a;
}

Answer graphStatusError(int status)
{
    switch (status) {
    case 400: return graphError(400, "BadRequest", "The request is malformed or incorrect.");
    case 401: return graphError(401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.");
    case 403: return graphError(403, "ErrorAccessDenied", "Access is denied. Check credentials and try again.");
    case 404: return graphError(404, "ErrorItemNotFound", "The specified object was not found in the store.");
    case 409: return graphError(409, "ErrorIrresolvableConflict", "The send or update operation could not be performed because the change key passed in the request does not match the current change key for the item.");
    case 429: return graphError(429, "ApplicationThrottled", "Application is over its MailboxConcurrency limit.");
    case 503: return graphError(503, "ServiceUnavailable", "The service is temporarily unavailable.");
    case 504: return graphError(504, "GatewayTimeout", "The gateway did not receive a timely response.");
    default: return graphError(status, status >= 500 ? "InternalServerError" : "BadRequest", "An internal server error occurred.");
    }
}

// Both providers share the two basic OAuth members; the Microsoft form adds numeric codes, a
// timestamp and ids. The no-store header goes on either form, as OAuth asks of token endpoint
// answers.
Answer oauthError(int status, const QString& error, const QString& description, bool microsoft)
{
    QJsonObject o{{"error", error}, {"error_description", description}};
    if (microsoft) {
        const QString now = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss") + "Z";
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The number follows the error word: invalid_grant gives 70000, invalid_client 7000215,
        // and any other word 900144.
        o.insert("error_codes", QJsonArray{error == "invalid_grant" ? 70000 : error == "invalid_client" ? 7000215 : 900144});
        o.insert("timestamp", now);
        o.insert("trace_id", id);
        o.insert("correlation_id", id);
    }
    Answer a = json(status, o);
    a.addHeader("Cache-Control", "no-store");
    return a;
}

// The status is repeated as "code" in the body, so a client may read the result from either place.
Answer makerError(int status, const QString& msg)
{
    return json(status, QJsonObject{{"code", status}, {"msg", msg}});
}

// ---------------------------------------------------------------------------

bool GoogleApi::load(const QString& file, QString* error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + file;
        return false;
    }
    // Text that is not valid JSON yields an empty object here rather than an error. It is caught
    // further down, where a description without methods makes the load fail.
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    m_schemas = doc.value("schemas").toObject();
    const QJsonObject globals = doc.value("parameters").toObject();
    for (auto it = globals.begin(); it != globals.end(); ++it)
        m_global.insert(it.key());
    // Resources can nest to any depth, so the walk calls itself. It is held in a std::function
    // because a lambda declared with auto cannot name itself in its own body.
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& resources) {
        for (auto r = resources.begin(); r != resources.end(); ++r) {
            const QJsonObject res = r.value().toObject();
            const QJsonObject methods = res.value("methods").toObject();
            for (auto mi = methods.begin(); mi != methods.end(); ++mi) {
                const QJsonObject mj = mi.value().toObject();
                Method m;
                m.id = mj.value("id").toString();
                m.httpMethod = mj.value("httpMethod").toString();
                // flatPath is preferred because it spells out each segment as a plain {name}. The
                // replacement below knows only names made of letters, so a placeholder like
                // {+resourceName} in path would stay literal text.
                QString flat = mj.value("flatPath").toString(mj.value("path").toString());
                // Escaping has to come before the placeholders are replaced, or the inserted group
                // would be escaped too. It also turns {name} into \{name\}, which is the form the
                // replacement looks for. For example, v1/people/{peopleId}:updateContact ends up
                // matching /v1/people/c12:updateContact and captures "c12".
                QString pattern = QRegularExpression::escape(flat);
                // Each {name} stands for one path segment; ':' starts a custom verb.
                pattern.replace(QRegularExpression("\\\\\\{[A-Za-z]+\\\\\\}"), "([^/:]+)");
                // Description paths start without a slash while request paths have one, so it is
                // added here. The anchors keep a pattern from matching just a part of a longer
                // path.
                m.path = QRegularExpression("^/" + pattern + "$");
                const QJsonObject params = mj.value("parameters").toObject();
                for (auto p = params.begin(); p != params.end(); ++p) {
                    const QJsonObject spec = p.value().toObject();
                    // Only query parameters go into the set of query names; a path parameter keeps
                    // its specification below but stays out of that set.
                    if (spec.value("location").toString() == "query")
                        m.queryParams.insert(p.key());
                    m.paramSpecs.insert(p.key(), spec);
                }
                // A method without a request body has no "request" member, which leaves the schema
                // name empty.
                m.requestSchema = mj.value("request").toObject().value("$ref").toString();
                m_methods.append(m);
                // The raw description is kept by method id so that validValues() can read
                // parameter descriptions later, when they are first asked for.
                m_methodJson.insert(m.id, mj);
            }
            walk(res.value("resources").toObject());
        }
    };
    walk(doc.value("resources").toObject());
    if (m_methods.isEmpty()) {
        *error = "no methods in " + file;
        return false;
    }
    return true;
}

// Takes the first method in load order whose verb and whole path fit. Placeholders do not match
// ':', so the pattern for /v1/people/{id} cannot swallow /v1/people/c12:deleteContact. The pointer
// refers into m_methods and holds only while that list is unchanged. pathArgs may be null and is
// left as it was when nothing matches.
const GoogleApi::Method* GoogleApi::match(const QString& httpMethod, const QString& path, QStringList* pathArgs) const
{
    for (const Method& m : m_methods) {
        if (m.httpMethod != httpMethod)
            continue;
        const QRegularExpressionMatch hit = m.path.match(path);
        if (hit.hasMatch()) {
            if (pathArgs) {
                pathArgs->clear();
                // Group 0 is the whole path, so the arguments start at 1 and come out in path
                // order.
                for (int i = 1; i <= hit.lastCapturedIndex(); ++i)
                    pathArgs->append(hit.captured(i));
            }
            return &m;
        }
    }
    return nullptr;
}

// The descriptions list allowed values only in prose, as bullets after a sentence starting with
// "Valid". "Valid values are: * addresses * names" gives addresses and names. Bullets before that
// word are ignored, and a text without it gives an empty list, which means no values were listed
// rather than that none are allowed.
static QStringList valuesFromDescription(const QString& description)
{
    QStringList out;
    const int at = description.indexOf("Valid ");
    if (at < 0)
        return out;
    QRegularExpression item("\\* ([A-Za-z]+)");
    auto it = item.globalMatch(description.mid(at));
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

// Parses a parameter's description once and keeps the list, an empty one included. The method is
// const but writes to the cache, so the mutex covers both the lookup and the insertion.
QStringList GoogleApi::validValues(const QString& methodId, const QString& param) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const QString key = methodId + "#" + param;
    auto it = m_valuesCache.constFind(key);
    if (it != m_valuesCache.constEnd())
        return it.value();
    return m_valuesCache[key] = valuesFromDescription(m_methodJson.value(methodId).value("parameters").toObject()
                                     .value(param).toObject().value("description").toString());
}

// Reads only m_schemas and parses the text again on each call, which is why it takes no lock.
QStringList GoogleApi::schemaValidValues(const QString& schema, const QString& property) const
{
    return valuesFromDescription(m_schemas.value(schema).toObject().value("properties").toObject()
                                     .value(property).toObject().value("description").toString());
}

QSet<QString> GoogleApi::readOnlyProperties(const QString& schema) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    auto cached = m_readOnlyCache.constFind(schema);
    if (cached != m_readOnlyCache.constEnd())
        return cached.value();
    // The entry is created first and filled in place through the reference. The lock lasts until
    // the copy is returned, so another thread cannot find the set half filled.
    QSet<QString>& out = m_readOnlyCache[schema];
    const QJsonObject props = m_schemas.value(schema).toObject().value("properties").toObject();
    for (auto it = props.begin(); it != props.end(); ++it)
        if (it.value().toObject().value("readOnly").toBool())
            out.insert(it.key());
    return out;
}

QString GoogleApi::itemSchema(const QString& schema, const QString& property) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const QString key = schema + "#" + property;
    auto cached = m_itemCache.constFind(key);
    if (cached != m_itemCache.constEnd())
        return cached.value();
    const QJsonObject spec = m_schemas.value(schema).toObject().value("properties").toObject().value(property).toObject();
    // A property refers to a schema either directly or through the items of an array; both forms
    // give the schema's name. A property of a plain type such as string gives an empty name, and
    // that is cached as well.
    return m_itemCache[key] = spec.contains("$ref") ? spec.value("$ref").toString()
                                                    : spec.value("items").toObject().value("$ref").toString();
}

QString GoogleApi::checkBody(const QJsonValue& value, const QString& schema, const QString& where) const
{
    // The schema name is wrapped as a $ref specification, so the top level goes through the same
    // recursion as nested objects.
    return checkValue(value, QJsonObject{{"$ref", schema}}, where);
}

// Descends through value and specification together, stops at the first error and extends where on
// the way down. With where "person", the body {"names":[{"foo":1}]} goes through person.names to
// person.names[0], where "foo" is reported as unknown.
QString GoogleApi::checkValue(const QJsonValue& v, const QJsonObject& spec, const QString& where) const
{
    // Null passes for every type, so this test must stay ahead of the type checks.
    if (v.isNull())
        return {};
    if (spec.contains("$ref")) {
        const QJsonObject schema = m_schemas.value(spec.value("$ref").toString()).toObject();
        if (!v.isObject())
            return QString("Invalid value at '%1', expected an object.").arg(where);
        const QJsonObject props = schema.value("properties").toObject();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // A schema name that m_schemas does not hold gives no properties, so every member of
            // the object is refused and only an empty object passes.
            if (!props.contains(it.key()))
                return QString("Invalid JSON payload received. Unknown name \"%1\" at '%2': Cannot find field.")
                    .arg(it.key(), where);
            const QString err = checkValue(it.value(), props.value(it.key()).toObject(), where + "." + it.key());
            if (!err.isEmpty())
                return err;
        }
        return {};
    }
    const QString type = spec.value("type").toString();
    if (type == "string") {
        // For the message the value is put into an array, since QJsonDocument writes only arrays
        // and objects, and the brackets are cut off again: 12 becomes [12] and then 12.
        if (!v.isString())
            return QString("Invalid value at '%1' (TYPE_STRING), %2").arg(where, QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        if (spec.value("format").toString() == "byte") {
            const QByteArray raw = v.toString().toLatin1();
            // Either base64 alphabet will do: "a-b_" fails the standard one and passes the URL
            // one. A failed decoding shows only as an empty result, so an empty input is let
            // through explicitly.
            if (QByteArray::fromBase64(raw, QByteArray::AbortOnBase64DecodingErrors).isEmpty() && !raw.isEmpty()
                && QByteArray::fromBase64(raw, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors).isEmpty())
                return QString("Invalid value at '%1' (TYPE_BYTES), Base64 decoding failed for \"%2\"").arg(where, v.toString().left(40));
        }
        return {};
    }
    if (type == "integer") {
        // JSON has one number type, so a whole number is recognised by surviving the trip through
        // qint64: 5 and 5.0 pass, while 5.5 becomes 5 and no longer compares equal.
        if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble())))
            return {};
        // Integers may also arrive as strings, the way Google's JSON writes 64-bit values: "12"
        // passes, "12a" does not.
        bool ok = false;
        if (v.isString())
            v.toString().toLongLong(&ok);
        return ok ? QString() : QString("Invalid value at '%1' (TYPE_INT32)").arg(where);
    }
    if (type == "number")
        return v.isDouble() ? QString() : QString("Invalid value at '%1' (TYPE_DOUBLE)").arg(where);
    if (type == "boolean")
        return v.isBool() ? QString() : QString("Invalid value at '%1' (TYPE_BOOL)").arg(where);
    if (type == "array") {
        if (!v.isArray())
            return QString("Invalid value at '%1', expected a list.").arg(where);
        const QJsonArray a = v.toArray();
        const QJsonObject items = spec.value("items").toObject();
        for (int i = 0; i < a.size(); ++i) {
            const QString err = checkValue(a.at(i), items, QString("%1[%2]").arg(where).arg(i));
            if (!err.isEmpty())
                return err;
        }
        return {};
    }
    if (type == "object") {
        if (!v.isObject())
            return QString("Invalid value at '%1', expected an object.").arg(where);
        // Here the object is a map: its keys are free and only the values are checked. Without
        // additionalProperties, any object is accepted.
        if (spec.contains("additionalProperties")) {
            const QJsonObject inner = spec.value("additionalProperties").toObject();
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                const QString err = checkValue(it.value(), inner, QString("%1[%2]").arg(where, it.key()));
                if (!err.isEmpty())
                    return err;
            }
        }
        return {};
    }
    // A specification with no type, or one not handled above, accepts any value.
    return {};
}

// ---------------------------------------------------------------------------

bool GraphTypes::load(const QString& file, QString* error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = "cannot read " + file;
        return false;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Both patterns read TypeScript declarations one line at a time. "export interface Contact
    // extends OutlookItem {" gives the type and its parent.
    QRegularExpression head("^export interface (\\w+)(?: extends (\\w+))? \\{");
    // "  birthday?: NullableOption<string>;" gives birthday and string, dropping the optional mark
    // and the wrapper. A member whose type is written another way, such as a union, does not match
    // and is not recorded, so checkObject() refuses it.
    QRegularExpression member("^\\s+(\\w+)\\??: (?:NullableOption<)?([\\w\\[\\]]+)>?;");
    QHash<QString, QString> parents;
    QString current;
    for (const QString& line : lines) {
        const auto h = head.match(line);
        if (h.hasMatch()) {
            current = h.captured(1);
            // Indexing alone creates the entry, so an interface without members of its own still
            // counts as a known type.
            m_types[current];
            if (!h.captured(2).isEmpty())
                parents.insert(current, h.captured(2));
            continue;
        }
        // Only a brace in the first column closes an interface. Clearing the name keeps later
        // indented lines from being added to it.
        if (line.startsWith("}")) {
            current.clear();
            continue;
        }
        const auto mm = member.match(line);
        if (!current.isEmpty() && mm.hasMatch()) {
            m_types[current].insert(mm.captured(1), mm.captured(2));
            m_order[current].append(mm.captured(1));
        }
    }
    // Members of the base types belong to the derived ones.
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        // Climbs to the root, since a type may inherit through several levels. A type without a
        // recorded parent gives an empty name, which ends the loop.
        QString p = it.value();
        while (!p.isEmpty()) {
            // This is a copy, because the loop inserts into m_types while reading the base's
            // members. A parent that is not declared in the file simply has none.
            const auto base = m_types.value(p);
            for (auto b = base.begin(); b != base.end(); ++b)
                m_types[it.key()].insert(b.key(), b.value());
            m_order[it.key()] = m_order.value(p) + m_order.value(it.key());
            p = parents.value(p);
        }
    }
    // Without this entry checkObject() would refuse every property of a contact, so a file in some
    // other form is turned down at load time.
    if (!m_types.contains("Contact")) {
        *error = "no Contact type in " + file;
        return false;
    }
    return true;
}

QStringList GraphTypes::members(const QString& type) const
{
    return m_order.value(type);
}

// Gives the type as declared but without the NullableOption wrapper, for instance "string" or
// "EmailAddress[]"; an unknown type or member gives an empty string.
QString GraphTypes::memberType(const QString& type, const QString& member) const
{
    return m_types.value(type).value(member);
}

// Stops at the first member that fails. Control annotations such as @odata.type belong to the
// protocol rather than the type, so they pass unchecked.
QString GraphTypes::checkObject(const QJsonObject& o, const QString& type) const
{
    const auto members = m_types.value(type);
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key().startsWith("@odata."))
            continue;
        // The tables use the interface names, while the message shows the service's own spelling
        // with a lower first letter: EmailAddress becomes microsoft.graph.emailAddress.
        if (!members.contains(it.key()))
            return QString("The property '%1' does not exist on type 'microsoft.graph.%2'. Make sure to only use "
                           "property names that are defined by the type or mark the type as open type.")
                .arg(it.key(), type.left(1).toLower() + type.mid(1));
        const QString err = checkValue(it.value(), members.value(it.key()), it.key());
        if (!err.isEmpty())
            return err;
    }
    return {};
}

// Peels the declared type layer by layer. For "EmailAddress[]" and [{"address":5}], the array test
// strips the brackets, checkObject() looks up address, and the number fails against string. Null
// passes at every level, array elements included. Unlike the Google check, where holds just the
// nearest property name, not a full path.
QString GraphTypes::checkValue(const QJsonValue& v, const QString& type, const QString& where) const
{
    if (v.isNull())
        return {};
    if (type.endsWith("[]")) {
        if (!v.isArray())
            return QString("A node of type '%1' was read from the JSON reader when trying to read a value of the property '%2'; however, a 'StartArray' node was expected.")
                .arg(v.isObject() ? "StartObject" : "PrimitiveValue", where);
        for (const QJsonValue& e : v.toArray()) {
            const QString err = checkValue(e, type.chopped(2), where);
            if (!err.isEmpty())
                return err;
        }
        return {};
    }
    if (type == "string")
        return v.isString() ? QString() : QString("Cannot convert a primitive value to the expected type 'Edm.String'. See the inner exception for more details.");
    if (type == "number")
        return v.isDouble() ? QString() : QString("Cannot convert a primitive value to the expected type 'Edm.Int32'.");
    if (type == "boolean")
        return v.isBool() ? QString() : QString("Cannot convert a primitive value to the expected type 'Edm.Boolean'.");
    if (m_types.contains(type)) {
        if (!v.isObject())
            return QString("A node of type 'PrimitiveValue' was read from the JSON reader when trying to read the contents of the property '%1'; however, a 'StartObject' node was expected.").arg(where);
        return checkObject(v.toObject(), type);
    }
    return {};   // types not described here (extensions and the like) are not checked
}

} // namespace fakecloud
