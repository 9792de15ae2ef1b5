#pragma once

#include "CloudProvider.h"
#include "CloudRequest.h"
#include "ContactParser.h"
#include "LiveWork.h"
#include "NetworkThread.h"
#include "PeoplinkGlobal.h"
#include "SqlTransaction.h"
#include "WorkerTiming.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;

// Sends the merged contacts of many duplicate groups to the cloud in batches
// (Google batch update, Graph JSON batch of PATCH requests), stores what the
// cloud returns and reports the cloud ids of the kept contacts it updated, so
// the caller knows which groups to finish. One run at a time; GUI thread only:
// the merging and storing happen there, on the engine's connection, while the
// calls go out from a network manager on a thread of their own, so an answer
// does not wait for that work to reach this thread.
class PEOPLINK_EXPORT MergeContact : public QObject
{
    Q_OBJECT
public:
    explicit MergeContact(QObject* parent = nullptr, const WriteTiming& timing = {});
    ~MergeContact() override;

    // Merges the next few groups of a run: appends their merged contacts to
    // `more` and the members they need in the run's paramsObject to `members`;
    // false once no group is left (nothing is appended then).
    using Feed = std::function<bool(QList<QJsonObject>& more, QJsonObject& members)>;

    // merged: the cloud body of each merged contact plus "cloud_id" (the kept
    // contact's cloud id), "etag" and "contact_id" (its local id as text).
    // paramsObject needs "cloudType" and "accountId"; it comes back in the
    // completion with "success" (the updated cloud ids) added on success.
    // feed, when given, supplies the contacts that follow merged; it is called
    // while the calls are on their way, and whenever a call is due and the
    // contacts merged so far do not fill it.
    // false when the list is empty, a run is going on, the cloud type is not
    // supported or no entry can be sent; true: exactly one onComplated follows.
    bool mergeAllContacts(QString action, QString token, QList<QJsonObject> merged, QJsonObject paramsObject,
                          Feed feed = Feed());
    bool isMerging() const { return m_merging; }
    // The thread the run's calls go from, for calls that follow a run.
    NetworkThread* network() const { return m_calls.get(); }

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);

private:
    // The contacts of the call in flight, by the key the service answers them under.
    using InFlight = CloudProvider::InFlight;

    // What the run needs of a finished call, read on the network thread.
    struct CallAnswer {
        bool answered = false; // no network or HTTP error
        QList<CloudProvider::Updated> read; // an answered call: its entries
        int throttled = 0;     // entries the service throttled inside the answer
        QString failure;       // a failed call: the service's or the network layer's text
        QString errorText;     // a failed call: the network layer's text
        QByteArray date;       // the answer's Date header
    };
    static CallAnswer readAnswer(QNetworkReply* reply, const CloudProvider& provider, const InFlight& sent);
    // nextSent: the armed call went out as this one ended.
    void onBatchUpdateComplated(const CallAnswer& reply, bool nextSent, const QString& action,
                                const QString& access_token, const QJsonObject& paramsObject);

    // A call made ready before it is due: its contacts taken from the queue,
    // its body written.
    struct Prepared {
        bool ready = false;
        QList<QJsonObject> batch;
        QByteArray body;
        InFlight sent;
    };

    // Sends the next batch that has something to send; false when the queue
    // ran dry and the feed has nothing more.
    bool sendNext(const QString& action, const QString& token);
    NetworkThread::Call callFor(const Prepared& prepared, const QString& action, const QString& token);
    // Moves usable entries of the queue into the next batch; true once it is full.
    bool fillNext(const QString& token);
    // Asks the feed for more contacts; false when it has none left.
    bool pullFeed(const QString& token);
    void prepareBody();
    // Between calls: the next call is made ready, then the answers are stored.
    void scheduleIdleWork();
    void idleWork();
    void markMergedDeleted(const QString& id);
    void finishRun(const QString& action, bool failed, const QJsonObject& paramsObject);
    // Stores what is left, then reports the run.
    void endRun(const QString& action, const QString& token, QJsonObject params);
    // Puts the entries the service throttled inside the answer back at the
    // front of the queue; their count, and the longest wait they name.
    int requeueThrottled(const QList<CloudProvider::Updated>& answer, const QString& token, QByteArray* retryAfter);
    // Stores the answers received and not yet stored, in the order they came.
    // Their search rows are left pending; when mayCatchUp, the search index
    // catches up once enough are (the rest once the run has ended).
    void storeAnswers(bool mayCatchUp);

    std::unique_ptr<NetworkThread> m_calls;
    ContactParser m_parser;
    WriteTiming m_timing;
    bool m_merging = false;
    LiveWork::Token m_live; // the run's, until its completion has been emitted
    QMap<QString, QList<QJsonObject>> m_pending;
    QJsonArray m_results;
    const CloudProvider* m_provider = nullptr;
    int m_cloudType = 0;
    int m_accountId = 0;
    QJsonObject m_runParams; // the run's paramsObject, with what the feed added
    Feed m_feed;
    QString m_action;
    QString m_token;
    Prepared m_next; // being made ready
    // Calls made ready while one was out, handed to the network thread in
    // order, each to go as soon as the call before it ends. Two, so that a
    // long step of this thread (a store with the search index catching up)
    // does not leave the network idle.
    QList<Prepared> m_armed;
    static constexpr int kArmedAhead = 2;
    bool m_idleScheduled = false;
    bool m_callOut = false; // a call is on its way
    QList<QJsonObject> m_inFlightBatch; // the entries of the call in flight
    // The allowance of entries the service throttles inside its answers; a
    // fresh one after an answer without any.
    std::shared_ptr<RetryPolicy> m_throttled;
    // The answers not stored yet, in the order they came.
    QList<QList<CloudProvider::Updated>> m_unstored;
    QString m_lastFailure;
    // Between calls the search index catches up a hundred contacts or more at
    // a time, so that little is left for the end of the run.
    SearchCatchUp m_searchCatchUp{100};
};
