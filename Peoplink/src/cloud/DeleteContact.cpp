/*
 * Removes contacts at the cloud provider and marks the confirmed ones as deleted in the local
 * database. A run works as a small state machine: sendMore picks the next call, onSingleReply or
 * onBatchReply counts its outcome and asks for another, and finish emits the signal once nothing
 * is left. Without a NetworkThread the reply handlers hold the shared Run; with one, an answer
 * carries just the run's address and m_threadRuns finds the run again. In that mode a following
 * call may be armed while one is in flight, so work that has to go first must take it back through
 * putBackNext.
 */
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
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

// Gives 0 when no HTTP status arrived, since the missing attribute converts to 0; such a reply
// passes neither the 2xx test nor the 404 test.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

} // namespace

DeleteContact::DeleteContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(this), m_timing(timing)
{
}

bool DeleteContact::deleteContacts(QString action, QString token, Pairs contacts, QJsonObject paramsObject,
                                   NetworkThread* calls)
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
    run->calls = calls;
    // Answers from the network thread look the run up by address, so it must be registered before
    // its first call; finish takes it out again.
    if (calls)
        m_threadRuns.insert(run.get(), run);
    // Started from the event loop, so the completion never arrives inside this call.
    QTimer::singleShot(0, this, [this, run]() { sendNext(run); });
    return true;
}

void DeleteContact::sendNext(const RunPtr& run, bool nextWent)
{
    if (!sendMore(run, nextWent))
        finish(run);
}

bool DeleteContact::hasPathId(const Run& run, const QPair<int, QString>& pair)
{
    return !run.provider->pathId(pair.second).isEmpty();
}

bool DeleteContact::usable(const RunPtr& run, const QPair<int, QString>& pair)
{
    if (hasPathId(*run, pair))
        return true;
    splog_d(QString("deleteContacts: contact %1 has no usable cloud id").arg(pair.first));
    fail(run, 1, QStringLiteral("The contact has no cloud id."));
    return false;
}

// The order is fixed: single retries first, then the armed call, then a fresh batch from pending.
// False means all three are used up; no reply is outstanding then, so the caller has to finish the
// run itself.
bool DeleteContact::sendMore(const RunPtr& run, bool nextWent)
{
    while (!run->singles.isEmpty()) {
        const QPair<int, QString> pair = run->singles.takeFirst();
        if (usable(run, pair)) {
            sendSingle(run, pair);
            return true;
        }
    }

    if (!run->next.isEmpty()) {
        // The call made ready while the last one was on its way; the pairs
        // it left out count now, as if taken now.
        for (const QPair<int, QString>& pair : std::exchange(run->nextTaken, Pairs()))
            usable(run, pair);
        // next has to be empty before armNext is called below, because armNext returns at once
        // while it still holds pairs.
        const Pairs batch = std::exchange(run->next, Pairs());
        // The network thread may have sent the armed call already when the previous answer came
        // in; sending it here as well would repeat its deletes.
        if (!nextWent)
            run->calls->sendArmed(run.get());
        run->inFlight = batch;
        // A null policy marks a single delete; onThreadedAnswer relies on this to choose the reply
        // handler.
        run->inFlightPolicy = batch.size() == 1 ? nullptr : std::make_shared<RetryPolicy>(m_timing.retry);
        armNext(run);
        return true;
    }

    const int size = run->provider->limits().deleteBatchSize;
    Pairs batch;
    // With a batch size of 3 and pending A, B (no usable id), C, D, E, the batch becomes A, C, D;
    // B is counted as failed and E stays for the next call.
    while (!run->pending.isEmpty() && batch.size() < size) {
        const QPair<int, QString> pair = run->pending.takeFirst();
        if (usable(run, pair))
            batch.append(pair);
    }
    // Whatever was left in pending had no usable id and has been counted as failed by now.
    if (batch.isEmpty())
        return false;
    // A lone contact goes out as a plain delete, where a 404 answer counts as deleted.
    if (batch.size() == 1)
        sendSingle(run, batch.first());
    else
        sendBatch(run, batch);
    return true;
}

