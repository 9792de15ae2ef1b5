#pragma once

#include "CloudProvider.h"
#include "Database.h"
#include "LiveWork.h"
#include "PeoplinkGlobal.h"
#include "SqlTransaction.h"
#include "WorkerTiming.h"

#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class ContactParser;
class NetworkAccess;
class PageCheck;
class QNetworkReply;
class QUrl;

// One download pass for one account, on its own thread: all pages of the
// account's Google or Graph contacts (kind 0), or of its Google contact groups
// (any other kind). The network manager, the timers and the database
// connection are made inside run(), so every request, reply, timer and
// statement of the pass runs on the pass's thread. Each pass ends with exactly
// one of its two signals.
class PEOPLINK_EXPORT ContactSyncWorker : public QThread
{
    Q_OBJECT
public:
    // params: accountId, accessToken, cloudType (1 Google, 7 Microsoft),
    // pageToken, syncToken, account_email; handed back unchanged in syncCompleted.
    ContactSyncWorker(const QJsonObject& params, int kind, QObject* parent = nullptr, const SyncTiming& timing = {});
    ~ContactSyncWorker() override;

    // The page check the pass's connection waits for before it writes (none: it does not wait).
    void setPageCheck(std::shared_ptr<PageCheck> check) { m_pageCheck = std::move(check); }
    // Opens the pass's own connection; call on the pass's thread.
    bool openDatabase();
    // column: "sync_token" or "group_sync_token" only.
    bool updateAccount(int accountId, const QString& column, const QVariant& value, QSqlDatabase connection);
    // True when the day marker named item is not today's date (it is written
    // only after a group pass succeeded).
    bool isFirstGroupRefreshToday(const QString& item);

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: called with a step name at every step, reply, timer and
    // database write of every pass, on the thread that runs it.
    static void setThreadProbeForTesting(std::function<void(const char*)> probe);
    // Test-only: workers constructed and not yet destroyed.
    static int liveWorkersForTesting();
#endif

signals:
    void syncCompleted(const QJsonObject& paramsObject, int errCode, const QString& errorMessage);

protected:
    void run() override;

private:
    // The pages of the account's contacts, as its service's provider asks for
    // and reads them; the log names the steps as the provider does.
    void requestContactsPage();
    void onContactsPage(QNetworkReply* reply);
    void storePageAlone(const CloudProvider::Page& page);
    void storePageWithState(const CloudProvider::Page& page);
    // The pages of the account's labels.
    void requestLabelsPage();
    void onLabelsPage(QNetworkReply* reply);
    bool storeLabelsPage(const CloudProvider::LabelsPage& page);
    bool markGroupRefreshDone();
    // Runs work in an immediate transaction on the pass's connection, while the
    // account still exists; commits when it returns true, else rolls back. The
    // commit brings the changed contacts into the search index; the commit of
    // a page of contacts, only when the pass's catch-up is due or with the
    // last page.
    bool inPassTransaction(const std::function<bool()>& work, const CloudProvider::Page* page = nullptr);
    // The trash sweep of a full pass (when sweep) and the new sync state.
    bool writePassEnd(bool sweep, const QString& syncState);

    // Sends the page request; throttled answers go again (CloudRequest), the
    // last answer goes to handler. A request the provider refused ends the pass.
    void sendPage(const CloudProvider::PageRequest& request, void (ContactSyncWorker::*handler)(QNetworkReply*));

    // A request step and how its reply handler reports.
    struct Step
    {
        void (ContactSyncWorker::*request)();
        const char* handler;  // the handler's name, for the probe and the log
        const char* retryLog; // the retry's log line with %1 for the count; nullptr: none
    };
    // What every reply handler does first: nothing once the pass has ended; a
    // failed request retried, or the pass ended, unless refused (given the
    // HTTP status and body) dealt with it; a body that is not a JSON object
    // retried. True with body set when the handler goes on.
    bool acceptReply(QNetworkReply* reply, const Step& step,
                     const std::function<bool(int status, const QByteArray& body)>& refused, QJsonObject& body);
    // The sync state the pass went on from expired: it is dropped and the
    // pass starts again as a full one, first page first.
    void restartAsFullPass(const char* column, void (ContactSyncWorker::*request)());
    // A failed reply: retries the step after the pause while retries remain,
    // else ends the pass with the error.
    void retryOrFail(const Step& step, int errCode, const QString& error);
    // The body of a successful reply as a JSON object; false when it is not one.
    static bool readJsonBody(QNetworkReply* reply, QJsonObject& out);
    // False, the pass ended, when the service repeats a page token or link.
    bool acceptNextPage(const QString& next);
    bool softDeleteUnseen();

    void endPass(int errCode, const QString& errorMessage);
    // When the pass (or its full restart) began, by the database's clock.
    void markPassStart();
    void probe(const char* where) const;

    QJsonObject m_params;
    int m_accountId = 0;
    QString m_accessToken;
    CloudProvider::SyncCursor m_cursor; // the page to fetch next and the state the pass started from
    QString m_accountEmail;
    QString m_nextSyncToken;
    int m_cloudType = 0;
    const CloudProvider* m_provider = nullptr; // none for an unknown cloud type
    int m_kind = 0;
    int m_processed = 0;
    // The contacts a pass stores join the search index once 2,000 wait, and
    // with the last page: one catch-up for several pages writes fewer, larger
    // index segments than one per page.
    SearchCatchUp m_searchCatchUp{2000};
    // Some page of contacts was committed: the log is checkpointed at the end.
    bool m_storedPages = false;
    // Held by a pass of contacts from its connection's opening until it ends.
    std::optional<LongWrites> m_longWrites;
    int m_totalItems = 0;
    int m_retries = 0;
    SyncTiming m_timing;

    // Made and used on the pass's thread only.
    QString m_connectionName;
    // Kept while the connection it holds may be open.
    std::shared_ptr<PageCheck> m_pageCheck;
    QSqlDatabase m_db;
    NetworkAccess* m_networkManager = nullptr;
    ContactParser* m_parser = nullptr;
    QObject* m_context = nullptr;

    bool m_fullPass = false;
    bool m_groupRefresh = false;
    QString m_passStartedAt;
    QSet<QString> m_seenPageTokens;
    bool m_ended = false;
    // Once per pass: a full pass whose state expires again ends as a failure.
    bool m_restarted = false;
    // From construction until the worker is gone, its completion delivered.
    LiveWork::Token m_live = LiveWork::Token::start();
};
