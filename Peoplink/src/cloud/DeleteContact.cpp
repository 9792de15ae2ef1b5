#include "DeleteContact.h"

#include "CloudProvider.h"
#include "CloudRequest.h"
#include "JsonGuard.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

} // namespace

DeleteContact::DeleteContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(this), m_timing(timing)
{
}

bool DeleteContact::deleteContacts(QString action, QString token, Pairs contacts, QJsonObject paramsObject)
{
    if (contacts.isEmpty())
        return false;
    const CloudProvider* provider = CloudProvider::configuredForType(paramsObject.value("cloudType").toInt());
    if (!provider)
        return false;
    auto run = std::make_shared<Run>();
    run->action = action;
    run->token = token;
    run->params = paramsObject;
    run->provider = provider;
    run->accountId = paramsObject.value("accountId").toInt();
    run->total = contacts.size();
    run->pending = contacts;
    // Started from the event loop, so the completion never arrives inside this call.
    QTimer::singleShot(0, this, [this, run]() { sendNext(run); });
    return true;
}

void DeleteContact::sendNext(const RunPtr& run)
{
    if (!sendMore(run))
        finish(run);
}

bool DeleteContact::sendMore(const RunPtr& run)
{
    // Pairs whose cloud id cannot go into a request are never sent.
    auto usable = [&run](const QPair<int, QString>& pair) {
        if (!run->provider->pathId(pair.second).isEmpty())
            return true;
        splog_d(QString("deleteContacts: contact %1 has no usable cloud id").arg(pair.first));
        return false;
    };

    while (!run->singles.isEmpty()) {
        const QPair<int, QString> pair = run->singles.takeFirst();
        if (usable(pair)) {
            sendSingle(run, pair);
            return true;
        }
        fail(run, 1, QStringLiteral("The contact has no cloud id."));
    }

    const int size = run->provider->limits().deleteBatchSize;
    Pairs batch;
    while (!run->pending.isEmpty() && batch.size() < size) {
        const QPair<int, QString> pair = run->pending.takeFirst();
        if (usable(pair))
            batch.append(pair);
        else
            fail(run, 1, QStringLiteral("The contact has no cloud id."));
    }
    if (batch.isEmpty())
        return false;
    if (batch.size() == 1)
        sendSingle(run, batch.first());
    else
        sendBatch(run, batch);
    return true;
}

void DeleteContact::sendSingle(const RunPtr& run, const QPair<int, QString>& pair)
{
    const QString url = run->provider->deleteContactUrl(run->provider->pathId(pair.second));
    CloudRequest::send(
        m_manager, UploadContact::buildRequest(run->token, url, m_timing.transferTimeout), "DELETE", QByteArray(),
        m_timing.retry, run->accountId, this, [this, run, pair](QNetworkReply* reply) { onSingleReply(run, reply, pair); },
        &UploadContact::capAnswerSize);
}

void DeleteContact::sendBatch(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy)
{
    if (!policy)
        policy = std::make_shared<RetryPolicy>(m_timing.retry);
    const CloudProvider::Request request = run->provider->deleteBatchRequest(batch);
    CloudRequest::send(
        m_manager, UploadContact::buildRequest(run->token, request.url, m_timing.transferTimeout), "POST",
        QJsonDocument(request.body).toJson(QJsonDocument::Compact), m_timing.retry, run->accountId, this,
        [this, run, batch, policy](QNetworkReply* reply) { onBatchReply(run, reply, batch, policy); },
        &UploadContact::capAnswerSize);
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

void DeleteContact::onBatchReply(const RunPtr& run, QNetworkReply* reply, const Pairs& batch,
                                 const std::shared_ptr<RetryPolicy>& policy)
{
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const int status = statusOf(reply);
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299 && UploadContact::isServiceAnswer(body);
    Pairs confirmed;
    if (ok) {
        const CloudProvider::Deleted answer = run->provider->readDeleteBatch(body, batch);
        for (const QString& failure : answer.failures)
            fail(run, 1, failure);
        confirmed = answer.confirmed;
        if (!answer.throttled.isEmpty()) {
            // The throttled part goes again as a batch of its own, after the wait.
            const RetryPolicy::Decision d = policy->next(answer.retryAfter, reply->rawHeader("Date"));
            if (d.retry) {
                splog_d(QString("deleteContacts: %1 of the batch were throttled; sent again in %2 ms")
                            .arg(answer.throttled.size())
                            .arg(d.wait.count()));
                reply->deleteLater();
                confirm(run, confirmed);
                const Pairs again = answer.throttled;
                CloudRequest::waitThen(run->accountId, d.wait, this,
                                       [this, run, again, policy] { sendBatch(run, again, policy); });
                return;
            }
            splog_d(QString("deleteContacts: %1 throttled contacts are not sent again: %2")
                        .arg(answer.throttled.size())
                        .arg(d.reason));
            fail(run, answer.throttled.size(),
                 answer.throttledMessage.isEmpty() ? QStringLiteral("The service is busy.") : answer.throttledMessage);
        }
    } else if (run->provider->isRefusedToken(status) || run->provider->isThrottling(status)) {
        // A refused token refuses every single call as well; a batch
        // throttled past its allowance is not split into single calls.
        fail(run, batch.size(), UploadContact::failureMessage(reply, body));
    } else if (run->provider->batchFailsWhole()) {
        // One missing or bad name fails the whole call: try them one by one.
        splog_d(QString("deleteContacts: batch of %1 failed with %2, deleting one by one")
                    .arg(batch.size())
                    .arg(status));
        run->singles = batch;
    } else if (reply->error() == QNetworkReply::NoError) {
        fail(run, batch.size(), QString::fromLatin1(UploadContact::kNotServiceAnswer));
    } else {
        fail(run, batch.size(), UploadContact::failureMessage(reply, body));
    }
    reply->deleteLater();
    // The next call goes out first, so the local marks are written while it
    // is on its way; the run ends after them.
    const bool sent = sendMore(run);
    confirm(run, confirmed);
    if (!sent)
        finish(run);
}

void DeleteContact::confirm(const RunPtr& run, const Pairs& pairs)
{
    if (pairs.isEmpty())
        return;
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