void DeleteContact::sendSingle(const RunPtr& run, const QPair<int, QString>& pair)
{
    if (run->calls) {
        sendThreaded(run, Pairs{pair}, nullptr);
        return;
    }
    const NetworkThread::Call call = callFor(run, Pairs{pair}, true);
    CloudRequest::send(
        m_manager, call.request, call.verb, QByteArray(), call.retry, call.accountId, this,
        [this, run, pair](QNetworkReply* reply) {
            const Answer answer = readAnswer(reply, *run->provider, nullptr);
            reply->deleteLater();
            onSingleReply(run, answer, pair, false);
        },
        call.prepare);
}

// A resend passes its old policy back in, so the retries already granted to this batch still
// count; a new policy here would let a throttled batch go round without end.
void DeleteContact::sendBatch(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy)
{
    if (!policy)
        policy = std::make_shared<RetryPolicy>(m_timing.retry);
    if (run->calls) {
        sendThreaded(run, batch, policy);
        return;
    }
    const NetworkThread::Call call = callFor(run, batch, false);
    CloudRequest::send(
        m_manager, call.request, call.verb, call.makeBody(), call.retry, call.accountId, this,
        [this, run, batch, policy](QNetworkReply* reply) {
            const Answer answer = readAnswer(reply, *run->provider, &batch);
            reply->deleteLater();
            onBatchReply(run, answer, batch, policy, false);
        },
        call.prepare);
}

void DeleteContact::sendThreaded(const RunPtr& run, const Pairs& batch, std::shared_ptr<RetryPolicy> policy)
{
    // Recorded before the call goes out, because the answer brings no pairs back: onThreadedAnswer
    // takes them from the run.
    run->inFlight = batch;
    run->inFlightPolicy = std::move(policy);
    // The policy, not the number of pairs, decides the form of the call: a throttled remainder of
    // one contact still goes as a batch, and its answer is read as one.
    run->calls->send(callFor(run, batch, !run->inFlightPolicy));
    armNext(run);
}

void DeleteContact::armNext(const RunPtr& run)
{
    // Pairs to retry one by one go first, without a call made ready for them.
    if (!run->singles.isEmpty() || !run->next.isEmpty())
        return;
    const int size = run->provider->limits().deleteBatchSize;
    // nextTaken also keeps the pairs that are skipped, so pending can be restored in its old
    // order. With a size of 2 and pending A, B (no usable id), C, D, nextTaken is A, B, C, next is
    // A, C, and D stays in pending.
    while (!run->pending.isEmpty() && run->next.size() < size) {
        const QPair<int, QString> pair = run->pending.takeFirst();
        run->nextTaken.append(pair);
        if (hasPathId(*run, pair))
            run->next.append(pair);
    }
    // No pair left can be sent. They go back uncounted, and sendMore counts them as failed when it
    // reaches pending.
    if (run->next.isEmpty()) {
        run->pending = std::exchange(run->nextTaken, Pairs()) + run->pending;
        return;
    }
    run->calls->arm(callFor(run, run->next, run->next.size() == 1));
}

void DeleteContact::putBackNext(const RunPtr& run)
{
    // A run without a NetworkThread has nothing in next, so this return also keeps the null calls
    // pointer from being used below.
    if (run->next.isEmpty())
        return;
    run->calls->disarm(run.get());
    run->next.clear();
    // Skipped pairs return too. They have not been counted as failed yet, so they are counted
    // once, when they are taken again.
    run->pending = std::exchange(run->nextTaken, Pairs()) + run->pending;
}

