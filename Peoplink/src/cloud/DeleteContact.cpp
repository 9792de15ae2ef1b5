#include "DeleteContact.h"

#include "CloudConstants.h"
#include "JsonGuard.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

bool confirmsDeletion(int status) { return (status >= 200 && status <= 299) || status == 404; }

int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

} // namespace

DeleteContact::DeleteContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_timing(timing)
{
}

bool DeleteContact::deleteContacts(QString action, QString token, Pairs contacts, QJsonObject paramsObject)
{
    if (contacts.isEmpty())
        return false;
    const int cloudType = paramsObject.value("cloudType").toInt();
    if ((cloudType != Cloud::Google || kPeopleApiBase.isEmpty()) && (cloudType != Cloud::Microsoft || kGraphApiBase.isEmpty())) {
        splog_d(QString("Unsupported cloudType:%1").arg(cloudType));
        return false;
    }
    auto run = std::make_shared<Run>();
    run->action = action;
    run->token = token;
    run->params = paramsObject;
    run->cloudType = cloudType;
    run->accountId = paramsObject.value("accountId").toInt();
    run->total = contacts.size();
    run->pending = contacts;
    // Started from the event loop, so the completion never arrives inside this call.
    QTimer::singleShot(0, this, [this, run]() { sendNext(run); });
    return true;
}

void DeleteContact::sendNext(const RunPtr& run)
{
    // Pairs whose cloud id cannot go into a request are never sent.
    auto usable = [&run](const QPair<int, QString>& pair) {
        if (!UploadContact::encodedCloudId(run->cloudType, pair.second).isEmpty())
            return true;
        splog_d(QString("deleteContacts: contact %1 has no usable cloud id").arg(pair.first));
        return false;
    };

    while (!run->singles.isEmpty()) {
        const QPair<int, QString> pair = run->singles.takeFirst();
        if (usable(pair)) {
            sendSingle(run, pair);
            return;
        }
        fail(run, 1, QStringLiteral("The contact has no cloud id."));
    }

    const int size = run->cloudType == Cloud::Google ? kGoogleBatchSize : kGraphBatchSize;
    Pairs batch;
    while (!run->pending.isEmpty() && batch.size() < size) {
        const QPair<int, QString> pair = run->pending.takeFirst();
        if (usable(pair))
            batch.append(pair);
        else
            fail(run, 1, QStringLiteral("The contact has no cloud id."));
    }
    if (batch.isEmpty()) {
        finish(run);
    } else if (batch.size() == 1) {
        sendSingle(run, batch.first());
    } else {
        sendBatch(run, batch);
    }
}

void DeleteContact::sendSingle(const RunPtr& run, const QPair<int, QString>& pair)
{
    const QString id = UploadContact::encodedCloudId(run->cloudType, pair.second);
    const QString url = run->cloudType == Cloud::Google ? kPeopleApiBase + id + ":deleteContact" : kGraphApiBase + "me/contacts/" + id;
    QNetworkReply* reply =
        m_manager->deleteResource(UploadContact::buildRequest(run->token, url, m_timing.transferTimeout));
    UploadContact::capAnswerSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, run, reply, pair]() { onSingleReply(run, reply, pair); });
}

void DeleteContact::sendBatch(const RunPtr& run, const Pairs& batch)
{
    QJsonObject body;
    QString url;
    if (run->cloudType == Cloud::Google) {
        QJsonArray names;
        for (const auto& pair : batch)
            names.append(pair.second);
        body.insert("resourceNames", names);
        url = kPeopleApiBase + "people:batchDeleteContacts";
    } else {
        QJsonArray requests;
        for (const auto& pair : batch)
            requests.append(QJsonObject{{"id", QString::number(pair.first)},
                                        {"method", "DELETE"},
                                        {"url", "/me/contacts/" + UploadContact::encodedCloudId(Cloud::Microsoft, pair.second)}});
        body.insert("requests", requests);
        url = kGraphApiBase + "$batch";
    }
    QNetworkReply* reply = m_manager->post(UploadContact::buildRequest(run->token, url, m_timing.transferTimeout),
                                           QJsonDocument(body).toJson(QJsonDocument::Compact));
    UploadContact::capAnswerSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, run, reply, batch]() { onBatchReply(run, reply, batch); });
}

