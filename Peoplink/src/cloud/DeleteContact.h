#pragma once

#include "LiveWork.h"
#include "NetworkAccess.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class CloudProvider;
class RetryPolicy;
class QNetworkReply;

// Deletes contacts from the cloud in batches and moves every contact the
// cloud confirms (or reports gone) to the local trash. Each run keeps its own
// state and ends with exactly one onComplated. GUI thread only.
class PEOPLINK_EXPORT DeleteContact : public QObject
{
    Q_OBJECT
public:
    using Pairs = QList<QPair<int, QString>>;

    explicit DeleteContact(QObject* parent = nullptr, const WriteTiming& timing = {});

    // contacts: (local id, cloud id). false when the list is empty or the
    // cloud type is not supported (nothing sent, no signal).
    bool deleteContacts(QString action, QString token, Pairs contacts, QJsonObject paramsObject);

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
        // While anything may still act on the run: its calls, their
        // handlers and waits hold it.
        LiveWork::Token live = LiveWork::Token::start();
    };
    using RunPtr = std::shared_ptr<Run>;

    void sendNext(const RunPtr& run);
    // Sends the run's next call; false when nothing is left to send.
    bool sendMore(const RunPtr& run);
    void sendSingle(const RunPtr& run, const QPair<int, QString>& pair);
    // policy: the batch's own allowance for the parts the service throttles
    // inside its answer (none yet for a new batch).
    void sendBatch(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy = nullptr);
    void onSingleReply(const RunPtr& run, QNetworkReply* reply, const QPair<int, QString>& pair);
    void onBatchReply(const RunPtr& run, QNetworkReply* reply, const Pairs& batch,
                      const std::shared_ptr<RetryPolicy>& policy);
    void confirm(const RunPtr& run, const Pairs& pairs);
    void fail(const RunPtr& run, int count, const QString& message);
    void finish(const RunPtr& run);
    // Local soft delete of the confirmed contacts, limited to the run's account.
    bool updateContact(const Pairs& contacts, int accountId);

    LazyNetworkAccess m_manager;
    WriteTiming m_timing;
};
