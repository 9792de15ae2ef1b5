#include "ContactSyncWorker.h"
#include "SqlTransaction.h"

#include "AccountStore.h"
#include "CloudConstants.h"
#include "CloudProvider.h"
#include "CloudRequest.h"
#include "ContactParser.h"
#include "ContactStore.h"
#include "Database.h"
#include "JsonGuard.h"
#include "LabelStore.h"
#include "ServiceReply.h"
#include "TLogger.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QLocale>

#include <atomic>

namespace {

constexpr int kMaxRetries = 3;
// No page of contacts or groups comes near this; a larger answer is cut off.
constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
// A failure of this engine rather than of the network layer.
constexpr int kLocalFailure = 1;
const QString kGroupRefreshItem = QStringLiteral("on_google_contact_groups");

std::function<void(const char*)> s_probe;
std::atomic<int> s_liveWorkers{0};

// A pass writes only while its account exists: an account removed during the
// pass must not come back as orphan rows. Checked under the write lock, which
// its transactions take at BEGIN (immediate mode), waiting out other writers:
// a plain BEGIN that reads first fails at once in WAL mode when another
// connection wrote in between.
bool accountStillThere(QSqlDatabase& db, int accountId)
{
    if (AccountStore::accountExists(db, accountId))
        return true;
    splog_d(QString("ContactSyncWorker: account %1 was removed during the pass").arg(accountId));
    return false;
}

} // namespace

ContactSyncWorker::ContactSyncWorker(const QJsonObject& params, int kind, QObject* parent, const SyncTiming& timing)
    : QThread(parent),
      m_params(params),
      m_accountId(params.value("accountId").toInt()),
      m_accessToken(params.value("accessToken").toString()),
      m_cursor{params.value("pageToken").toString(), params.value("syncToken").toString()},
      m_accountEmail(params.value("account_email").toString()),
      m_cloudType(params.value("cloudType").toInt()),
      m_provider(CloudProvider::forType(m_cloudType)),
      m_kind(kind),
      m_timing(timing)
{
    ++s_liveWorkers;
}

ContactSyncWorker::~ContactSyncWorker()
{
    splog_d("~ContactSyncWorker()");
    if (isRunning()) {
        quit();
        wait();
    }
    --s_liveWorkers;
}

#ifdef ROSTELLA_TEST_HOOKS
void ContactSyncWorker::setThreadProbeForTesting(std::function<void(const char*)> probe) { s_probe = std::move(probe); }

int ContactSyncWorker::liveWorkersForTesting() { return s_liveWorkers; }
#endif

void ContactSyncWorker::probe(const char* where) const
{
    if (s_probe)
        s_probe(where);
}

