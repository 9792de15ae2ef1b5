#include "MergeContact.h"

#include "JsonGuard.h"
#include "SqlTransaction.h"
#include "ServiceReply.h"
#include "TLogger.h"
#include "UploadContact.h"

#include "NetworkThread.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <utility>

namespace {

bool isLocalId(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^[0-9]{1,18}$"));
    return integer.match(text).hasMatch();
}

} // namespace

MergeContact::MergeContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_calls(std::make_unique<NetworkThread>()), m_timing(timing)
{
}

// The network thread stops first: no answer comes once the run's state is going.
MergeContact::~MergeContact() { m_calls.reset(); }

bool MergeContact::mergeAllContacts(QString action, QString token, QList<QJsonObject> merged, QJsonObject paramsObject,
                                    Feed feed)
{
    if (merged.isEmpty() || m_merging)
        return false;
    const CloudProvider* provider = CloudProvider::configuredForType(paramsObject.value("cloudType").toInt());
    if (!provider)
        return false;
    m_provider = provider;
    m_cloudType = provider->type();
    m_accountId = paramsObject.value("accountId").toInt();
    m_pending[token].append(merged);
    m_runParams = paramsObject;
    m_feed = feed;
    m_action = action;
    m_token = token;
    m_next = Prepared();
    m_armed.clear();
    m_results = QJsonArray();
    m_lastFailure.clear();
    m_searchCatchUp.restart();
    m_merging = true;
    m_live = LiveWork::Token::start();
    // The store's statements are prepared once for the run.
    m_parser.beginStatementBatch(QSqlDatabase::database());
    if (!sendNext(action, token)) {
        m_pending.remove(token);
        m_feed = Feed();
        m_parser.endStatementBatch();
        m_merging = false;
        m_live.reset();
        return false;
    }
    return true;
}

bool MergeContact::fillNext(const QString& token)
{
    QList<QJsonObject>& queue = m_pending[token];
    const int batchSize = m_provider->limits().batchSize;
    while (!queue.isEmpty() && m_next.batch.size() < batchSize) {
        const QJsonObject entry = queue.takeFirst();
        const QString localId = entry.value("contact_id").toString();
        const QString cloudId = entry.value("cloud_id").toString();
        // An entry that cannot be named in a request is never sent; its
        // group stays as it is.
        if (!isLocalId(localId) || m_provider->pathId(cloudId).isEmpty()) {
            splog_d(QString("mergeAllContacts: contact %1 has no usable cloud id").arg(localId.left(40)));
            continue;
        }
        m_next.batch.append(entry);
    }
    return m_next.batch.size() >= batchSize;
}

bool MergeContact::pullFeed(const QString& token)
{
    if (!m_feed)
        return false;
    QList<QJsonObject> more;
    QJsonObject members;
    if (!m_feed(more, members)) {
        m_feed = Feed();
        return false;
    }
    m_pending[token].append(more);
    for (auto it = members.constBegin(); it != members.constEnd(); ++it)
        m_runParams.insert(it.key(), it.value());
    return true;
}

bool MergeContact::sendNext(const QString& action, const QString& token)
{
    Prepared call;
    if (!m_armed.isEmpty()) {
        // Armed while the call before was out, and not gone with its end.
        call = m_armed.takeFirst();
        m_calls->sendArmed(this);
    } else {
        if (!m_next.ready) {
            // Whatever the feed still holds comes before the run may end.
            while (!fillNext(token) && pullFeed(token)) {
            }
            if (m_next.batch.isEmpty())
                return false;
            prepareBody();
        }
        call = std::exchange(m_next, Prepared());
        m_calls->send(callFor(call, action, token));
    }
    m_inFlightBatch = call.batch;
    m_callOut = true;
    scheduleIdleWork();
    return true;
}

NetworkThread::Call MergeContact::callFor(const Prepared& prepared, const QString& action, const QString& token)
{
    NetworkThread::Call call;
    call.request = UploadContact::buildRequest(token, m_provider->updateBatchUrl(), m_timing.transferTimeout);
    call.verb = "POST";
    call.body = prepared.body;
    call.retry = m_timing.retry;
    call.accountId = m_accountId;
    call.prepare = &UploadContact::capAnswerSize;
    call.series = this;
    // Only entries throttled inside an answer hold the next call back.
    call.answerMayHoldNext = m_provider->throttlesInsideUpdateBatch();
    const CloudProvider* provider = m_provider;
    const InFlight sent = prepared.sent;
    call.read = [this, provider, sent, action, token](QNetworkReply* reply) {
        const CallAnswer answer = readAnswer(reply, *provider, sent);
        NetworkThread::Answer out;
        // Throttled entries go again before anything else.
        out.holdNext = answer.throttled > 0;
        // The run's parameters as they are when the answer comes: the feed adds to them.
        out.then = [this, answer, action, token](bool nextSent) {
            onBatchUpdateComplated(answer, nextSent, action, token, m_runParams);
        };
        return out;
    };
    return call;
}

