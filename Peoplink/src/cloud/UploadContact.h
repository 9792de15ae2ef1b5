#pragma once

#include "ContactParser.h"
#include "NetworkAccess.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QNetworkReply;

// Creates or changes one contact in the cloud; the local row follows the
// cloud's answer. GUI thread only; several requests may be in flight.
class PEOPLINK_EXPORT UploadContact : public QObject
{
    Q_OBJECT
public:
    explicit UploadContact(QObject* parent = nullptr, const WriteTiming& timing = {});

    // false when nothing was sent (unsupported cloud type, missing service
    // address, unusable cloud id); true: exactly one onComplated follows.
    bool createCloudContact(QString action, QString token, QJsonObject body, QJsonObject paramsObject);
    bool updateCloudContact(QString action, QString token, QJsonObject body, QJsonObject paramsObject);

    // A JSON request with the bearer token and the transfer time-out. Only
    // addresses under the configured service bases get a token.
    static QNetworkRequest buildRequest(const QString& token, const QString& url,
                                        std::chrono::milliseconds transferTimeout);
    // Aborts the reply once its answer grows past the cap.
    static void capAnswerSize(QNetworkReply* reply);
    // The answer's body, or nothing when it is larger than the cap (an answer
    // that arrives in one piece finishes before the progress check can stop it).
    static QByteArray readCappedAnswer(QNetworkReply* reply);
    // The message for a failed reply: the service's error.message when the
    // body carries one (simplified), else the network layer's text. Logs both.
    static QString failureMessage(QNetworkReply* reply, const QByteArray& body);
    // Whether a successful answer's body is the service's own: JSON, or
    // nothing. A page in its place (a proxy's, a portal's) confirms nothing.
    static bool isServiceAnswer(const QByteArray& body);
    static constexpr const char* kNotServiceAnswer = "The answer did not come from the service.";

    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

signals:
    void onComplated(QString action, int errCode, QString errorMessage, QJsonObject paramsObject);

private slots:
    void onCreateAndUpdateComplated(QNetworkReply* reply, QString action, QJsonObject paramsObject);

private:
    // ifMatch: a version the cloud must still hold, sent as If-Match when not empty.
    void send(const QString& verb, const QString& action, const QString& token, const QString& url,
              const QJsonObject& body, const QJsonObject& paramsObject, const QByteArray& ifMatch = QByteArray());
    void finishReply(QNetworkReply* reply, const QString& action, bool failed, const QJsonObject& paramsObject,
                     const QByteArray& body, const QString& localFailure = QString());
    void markDeletedByCloudId(const QString& cloudId, int accountId);

    LazyNetworkAccess m_manager;
    ContactParser m_parser;
    WriteTiming m_timing;
};