bool ContactSyncWorker::openDatabase()
{
    m_connectionName = QStringLiteral("ContactSyncWorker_%1").arg(quintptr(QThread::currentThreadId()));
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kDatabaseFileName);
    m_db = QSqlDatabase::addDatabase("QSQLITE", m_connectionName);
    m_db.setDatabaseName(path);
    // Opening a missing file would make an empty database without tables.
    if (!QFileInfo::exists(path)) {
        splog_d(QString("Database error: no database file at %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    if (!m_db.open()) {
        splog_d(QString("Database error: %1").arg(m_db.lastError().text()));
        return false;
    }
    if (!applyConnectionPragmas(m_db)) {
        splog_d(QString("Database error: %1").arg(m_db.lastError().text()));
        return false;
    }
    if (m_pageCheck)
        m_pageCheck->holdWrites(m_db);
    // A pass of contacts commits page after page: a wider checkpoint window
    // copies a page its commits share into the database once.
    if (m_kind == 0)
        m_longWrites.emplace();
    return true;
}

void ContactSyncWorker::run()
{
    probe("run");
    m_context = new QObject;
    ContactParser parser;
    m_parser = &parser;

    if (!openDatabase()) {
        endPass(kLocalFailure, QStringLiteral("Failed to open database!"));
    } else {
        m_networkManager = new NetworkAccess;
        // The page statements are prepared once for the whole pass.
        parser.beginStatementBatch(m_db);
        m_processed = 0;
        m_totalItems = 0;
        m_retries = 0;
        m_nextSyncToken.clear();
        m_fullPass = m_cursor.syncToken.isEmpty();
        markPassStart();

        void (ContactSyncWorker::*first)() = nullptr;
        if (m_provider)
            first = m_kind != 0 ? &ContactSyncWorker::requestLabelsPage : &ContactSyncWorker::requestContactsPage;

        if (first) {
            QTimer::singleShot(0, m_context, [this, first] { (this->*first)(); });
            exec();
        } else {
            splog_d(QString("ContactSyncWorker: no pass for cloud type %1").arg(m_cloudType));
            endPass(kLocalFailure, QStringLiteral("Unsupported cloud type"));
        }
    }

    // The context first: no handler may run while the manager drops the replies
    // still in flight (its children).
    delete m_context;
    m_context = nullptr;
    delete m_networkManager;
    m_networkManager = nullptr;
    parser.endStatementBatch();
    m_parser = nullptr;
    // A pass stopped before it ended (the worker destroyed) writes no longer.
    m_longWrites.reset();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

void ContactSyncWorker::endPass(int errCode, const QString& errorMessage)
{
    if (m_ended)
        return;
    m_ended = true;
    if (errCode != 0)
        splog_d(QString("Sync pass of account %1 failed: %2,%3").arg(m_accountId).arg(errCode).arg(errorMessage));
    // A pass that ends early brings in what it left waiting for the search index.
    if (m_searchCatchUp.waiting() > 0 && m_db.isOpen())
        m_searchCatchUp.catchUp(m_db, SqlTransaction::Mode::Immediate);
    // The log the pass's pages grew is copied before the pass reports.
    m_longWrites.reset();
    if (m_storedPages && m_db.isOpen())
        checkpointLog(m_db);
    emit syncCompleted(m_params, errCode, errorMessage);
    quit();
}

void ContactSyncWorker::markPassStart()
{
    // Read under the write lock, once the clock has moved on from the moment
    // the lock was taken: every row written before is stamped earlier than the
    // start, every row written after at the start or later, so the sweep's
    // "earlier than the start" spares no row the pass did not store.
    m_passStartedAt.clear();
    SqlTransaction lock(m_db, SqlTransaction::Mode::Immediate);
    if (!lock.isOpen())
        return;
    QSqlQuery now(m_db);
    const auto read = [&now]() {
        return now.exec("SELECT " PEOPLINK_CONTACT_WRITE_TIME) && now.next() ? now.value(0).toString() : QString();
    };
    const QString locked = read();
    QString start = locked;
    while (!start.isEmpty() && start == locked)
        start = read();
    // Nothing was written: leaving the transaction only lets the lock go.
    lock.rollback();
    m_passStartedAt = start;
}

void ContactSyncWorker::sendPage(const CloudProvider::PageRequest& page,
                                 void (ContactSyncWorker::*handler)(QNetworkReply*))
{
    // A page the provider could not make ends the pass here.
    if (!page.failure.isEmpty()) {
        splog_d(page.refusal);
        endPass(kLocalFailure, page.failure);
        return;
    }
    QNetworkRequest request(page.url);
    request.setRawHeader("Authorization", QString("Bearer %1").arg(m_accessToken).toUtf8());
    if (page.acceptJson)
        request.setRawHeader("Accept", "application/json");
    if (!page.prefer.isEmpty())
        request.setRawHeader("Prefer", page.prefer);
    request.setTransferTimeout(int(m_timing.requestTimeout.count()));
    QObject* context = m_context;
    CloudRequest::send(
        m_networkManager, request, "GET", QByteArray(), m_timing.retry, m_accountId, m_context,
        [this, handler](QNetworkReply* reply) { (this->*handler)(reply); },
        [context](QNetworkReply* reply) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, context, [reply](qint64 received, qint64) {
                if (received > kMaxAnswerBytes)
                    reply->abort();
            });
        });
}

