#pragma once

// Inner parts of FakeCloud, shared by its source files only.

#include "FakeCloud.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace fakecloud {

// The numbers that name the two services, as accounts, the sign-in result's
// cloud_id and FakeCloud::addAccount carry them.
constexpr int kGoogleCloud = 1;
constexpr int kMicrosoftCloud = 7;

// What a handler answers.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool isJson() const { return contentType.startsWith("application/json"); }
    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }
};

// One incoming request, decoded.
struct Call {
    FakeCloud::Service service;
    QString method;
    QString path;
    QList<QPair<QString, QString>> query;
    QMap<QString, QString> headers;   // lower-case names
    QByteArray body;

    QString q(const QString& key) const;
    bool has(const QString& key) const;
    QString header(const QString& name) const { return headers.value(name.toLower()); }
    QString bearer() const;
};

Answer json(int status, const QJsonObject& o);
Answer googleError(int code, const QString& status, const QString& message, const QString& reason = {});
Answer googleStatusError(int code);          // a generic error for the status
Answer googleNotFoundPage(const QString& method, const QString& path);   // unknown path: HTML 404
Answer graphError(int status, const QString& code, const QString& message);
Answer graphStatusError(int status);
Answer oauthError(int status, const QString& error, const QString& description, bool microsoft);
Answer makerError(int status, const QString& msg);
QString googleStatusText(int code);
// An HTTP date (IMF-fixdate) of a UTC time.
QByteArray httpDate(const QDateTime& utc);

// Google's API description: methods, their paths and parameters, and the schemas of bodies.
class GoogleApi
{
public:
    bool load(const QString& file, QString* error);

    struct Method {
        QString id;           // e.g. "people.createContact"
        QString httpMethod;
        QRegularExpression path;
        QSet<QString> queryParams;
        QHash<QString, QJsonObject> paramSpecs;
        QString requestSchema;
    };
    // The method for the verb and path, or nullptr when the service has none.
    const Method* match(const QString& httpMethod, const QString& path, QStringList* pathArgs) const;
    bool isGlobalParam(const QString& name) const { return m_global.contains(name); }
    // Empty when the value fits the schema, else the service's message.
    QString checkBody(const QJsonValue& value, const QString& schema, const QString& where) const;
    // Field names of a "Valid values are: * a * b" list in a description.
    QStringList validValues(const QString& methodId, const QString& param) const;
    QStringList schemaValidValues(const QString& schema, const QString& property) const;
    QSet<QString> readOnlyProperties(const QString& schema) const;
    QString itemSchema(const QString& schema, const QString& property) const;

private:
    QString checkValue(const QJsonValue& v, const QJsonObject& spec, const QString& where) const;
    QVector<Method> m_methods;
    QJsonObject m_schemas;
    // Answers of the look-ups above, which run for every person written.
    mutable std::mutex m_cacheMutex;
    mutable QHash<QString, QStringList> m_valuesCache;
    mutable QHash<QString, QSet<QString>> m_readOnlyCache;
    mutable QHash<QString, QString> m_itemCache;
    QSet<QString> m_global;
    QHash<QString, QJsonObject> m_methodJson;
};

// Graph's contact type and the types it holds, from the TypeScript description.
class GraphTypes
{
public:
    bool load(const QString& file, QString* error);
    // Empty when the object fits the type, else Graph's message.
    QString checkObject(const QJsonObject& o, const QString& type) const;
    QStringList members(const QString& type) const;
    QString memberType(const QString& type, const QString& member) const;

private:
    QString checkValue(const QJsonValue& v, const QString& type, const QString& where) const;
    QHash<QString, QHash<QString, QString>> m_types;   // type -> member -> type text
    QHash<QString, QStringList> m_order;
};

