/*
 * Fetches the photos of an account's marked contacts into the cache folder without blocking the
 * caller. startDownload turns the marked rows into tasks, queues them in a DownloadRun shared with
 * the pool threads, and starts the workers. A worker takes a task, downloads and stores the photo,
 * and posts the result back as a queued updateProgress call, so counting and database work stay on
 * the downloader's thread. When the count reaches the total, the marks of the stored photos are
 * cleared and finished is emitted. The run's mutex guards its queue and receiver, and its id lets
 * late results of an earlier run be told apart.
 */
#include "AvatarDownloader.h"

#include "CloudRequest.h"
#include "CloudProvider.h"

#include "AvatarManager.h"
#include "PrivateFiles.h"
#include "SqlTransaction.h"
#include "ServiceReply.h"
#include "TLogger.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>

namespace {

// Result codes besides the network layer's error codes.
constexpr int kNotAnImage = -1;
// Negative like its neighbours: QNetworkReply's error codes start at 0, so a single int can carry
// either kind to updateProgress.
constexpr int kNotWritten = -2;
constexpr int kRefusedAddress = -3;

// How often a transfer looks whether its run is being stopped.
constexpr int kStopPollMs = 50;

// The contacts whose photo is to be fetched: all marked ones when the service
// keeps photos at its own address, else those with a stored address.
const char* const kSelectMarked =
    "SELECT id,cloud_id, avatar_path FROM Contact WHERE re_download_avatar = 1 and is_deleted = 0 and account_id=?";
// Must return the same columns in the same order as kSelectMarked, because collectTasks reads them
// by position, and take the account id as its one bound value.
const char* const kSelectWithAddress =
    "SELECT id,cloud_id, avatar_path FROM Contact WHERE re_download_avatar = 1 and avatar_path IS NOT NULL and "
    "avatar_path <>'' AND is_deleted = 0 and account_id=?";

// Clears the mark of the contacts in the bound JSON array of [id, address]
// pairs whose photo address is still the one that was fetched: a sync that ran
// meanwhile may have set a new one, which must still be fetched. The pairs are
// read once, each contact found by its id.
const char* const kClearMarks =
    "UPDATE Contact SET re_download_avatar = 0 WHERE id IN (SELECT json_extract(value, '$[0]') FROM json_each(?) "
    "WHERE json_extract(value, '$[1]') IS "
    "(SELECT avatar_path FROM Contact AS fetched WHERE fetched.id = json_extract(value, '$[0]')))";

// A value without an enum key gives an empty name, since valueToKey then returns null.
QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Runs on a pool thread and blocks it until the photo is stored or has failed. Returns 0 for a
// finished task, otherwise a QNetworkReply error or one of the negative codes above, with the
// reason in message. A tolerated 404 returns 0 although message was already filled; updateProgress
// reads the message only for a nonzero code.
int fetchOne(NetworkAccess& network, const DownloadTask& task, const DownloadRun& run, QString& message)
{
    if (!AvatarManager::isFetchablePhotoAddress(task.url)) {
        message = QString("contact %1: refused photo address %2").arg(task.contactId).arg(urlForLog(QUrl(task.url)));
        return kRefusedAddress;
    }
    const QUrl url(task.url);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(run.transferTimeout.count()));
    // With redirections not followed, a 302 arrives as a reply without a network error. It is then
    // turned down further below because its status is not 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!task.accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + task.accessToken.toUtf8());

