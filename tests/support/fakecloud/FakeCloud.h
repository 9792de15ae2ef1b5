#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>

#include "FakeCloudSeed.h"

// Loopback stand-ins for the cloud services the engine talks to: Google OAuth
// and People API (plus the host that serves photo bytes), the Microsoft
// identity platform and Graph, and the maker's web service (relay page, token
// service, update information, install report). Each service listens on its
// own 127.0.0.1 port, served by a cpp-httplib server on its own thread, so
// every base address has the real service's path layout.
//
// State is kept per account and an account is found by its bearer token.
// Requests are checked against the API descriptions under apis/: a path,
// method, query parameter or body member the real service does not know is
// refused the way the real service refuses it.
//
// All public methods are thread-safe.
class FakeCloud
{
public:
    enum Service { GoogleOAuth, People, GooglePhotos, MicrosoftLogin, Graph, Maker, ServiceCount };

    enum class BodyFault {
        None,
        Truncated,       // complete HTTP answer whose JSON stops half way
        ConnectionCut,   // full length announced, connection closed half way
        NotJson          // status 200 with an HTML page
    };

    struct LoggedRequest {
        Service service = People;
        QString method;
        QString path;                               // decoded, without the query
        QList<QPair<QString, QString>> query;       // decoded, in order
        QMap<QString, QString> headers;             // names lower-cased
        QByteArray body;
        int status = 0;                             // status the fake answered with

        QString queryValue(const QString& key) const;
        bool hasQuery(const QString& key) const;
    };

    struct Options {
        quint16 basePort = 0;        // 0: ephemeral ports; else basePort .. basePort+5
        QString googleClientId = QStringLiteral("rostella-fake.apps.example.test");
        QString googleClientSecret = QStringLiteral("FAKE-google-client-secret-000000000");
        QString microsoftClientId = QStringLiteral("00000000-0000-4000-8000-00000000f4ce");
        QString microsoftClientSecret = QStringLiteral("FAKE~microsoft-client-secret-00000000000");
        // Requests a connection may carry. One by default, so that stopping a
        // fake never waits on a connection a client left idle; benchmarks that
        // time connection reuse keep them alive.
        int requestsPerConnection = 1;
        // PEM files of a server certificate and its key: every service then
        // answers over TLS (https) with that certificate.
        QString tlsCertificate;
        QString tlsKey;
    };
    // Options with connections kept alive, as the real services keep them.
    static Options keptAlive()
    {
        Options o;
        o.requestsPerConnection = 100000;
        return o;
    }

    FakeCloud();
    explicit FakeCloud(const Options& options);
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    bool isRunning() const;
    quint16 port(Service service) const;

    // Addresses; the bases end in "/".
    QString baseUrl(Service service) const;          // scheme, host and port
    QString googleAuthUrl() const;                   // ".../o/oauth2/auth" (no "?")
    QString googleTokenUrl() const;                  // ".../token"
    QString peopleApiBase() const;                   // ".../v1/"
    QString microsoftAuthUrl() const;                // ".../consumers/oauth2/v2.0/authorize" (no "?")
    QString microsoftTokenUrl() const;               // ".../consumers/oauth2/v2.0/token"
    QString graphBase() const;                       // ".../v1.0/"
    QString makerBase() const;                       // ".../"
    const Options& options() const;

    // A Rostella.ini fragment pointing the program at this fake.
    QString iniFragment() const;

    // ---- accounts ------------------------------------------------------
    struct AccountTokens {
        QString accessToken;
        QString refreshToken;
    };
    // cloudType 1 Google, 7 Microsoft. Adding an existing e-mail returns its tokens.
    AccountTokens addAccount(const QString& email, int cloudType, const QString& displayName = {});
    bool hasAccount(const QString& email) const;
    AccountTokens tokens(const QString& email) const;
    // The current access tokens stop working (401) until a refresh.
    void expireAccessTokens(const QString& email);
    // The refresh token is refused from now on (invalid_grant).
    void revokeRefreshToken(const QString& email);
    // Every refresh answer carries a new refresh token. Microsoft rotates by default.
    void setRotateRefreshTokens(const QString& email, bool rotate);

