#include "ContactSyncWorker.h"
#include "SqlTransaction.h"

#include "AccountStore.h"
#include "CloudConstants.h"
#include "ContactParser.h"
#include "Database.h"
#include "JsonGuard.h"
#include "TLogger.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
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

// Query values percent-encoded in full: page and sync tokens may hold "+", "/"
// and "=", which a plain query would hand over as other characters.
QUrl withQuery(const QString& base, const QList<QPair<QString, QString>>& items)
{
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return QUrl::fromEncoded(base.toUtf8() + '?' + query, QUrl::StrictMode);
}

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

int defaultPort(const QUrl& url) { return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80); }

} // namespace

ContactSyncWorker::ContactSyncWorker(const QJsonObject& params, int kind, QObject* parent, const SyncTiming& timing)
    : QThread(parent),
      m_params(params),
      m_accountId(params.value("accountId").toInt()),
      m_accessToken(params.value("accessToken").toString()),
      m_pageToken(params.value("pageToken").toString()),
      m_syncToken(params.value("syncToken").toString()),
      m_accountEmail(params.value("account_email").toString()),
      m_cloudType(params.value("cloudType").toInt()),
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
        m_networkManager = new QNetworkAccessManager;
        // The page statements are prepared once for the whole pass.
        parser.beginStatementBatch(m_db);
        m_processed = 0;
        m_totalItems = 0;
        m_retries = 0;
        m_nextSyncToken.clear();
        m_fullPass = m_syncToken.isEmpty();
        {
            QSqlQuery now(m_db);
            if (now.exec("SELECT CURRENT_TIMESTAMP") && now.next())
                m_passStartedAt = now.value(0).toString();
        }

        void (ContactSyncWorker::*first)() = nullptr;
        if (m_kind != 0)
            first = &ContactSyncWorker::get_google_contact_groups;
        else if (m_cloudType == Cloud::Google)
            first = &ContactSyncWorker::get_google_contacts;
        else if (m_cloudType == Cloud::Microsoft)
            first = &ContactSyncWorker::get_outlook_contacts;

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
    emit syncCompleted(m_params, errCode, errorMessage);
    quit();
}

void ContactSyncWorker::endExpired()
{
    if (m_ended)
        return;
    m_ended = true;
    emit on_get_contacts_error(1, 1, m_accountEmail);
    quit();
}

QNetworkReply* ContactSyncWorker::sendGet(const QUrl& url, bool acceptJson)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QString("Bearer %1").arg(m_accessToken).toUtf8());
    if (acceptJson)
        request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(m_timing.requestTimeout.count()));
    QNetworkReply* reply = m_networkManager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, m_context, [reply](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            reply->abort();
    });
    return reply;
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
                                    const std::function<bool(int status)>& refused, QJsonObject& body)
{
    probe(step.handler);
    reply->deleteLater();
    if (m_ended)
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        QString error;
        const int status = logReplyError(reply, error);
        if (!refused || !refused(status))
            retryOrFail(step, reply->error(), error);
        return false;
    }
    if (!readJsonBody(reply, body)) {
        splog_d(QString("%1: the answer is not JSON: %2").arg(QLatin1String(step.handler), urlForLog(reply->url())));
        retryOrFail(step, kLocalFailure, QStringLiteral("The service's answer is not JSON"));
        return false;
    }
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

bool ContactSyncWorker::isGraphLinkAllowed(const QString& link) const
{
    const QUrl base(kGraphApiBase);
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode);
    return base.isValid() && url.isValid() && !base.host().isEmpty() &&
           url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(base);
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

void ContactSyncWorker::get_google_contacts()
{
    probe("get_google_contacts");
    if (kPeopleApiBase.isEmpty()) {
        splog_d("get_google_contacts: the People API address is not configured");
        endPass(kLocalFailure, QStringLiteral("The People API address is not configured"));
        return;
    }
    QList<QPair<QString, QString>> items{
        {"personFields", kPersonFieldsFull}, {"requestSyncToken", "true"}, {"pageSize", "100"}};
    if (!m_pageToken.isEmpty())
        items.append({"pageToken", m_pageToken});
    if (!m_syncToken.isEmpty())
        items.append({"syncToken", m_syncToken});
    QNetworkReply* reply = sendGet(withQuery(kPeopleApiBase + "people/me/connections", items), false);
    connect(reply, &QNetworkReply::finished, m_context, [this, reply] { on_google_contacts(reply); });
}

