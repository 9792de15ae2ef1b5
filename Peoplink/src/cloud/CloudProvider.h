#pragma once

#include "CloudContact.h"
#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUrl>

class ContactStore;
class ContactRecord;

// Everything that differs between the contact services: addresses, request
// bodies, update masks, how answers are read, limits, and which answers mean
// throttling, an expired sync state or a refused token. One instance per
// service, chosen once from the account's cloud type (Account.cloud_id, the
// cloudType of the workers' parameters); the workers and the facade ask it and
// never compare cloud types themselves.
//
// Providers keep no state: the configured addresses are read at each call, so
// a test that reloads the configuration is followed at once.
class PEOPLINK_EXPORT CloudProvider
{
public:
    virtual ~CloudProvider() = default;

    // ---- the factory ---------------------------------------------------------
    // nullptr when no service has that type.
    static const CloudProvider* forType(int cloudType);
    // The service of an address class of the e-mail provider check ("google",
    // "outlook"); nullptr for any other.
    static const CloudProvider* forEmailProvider(const QString& provider);
    static const QList<const CloudProvider*>& all();

    // Cloud::Type of the service.
    virtual int type() const = 0;
    // What the e-mail provider check calls an address of this service.
    virtual QString emailProviderName() const = 0;
    // The contacts API base, ending in "/"; empty when not configured.
    virtual QString apiBase() const = 0;
    bool isConfigured() const { return !apiBase().isEmpty(); }
    // The service of that type when its address is configured; else nullptr
    // and the log line "Unsupported cloudType:%1".
    static const CloudProvider* configuredForType(int cloudType);

    // ---- limits --------------------------------------------------------------
    struct Limits
    {
        int batchSize = 0;        // contacts per batch call: create, update
        int deleteBatchSize = 0;  // contacts per batch deletion
        int namesPerModify = 0;   // names per label membership change; 0: no such call
        // Values one contact can hold; 0: no limit.
        int emails = 0;
        int homePhones = 0;
        int businessPhones = 0;
        int mobilePhones = 0;
        int addressesPerKind = 0;
    };
    virtual const Limits& limits() const = 0;

    // ---- answers -------------------------------------------------------------
    // The service asks the caller to slow down (the wait, when it names one,
    // is in its Retry-After header).
    virtual bool isThrottling(int httpStatus) const;
    // The access token was refused: every other call with it fails the same way.
    virtual bool isRefusedToken(int httpStatus) const;

    // ---- sign-in and tokens ----------------------------------------------------
    virtual QString clientId() const = 0;
    virtual QString clientSecret() const = 0;
    virtual QString authUrl() const = 0;  // ends in "?"
    virtual QString tokenUrl() const = 0;
    // The provider's consent page for a sign-in whose relay state is state.
    virtual QString consentAddress(const QString& state, bool consent) const = 0;

    // ---- contacts: ids and bodies ----------------------------------------------
    // The cloud id of a contact as the service answers it; empty when none.
    virtual QString cloudIdOf(const QJsonObject& contact) const = 0;
    // The cloud id as it goes into a request path, percent-encoded; empty when
    // it does not have the service's form.
    virtual QString pathId(const QString& cloudId) const = 0;
    // The service's body for the engine's contact object (editor, merge).
    virtual QJsonObject contactBody(const QJsonObject& contact) const = 0;
    // The body of an update: only the members whose source keys sent carries
    // (an absent key keeps the cloud's value) and the service lets an update write.
    virtual QJsonObject updateBody(const QJsonObject& contact, const QJsonObject& sent) const = 0;
    // What of a merged contact the service's contact cannot hold (shown
    // texts); a merge that would lose them is not made.
    virtual QStringList valuesLeftOut(const QJsonObject& merged) const;

    // ---- single writes ---------------------------------------------------------
    struct Request
    {
        QString url;
        QJsonObject body;
        QByteArray ifMatch; // sent as If-Match when not empty
    };
    virtual QString createContactUrl() const = 0;
    // action "UPDATE" is the user's edit: one made elsewhere since the last
    // sync must not be overwritten.
    virtual Request updateContactRequest(const QString& pathId, const QString& action, QJsonObject body,
                                         const QString& etag) const = 0;
    virtual QString deleteContactUrl(const QString& pathId) const = 0;

