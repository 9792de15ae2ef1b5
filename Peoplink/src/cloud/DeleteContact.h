#pragma once

#include "CloudProvider.h"
#include "LiveWork.h"
#include "NetworkAccess.h"
#include "NetworkThread.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class NetworkThread;
class RetryPolicy;
class QNetworkReply;

// Deletes contacts from the cloud in batches and moves every contact the
// cloud confirms (or reports gone) to the local trash. Each run keeps its own
// state and ends with exactly one onComplated. GUI thread only; a run may send
// its calls from a NetworkThread (the marking stays on this thread).
class PEOPLINK_EXPORT DeleteContact : public QObject
{
    Q_OBJECT
public:
    using Pairs = QList<QPair<int, QString>>;

    explicit DeleteContact(QObject* parent = nullptr, const WriteTiming& timing = {});

    // contacts: (local id, cloud id). false when the list is empty or the
    // cloud type is not supported (nothing sent, no signal). calls, when
    // given, sends the run's calls and reads their answers on its thread, the
    // next call handed to it before the one in flight ends; it must outlive
    // the run's calls (answers that come after it is gone are dropped).
    bool deleteContacts(QString action, QString token, Pairs contacts, QJsonObject paramsObject,
                        NetworkThread* calls = nullptr);

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);

private:
    struct Run
    {
        QString action;
        QString token;
        QJsonObject params;
        const CloudProvider* provider = nullptr;
        int accountId = 0;
        int total = 0;
        Pairs pending;        // still to send, in order
        Pairs singles;        // a failed Google batch, retried one by one
        int confirmed = 0;
        int failed = 0;
        QString lastFailure;
        NetworkThread* calls = nullptr;
        // With calls: the next call, made ready and armed there, as the pairs
        // taken from pending for it (in order) and the usable ones it sends.
        Pairs nextTaken;
        Pairs next;
        // With calls: the call in flight, and its batch's allowance (none for a single call).
        Pairs inFlight;
        std::shared_ptr<RetryPolicy> inFlightPolicy;
        // While anything may still act on the run: its calls, their
        // handlers and waits hold it.
        LiveWork::Token live = LiveWork::Token::start();
    };
    using RunPtr = std::shared_ptr<Run>;

    // What the run needs of a finished call; read where the reply is.
    struct Answer
    {
        bool noError = false;
        int status = 0;
        bool serviceAnswer = false;
        QByteArray date;
        QString failure;              // the service's or network layer's text, where it is used
        CloudProvider::Deleted read;  // an answered batch: its parts
    };
    // batch: null for a single call.
    static Answer readAnswer(QNetworkReply* reply, const CloudProvider& provider, const Pairs* batch);
    static bool batchAnswered(const Answer& answer);
    // A batch answer after which another call goes before the next batch.
    static bool holdsNext(const Answer& answer, const CloudProvider& provider);

    // Whether the pair's cloud id can go into a request.
    static bool hasPathId(const Run& run, const QPair<int, QString>& pair);
    // The same; a pair that cannot is never sent: it is logged and counted
    // as failed.
    bool usable(const RunPtr& run, const QPair<int, QString>& pair);
    // nextWent: the armed call went out as the call in flight ended.
    void sendNext(const RunPtr& run, bool nextWent = false);
    // Sends the run's next call; false when nothing is left to send.
    bool sendMore(const RunPtr& run, bool nextWent = false);
    // With calls: a call sent from the network thread, and the next batch armed there.
    // policy: none for a single call.
    void sendThreaded(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy);
    void armNext(const RunPtr& run);
    // The armed call is dropped and its pairs go back to the front of pending.
    void putBackNext(const RunPtr& run);
    // The call of a batch (or single delete); its request, verb and body serve the calls sent from this thread too.
    NetworkThread::Call callFor(const RunPtr& run, const Pairs& batch, bool single);
    void onThreadedAnswer(const Run* key, const Answer& answer, bool nextWent);
    void sendSingle(const RunPtr& run, const QPair<int, QString>& pair);
    // policy: the batch's own allowance for the parts the service throttles
    // inside its answer (none yet for a new batch).
    void sendBatch(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy = nullptr);
    void onSingleReply(const RunPtr& run, const Answer& answer, const QPair<int, QString>& pair, bool nextWent);
    void onBatchReply(const RunPtr& run, const Answer& answer, const Pairs& batch,
                      const std::shared_ptr<RetryPolicy>& policy, bool nextWent);
    void confirm(const RunPtr& run, const Pairs& pairs);
    void fail(const RunPtr& run, int count, const QString& message);
    void finish(const RunPtr& run);
    // Local soft delete of the confirmed contacts, limited to the run's account.
    bool updateContact(const Pairs& contacts, int accountId);

    LazyNetworkAccess m_manager;
    // The runs whose calls go from a NetworkThread, until they finish.
    QHash<const Run*, RunPtr> m_threadRuns;
    WriteTiming m_timing;
};