void ContactSyncWorker::on_google_contacts(QNetworkReply* reply)
{
    static const Step step{&ContactSyncWorker::get_google_contacts, "on_google_contacts",
                           "Retry get_google_contacts times=%1"};
    QJsonObject body;
    // Only a request that carried a sync token can have been refused for it.
    if (!acceptReply(reply, step,
                     [this](int status) {
                         if (status != 400 || m_syncToken.isEmpty())
                             return false;
                         endExpired();
                         return true;
                     },
                     body))
        return;

    const QJsonArray connections = body.value("connections").toArray();
    m_totalItems = body.value("totalItems").toInt();
    m_nextSyncToken = body.value("nextSyncToken").toString();
    const QString next = body.value("nextPageToken").toString();
    if (!acceptNextPage(next))
        return;
    // The service prepares the next page while this one is stored. Should the
    // store fail, the pass ends and that answer is dropped unread.
    if (!next.isEmpty()) {
        m_pageToken = next;
        get_google_contacts();
    }
    probe("statement");
    if (!m_parser->saveContactsPage(m_accountId, Cloud::Google, connections, m_db)) {
        endPass(kLocalFailure, QStringLiteral("Database error while storing contacts"));
        return;
    }
    m_processed += connections.size();
    splog_d(QString("Update google contacts totalItems=%1,current=%2").arg(m_totalItems).arg(m_processed));
    if (!next.isEmpty())
        return;

    // Last page: the trash sweep of a full pass and the new token go together.
    probe("statement");
    SqlTransaction tx(m_db, SqlTransaction::Mode::Immediate);
    bool ok = tx.isOpen() && accountStillThere(m_db, m_accountId);
    if (ok && m_fullPass)
        ok = softDeleteUnseen();
    if (ok && !m_nextSyncToken.isEmpty())
        ok = updateAccount(m_accountId, "sync_token", m_nextSyncToken, m_db);
    if (ok)
        ok = tx.commit();
    if (!ok) {
        tx.rollback();
        endPass(kLocalFailure, QStringLiteral("Database error while finishing the pass"));
        return;
    }
    endPass(0, QString());
}

void ContactSyncWorker::get_outlook_contacts()
{
    probe("get_outlook_contacts");
    if (kGraphApiBase.isEmpty()) {
        splog_d("get_outlook_contacts: the Graph address is not configured");
        endPass(kLocalFailure, QStringLiteral("The Graph address is not configured"));
        return;
    }
    QString address = kGraphApiBase + "me/contacts/delta";
    if (!m_syncToken.isEmpty())
        address = m_syncToken;
    else if (!m_pageToken.isEmpty())
        address = m_pageToken;
    // The bearer token goes only to the configured Graph service.
    if (!isGraphLinkAllowed(address)) {
        splog_d(QString("get_outlook_contacts: refused a link outside the Graph service: %1")
                    .arg(urlForLog(QUrl(address))));
        endPass(kLocalFailure, QStringLiteral("Refused a link outside the configured Graph service"));
        return;
    }
    QNetworkReply* reply = sendGet(QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode), true);
    connect(reply, &QNetworkReply::finished, m_context, [this, reply] { on_outlook_contacts(reply); });
}

void ContactSyncWorker::on_outlook_contacts(QNetworkReply* reply)
{
    static const Step step{&ContactSyncWorker::get_outlook_contacts, "on_outlook_contacts",
                           "Retry get_outlook_contacts times=%1"};
    QJsonObject body;
    if (!acceptReply(reply, step,
                     [this](int status) {
                         if (status != 410)
                             return false;
                         endExpired();
                         return true;
                     },
                     body))
        return;

    const QJsonArray value = body.value("value").toArray();
    const QString next = body.value("@odata.nextLink").toString();
    const QString delta = body.value("@odata.deltaLink").toString();
    for (const QString& link : {next, delta}) {
        if (!link.isEmpty() && !isGraphLinkAllowed(link)) {
            splog_d(QString("on_outlook_contacts: refused a link outside the Graph service: %1")
                        .arg(urlForLog(QUrl(link))));
            endPass(kLocalFailure, QStringLiteral("Refused a link outside the configured Graph service"));
            return;
        }
    }
    if (!acceptNextPage(next))
        return;

    // The next page is asked for while this one is stored (see on_google_contacts).
    if (!next.isEmpty()) {
        m_pageToken = next;
        m_syncToken.clear();
        get_outlook_contacts();
    }
    probe("statement");
    SqlTransaction tx(m_db, SqlTransaction::Mode::Immediate);
    bool ok = tx.isOpen() && accountStillThere(m_db, m_accountId);
    if (ok)
        ok = m_parser->saveGraphPage(m_accountId, value, m_db);
    if (ok && next.isEmpty() && m_fullPass)
        ok = softDeleteUnseen();
    if (ok && !delta.isEmpty())
        ok = updateAccount(m_accountId, "sync_token", delta, m_db);
    if (ok)
        ok = tx.commit();
    if (!ok) {
        tx.rollback();
        endPass(kLocalFailure, QStringLiteral("Database error while storing contacts"));
        return;
    }

    m_processed += value.size();
    splog_d(QString("Update outlook contacts current=%1").arg(m_processed));
    if (next.isEmpty())
        endPass(0, QString());
}

