#pragma once

#include "AvatarManager.h"
#include "CloudProvider.h"
#include "CloudRequest.h"
#include "ContactParser.h"
#include "ContactReader.h"
#include "ContactRecord.h"
#include "LiveWork.h"
#include "NetworkAccess.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QNetworkReply;

// Creates many contacts in the cloud (a file import, or a restore from the
// trash) and stores the cloud's copies locally. One run at a time: a call
// while a run is going is refused. The records are read a page at a time
// from their reader: counted in a first reading, then read again for each
// batch, so a large file is never held whole. Contacts the service refused
// are sent again in later passes; contacts it may have created (a call that
// timed out, an entry its answer does not name) are not, so none is created
// twice: when the run ends they are looked for in what the service then
// holds (through the read-back, when one is set): those found count as
// created, the rest as not known. A created contact's picture is then
// uploaded through the photo upload before the next batch. A started run ends
// with exactly one batchCompleted. GUI thread only; works on the default
// database connection.
class PEOPLINK_EXPORT BatchImportContacts : public QObject
{
    Q_OBJECT
public:
    explicit BatchImportContacts(QObject* parent = nullptr, const BatchImportTiming& timing = {});

    // type: 1 import, 2 restore (the records carry the local ids of trashed
    // contacts, whose rows are deleted once their new copies are stored).
    // cloudType: 1 Google, 7 Microsoft. labelId: a Google contact group
    // resource name or a Graph category's api_group_id; empty for none.
    // Returns the number of contacts queued; records without a name, phone or
    // e-mail are left out. When all were left out the run completes, with
    // (0, 0), before this returns. 0 without any signal when refused (a run
    // is going, or the cloud type or its service address is not usable).
    int importContacts(const QList<ContactRecord>& contacts, const QString& token, int accountId, int cloudType,
                       const QString& labelId, int type);
    int importContacts(std::unique_ptr<ContactReader> contacts, const QString& token, int accountId, int cloudType,
                       const QString& labelId, int type);

    // What the last run (or the one going) found besides its counts.
    struct Figures
    {
        int leftOut = 0;        // records without a name, phone or e-mail: not sent
        int photosUploaded = 0; // pictures of created contacts the service took
        int photosFailed = 0;   // pictures it did not take, or that a cancel left unsent
        // Created contacts that lack values the service's contact cannot
        // hold, and how many values they lack in all.
        int contactsShort = 0;
        int valuesLeftOut = 0;
        // Contacts the service may have created without saying so (their
        // answer was lost, and the read-back did not find them). Not in the
        // failed count of batchCompleted.
        int unknown = 0;
    };
    Figures figures() const { return m_figures; }
    // What the reader of the last run found in its file (empty rows, rows
    // that could not be read, pictures left out), as counted before the run.
    const ImportFigures& fileFigures() const { return m_fileFigures; }

    // Asks the running run to stop: it ends at its next answer or pause with
    // the counts so far. The flag stays set until the next run starts.
    void cancel() { m_cancel = true; }

    // Brings the account's local rows up to what the service holds (a sync
    // pass), then calls done with whether it could.
    using ReadBack = std::function<void(int accountId, std::function<void(bool ok)> done)>;
    void setReadBack(ReadBack readBack) { m_readBack = std::move(readBack); }
    bool isRunning() const { return m_running; }

    static constexpr int kMaxRetries = 3;

signals:
    void batchCompleted(int success, int failed, int type);
    // Before batchCompleted, when contacts were created without values the
    // service's contact cannot hold: how many contacts, how many values.
    void valuesLeftOut(int accountId, int contacts, int values);
    void onProgress(int total, int current, int failed, int type);

private:
    // The cloud body of one contact and the local id it was read from (0 for
    // file records).
    struct Entry
    {
        QJsonObject body;
        int localId = 0;
        QByteArray photo;    // uploaded once the contact exists
        bool stored = false; // the cloud's copy reached the local database
        QString cloudId;     // once created
        int leftOut = 0;     // values the service's contact cannot hold
        QString matchKey;    // finds its copy among the rows a read-back stored
    };
    using Entries = QList<Entry>;

    // The body of a record; false when the service would refuse it.
    bool makeEntry(const ContactRecord& record, Entry& entry) const;
    // The next batch of the first pass, read from the records.
    Entries readBatch(int size);
    void uploadNextBatch();
    // Uploads the pictures of the contacts just created, one after the other,
    // then goes on with the next batch.
    void uploadPhotos(quint64 run);
    void sendBatch(const QString& token, const Entries& batch);
    void onBatchReply(quint64 run, QNetworkReply* reply, const Entries& batch);
    // Stores the created contacts of one answer in one transaction and sorts
    // the batch: created ones into succeeded, refused ones into failed (sent
    // again), the rest into unsure (the service may have created them: never
    // sent again, counted as failed).
    // Entries the service throttled inside its answer go to throttled, with
    // the longest wait their answers name.
    void storeAnswer(int accountId, const QList<CloudProvider::Created>& outcomes, const Entries& batch,
                     Entries* throttled, QByteArray* retryAfter);
    // After an answer (and the pictures of its contacts): the next batch,
    // after the throttled wait when one is due, else after the usual pause.
    void nextAfterReply();
    // Whether a failed call reached no part of the service that could create
    // anything: an error status, or a connection that was never made.
    static bool callRefused(QNetworkReply* reply);
    void scheduleNext(std::chrono::milliseconds delay);
    void finishRun();
    // After the read-back: the unsure entries whose copies are now stored
    // locally count as created.
    void settleUnsure(quint64 run, bool readBack);
    void complete();
    void deleted_records();
    // ids: decimal local ids joined with ","; only the run account's trashed rows go.
    bool deleteLocalContacts(const QString& ids);

    LazyNetworkAccess m_manager;
    ContactParser m_parser;
    AvatarManager m_photos;
    BatchImportTiming m_timing;

    QString m_token;
    int m_importType = 1;
    bool m_cancel = false;
    int m_accountId = 0;
    const CloudProvider* m_provider = nullptr;
    bool m_firstPass = true;
    int m_sent = 0;
    int m_retries = 0;
    int m_total = 0;
    bool m_running = false;
    LiveWork::Token m_live; // the run's, until batchCompleted has been emitted
    quint64 m_run = 0; // replies and timers of an earlier run are ignored
    QString m_labelId;
    QString m_labelName;
    std::unique_ptr<ContactReader> m_source; // the first pass reads its batches from here
    bool m_sourceDone = true;
    Entries m_pending; // a later pass's entries
    int m_succeeded = 0;
    QVector<int> m_restoredIds; // local ids of trashed contacts whose new copies are stored
    Entries m_failed;
    Entries m_unsure;
    ReadBack m_readBack;
    qint64 m_lastIdBefore = 0;   // rows above this id were stored during the run
    QSet<QString> m_createdIds;  // cloud ids of the contacts the answers named
    Entries m_photoQueue;
    Figures m_figures;
    ImportFigures m_fileFigures;
    // Entries the service throttled inside an answer of the first pass: the
    // next batch. (A later pass puts them back into m_pending.)
    Entries m_again;
    // The allowance of the entries throttled inside answers, sent again
    // before the pass goes on; a fresh one after an answer without any.
    std::unique_ptr<RetryPolicy> m_throttled;
    // The wait before the next batch when entries were throttled; negative for none.
    std::chrono::milliseconds m_throttleWait{-1};
};