void ContactSyncWorker::restartAsFullPass(const char* column, void (ContactSyncWorker::*request)())
{
    splog_d(QString("ContactSyncWorker: the sync state of account %1 expired; a full pass runs").arg(m_accountId));
    // The pages before this answer are stored; the full pass stores every
    // contact again and sweeps what the cloud no longer has.
    if (!updateAccount(m_accountId, QString::fromLatin1(column), QVariant(QVariant::String), m_db)) {
        endPass(kLocalFailure, QStringLiteral("Database error while dropping the expired sync state"));
        return;
    }
    m_restarted = true;
    m_cursor = CloudProvider::SyncCursor();
    m_nextSyncToken.clear();
    m_seenPageTokens.clear();
    m_fullPass = true;
    m_processed = 0;
    m_retries = 0;
    markPassStart();
    (this->*request)();
}

bool ContactSyncWorker::readJsonBody(QNetworkReply* reply, QJsonObject& out)
{
    // One buffer of the answer's size: readAll grows its buffer chunk by chunk.
    QByteArray body(int(qMin<qint64>(reply->bytesAvailable(), kMaxAnswerBytes)), Qt::Uninitialized);
    body.resize(int(qMax<qint64>(0, reply->read(body.data(), body.size()))));
    body += reply->readAll();
    // Checked first: Qt's parser keeps the memory of repeated keys' values.
    const QJsonDocument doc = JsonGuard::parse(body);
    if (!doc.isObject())
        return false;
    out = doc.object();
    return true;
}

bool ContactSyncWorker::acceptReply(QNetworkReply* reply, const Step& step,
                                    const std::function<bool(int status, const QByteArray& body)>& refused,
                                    QJsonObject& body)
{
    probe(step.handler);
    reply->deleteLater();
    if (m_ended)
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        QString error;
        QByteArray answer;
        const int status = logReplyError(reply, error, &answer);
        if (refused && refused(status, answer))
            return false;
        // Throttling was waited out already (CloudRequest): its last answer ends the pass.
        if (m_provider->isThrottling(status))
            endPass(reply->error(), error);
        else
            retryOrFail(step, reply->error(), error);
        return false;
    }
    if (!readJsonBody(reply, body)) {
        splog_d(QString("%1: the answer is not JSON: %2").arg(QLatin1String(step.handler), urlForLog(reply->url())));
        retryOrFail(step, kLocalFailure, QStringLiteral("The service's answer is not JSON"));
        return false;
    }
    // The allowance of retries is each request's.
    m_retries = 0;
    return true;
}

void ContactSyncWorker::retryOrFail(const Step& step, int errCode, const QString& error)
{
    if (m_retries >= kMaxRetries) {
        endPass(errCode, error);
        return;
    }
    ++m_retries;
    if (step.retryLog)
        splog_d(QString::fromLatin1(step.retryLog).arg(m_retries));
    const auto request = step.request;
    QTimer::singleShot(m_timing.retryDelay, m_context, [this, request] {
        probe("retry timer");
        (this->*request)();
    });
}

bool ContactSyncWorker::acceptNextPage(const QString& next)
{
    if (next.isEmpty())
        return true;
    if (!m_seenPageTokens.contains(next)) {
        m_seenPageTokens.insert(next);
        return true;
    }
    splog_d("ContactSyncWorker: the service repeated a page token; the pass stops");
    endPass(kLocalFailure, QStringLiteral("The service repeated a page token"));
    return false;
}

bool ContactSyncWorker::updateAccount(int accountId, const QString& column, const QVariant& value,
                                      QSqlDatabase connection)
{
    if (column != QLatin1String("sync_token") && column != QLatin1String("group_sync_token"))
        return false;
    probe("statement");
    QSqlQuery query(connection);
    query.prepare(QString("UPDATE Account SET %1 = :value WHERE id = :id").arg(column));
    query.bindValue(":value", value);
    query.bindValue(":id", accountId);
    if (!query.exec()) {
        splog_d(QString("updateAccount::Failed to update.message= :%1").arg(query.lastError().text()));
        return false;
    }
    splog_d(QString("updateAccount:: updated successfully!accountId=%1 fielName=%2").arg(accountId).arg(column));
    return true;
}

bool ContactSyncWorker::isFirstGroupRefreshToday(const QString& item)
{
    probe("statement");
    const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
    QSqlQuery query(m_db);
    query.prepare("SELECT value FROM Setting WHERE item = :key");
    query.bindValue(":key", item);
    return !(query.exec() && query.next() && query.value(0).toString() == today);
}