    // ---- batch creation --------------------------------------------------------
    // The body that creates a file's contact, without empty members; empty
    // when the service would refuse it (no name, phone or e-mail).
    // valuesLeftOut, when given, receives how many of the record's values the
    // service's contact cannot hold (the body goes without them).
    virtual QJsonObject importBody(const ContactRecord& record, int* valuesLeftOut = nullptr) const = 0;
    // Puts the body into the label with that id (and the name the local
    // group row gives it).
    virtual void addToLabel(QJsonObject& body, const QString& labelId, const QString& labelName) const = 0;
    virtual Request createBatchRequest(const QList<QJsonObject>& bodies) const = 0;
    // What a batch creation answer says of each of the count contacts sent.
    struct Created
    {
        QJsonObject contact; // the service's copy, when it was created
        bool refused = false; // answered with an error: not created
        // Throttled inside the batch: not created, to be sent again after
        // the wait its answer names (Retry-After, may be empty).
        bool throttled = false;
        QByteArray retryAfter;
    };
    virtual QList<Created> readCreateBatch(const QJsonObject& answer, int count) const = 0;

    // ---- batch deletion --------------------------------------------------------
    using Pairs = QList<QPair<int, QString>>; // (local id, cloud id)
    virtual Request deleteBatchRequest(const Pairs& batch) const = 0;
    // One bad entry fails the whole call, whose contacts then go one by one.
    virtual bool batchFailsWhole() const = 0;
    struct Deleted
    {
        Pairs confirmed;
        QStringList failures; // one message per contact not deleted, in order
        // Throttled inside the batch: to be sent again, as a batch, after the
        // longest wait their answers name.
        Pairs throttled;
        QByteArray retryAfter;
        QString throttledMessage;
    };
    virtual Deleted readDeleteBatch(const QByteArray& answer, const Pairs& batch) const = 0;

    // ---- batch update (merges) ---------------------------------------------------
    // Request key (a resource name or request id) -> (local id, cloud id).
    using InFlight = QHash<QString, QPair<QString, QString>>;
    virtual QString updateBatchUrl() const = 0;
    // entries: update bodies with "cloud_id", "etag" and "contact_id" added.
    // The body as compact JSON text, written straight from the entries.
    virtual QByteArray updateBatchBody(const QList<QJsonObject>& entries, InFlight* sent) const = 0;
    struct Updated
    {
        // Throttled: not updated, to be sent again after the wait retryAfter names.
        enum Kind { Stored, Gone, NotUpdated, Throttled } kind = NotUpdated;
        QByteArray retryAfter;
        QString cloudId;
        QString localId;
        QJsonObject contact; // the service's copy of a Stored one, may be empty
        QString note;        // a log line, when there is something to say
        QString failure;     // the reason, when it is worth reporting
    };
    virtual QList<Updated> readUpdateBatch(const QJsonObject& answer, const InFlight& sent) const = 0;
    // Whether an answer can throttle some of its entries (Updated::Throttled):
    // only then must it be read before the next call goes out.
    virtual bool throttlesInsideUpdateBatch() const = 0;

    // ---- photos ------------------------------------------------------------------
    // Where a contact's photo is fetched: the address its stored copy names
    // (fetched without a token), or the service's own photo address.
    virtual bool photoFromStoredAddress() const = 0;
    // The service's photo address of a contact; empty when the id does not
    // have the service's form or no address is configured.
    virtual QString photoUrl(const QString& cloudId) const = 0;
    // A contact without a photo is answered 404, which is no failure.
    virtual bool missingPhotoIsNotFound() const = 0;
    struct PhotoUpload
    {
        QString url;
        QByteArray verb;
        QByteArray body;
        QByteArray contentType;
        bool answerNamesPhoto = false; // the answer carries the contact with its new photo address
    };
    // Empty url when the name or the configuration does not allow it.
    virtual PhotoUpload photoUpload(const QString& resourceName, const QByteArray& bytes, const QString& mime) const = 0;