struct Person {
    QString id;                 // "c1234..."
    QString sourceId;           // hex id of the contact source
    QJsonObject fields;         // stored field arrays as the service shows them
    QHash<QString, QByteArray> fieldJson;   // the same, serialised, so pages are joined from text
    QStringList groups;         // group resource names
    QString etag;
    int version = 0;
    qint64 seq = 0;
    bool deleted = false;
    QByteArray photo;
    int photoVersion = 0;
    QDateTime updated;
    QByteArray updatedText;     // `updated` as the service writes it
    QHash<QString, QByteArray> cache;   // serialised form by field mask
};

struct Group {
    QString id;                 // "myContacts" or a hex id
    QString name;
    QString formattedName;
    bool system = false;
    QString etag;
    int version = 0;
    qint64 seq = 0;
    bool deleted = false;
    QDateTime updated;
};

struct GraphContact {
    QString id;
    QJsonObject data;           // members as stored
    QString changeKey;
    int version = 0;
    qint64 seq = 0;
    bool deleted = false;
    QByteArray photo;
    QString photoMime;
    QDateTime created, modified;
    QByteArray cache;
};

struct Account {
    QString email;
    QString key;                // short id used in photo addresses
    int cloudType = kGoogleCloud;
    QString displayName, givenName, familyName;
    QStringList accessTokens;
    QString refreshToken;
    // Refresh tokens handed out before the current one: they keep working, as
    // the real services' do, until the grant is revoked.
    QStringList earlierRefreshTokens;
    bool refreshRevoked = false;
    bool rotateRefresh = false;
    qint64 seq = 0;
    int syncEpoch = 1;
    quint64 idCounter = 0;

    std::map<QString, std::unique_ptr<Person>> people;
    std::map<qint64, Person*> peopleBySeq;
    int livePeople = 0;
    std::map<QString, std::unique_ptr<Group>> groups;
    std::map<qint64, Group*> groupsBySeq;

    std::map<QString, std::unique_ptr<GraphContact>> contacts;
    std::map<qint64, GraphContact*> contactsBySeq;
    int liveContacts = 0;

    // The account's own request quota (0: none) and the window being counted.
    int quotaRequests = 0;
    int quotaWindowMs = 60000;
    qint64 quotaWindowStart = -1;   // steady clock, ms
    int quotaUsed = 0;
    // Refusals each request meets (0: none), and those met so far by the
    // requests not yet let through, by method, address and body.
    int quotaRefusalsPerRequest = 0;
    QHash<QString, int> quotaRefused;
};

struct PendingCode {
    int cloudType = kGoogleCloud;
    QString email;
    QString state;
};

// What a People API method's handler works with, once the checks every method
// shares have passed.
struct PeopleRequest {
    const Call& call;
    Account& a;
    const QStringList& args;        // the variable parts of the path
    const QJsonObject& body;        // checked against the method's schema
    const QStringList& allFields;   // the valid personFields paths
    const QStringList& updatable;   // the valid updatePersonFields paths
};

// What a Graph handler works with, once the path named a resource and the
// method is one it takes.
struct GraphRequest {
    Account& a;
    const QList<QPair<QString, QString>>& query;
    const QMap<QString, QString>& headers;   // lower-case names
    const QByteArray& body;
    GraphContact* contact;          // the contact the path names, if it names one
    QString baseUrl;                // ends in "v1.0/"
    QString q(const QString& key) const;
};

struct ServiceSwitches {
    int failCount = 0;
    int failStatus = 500;
    int faultCount = 0;
    FakeCloud::BodyFault fault = FakeCloud::BodyFault::None;
    bool hang = false;
    int delayMs = 0;
};

// What a throttled answer says of when to come back.
struct RetryAfterSetting {
    FakeCloud::RetryAfter form = FakeCloud::RetryAfter::None;
    int seconds = 0;
};

} // namespace fakecloud

struct FakeCloud::Impl {
    FakeCloud::Options options;
    fakecloud::GoogleApi google;
    fakecloud::GraphTypes graph;
    QString loadError;