// Soft-deletes the account's live rows that a full pass did not store: every
// row the pass saw was written after it started.
bool ContactSyncWorker::softDeleteUnseen()
{
    if (m_passStartedAt.isEmpty())
        return false;
    probe("statement");
    QSqlQuery query(m_db);
    query.prepare("UPDATE Contact SET is_deleted = 1, updated_at = CURRENT_TIMESTAMP WHERE account_id = ? "
                  "AND is_deleted = 0 AND (updated_at IS NULL OR updated_at < ?)");
    query.addBindValue(m_accountId);
    query.addBindValue(m_passStartedAt);
    if (!query.exec()) {
        splog_d(QString("softDeleteUnseen: %1").arg(query.lastError().text()));
        return false;
    }
    if (query.numRowsAffected() > 0)
        splog_d(QString("Contacts no longer in the cloud moved to the trash: %1").arg(query.numRowsAffected()));
    return true;
}

void ContactSyncWorker::requestContactsPage()
{
    probe(m_provider->contactPassNames().request);
    sendPage(m_provider->contactsPageRequest(m_cursor), &ContactSyncWorker::onContactsPage);
}

void ContactSyncWorker::onContactsPage(QNetworkReply* reply)
{
    const CloudProvider::PassNames names = m_provider->contactPassNames();
    const Step step{&ContactSyncWorker::requestContactsPage, names.handler, names.retryLog};
    QJsonObject body;
    if (!acceptReply(reply, step,
                     [this](int status, const QByteArray& answer) {
                         if (m_restarted || !m_provider->isExpiredSyncState(status, answer, m_cursor))
                             return false;
                         restartAsFullPass("sync_token", &ContactSyncWorker::requestContactsPage);
                         return true;
                     },
                     body))
        return;

    CloudProvider::Page page;
    QString refusal, failure;
    if (!m_provider->readContactsPage(body, &page, &refusal, &failure)) {
        splog_d(refusal);
        endPass(kLocalFailure, failure);
        return;
    }
    m_totalItems = page.totalItems;
    m_nextSyncToken = page.syncState;
    if (!acceptNextPage(page.next))
        return;
    // The service prepares the next page while this one is stored. Should the
    // store fail, the pass ends and that answer is dropped unread.
    if (!page.next.isEmpty()) {
        m_cursor = m_provider->nextPageCursor(m_cursor, page.next);
        requestContactsPage();
    }
    probe("statement");
    switch (m_provider->pageCommit()) {
    case CloudProvider::PageCommit::PageAlone:
        storePageAlone(page);
        break;
    case CloudProvider::PageCommit::PageWithState:
        storePageWithState(page);
        break;
    }
}

void ContactSyncWorker::storePageAlone(const CloudProvider::Page& page)
{
    if (!m_provider->saveContactsPage(m_parser->store(), m_accountId, page.items, m_db)) {
        endPass(kLocalFailure, QStringLiteral("Database error while storing contacts"));
        return;
    }
    m_storedPages = true;
    m_processed += page.items.size();
    splog_d(m_provider->progressLine(m_totalItems, m_processed));
    if (!page.next.isEmpty())
        return;

    // Last page: the trash sweep of a full pass and the new state go together.
    probe("statement");
    if (!inPassTransaction([this] { return writePassEnd(m_fullPass, m_nextSyncToken); })) {
        endPass(kLocalFailure, QStringLiteral("Database error while finishing the pass"));
        return;
    }
    endPass(0, QString());
}

void ContactSyncWorker::storePageWithState(const CloudProvider::Page& page)
{
    const bool last = page.next.isEmpty();
    if (!inPassTransaction(
            [this, &page, last] {
                return m_provider->saveContactsPage(m_parser->store(), m_accountId, page.items, m_db)
                       && writePassEnd(last && m_fullPass, page.syncState);
            },
            &page)) {
        endPass(kLocalFailure, QStringLiteral("Database error while storing contacts"));
        return;
    }
    m_storedPages = true;
    m_processed += page.items.size();
    splog_d(m_provider->progressLine(m_totalItems, m_processed));
    if (last)
        endPass(0, QString());
}

