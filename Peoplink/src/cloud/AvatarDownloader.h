#pragma once

#include "LiveWork.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QRunnable>
#include <QString>
#include <QSqlDatabase>
#include <QVariant>

#include <atomic>
#include <memory>

class QThreadPool;

// One photo to fetch.
struct DownloadTask
{
    QString cloudId;
    QString url;
    QString filePath;
    QString accessToken; // for a photo at the service's own address; else empty
    bool missingIsNotFound = false; // the service answers 404 for a contact without a photo
    int contactId = 0;
    QVariant avatarPath; // the contact's photo address when it was selected
};

// What the pool threads of one run share with each other and with the
// downloader. The pool threads never touch the database.
struct DownloadRun
{
    int id = 0;
    QMutex mutex;
    QQueue<DownloadTask> queue;   // guarded by mutex
    QObject* receiver = nullptr;  // guarded by mutex; cleared when the run is stopped
    std::atomic<bool> stopping{false};
    std::chrono::milliseconds transferTimeout{0};
    RetryTiming retry;
    int accountId = 0;
    // Held while a pool thread still works for the run, stopped or not.
    LiveWork::Token live = LiveWork::Token::start();
};

// Works through the run's queue on one pool thread with one network manager
// (connections are reused), reporting each photo back to the downloader with
// a queued call.
class DownloadTaskRunnable : public QRunnable
{
public:
    explicit DownloadTaskRunnable(std::shared_ptr<DownloadRun> run) : m_run(std::move(run)) {}
    void run() override;

private:
    std::shared_ptr<DownloadRun> m_run;
};

// Downloads the photos of a whole account in the background, at most four at
// a time, into the photo cache folder; afterwards clears the download mark of
// every contact whose photo was stored. Lives on the GUI thread.
class PEOPLINK_EXPORT AvatarDownloader : public QObject
{
    Q_OBJECT
public:
    // The connection name is the database connection it reads and writes on
    // (the default one); the cache folder is created when missing.
    AvatarDownloader(const QString& connectionName, const QString& cacheFolder, QObject* parent = nullptr,
                     const PhotoTiming& timing = {});
    // Stops the run as stopDownload does.
    ~AvatarDownloader() override;

    void setDatabase(const QString& connectionName) { m_connectionName = connectionName; }
    void setCacheDir(const QString& path);
    QString cacheFolder() const { return m_cacheDir; }
    bool isRunning() const { return m_running; }

    static constexpr int kMaxThreads = 4;
    static constexpr int kChunkSize = 500;

signals:
    void progress(int current, int total);
    void finished();
    void error(QString message);

public slots:
    // Ignored while a run is in progress.
    void startDownload(int accountId, const QString& access, int cloudType);
    // Aborts the transfers in flight, drops the waiting ones and joins the
    // pool threads; the run ends without its final update.
    void stopDownload();

private slots:
    // Reported from the pool threads. success 0: the photo is stored (or the
    // service has none); message: what went wrong otherwise.
    void updateProgress(int runId, int contactId, int success, const QString& message);

private:
    void collectTasks(int accountId, const QString& access, int cloudType, QList<DownloadTask>& tasks);
    bool markPhotosDownloaded(const QList<int>& ids);
    void dropGonePhotos(QSqlDatabase& db, int accountId);
    // Ends the current run's pool work; true when every pool thread returned.
    bool endRun();

    QList<int> m_doneIds;
    QString m_connectionName;
    QThreadPool* m_pool = nullptr;
    std::shared_ptr<DownloadRun> m_run;
    QHash<int, QVariant> m_fetchedPaths; // contact id -> photo address fetched in this run
    QString m_cacheDir;
    int m_total = 0;
    int m_current = 0;
    int m_runCounter = 0;
    bool m_running = false;
    LiveWork::Token m_live; // the run's, until finished has been emitted
    PhotoTiming m_timing;
};
