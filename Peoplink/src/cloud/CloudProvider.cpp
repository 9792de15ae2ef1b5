/*
 * Finds a contact service by its type number or by its e-mail provider name, and supplies the
 * answers a service inherits unless it overrides them. Lookups walk one fixed list of provider
 * objects that live in static storage, so callers may keep the pointers but must not delete them.
 * The inherited label, membership and category calls do nothing and return empty values; an empty
 * url stands for a call the service does not have. Saving a contact joins the two halves: the
 * provider's own mapper builds the local copy, and the store passed in writes it.
 */
#include "CloudProvider.h"

#include "ContactStore.h"

#include "GoogleProvider.h"
#include "GraphProvider.h"
#include "TLogger.h"

// ---- the factory: the one place that knows which services exist ------------

const QList<const CloudProvider*>& CloudProvider::all()
{
    // Built on the first call, which C++ makes safe when several threads arrive together. The two
    // services come before the list because it holds their addresses; a new service needs its own
    // static here and an entry in the list.
    static const GoogleProvider google;
    static const GraphProvider graph;
    static const QList<const CloudProvider*> providers{&google, &graph};
    return providers;
}

const CloudProvider* CloudProvider::forType(int cloudType)
{
    // The first match wins, so type numbers must differ between services, or the later one is
    // never found.
    for (const CloudProvider* provider : all()) {
        if (provider->type() == cloudType)
            return provider;
    }
    return nullptr;
}

const CloudProvider* CloudProvider::forEmailProvider(const QString& provider)
{
    for (const CloudProvider* candidate : all()) {
        // The comparison is exact and case-sensitive: a service named "google" is not found for
        // "Google".
        if (candidate->emailProviderName() == provider)
            return candidate;
    }
    return nullptr;
}

const CloudProvider* CloudProvider::configuredForType(int cloudType)
{
    const CloudProvider* provider = forType(cloudType);
    // The null test must come first, since an unknown type gives no provider to ask. Unknown and
    // unconfigured types end in the same log line and the same nullptr.
    if (provider && provider->isConfigured())
        return provider;
    splog_d(QString("Unsupported cloudType:%1").arg(cloudType));
    return nullptr;
}

// ---- what the services share unless one says otherwise ----------------------

bool CloudProvider::isThrottling(int httpStatus) const { return httpStatus == 429 || httpStatus == 503; }

// Only 401 counts; a 403 is left to be handled as an ordinary failure of the one call.
bool CloudProvider::isRefusedToken(int httpStatus) const { return httpStatus == 401; }

bool CloudProvider::saveContact(ContactStore& store, int accountId, const QJsonObject& contact, QSqlDatabase& db) const
{
    // localCopy is virtual, so this one body serves each service with its own mapper. No savepoint
    // is opened here.
    return store.saveContact(accountId, localCopy(contact), db);
}

QStringList CloudProvider::valuesLeftOut(const QJsonObject& merged) const
{
    Q_UNUSED(merged)
    return {};
}

CloudProvider::PageRequest CloudProvider::labelsPageRequest(const SyncCursor& cursor) const
{
    Q_UNUSED(cursor)
    PageRequest out;
    // The url stays empty; it is the failure text set below that keeps the pass from sending the
    // request.
    out.refusal = QStringLiteral("The service has no labels to list");
    out.failure = QStringLiteral("Unsupported cloud type");
    return out;
}

CloudProvider::LabelsPage CloudProvider::readLabelsPage(const QJsonObject& body) const
{
    Q_UNUSED(body)
    return {};
}

QString CloudProvider::favouritesLabel() const { return QString(); }

QString CloudProvider::labelPath(const QString& labelId) const
{
    Q_UNUSED(labelId)
    return QString();
}

CloudProvider::Request CloudProvider::membersModifyRequest(const QString& labelPath, const QStringList& cloudIds,
                                                           bool add) const
{
    Q_UNUSED(labelPath)
    Q_UNUSED(cloudIds)
    Q_UNUSED(add)
    return {};
}

CloudProvider::Request CloudProvider::readContactsRequest(const QStringList& cloudIds) const
{
    Q_UNUSED(cloudIds)
    return {};
}

QJsonArray CloudProvider::readContactsAnswer(const QJsonObject& answer) const
{
    Q_UNUSED(answer)
    return {};
}

QString CloudProvider::contactUrl(const QString& pathId) const
{
    Q_UNUSED(pathId)
    return QString();
}

QStringList CloudProvider::categoriesOf(const QJsonObject& contact) const
{
    Q_UNUSED(contact)
    return {};
}

CloudProvider::Request CloudProvider::categoriesRequest(const QString& pathId, const QStringList& categories,
                                                        const QString& etag) const
{
    Q_UNUSED(pathId)
    Q_UNUSED(categories)
    Q_UNUSED(etag)
    return {};
}

// 412 is HTTP's Precondition Failed, the reply when the version sent as If-Match no longer
// matches.
bool CloudProvider::isStaleVersion(int httpStatus) const { return httpStatus == 412; }

CloudProvider::Request CloudProvider::labelRequest(const QString& verb, const QString& labelPath,
                                                   const QString& name, const QString& etag) const
{
    Q_UNUSED(verb)
    Q_UNUSED(labelPath)
    Q_UNUSED(name)
    Q_UNUSED(etag)
    return {};
}

// id must not be null. It is cleared even though there is no label, so a variable the caller
// reuses cannot keep an earlier id.
QJsonObject CloudProvider::labelFromAnswer(const QJsonObject& answer, QString* id) const
{
    Q_UNUSED(answer)
    id->clear();
    return {};
}

bool CloudProvider::nonEmptyText(const QJsonValue& v) { return v.isString() && !v.toString().trimmed().isEmpty(); }

bool CloudProvider::hasFilledElement(const QJsonObject& object, const QString& key, const QStringList& fields)
{
    // A missing key or a value that is not an array reads as an empty array, so the result is
    // false.
    for (const QJsonValue& element : object.value(key).toArray()) {
        if (nonEmptyText(element))
            return true;
        // An element that is not an object becomes an empty one here, and the inner loop does not
        // run.
        const QJsonObject o = element.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            // For an element with type "home" and a blank value, fields {"value"} gives false,
            // while empty fields give true because "home" counts. Text nested deeper than one
            // level is not seen.
            const bool counts = fields.isEmpty() ? it.key() != QLatin1String("metadata") : fields.contains(it.key());
            if (counts && nonEmptyText(it.value()))
                return true;
        }
    }
    return false;
}