    // ---- sync pass -----------------------------------------------------------------
    struct SyncCursor
    {
        QString pageToken;
        QString syncToken;
    };
    struct PageRequest
    {
        QUrl url;
        bool acceptJson = false;
        // A Prefer header's value, sent when not empty.
        QByteArray prefer;
        // When failure is set the request is not made: the pass logs the
        // refusal and ends with the failure.
        QString refusal;
        QString failure;
    };
    struct Page
    {
        QJsonArray items;
        QString next;       // next page's token or link; empty on the last page
        QString syncState;  // what the next pass starts from
        int totalItems = 0;
    };
    // The step names the pass logs and reports, so its log reads as the
    // service's protocol: request, reply handler, retry line, progress line.
    struct PassNames
    {
        const char* request;
        const char* handler;
        const char* retryLog;
    };
    virtual PassNames contactPassNames() const = 0;
    virtual PageRequest contactsPageRequest(const SyncCursor& cursor) const = 0;
    // False, the pass ended with refusal logged and failure reported, when the
    // answer cannot be followed.
    virtual bool readContactsPage(const QJsonObject& body, Page* page, QString* refusal, QString* failure) const = 0;
    virtual SyncCursor nextPageCursor(const SyncCursor& cursor, const QString& next) const = 0;
    // The answer to a page request (its status and body) means the sync state
    // it went on from expired: the pass starts again without it.
    virtual bool isExpiredSyncState(int httpStatus, const QByteArray& body, const SyncCursor& cursor) const = 0;
    virtual QString progressLine(int totalItems, int processed) const = 0;
    // How a page and the end of the pass reach the database.
    enum class PageCommit {
        // Each page commits alone; the trash sweep and the sync state of the
        // last page go in one more transaction.
        PageAlone,
        // Each page commits with the sync state it carries (and, on the last
        // page, the trash sweep), inside the pass's transaction.
        PageWithState,
    };
    virtual PageCommit pageCommit() const = 0;
    // Stores a page's contacts: alone (PageAlone) or inside the caller's
    // transaction (PageWithState).
    virtual bool saveContactsPage(ContactStore& store, int accountId, const QJsonArray& items,
                                  QSqlDatabase db) const = 0;

    // ---- labels ------------------------------------------------------------------
    // Labels and favourites live in the service (else only in the local database).
    virtual bool keepsLabelsInCloud() const = 0;
    // A label pass follows each contact pass.
    virtual bool hasLabelPass() const = 0;
    virtual PageRequest labelsPageRequest(const SyncCursor& cursor) const;
    struct LabelEntry
    {
        QString id;
        bool removed = false; // the service removed it; else it is stored
        QJsonObject label;
    };
    struct LabelsPage
    {
        QList<LabelEntry> entries; // in page order; labels the store does not keep are left out
        QString next;
        QString syncState;
        int count = 0; // labels on the page
    };
    virtual LabelsPage readLabelsPage(const QJsonObject& body) const;
    // The label of the favourites.
    virtual QString favouritesLabel() const;
    // A label id as it goes into a request path; empty when it does not have the form.
    virtual QString labelPath(const QString& labelId) const;
    // Adds names to (or removes them from) a label.
    virtual Request membersModifyRequest(const QString& labelPath, const QStringList& cloudIds, bool add) const;
    // How a change of a label's (or the favourites') members reaches the
    // service: as a change of the label's member list (membersModifyRequest,
    // up to limits().namesPerModify names a call, after which the contacts are
    // read again: their versions moved on), or as the whole list of each
    // contact's categories (categoriesRequest, with the contact's version).
    enum class MembershipWrite { LabelMembers, ContactCategories };
    virtual MembershipWrite membershipWrite() const = 0;
    // LabelMembers: reads the contacts again, up to limits().batchSize a call.
    virtual Request readContactsRequest(const QStringList& cloudIds) const;
    virtual QJsonArray readContactsAnswer(const QJsonObject& answer) const;
    // ContactCategories: where the contact is read again when its version
    // was refused, its categories, and the write of the whole list.
    virtual QString contactUrl(const QString& pathId) const;
    virtual QStringList categoriesOf(const QJsonObject& contact) const;
    virtual Request categoriesRequest(const QString& pathId, const QStringList& categories, const QString& etag) const;
    // The answer says the version sent (etag, change key) is not the contact's any more.
    virtual bool isStaleVersion(int httpStatus) const;
    // verb "create", "update" or "delete"; url empty when the service has no such call.
    virtual Request labelRequest(const QString& verb, const QString& labelPath, const QString& name,
                                 const QString& etag) const;
    // A label as a create or update call answers it: its id, and the form the
    // store keeps (empty when it is not a label the store keeps).
    virtual QJsonObject labelFromAnswer(const QJsonObject& answer, QString* id) const;

    // ---- local copies ---------------------------------------------------------------
    // A contact as the service answers it, read by this service's mapper into
    // the form it is stored in.
    virtual CloudContact localCopy(const QJsonObject& contact) const = 0;
    // Stores one contact as the service answers it, inside the caller's savepoint.
    bool saveContact(ContactStore& store, int accountId, const QJsonObject& contact, QSqlDatabase& db) const;

protected:
    CloudProvider() = default;

    static bool nonEmptyText(const QJsonValue& v);
    // Whether an array member holds an element with non-empty text: the element
    // itself, or one of its members named in fields (any member but metadata
    // when fields is empty).
    static bool hasFilledElement(const QJsonObject& object, const QString& key, const QStringList& fields = {});
};