    bool tooLarge = false;
    QNetworkReply* reply = CloudRequest::sendAndWait(
        run.retry, run.accountId,
        [&network, &request, &run, &tooLarge]() {
            // The flag describes one reply. Left set from an aborted one, it would condemn the
            // answer to the next request as well.
            tooLarge = false;
            QNetworkReply* sent = network.get(request);
            // A pool thread has no event loop of its own, and the reply's signals and the timer
            // need one. The loop is also the context object of the connections, so they end with
            // it and their captured references cannot be used later.
            QEventLoop loop;
            QTimer watch;
            watch.setInterval(kStopPollMs);
            // The stop is polled because the thread that requests it must not touch a reply living
            // in this one. Aborting makes the reply emit finished, which quits the loop, so a stop
            // takes effect after roughly one poll interval.
            QObject::connect(&watch, &QTimer::timeout, &loop, [&run, sent]() {
                if (run.stopping && sent->isRunning())
                    sent->abort();
            });
            QObject::connect(sent, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The announced total is -1 when the service gives no length, so the bytes received so
            // far are compared too. Whichever passes the cap first ends the transfer.
            QObject::connect(sent, &QNetworkReply::downloadProgress, &loop,
                             [sent, &tooLarge](qint64 received, qint64 total) {
                                 const qint64 cap = AvatarManager::kMaxPhotoBytes;
                                 if ((received > cap || total > cap) && !tooLarge) {
                                     tooLarge = true;
                                     sent->abort();
                                 }
                             });
            watch.start();
            // A reply that has already finished would not emit the signal that quits the loop, and
            // the wait would not end.
            if (!sent->isFinished() && !run.stopping)
                loop.exec();
            // Still unfinished here means the loop was skipped because of a stop. The abort hands
            // the caller a finished reply in that case too.
            if (!sent->isFinished())
                sent->abort();
            watch.stop();
            return sent;
        },
        [&run] { return run.stopping.load(); });

    // Stays 0 when no HTTP answer arrived, for example after a failed connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    ServiceReply::check(reply);
    int code = 0;
    // Tested before the network error, because the abort in the progress handler leaves a
    // cancellation error that would hide the real reason. The byte count covers a body that
    // arrived without a progress signal above the cap; a photo of exactly the cap is accepted.
    if (tooLarge || reply->bytesAvailable() > AvatarManager::kMaxPhotoBytes) {
        message = QString("contact %1: the photo is larger than %2 bytes").arg(task.contactId).arg(AvatarManager::kMaxPhotoBytes);
        code = QNetworkReply::OperationCanceledError;
    } else if (error != QNetworkReply::NoError) {
        QString text = reply->errorString();
        // Qt's error text can quote the address, either readable or percent-encoded (é or %C3%A9),
        // so both spellings are replaced by the form meant for the log.
        text.replace(url.toString(), urlForLog(url));
        text.replace(QString::fromUtf8(url.toEncoded()), urlForLog(url));
        message = QString("code=%1 Message:%2").arg(errorName(error), text);
        code = error;
        // A service that answers 404 for a contact without a photo: nothing to fetch again.
        if (task.missingIsNotFound && error == QNetworkReply::ContentNotFoundError && status == 404)
            code = 0;
    } else {
        const QByteArray body = reply->readAll();
        // An answer without a network error may still be a redirection, an empty body or an HTML
        // page. Checking before writing keeps such content from replacing a cached photo.
        if (status != 200 || !AvatarManager::isImageData(body)) {
            message = QString("contact %1: the answer is not an image (status %2)").arg(task.contactId).arg(status);
            code = kNotAnImage;
        } else if (!AvatarManager::writePhotoFile(task.filePath, body)) {
            message = QString("Failed to save avatar to:%1").arg(task.filePath);
            code = kNotWritten;
        }
    }
    // Deleted directly: between transfers this thread runs no event loop that would carry out a
    // deleteLater.
    delete reply;
    return code;
}

} // namespace

// Takes one task per turn, so a slow photo holds up one worker while the others go on emptying the
// queue.
void DownloadTaskRunnable::run()
{
    // Created here rather than in the constructor, because a network manager may be used only in
    // the thread it belongs to.
    NetworkAccess network;
    for (;;) {
        DownloadTask task;
        {
            QMutexLocker lock(&m_run->mutex);
            // The emptiness test and the dequeue share one lock; otherwise two workers could both
            // see the last task and one would dequeue from an empty queue.
            if (m_run->stopping || m_run->queue.isEmpty())
                return;
            task = m_run->queue.dequeue();
        }
        QString message;
        const int code = fetchOne(network, task, *m_run, message);
        // Held while posting, so the downloader cannot clear the receiver and be destroyed between
        // the test and the call.
        QMutexLocker lock(&m_run->mutex);
        if (m_run->receiver) {
            // The slot is looked up by name at run time. After a rename or a changed parameter
            // type this still compiles, but no result would arrive and the run would not finish.
            QMetaObject::invokeMethod(m_run->receiver, "updateProgress", Qt::QueuedConnection, Q_ARG(int, m_run->id),
                                      Q_ARG(int, task.contactId), Q_ARG(int, code), Q_ARG(QString, message));
        }
    }
}