    // ---- Google contacts and groups ------------------------------------
    // Returns the resource name ("people/c...").
    QString addGooglePerson(const QString& email, const QJsonObject& person);
    QStringList addGoogleContacts(const QString& email, const QVector<FakeCloudSeed::Contact>& contacts);
    // Returns the group's resource name. Labels of seeded contacts are created on demand.
    QString addGoogleGroup(const QString& email, const QString& name);
    bool changeGooglePerson(const QString& email, const QString& resourceName, const QJsonObject& fields);
    bool deleteGooglePerson(const QString& email, const QString& resourceName);
    bool deleteGoogleGroup(const QString& email, const QString& resourceName);
    bool setGooglePhoto(const QString& email, const QString& resourceName, const QByteArray& bytes);
    // Stored person with every field, or an empty object.
    QJsonObject googlePerson(const QString& email, const QString& resourceName) const;
    QJsonObject googleGroup(const QString& email, const QString& resourceName) const;
    int googlePersonCount(const QString& email) const;
    QStringList googleGroupMembers(const QString& email, const QString& groupResourceName) const;
    // Contacts without a photo of their own get the generated "default" photo,
    // as the real service does. On by default.
    void setGoogleDefaultPhotos(bool on);

    // ---- Microsoft contacts --------------------------------------------
    // Returns the contact id.
    QString addGraphContact(const QString& email, const QJsonObject& contact);
    QStringList addGraphContacts(const QString& email, const QVector<FakeCloudSeed::Contact>& contacts);
    bool changeGraphContact(const QString& email, const QString& id, const QJsonObject& fields);
    bool deleteGraphContact(const QString& email, const QString& id);
    bool setGraphPhoto(const QString& email, const QString& id, const QByteArray& bytes, const QString& mime);
    QJsonObject graphContact(const QString& email, const QString& id) const;
    QByteArray graphPhoto(const QString& email, const QString& id) const;
    int graphContactCount(const QString& email) const;
    // Every live contact of the account as the service shows it: Google
    // persons with every field, or Graph contacts.
    QList<QJsonObject> liveContacts(const QString& email) const;
    // Pages of the delta listing hold at most `size` contacts, asked for or
    // not (the service may give fewer than a client asks). By default 10
    // unasked and at most 200 when the client asks for more.
    void setGraphPageSize(int size);
    // $batch answers in a shuffled order (default) or in request order.
    void setGraphBatchShuffle(bool on);

    // ---- maker's web service -------------------------------------------
    // Answer of the update information endpoint: code 201, 400 (with version
    // and address), 403 or 200 (with msg). Default 201.
    void setUpdateAnswer(int code, const QString& version = {}, const QString& downloadUrl = {});
    // Sign-in results the token service holds, by state value.
    QJsonObject storedSignInResult(const QString& state) const;
    // Runs the consent and relay steps for a state value made by the engine
    // ("product-cloud-email-port-action") without a browser: the account of
    // that e-mail is created when missing, its result stored for the token
    // service and sent as one WebSocket text message to the port in the state.
    // The future yields whether the message was delivered.
    std::shared_future<bool> relaySignIn(const QString& state, bool authorize = true);
    // The consent pages answer with error=access_denied.
    void setConsentDenied(bool denied);

    // ---- failure switches ----------------------------------------------
    // The next `count` requests to the service answer `status` in the service's error shape.
    void failNext(Service service, int count, int status);
    // The next `count` answers of the service carry the fault.
    void faultNext(Service service, int count, BodyFault fault);
    // Requests to the service wait without answer until hang is switched off or the fake stops.
    void setHang(Service service, bool hang);
    // Every answer of the service waits this long first.
    void setDelay(Service service, int milliseconds);
    // Sync tokens (Google) and delta links (Microsoft) handed out so far
    // expire: Google answers 400 FAILED_PRECONDITION with the reason
    // EXPIRED_SYNC_TOKEN, Graph 410 Gone.
    void expireSyncTokens(const QString& email);
    // The body of Graph's 410 for an expired delta or next link.
    enum class GraphExpiry { SyncStateNotFound, ResyncRequired };
    void setGraphExpiry(GraphExpiry expiry);

