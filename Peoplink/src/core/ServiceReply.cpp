#include "ServiceReply.h"

#include "JsonGuard.h"
#include "RefusedTokens.h"
#include "TLogger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrl>

void ServiceReply::check(const QNetworkReply* reply)
{
    RefusedTokens::noteReply(reply);
}

int logReplyError(QNetworkReply* reply, QString& errorOut, QByteArray* bodyOut)
{
    ServiceReply::check(reply);
    splog_d(QString("Request URL: %1").arg(urlForLog(reply->url())));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt's error text quotes the whole address; its query may hold a key.
    QString errorText = reply->errorString();
    const QUrl url = reply->url();
    errorText.replace(url.toString(), urlForLog(url));
    errorText.replace(QString::fromUtf8(url.toEncoded()), urlForLog(url));
    errorOut = errorText.simplified();
    splog_d(QString("QNetworkReply error:%1,statusCode=%2").arg(errorOut).arg(status));

    // An aborted reply (time-out) is closed: it has no body to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (bodyOut)
        *bodyOut = body;
    const QJsonDocument doc = JsonGuard::parse(body);
    if (!doc.isNull()) {
        QJsonDocument logged = doc;
        if (doc.isObject())
            logged = QJsonDocument(maskSecretsForLog(doc.object()));
        splog_d(QString("JSON Response: %1")
                    .arg(QString::fromUtf8(logged.toJson(QJsonDocument::Compact)).simplified()));
        errorOut = QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).simplified();
        if (doc.isObject() && doc.object().value("error").isObject())
            errorOut = doc.object().value("error").toObject().value("message").toString();
    }
    return status;
}