// The pool gets no parent, so QObject does not delete it; the destructor decides whether that may
// happen.
AvatarDownloader::AvatarDownloader(const QString& connectionName, const QString& cacheFolder, QObject* parent,
                                   const PhotoTiming& timing)
    : QObject(parent), m_connectionName(connectionName), m_pool(new QThreadPool), m_timing(timing)
{
    m_pool->setMaxThreadCount(kMaxThreads);
    setCacheDir(cacheFolder);
}

AvatarDownloader::~AvatarDownloader()
{
    m_running = false;
    // Deleting a QThreadPool waits for its threads without limit, so it is done only once endRun
    // has confirmed that they returned.
    if (endRun()) {
        delete m_pool;
    } else {
        // Left behind rather than waited for: its threads no longer report
        // here and end with their transfer time-out.
        splog_d("AvatarDownloader: photo downloads did not stop in time");
    }
}

// The path is kept even if the folder cannot be created. Tasks already collected hold full file
// paths, so a change affects later runs only.
void AvatarDownloader::setCacheDir(const QString& path)
{
    m_cacheDir = path;
    if (!makePrivateFolder(path))
        splog_d(QString("Failed to create cache directory:%1").arg(path));
}

void AvatarDownloader::startDownload(int accountId, const QString& access, int cloudType)
{
    if (m_running)
        return;
    // Set before collectTasks, which may emit error: a slot that reacts by calling startDownload
    // again is then ignored.
    m_running = true;
    m_current = 0;
    m_doneIds.clear();
    m_fetchedPaths.clear();

    QList<DownloadTask> tasks;
    collectTasks(accountId, access, cloudType, tasks);
    m_total = tasks.size();
    // No tasks can mean nothing marked, a closed database, an unknown service type or a failed
    // query. Listeners get finished in each case, without a progress signal.
    if (tasks.isEmpty()) {
        m_running = false;
        emit finished();
        return;
    }
    m_live = LiveWork::Token::start();

    auto run = std::make_shared<DownloadRun>();
    // Results of a stopped run may still wait in the event queue. If run 1 is stopped and run 2
    // started, a result carrying id 1 is dropped by updateProgress.
    run->id = ++m_runCounter;
    run->receiver = this;
    run->transferTimeout = m_timing.transferTimeout;
    run->retry = m_timing.retry;
    run->accountId = accountId;
    // The queue can be filled without the mutex because no worker knows the run yet.
    for (const DownloadTask& task : qAsConst(tasks)) {
        m_fetchedPaths.insert(task.contactId, task.avatarPath);
        run->queue.enqueue(task);
    }
    m_run = run;
    // No more workers than tasks: 2 photos start 2 workers, 300 start kMaxThreads.
    const int workers = qMin(kMaxThreads, m_total);
    for (int i = 0; i < workers; ++i)
        m_pool->start(new DownloadTaskRunnable(run));
}

// Photos already stored by the stopped run keep their marks, since these are cleared only when a
// run completes, so the next run fetches them again.
void AvatarDownloader::stopDownload()
{
    m_running = false;
    m_live.reset();
    if (!endRun())
        splog_d("stopDownload: photo downloads did not stop in time");
}

// Clearing the receiver first silences the workers, clearing the queue leaves them nothing to
// take, and the stopping flag aborts what is in flight. The workers hold their own references to
// the run, so dropping this one does not pull it away from them. The wait is limited by stopWait;
// false means a thread is still busy.
bool AvatarDownloader::endRun()
{
    if (m_run) {
        {
            QMutexLocker lock(&m_run->mutex);
            m_run->receiver = nullptr;
            m_run->queue.clear();
        }
        m_run->stopping = true;
        m_run.reset();
    }
    m_pool->clear();
    return m_pool->waitForDone(int(m_timing.stopWait.count()));
}

void AvatarDownloader::updateProgress(int runId, int contactId, int success, const QString& message)
{
    if (!m_running || !m_run || m_run->id != runId)
        return;
    // Failures count as well, so the total is reached even when some photos could not be fetched.
    ++m_current;
    if (success == 0)
        m_doneIds.append(contactId);
    else
        splog_d(QString("Photo download: %1").arg(message));
    emit progress(m_current, m_total);
    if (m_current >= m_total) {
        m_running = false;
        {
            QMutexLocker lock(&m_run->mutex);
            m_run->receiver = nullptr;
        }
        m_run.reset();
        // Done before finished is emitted, so listeners already find the marks cleared. If the
        // update fails they stay set, and the photos are fetched again by a later run.
        markPhotosDownloaded(m_doneIds);
        emit finished();
        m_live.reset();
    }
}