int MergeContact::requeueThrottled(const QList<CloudProvider::Updated>& answer, const QString& token,
                                   QByteArray* retryAfter)
{
    QSet<QString> throttled;
    for (const CloudProvider::Updated& updated : answer) {
        if (updated.kind != CloudProvider::Updated::Throttled)
            continue;
        throttled.insert(updated.localId);
        if (retryAfter->isEmpty() || updated.retryAfter.toLongLong() > retryAfter->toLongLong())
            *retryAfter = updated.retryAfter;
        if (!updated.failure.isEmpty())
            m_lastFailure = updated.failure;
    }
    // Back to the front of the queue, to go again as a batch after the wait.
    QList<QJsonObject>& queue = m_pending[token];
    for (int i = m_inFlightBatch.size() - 1; i >= 0; --i) {
        if (throttled.contains(m_inFlightBatch.at(i).value("contact_id").toString()))
            queue.prepend(m_inFlightBatch.at(i));
    }
    return throttled.size();
}

void MergeContact::scheduleIdleWork()
{
    if (m_idleScheduled)
        return;
    m_idleScheduled = true;
    // Posted behind the events already waiting, so an answer that has come
    // is read first; each step is short, so the next answer is not kept waiting.
    QTimer::singleShot(0, this, [this]() {
        m_idleScheduled = false;
        idleWork();
    });
}

void MergeContact::idleWork()
{
    if (!m_merging)
        return;
    if (!m_next.ready && m_armed.size() < kArmedAhead) {
        // The next call's contacts, merged a few groups per turn.
        if (!fillNext(m_token) && pullFeed(m_token)) {
            scheduleIdleWork();
            return;
        }
        if (!m_next.batch.isEmpty()) {
            prepareBody();
            // It goes as soon as the calls before it end, without waiting for this thread.
            if (m_callOut) {
                m_calls->arm(callFor(m_next, m_action, m_token));
                m_armed.append(std::exchange(m_next, Prepared()));
            }
            scheduleIdleWork();
            return;
        }
    }
    storeAnswers(true);
}

void MergeContact::prepareBody()
{
    m_next.body = m_provider->updateBatchBody(m_next.batch, &m_next.sent);
    m_next.ready = true;
}

MergeContact::CallAnswer MergeContact::readAnswer(QNetworkReply* reply, const CloudProvider& provider,
                                                 const InFlight& sent)
{
    CallAnswer answer;
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    answer.answered = reply->error() == QNetworkReply::NoError;
    if (!answer.answered) {
        QString ignored;
        logReplyError(reply, ignored);
        answer.failure = UploadContact::failureMessage(reply, body);
        answer.errorText = reply->errorString();
        return answer;
    }
    answer.date = reply->rawHeader("Date");
    answer.read = provider.readUpdateBatch(JsonGuard::parse(body).object(), sent);
    if (provider.throttlesInsideUpdateBatch()) {
        for (const CloudProvider::Updated& updated : qAsConst(answer.read))
            answer.throttled += updated.kind == CloudProvider::Updated::Throttled;
    }
    return answer;
}

void MergeContact::onBatchUpdateComplated(const CallAnswer& reply, bool nextSent, const QString& action,
                                          const QString& access_token, const QJsonObject& paramsObject)
{
    QJsonObject copy = paramsObject;
    const bool answered = reply.answered;
    // The whole call failed: its groups stay as they were; the run goes on.
    if (!answered)
        m_lastFailure = reply.failure;
    QByteArray retryAfter;
    const int throttled = reply.throttled > 0 ? requeueThrottled(reply.read, access_token, &retryAfter) : 0;
    if (answered)
        m_unstored.append(reply.read);
    m_callOut = nextSent && !m_armed.isEmpty();
    if (m_callOut)
        m_inFlightBatch = m_armed.takeFirst().batch;
    if (throttled > 0) {
        if (!m_throttled)
            m_throttled = std::make_shared<RetryPolicy>(m_timing.retry);
        const RetryPolicy::Decision d = m_throttled->next(retryAfter, reply.date);
        if (d.retry) {
            splog_d(QString("mergeAllContacts: %1 contacts were throttled; sent again in %2 ms")
                        .arg(throttled)
                        .arg(d.wait.count()));
            // The queue waits; the calls made ready, and the one being filled,
            // go back right behind the throttled entries, now first in it, in
            // their order.
            QList<QJsonObject> ready;
            if (!m_armed.isEmpty())
                m_calls->disarm(this);
            for (const Prepared& armed : qAsConst(m_armed))
                ready += armed.batch;
            m_armed.clear();
            ready += std::exchange(m_next, Prepared()).batch;
            QList<QJsonObject>& queue = m_pending[access_token];
            queue = queue.mid(0, throttled) + ready + queue.mid(throttled);
            CloudRequest::waitThen(m_accountId, d.wait, this, [this, action, access_token, copy] {
                if (!sendNext(action, access_token))
                    endRun(action, access_token, copy);
            });
            return;
        }
        splog_d(QString("mergeAllContacts: %1 throttled contacts are not sent again: %2").arg(throttled).arg(d.reason));
        for (int i = 0; i < throttled; ++i)
            m_pending[access_token].removeFirst();
    } else if (answered) {
        m_throttled.reset();
    }

    // The next call goes out before this answer is stored, so that the store
    // overlaps its round trip; answers are stored in the order they came.
    if (nextSent) {
        scheduleIdleWork();
        return;
    }
    if (!sendNext(action, access_token)) {
        if (!answered && m_lastFailure.isEmpty())
            m_lastFailure = reply.errorText;
        endRun(action, access_token, copy);
    }
}