NetworkThread::Call DeleteContact::callFor(const RunPtr& run, const Pairs& batch, bool single)
{
    NetworkThread::Call call;
    if (single) {
        const QString url = run->provider->deleteContactUrl(run->provider->pathId(batch.first().second));
        call.request = UploadContact::buildRequest(run->token, url, m_timing.transferTimeout);
        call.verb = "DELETE";
    } else {
        const CloudProvider::Request request = run->provider->deleteBatchRequest(batch);
        call.request = UploadContact::buildRequest(run->token, request.url, m_timing.transferTimeout);
        call.verb = "POST";
        const QJsonObject body = request.body;
        call.makeBody = [body] { return QJsonDocument(body).toJson(QJsonDocument::Compact); };
    }
    call.retry = m_timing.retry;
    call.accountId = run->accountId;
    call.prepare = &UploadContact::capAnswerSize;
    // sendArmed and disarm name the armed call by this same address.
    call.series = run.get();
    // The reader runs on the network thread: it holds no part of the run.
    const CloudProvider* provider = run->provider;
    // A lookup key that is not dereferenced, so it may outlast the run it came from.
    const Run* key = run.get();
    QPointer<DeleteContact> self(this);
    call.read = [self, provider, key, batch, single](QNetworkReply* reply) {
        const Answer answer = readAnswer(reply, *provider, single ? nullptr : &batch);
        NetworkThread::Answer out;
        // A single delete does not hold the next call back: whatever its outcome, onSingleReply
        // counts it and moves on.
        out.holdNext = !single && holdsNext(answer, *provider);
        out.then = [self, key, answer](bool nextWent) {
            if (self)
                self->onThreadedAnswer(key, answer, nextWent);
        };
        return out;
    };
    return call;
}

void DeleteContact::onThreadedAnswer(const Run* key, const Answer& answer, bool nextWent)
{
    const RunPtr run = m_threadRuns.value(key);
    if (!run)
        return;
    // The handlers receive references into run->inFlight, which sendMore overwrites when it sends
    // the next threaded call. They must be done with the pair or batch before they call sendMore
    // or sendNext.
    if (!run->inFlightPolicy)
        onSingleReply(run, answer, run->inFlight.first(), nextWent);
    else
        onBatchReply(run, answer, run->inFlight, run->inFlightPolicy, nextWent);
}

DeleteContact::Answer DeleteContact::readAnswer(QNetworkReply* reply, const CloudProvider& provider,
                                                const Pairs* batch)
{
    Answer answer;
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    answer.noError = reply->error() == QNetworkReply::NoError;
    answer.status = statusOf(reply);
    answer.serviceAnswer = UploadContact::isServiceAnswer(body);
    answer.date = reply->rawHeader("Date");
    // The failure text is made (and noted) only where the answer's handling uses it.
    bool failureUsed = false;
    if (!batch) {
        // A 404 is counted as deleted, so it needs no failure text.
        failureUsed = !answer.noError && answer.status != 404;
    } else if (batchAnswered(answer)) {
        answer.read = provider.readDeleteBatch(body, *batch);
    } else {
        // Matches the branches of onBatchReply that report reply.failure; a new branch there needs
        // its case here, or its message stays empty. A batch about to be split into single deletes
        // needs no text.
        failureUsed = provider.isRefusedToken(answer.status) || provider.isThrottling(answer.status)
                      || (!provider.batchFailsWhole() && !answer.noError);
    }
    if (failureUsed)
        answer.failure = UploadContact::failureMessage(reply, body);
    return answer;
}

// A success status is not enough: a 200 whose body is not a service answer confirms no contact.
bool DeleteContact::batchAnswered(const Answer& answer)
{
    return answer.noError && answer.status >= 200 && answer.status <= 299 && answer.serviceAnswer;
}

// Must be true wherever onBatchReply may call putBackNext. If the armed call had already gone out
// by then, its pairs would return to pending and be sent a second time.
bool DeleteContact::holdsNext(const Answer& answer, const CloudProvider& provider)
{
    // Throttled parts go again first (or are given up, which the run decides);
    // a batch that failed whole goes again one by one first.
    if (batchAnswered(answer))
        return !answer.read.throttled.isEmpty();
    if (provider.isRefusedToken(answer.status) || provider.isThrottling(answer.status))
        return false;
    return provider.batchFailsWhole();
}