void DeleteContact::onSingleReply(const RunPtr& run, QNetworkReply* reply, const QPair<int, QString>& pair)
{
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const int status = statusOf(reply);
    if ((reply->error() == QNetworkReply::NoError && UploadContact::isServiceAnswer(body)) || status == 404)
        confirm(run, Pairs{pair});
    else if (reply->error() == QNetworkReply::NoError)
        fail(run, 1, QString::fromLatin1(UploadContact::kNotServiceAnswer));
    else
        fail(run, 1, UploadContact::failureMessage(reply, body));
    reply->deleteLater();
    sendNext(run);
}

void DeleteContact::onBatchReply(const RunPtr& run, QNetworkReply* reply, const Pairs& batch)
{
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const int status = statusOf(reply);
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299 && UploadContact::isServiceAnswer(body);
    if (run->cloudType == Cloud::Google) {
        if (ok) {
            confirm(run, batch);
        } else if (status == 401) {
            // A refused token refuses every single call as well.
            fail(run, batch.size(), UploadContact::failureMessage(reply, body));
        } else {
            // One missing or bad name fails the whole call: try them one by one.
            splog_d(QString("deleteContacts: batch of %1 failed with %2, deleting one by one")
                        .arg(batch.size())
                        .arg(status));
            run->singles = batch;
        }
    } else if (ok) {
        applyGraphReply(run, body, batch);
    } else if (reply->error() == QNetworkReply::NoError) {
        fail(run, batch.size(), QString::fromLatin1(UploadContact::kNotServiceAnswer));
    } else {
        fail(run, batch.size(), UploadContact::failureMessage(reply, body));
    }
    reply->deleteLater();
    sendNext(run);
}

void DeleteContact::applyGraphReply(const RunPtr& run, const QByteArray& body, const Pairs& batch)
{
    QHash<QString, QPair<int, QString>> byRequestId;
    for (const auto& pair : batch)
        byRequestId.insert(QString::number(pair.first), pair);

    Pairs confirmed;
    const QJsonArray responses = JsonGuard::parse(body).object().value("responses").toArray();
    for (const QJsonValue& v : responses) {
        const QJsonObject response = v.toObject();
        const QString id = response.value("id").toString();
        if (!byRequestId.contains(id))
            continue; // not one of ours
        const QPair<int, QString> pair = byRequestId.take(id);
        const int status = response.value("status").toInt();
        if (confirmsDeletion(status)) {
            confirmed.append(pair);
        } else {
            splog_d(QString("Failed to delete Outlook contact ID: %1 Status: %2").arg(id).arg(status));
            QString message = response.value("body").toObject().value("error").toObject().value("message").toString();
            if (message.isEmpty())
                message = QString("HTTP status %1").arg(status);
            fail(run, 1, message.simplified());
        }
    }
    if (!byRequestId.isEmpty())
        fail(run, byRequestId.size(), QStringLiteral("The service did not answer for every contact."));
    if (!confirmed.isEmpty())
        confirm(run, confirmed);
}

void DeleteContact::confirm(const RunPtr& run, const Pairs& pairs)
{
    // The cloud no longer has them: a failed local write is logged, the
    // contacts still count as deleted.
    updateContact(pairs, run->accountId);
    run->confirmed += pairs.size();
}

void DeleteContact::fail(const RunPtr& run, int count, const QString& message)
{
    run->failed += count;
    run->lastFailure = message;
}

void DeleteContact::finish(const RunPtr& run)
{
    if (run->failed == 0) {
        emit onComplated(run->action, 0, QString(), run->params);
    } else if (run->confirmed == 0) {
        emit onComplated(run->action, 1, run->lastFailure, run->params);
    } else {
        emit onComplated(run->action, 1,
                         QString("Deleted %1 of %2 contacts; %3 failed: %4")
                             .arg(run->confirmed)
                             .arg(run->total)
                             .arg(run->failed)
                             .arg(run->lastFailure),
                         run->params);
    }
}

bool DeleteContact::updateContact(const Pairs& contacts, int accountId)
{
    QJsonArray ids;
    QStringList text;
    for (const auto& pair : contacts) {
        ids.append(pair.first);
        text << QString::number(pair.first);
    }
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery q(db);
    q.prepare("UPDATE Contact SET is_deleted = 1, updated_at = CURRENT_TIMESTAMP "
              "WHERE account_id = ? AND id IN (SELECT value FROM json_each(?))");
    q.addBindValue(accountId);
    q.addBindValue(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
    if (!q.exec()) {
        splog_d(QString("updateContact contact IDs:%1").arg(q.lastError().text()));
        return false;
    }
    splog_d(QString("Contact updated successfully for deleted:%1").arg(text.join(',')));
    return true;
}