void MergeContact::endRun(const QString& action, const QString& token, QJsonObject params)
{
    storeAnswers(false);
    m_pending.remove(token);
    m_feed = Feed();
    m_throttled.reset();
    // The run's contacts join the search index right after its completion,
    // behind the calls the completion starts (the deletions), which then go
    // first; searches read the contacts still pending the plain way meanwhile.
    LiveWork::Token catchUp = LiveWork::Token::start();
    if (m_results.isEmpty()) {
        finishRun(action, true, params);
    } else {
        params.insert("success", m_results);
        finishRun(action, false, params);
    }
    QTimer::singleShot(0, this, [this, catchUp] {
        QString error;
        if (!m_searchCatchUp.catchUp(QSqlDatabase::database(), SqlTransaction::Mode::Deferred, &error))
            splog_d(QString("mergeAllContacts: the search index could not catch up:%1").arg(error));
    });
}

void MergeContact::storeAnswers(bool mayCatchUp)
{
    if (m_unstored.isEmpty())
        return;
    const QList<QList<CloudProvider::Updated>> answers = m_unstored;
    m_unstored.clear();
    // One transaction for the answers' contacts (each one still all or
    // nothing), with the run's statements.
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen())
        splog_d(QString("mergeAllContacts: failed to start a transaction:%1").arg(tx.error()));
    QList<const CloudProvider::Updated*> toStore;
    QList<QJsonObject> contacts;
    for (const QList<CloudProvider::Updated>& answer : answers) {
        for (const CloudProvider::Updated& updated : answer) {
            if (updated.kind == CloudProvider::Updated::Stored && !updated.contact.isEmpty()) {
                toStore.append(&updated);
                contacts.append(updated.contact);
            }
        }
    }
    const QVector<bool> stored = m_parser.saveContacts(m_accountId, m_cloudType, contacts, db);
    for (int i = 0; i < stored.size(); ++i) {
        if (!stored.at(i))
            splog_d(QString("mergeAllContacts: the answer for %1 could not be stored").arg(toStore.at(i)->cloudId));
    }
    for (const QList<CloudProvider::Updated>& answer : answers) {
        for (const CloudProvider::Updated& updated : answer) {
            if (!updated.note.isEmpty())
                splog_d(updated.note);
            switch (updated.kind) {
            case CloudProvider::Updated::Stored:
                m_results.append(updated.cloudId);
                break;
            case CloudProvider::Updated::Gone:
                markMergedDeleted(updated.localId);
                break;
            case CloudProvider::Updated::NotUpdated:
                if (!updated.failure.isEmpty())
                    m_lastFailure = updated.failure;
                break;
            case CloudProvider::Updated::Throttled:
                // Sent again, or given up, when the answer came.
                break;
            }
        }
    }
    if (tx.isOpen()
        && !m_searchCatchUp.commit(tx, contacts.size(),
                                   mayCatchUp ? SearchCatchUp::When::Due : SearchCatchUp::When::Later))
        splog_d(QString("mergeAllContacts: the updated contacts could not be stored:%1").arg(tx.error()));
}

void MergeContact::markMergedDeleted(const QString& id)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("UPDATE Contact SET is_deleted = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND account_id = ?");
    q.addBindValue(id.toLongLong());
    q.addBindValue(m_accountId);
    if (q.exec())
        splog_d(QString("Merge Contact deleted:%1").arg(id));
    else
        splog_d(QString("MergeContact contact IDs:%1").arg(q.lastError().text()));
}

void MergeContact::finishRun(const QString& action, bool failed, const QJsonObject& paramsObject)
{
    m_merging = false;
    m_callOut = false;
    m_parser.endStatementBatch();
    const LiveWork::Token live = std::exchange(m_live, LiveWork::Token());
    if (!failed) {
        emit onComplated(action, 0, QString(), paramsObject);
        return;
    }
    const QString message = m_lastFailure.isEmpty() ? QStringLiteral("No contact was updated.") : m_lastFailure;
    emit onComplated(action, 1, message, paramsObject);
}