void ContactSyncWorker::get_google_contact_groups()
{
    probe("get_google_contact_groups");
    if (kPeopleApiBase.isEmpty()) {
        splog_d("get_google_contact_groups: the People API address is not configured");
        endPass(kLocalFailure, QStringLiteral("The People API address is not configured"));
        return;
    }
    QList<QPair<QString, QString>> items{{"pageSize", "200"}};
    if (!m_pageToken.isEmpty())
        items.append({"pageToken", m_pageToken});
    if (!m_syncToken.isEmpty())
        items.append({"syncToken", m_syncToken});
    QNetworkReply* reply = sendGet(withQuery(kPeopleApiBase + "contactGroups", items), false);
    connect(reply, &QNetworkReply::finished, m_context, [this, reply] { on_google_contact_groups(reply); });
}

void ContactSyncWorker::on_google_contact_groups(QNetworkReply* reply)
{
    static const Step step{&ContactSyncWorker::get_google_contact_groups, "on_google_contact_groups", nullptr};
    QJsonObject body;
    if (!acceptReply(reply, step,
                     [this](int status) {
                         if (status != 400 || m_syncToken.isEmpty())
                             return false;
                         // An expired group token: forget it and fetch every group again.
                         splog_d("on_google_contact_groups: the group sync token was refused; fetching all groups");
                         updateAccount(m_accountId, "group_sync_token", QVariant(QVariant::String), m_db);
                         m_syncToken.clear();
                         m_pageToken.clear();
                         m_seenPageTokens.clear();
                         m_fullPass = true;
                         get_google_contact_groups();
                         return true;
                     },
                     body))
        return;
    const QJsonArray groups = body.value("contactGroups").toArray();
    const QString next = body.value("nextPageToken").toString();
    const QString nextSyncToken = body.value("nextSyncToken").toString();
    if (!acceptNextPage(next))
        return;

    probe("statement");
    SqlTransaction tx(m_db, SqlTransaction::Mode::Immediate);
    bool ok = tx.isOpen() && accountStillThere(m_db, m_accountId);
    if (ok && m_fullPass && m_pageToken.isEmpty()) {
        // The daily refresh drops groups the cloud no longer has: a full pass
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
    for (int i = 0; ok && i < groups.size(); ++i) {
        const QJsonObject group = groups.at(i).toObject();
        const QString resourceName = group.value("resourceName").toString();
        const QJsonObject metadata = group.value("metadata").toObject();
        if (metadata.value("deleted").toBool()) {
            // Only this account's group and memberships.
            ok = ContactParser::deleteLabelRecords(resourceName, m_accountId, m_db);
            if (ok)
                splog_d(QString("delTagRecord action Success! :delete api_group_id=:%1").arg(resourceName));
        } else if (group.value("groupType").toString() == QLatin1String("USER_CONTACT_GROUP") ||
                   resourceName == QLatin1String("contactGroups/starred")) {
            ok = m_parser->saveGoogleGroup(m_accountId, Cloud::Google, group, m_db) >= 0;
        }
    }
    splog_d(QString("Update google groups totalItems=%1").arg(groups.size()));
    if (ok && !nextSyncToken.isEmpty())
        ok = updateAccount(m_accountId, "group_sync_token", nextSyncToken, m_db);
    if (ok && next.isEmpty() && m_groupRefresh) {
        const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
        QSqlQuery mark(m_db);
        mark.prepare("UPDATE Setting SET value = :value WHERE item = :key");
        mark.bindValue(":value", today);
        mark.bindValue(":key", kGroupRefreshItem);
        ok = mark.exec();
        if (ok && mark.numRowsAffected() == 0) {
            mark.prepare("INSERT INTO Setting (item, value) VALUES (:key, :value)");
            mark.bindValue(":key", kGroupRefreshItem);
            mark.bindValue(":value", today);
            ok = mark.exec();
        }
    }
    if (ok)
        ok = tx.commit();
    if (!ok) {
        tx.rollback();
        endPass(kLocalFailure, QStringLiteral("Database error while storing contact groups"));
        return;
    }

    if (!next.isEmpty()) {
        m_pageToken = next;
        get_google_contact_groups();
        return;
    }
    endPass(0, QString());
}
