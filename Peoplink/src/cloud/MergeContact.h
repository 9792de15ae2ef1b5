#pragma once

#include "ContactParser.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Sends the merged contacts of many duplicate groups to the cloud in batches
// (Google batch update, Graph JSON batch of PATCH requests), stores what the
// cloud returns and reports the cloud ids of the kept contacts it updated, so
// the caller knows which groups to finish. One run at a time; GUI thread only.
class PEOPLINK_EXPORT MergeContact : public QObject
{
    Q_OBJECT
public:
    explicit MergeContact(QObject* parent = nullptr, const WriteTiming& timing = {});

    // merged: the cloud body of each merged contact plus "cloud_id" (the kept
    // contact's cloud id), "etag" and "contact_id" (its local id as text).
    // paramsObject needs "cloudType" and "accountId"; it comes back in the
    // completion with "success" (the updated cloud ids) added on success.
    // false when the list is empty, a run is going on, the cloud type is not
    // supported or no entry can be sent; true: exactly one onComplated follows.
    bool mergeAllContacts(QString action, QString token, QList<QJsonObject> merged, QJsonObject paramsObject);
    // More merged contacts for the run going on with token, sent after those
    // queued, with the members they need in its paramsObject; false when no
    // such run is going on.
    bool appendToRun(const QString& token, const QList<QJsonObject>& merged, const QJsonObject& paramsMembers);
    bool isMerging() const { return m_merging; }

    // Contacts per call.
    static constexpr int kGoogleBatchSize = 200;
    static constexpr int kGraphBatchSize = 20;
    // What a Google batch update writes and what it reads back. Memberships are
    // written so the labels of the merged-away contacts stay with the kept one.
    static QString googleUpdateMask();
    static QString googleReadMask();

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);

private slots:
    void onBatchUpdateComplated(QNetworkReply* reply, QString action, QString access_token, QJsonObject paramsObject);

private:
    // Request id (Graph) or resource name (Google) -> (local id, cloud id) of
    // the contacts of the call in flight.
    using InFlight = QHash<QString, QPair<QString, QString>>;

    // Sends the next batch that has something to send; false when the queue ran dry.
    bool sendNext(const QString& action, const QString& token);
    void sendBatch(const QString& action, const QString& token, const QList<QJsonObject>& batch);
    void markMergedDeleted(const QString& id);
    void finishRun(QNetworkReply* reply, const QString& action, bool failed, const QJsonObject& paramsObject);
    // Stores the answers received and not yet stored, in the order they came.
    void storeAnswers();
    void readGoogleAnswer(const QJsonObject& answer, const InFlight& sent);
    void readGraphAnswer(const QJsonObject& answer, InFlight pending);

    QNetworkAccessManager* m_manager;
    ContactParser m_parser;
    WriteTiming m_timing;
    int m_batchSize = kGraphBatchSize;
    bool m_merging = false;
    QMap<QString, QList<QJsonObject>> m_pending;
    QJsonArray m_results;
    int m_cloudType = 0;
    int m_accountId = 0;
    QJsonObject m_runParams; // the run's paramsObject, with what appendToRun added
    InFlight m_inFlight;
    QList<QPair<QByteArray, InFlight>> m_unstored; // answer bodies and what their call sent
    QString m_lastFailure;
};