    struct Slot {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        int port = 0;
    };
    Slot servers[ServiceCount];
    bool running = false;

    mutable std::mutex m;                   // guards everything below
    std::map<QString, std::unique_ptr<fakecloud::Account>> accounts;   // by e-mail
    QHash<QString, fakecloud::Account*> byAccessToken;
    QHash<QString, fakecloud::Account*> byKey;
    QHash<QString, fakecloud::PendingCode> codes;
    QHash<QString, QJsonObject> signInResults;
    QList<FakeCloud::LoggedRequest> log;
    fakecloud::ServiceSwitches switches[ServiceCount];
    // Retry-After of 429 and 503 answers, by service; kept by clearFailures.
    fakecloud::RetryAfterSetting retryAfter429[ServiceCount];
    fakecloud::RetryAfterSetting retryAfter503[ServiceCount];
    FakeCloud::GraphExpiry graphExpiry = FakeCloud::GraphExpiry::SyncStateNotFound;
    int quotaRefusals = 0;
    int repeatPages = 0;
    bool defaultPhotos = true;
    bool consentDenied = false;
    int graphPageSize = 10;
    // The most a preference (odata.maxpagesize) gets.
    int graphMaxPageSize = 200;
    bool graphShuffle = true;
    quint32 shuffleState = 12345;
    int updateCode = 201;
    QString updateVersion, updateUrl;
    qint64 serialisations = 0;
    QHash<uint, QByteArray> defaultPhotoCache;

    // fault plan (guarded by m)
    FakeCloud::FaultPlan plan;
    bool planOn = false;
    QHash<QString, quint64> planSeen;       // request key -> times it came before
    QList<FakeCloud::InjectedFault> injected;
    quint64 requestSerial = 0;
    std::atomic<int> inFlight{0};

    std::mutex hangMutex;
    std::condition_variable hangCv;
    std::atomic<bool> stopping{false};
    bool lateReleased = false;   // guarded by hangMutex

    std::mutex relayMutex;
    QList<std::shared_future<bool>> relays;

    // plumbing
    void start();
    void stop();
    void waitLate(int milliseconds);
    void serve(FakeCloud::Service service, const httplib::Request& req, httplib::Response& res);
    fakecloud::Answer dispatch(const fakecloud::Call& call);
    // The planned fault for this request; call with m held.
    FakeCloud::Fault drawFault(const fakecloud::Call& call);
    // The service's own error answer for the status.
    fakecloud::Answer statusAnswer(FakeCloud::Service service, int status) const;
    // Counts a request of the account against its quota (its own, else the
    // plan's); false, with the service's quota answer, when the quota is spent.
    // request: what makes one request the same as another (method, address, body).
    bool chargeQuota(fakecloud::Account& a, FakeCloud::Service service, const QString& request,
                     fakecloud::Answer* refusal);
    // Graph's answer for an expired delta or next link.
    fakecloud::Answer graphSyncStateGone(const fakecloud::Account& a, qint64 generation) const;
    // Sets Retry-After on a 429 or 503 answer that names no wait yet.
    void addRetryAfter(fakecloud::Answer& a, FakeCloud::Service service, const QDateTime& now,
                       const fakecloud::RetryAfterSetting* planned) const;
    // New refresh token for the account, the current one kept as an earlier one.
    void rotateRefreshToken(fakecloud::Account& a);
    QString base(FakeCloud::Service s) const;

    // accounts
    fakecloud::Account* accountByEmail(const QString& email) const;
    fakecloud::Account& ensureAccount(const QString& email, int cloudType, const QString& displayName);
    QString newAccessToken(fakecloud::Account& a);
    QString newRefreshToken(fakecloud::Account& a);