bool ContactSyncWorker::inPassTransaction(const std::function<bool()>& work, const CloudProvider::Page* page)
{
    SqlTransaction tx(m_db, SqlTransaction::Mode::Immediate);
    bool ok = tx.isOpen() && accountStillThere(m_db, m_accountId) && work();
    if (ok && page) {
        ok = m_searchCatchUp.commit(tx, page->items.size(),
                                    page->next.isEmpty() ? SearchCatchUp::When::Now : SearchCatchUp::When::Due);
    } else if (ok) {
        ok = tx.commit();
    }
    if (!ok)
        tx.rollback();
    return ok;
}

bool ContactSyncWorker::writePassEnd(bool sweep, const QString& syncState)
{
    if (sweep && !softDeleteUnseen())
        return false;
    return syncState.isEmpty() || updateAccount(m_accountId, "sync_token", syncState, m_db);
}

void ContactSyncWorker::requestLabelsPage()
{
    probe("get_google_contact_groups");
    sendPage(m_provider->labelsPageRequest(m_cursor), &ContactSyncWorker::onLabelsPage);
}

void ContactSyncWorker::onLabelsPage(QNetworkReply* reply)
{
    static const Step step{&ContactSyncWorker::requestLabelsPage, "on_google_contact_groups", nullptr};
    QJsonObject body;
    if (!acceptReply(reply, step,
                     [this](int status, const QByteArray& answer) {
                         if (m_restarted || !m_provider->isExpiredSyncState(status, answer, m_cursor))
                             return false;
                         restartAsFullPass("group_sync_token", &ContactSyncWorker::requestLabelsPage);
                         return true;
                     },
                     body))
        return;
    const CloudProvider::LabelsPage page = m_provider->readLabelsPage(body);
    if (!acceptNextPage(page.next))
        return;

    probe("statement");
    if (!inPassTransaction([this, &page] { return storeLabelsPage(page); })) {
        endPass(kLocalFailure, QStringLiteral("Database error while storing contact groups"));
        return;
    }
    if (!page.next.isEmpty()) {
        m_cursor.pageToken = page.next;
        requestLabelsPage();
        return;
    }
    endPass(0, QString());
}

bool ContactSyncWorker::storeLabelsPage(const CloudProvider::LabelsPage& page)
{
    bool ok = true;
    if (m_fullPass && m_cursor.pageToken.isEmpty()) {
        // The daily refresh drops labels the cloud no longer has: a full pass
        // does not report deletions.
        m_groupRefresh = isFirstGroupRefreshToday(kGroupRefreshItem);
        if (m_groupRefresh) {
            QSqlQuery del(m_db);
            del.prepare("DELETE FROM Groups WHERE account_id = :accountId");
            del.bindValue(":accountId", m_accountId);
            ok = del.exec();
            if (!ok)
                splog_d(QString("on_google_contact_groups: %1").arg(del.lastError().text()));
        }
    }
    for (int i = 0; ok && i < page.entries.size(); ++i) {
        const CloudProvider::LabelEntry& entry = page.entries.at(i);
        if (entry.removed) {
            // Only this account's label and memberships.
            ok = LabelStore::deleteLabelRecords(entry.id, m_accountId, m_db);
            if (ok)
                splog_d(QString("delTagRecord action Success! :delete api_group_id=:%1").arg(entry.id));
        } else {
            ok = m_parser->saveGoogleGroup(m_accountId, m_cloudType, entry.label, m_db) >= 0;
        }
    }
    splog_d(QString("Update google groups totalItems=%1").arg(page.count));
    if (ok && !page.syncState.isEmpty())
        ok = updateAccount(m_accountId, "group_sync_token", page.syncState, m_db);
    if (ok && page.next.isEmpty() && m_groupRefresh)
        ok = markGroupRefreshDone();
    return ok;
}

bool ContactSyncWorker::markGroupRefreshDone()
{
    const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
    QSqlQuery mark(m_db);
    mark.prepare("UPDATE Setting SET value = :value WHERE item = :key");
    mark.bindValue(":value", today);
    mark.bindValue(":key", kGroupRefreshItem);
    bool ok = mark.exec();
    if (ok && mark.numRowsAffected() == 0) {
        mark.prepare("INSERT INTO Setting (item, value) VALUES (:key, :value)");
        mark.bindValue(":key", kGroupRefreshItem);
        mark.bindValue(":value", today);
        ok = mark.exec();
    }
    return ok;
}