    // ---- throttling ----------------------------------------------------
    // What the service's 429 or 503 answers (failNext, the fault plan, the
    // quota) say of when to come back: no Retry-After, a number of seconds,
    // or an HTTP date that many seconds after the answer's Date header.
    // Graph's 429 carries "Retry-After: 1" by default, as the real one always
    // names a wait; everything else carries none until set.
    enum class RetryAfter { None, Seconds, HttpDate };
    void setRetryAfter(Service service, int status, RetryAfter form, int seconds = 0);
    // A quota per account of the contact services: past `requests` in a
    // window of `windowMs` (a minute by default), every request of that
    // account is answered 429 with the service's quota answer until the
    // window ends (Graph counts each request of a $batch, as the real one
    // does). Google's quota answer names no wait; Graph's names the rest of
    // the window. 0 requests: no quota (the default).
    void setRequestQuota(const QString& email, int requests, int windowMs = 60000);
    // The same quota answers, met by each request a fixed number of times
    // whatever the client's pace: every request of that account (the same
    // method, address and body; each request of a $batch on its own) is
    // refused `refusals` times, then let through; Graph's answer names a wait
    // of one second. A window of the clock moves with a loaded machine's pace;
    // this does not. 0: off (the default). Goes before setRequestQuota's.
    void setQuotaRefusalsPerRequest(const QString& email, int refusals);
    // Requests the quota refused so far, of every account.
    int quotaRefusals() const;
    // The next `count` listing pages hand back the page token or link they were asked with.
    void repeatPageToken(int count);
    // Switch every switch off, stop the fault plan and forget the failure counts.
    void clearFailures();

    // ---- fault plan ----------------------------------------------------
    // What a request may get in place of its plain answer. "Applied" means the
    // fake has done what the request asked for (a write has taken effect).
    enum class Fault {
        None,
        Status429,          // refused, nothing applied; Graph says when to come back (Retry-After)
        Status500,          // refused, nothing applied
        Status503,          // refused, nothing applied
        LateBeforeApply,    // waits past the client's time-out, then applies and answers
        LateAfterApply,     // applies at once, then waits past the client's time-out to answer
        TruncatedBody,      // applied; the answer stops half way
        NotJsonBody,        // status 200 with an HTML page in place of the answer, also of a refusal; applied if accepted
        ConnectionClosed,   // applied; the connection closes half way through the answer
        TokenRevoked,       // the caller's access tokens are revoked first: 401 now and after
        SyncStateExpired    // a listing that carries a sync token or delta link: the
                            // account's sync states expire first (400 or 410 now and after)
    };
    struct FaultPlan {
        quint32 seed = 1;
        int perMille = 0;           // share of requests that get a fault, in thousandths
        QList<Fault> kinds;         // kinds drawn from; empty: all a service can have
        QList<Service> services;    // empty: People, GooglePhotos, Graph and both token endpoints
        int lateMs = 0;             // how long a late answer waits at most (see releaseLateAnswers)
        // Retry-After of the planned 429 and 503 answers, in seconds or as an
        // HTTP date (drawn with the fault); 0: what the service's switch says.
        int retryAfterSeconds = 0;
        // A quota every account of the contact services gets while the plan
        // runs (see setRequestQuota); 0: none. An account's own quota goes first.
        int quotaRequests = 0;
        int quotaWindowMs = 60000;
    };
    struct InjectedFault {
        quint64 serial = 0;         // order of arrival
        Service service = People;
        QString method;
        QString path;               // without the query
        Fault fault = Fault::None;
    };
    // Each request to a planned service draws from the seed, its method, path
    // and query, and how often that same request came before: the same seed and
    // the same requests give the same faults, whatever the threads' timing.
    // The failure switches above go first.
    void setFaultPlan(const FaultPlan& plan);
    // No further faults; requests already waiting finish as planned.
    void stopFaultPlan();
    // Late answers waiting now or later go out at once, until the next
    // setFaultPlan: a test holds them (a long lateMs) until its client has
    // given up, with no race against the clock.
    void releaseLateAnswers();
    // Every fault the plan injected, in order of arrival.
    QList<InjectedFault> injectedFaults() const;
    // Requests being handled right now, late ones included.
    int requestsInFlight() const;
    static QString faultName(Fault fault);

    // ---- request log ---------------------------------------------------
    QList<LoggedRequest> requests() const;
    QList<LoggedRequest> requests(Service service) const;
    void clearRequests();
    // Persons serialised for listing pages so far (pages reuse what was serialised before).
    qint64 personSerialisations() const;

    static QString serviceName(Service service);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