    // services
    fakecloud::Answer oauth(const fakecloud::Call& call, bool microsoft);
    // Runs the checks every People API method shares, then the method's handler.
    fakecloud::Answer people(const fakecloud::Call& call);
    fakecloud::Answer photos(const fakecloud::Call& call);
    fakecloud::Answer graphTop(const fakecloud::Call& call);
    fakecloud::Answer graphBatch(fakecloud::Account& a, const fakecloud::Call& call);
    // Also runs each request of a batch: resolves the path, then the handler for it and the method.
    fakecloud::Answer graphCall(fakecloud::Account& a, const QString& method, const QString& path,
                                const QList<QPair<QString, QString>>& query,
                                const QMap<QString, QString>& headers, const QByteArray& body);
    fakecloud::Answer maker(const fakecloud::Call& call);

    // People API methods
    fakecloud::Answer peopleConnectionsList(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleGet(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleGetBatchGet(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleCreateContact(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleUpdateContact(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleDeleteContact(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleBatchCreateContacts(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleBatchUpdateContacts(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleBatchDeleteContacts(const fakecloud::PeopleRequest& r);
    fakecloud::Answer peopleUpdateContactPhoto(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsList(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsGet(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsCreate(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsUpdate(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsDelete(const fakecloud::PeopleRequest& r);
    fakecloud::Answer groupsMembersModify(const fakecloud::PeopleRequest& r);
    // A page of connections or of contact groups, all of them or those changed since a sync token.
    fakecloud::Answer listPage(const fakecloud::PeopleRequest& r, bool groups);
    // Checks an update of one person; an answer with status 0 when it may go ahead.
    fakecloud::Answer checkPersonUpdate(fakecloud::Account& a, fakecloud::Person* p, const QJsonObject& person,
                                        const QString& resourceName, const QStringList& fields);

    // Graph contacts API methods
    fakecloud::Answer graphMe(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactsList(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactsCreate(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactsDelta(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactGet(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactUpdate(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphContactDelete(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphPhotoInfo(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphPhotoGet(const fakecloud::GraphRequest& r);
    fakecloud::Answer graphPhotoPut(const fakecloud::GraphRequest& r);

    // Google state
    void touchPerson(fakecloud::Account& a, fakecloud::Person& p);
    void touchGroup(fakecloud::Account& a, fakecloud::Group& g);
    fakecloud::Person& newPerson(fakecloud::Account& a);
    fakecloud::Group& newGroup(fakecloud::Account& a, const QString& id, const QString& name, bool system);
    fakecloud::Group* groupByResource(fakecloud::Account& a, const QString& resourceName);
    fakecloud::Person* personByResource(fakecloud::Account& a, const QString& resourceName);
    void ensureSystemGroups(fakecloud::Account& a);
    // Writes the client's fields into the person; empty on success, else the message.
    QString writePersonFields(fakecloud::Account& a, fakecloud::Person& p, const QJsonObject& in,
                              const QStringList& fields, bool creating);
    QJsonObject renderPerson(const fakecloud::Account& a, const fakecloud::Person& p, const QStringList& mask) const;
    QByteArray serialisedPerson(const fakecloud::Account& a, fakecloud::Person& p, const QStringList& mask, const QString& maskKey);
    QJsonObject renderGroup(const fakecloud::Account& a, const fakecloud::Group& g, const QStringList& fields) const;
    void removePerson(fakecloud::Account& a, fakecloud::Person& p);
    QString photoUrl(const fakecloud::Account& a, const fakecloud::Person& p) const;

    // Graph state
    fakecloud::GraphContact& newGraphContact(fakecloud::Account& a);
    void touchContact(fakecloud::Account& a, fakecloud::GraphContact& c);
    QJsonObject renderContact(const fakecloud::GraphContact& c) const;
    QString writeContactFields(fakecloud::GraphContact& c, const QJsonObject& in, int* status, QString* code);

    // maker
    QJsonObject signInResult(fakecloud::Account& a, const QString& state, bool authorize);
    bool deliver(quint16 port, const QByteArray& message);
};