// Leaves the list empty when the database, the provider or the query fails, which startDownload
// treats as a run with nothing to do.
void AvatarDownloader::collectTasks(int accountId, const QString& access, int cloudType, QList<DownloadTask>& tasks)
{
    // The false keeps Qt from opening a closed connection on its own; that case is reported
    // instead.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen()) {
        emit error("Database is not open!");
        return;
    }
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider)
        return;
    if (provider->photoFromStoredAddress())
        dropGonePhotos(db, accountId);
    const char* sql = provider->photoFromStoredAddress() ? kSelectWithAddress : kSelectMarked;
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(sql));
    query.addBindValue(accountId);
    if (!query.exec()) {
        emit error("Failed to query contacts: " + query.lastError().text());
        return;
    }
    while (query.next()) {
        DownloadTask task;
        task.contactId = query.value(0).toInt();
        task.cloudId = query.value(1).toString();
        task.avatarPath = query.value(2);
        task.filePath = AvatarManager::photoFilePath(m_cacheDir, task.contactId);
        if (provider->photoFromStoredAddress()) {
            task.url = task.avatarPath.toString();
        } else {
            task.url = provider->photoUrl(task.cloudId);
            // The token goes only with an address the provider builds. A stored address is
            // requested without an Authorization header.
            task.accessToken = access;
            task.missingIsNotFound = provider->missingPhotoIsNotFound();
        }
        tasks.append(task);
    }
}

void AvatarDownloader::dropGonePhotos(QSqlDatabase& db, int accountId)
{
    // Marked without an address: the photo was removed, or is only the
    // service's placeholder. The cached one goes, and there is nothing to fetch.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM Contact WHERE re_download_avatar = 1 AND coalesce(avatar_path, '') = '' "
                                 "AND account_id = ?"));
    query.addBindValue(accountId);
    if (!query.exec()) {
        splog_d(QString("dropGonePhotos: %1").arg(query.lastError().text()));
        return;
    }
    int dropped = 0;
    // QFile::remove returns false for a photo that was not cached, so the count covers files
    // really deleted.
    while (query.next())
        dropped += QFile::remove(AvatarManager::photoFilePath(m_cacheDir, query.value(0).toInt())) ? 1 : 0;
    // Ends the SELECT before the same query object is prepared for the UPDATE on that table.
    query.finish();
    query.prepare(QStringLiteral("UPDATE Contact SET re_download_avatar = 0 WHERE re_download_avatar = 1 "
                                 "AND coalesce(avatar_path, '') = '' AND account_id = ?"));
    query.addBindValue(accountId);
    if (!query.exec())
        splog_d(QString("dropGonePhotos: %1").arg(query.lastError().text()));
    if (dropped > 0)
        splog_d(QString("Photos no longer in the cloud removed from the cache: %1").arg(dropped));
}

// Returns true only after a commit. The chunks share one transaction, so when a later chunk fails
// the earlier ones are not committed either.
bool AvatarDownloader::markPhotosDownloaded(const QList<int>& ids)
{
    if (ids.isEmpty())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("markPhotosDownloaded: Update failed: %1").arg(tx.error()));
        return false;
    }
    bool ok = true;
    {
        // The block destroys the query before the commit, so no statement of it is still open
        // then.
        QSqlQuery query(db);
        ok = query.prepare(QString::fromLatin1(kClearMarks));
        // With 1200 ids and chunks of 500, the statement runs for 500, 500 and 200 contacts, each
        // chunk bound as one JSON text.
        for (int start = 0; ok && start < ids.size(); start += kChunkSize) {
            QJsonArray pairs;
            for (int id : ids.mid(start, kChunkSize)) {
                const QVariant path = m_fetchedPaths.value(id);
                // NULL must stay NULL: contact 42 without an address becomes [42,null], which the
                // statement's IS matches against a NULL column, while an empty string would not
                // match.
                pairs.append(QJsonArray{id, path.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(path.toString())});
            }
            query.addBindValue(QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact)));
            ok = query.exec();
        }
        if (!ok)
            splog_d(QString("markPhotosDownloaded: Update failed: %1").arg(query.lastError().text()));
        query.finish();
    }
    if (ok && tx.commit())
        return true;
    if (ok)
        splog_d(QString("markPhotosDownloaded: Update failed: %1").arg(tx.error()));
    return false;
}