void DeleteContact::onSingleReply(const RunPtr& run, const Answer& answer, const QPair<int, QString>& pair,
                                  bool nextWent)
{
    if ((answer.noError && answer.serviceAnswer) || answer.status == 404)
        confirm(run, Pairs{pair});
    else if (answer.noError)
        fail(run, 1, QString::fromLatin1(UploadContact::kNotServiceAnswer));
    else
        fail(run, 1, answer.failure);
    sendNext(run, nextWent);
}

void DeleteContact::onBatchReply(const RunPtr& run, const Answer& reply, const Pairs& batch,
                                 const std::shared_ptr<RetryPolicy>& policy, bool nextWent)
{
    const int status = reply.status;
    Pairs confirmed;
    if (batchAnswered(reply)) {
        const CloudProvider::Deleted& answer = reply.read;
        for (const QString& failure : answer.failures)
            fail(run, 1, failure);
        confirmed = answer.confirmed;
        if (!answer.throttled.isEmpty()) {
            // The throttled part goes again as a batch of its own, after the wait.
            const RetryPolicy::Decision d = policy->next(answer.retryAfter, reply.date);
            if (d.retry) {
                splog_d(QString("deleteContacts: %1 of the batch were throttled; sent again in %2 ms")
                            .arg(answer.throttled.size())
                            .arg(d.wait.count()));
                // The resend goes ahead of the armed call; sendThreaded arms a new one from
                // pending after it.
                putBackNext(run);
                // Contacts the service did delete are marked before the wait, so their local state
                // does not depend on how the resend ends.
                confirm(run, confirmed);
                const Pairs again = answer.throttled;
                CloudRequest::waitThen(run->accountId, d.wait, this,
                                       [this, run, again, policy] { sendBatch(run, again, policy); });
                // Returns without sendMore: the waiting callback holds the run and continues it,
                // which keeps one call in flight at a time.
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
        fail(run, batch.size(), reply.failure);
    } else if (run->provider->batchFailsWhole()) {
        // One missing or bad name fails the whole call: try them one by one.
        splog_d(QString("deleteContacts: batch of %1 failed with %2, deleting one by one")
                    .arg(batch.size())
                    .arg(status));
        putBackNext(run);
        // Nothing is counted here, because each contact gets its own outcome. If a batch of 3
        // failed over one missing contact, the three deletes may bring two successes and a 404,
        // and all 3 are confirmed.
        run->singles = batch;
    } else if (reply.noError) {
        fail(run, batch.size(), QString::fromLatin1(UploadContact::kNotServiceAnswer));
    } else {
        fail(run, batch.size(), reply.failure);
    }
    // The next call goes out first, so the local marks are written while it
    // is on its way; the run ends after them.
    const bool sent = sendMore(run, nextWent);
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

// The counts add up, but a later message replaces an earlier one, so the signal carries the latest
// failure.
void DeleteContact::fail(const RunPtr& run, int count, const QString& message)
{
    run->failed += count;
    run->lastFailure = message;
}

void DeleteContact::finish(const RunPtr& run)
{
    // The caller still holds the run through its own pointer, so it stays alive while the signal
    // is emitted.
    m_threadRuns.remove(run.get());
    if (run->failed == 0) {
        emit onComplated(run->action, 0, QString(), run->params);
    } else if (run->confirmed == 0) {
        emit onComplated(run->action, 1, run->lastFailure, run->params);
    } else {
        // With 5 contacts, 3 confirmed and 2 failed, the text begins "Deleted 3 of 5 contacts; 2
        // failed:". The error code is 1 although part of the work succeeded.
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
    // The ids travel as one bound JSON array, such as [3,8], which json_each turns into rows; the
    // statement keeps two parameters however many contacts there are.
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
