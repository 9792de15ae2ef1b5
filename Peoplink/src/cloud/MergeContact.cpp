#include "MergeContact.h"

#include "CloudConstants.h"
#include "JsonGuard.h"
#include "SqlTransaction.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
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

QJsonObject myContactsMembership()
{
    return QJsonObject{
        {"contactGroupMembership", QJsonObject{{"contactGroupResourceName", "contactGroups/myContacts"}}}};
}

} // namespace

MergeContact::MergeContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_timing(timing)
{
}

QString MergeContact::googleUpdateMask()
{
    // Genders are left out: the local copy does not keep them, so writing
    // them would clear the kept contact's value. Web pages are written, or a
    // page held only by a merged-away contact would go with it.
    return QStringLiteral("names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,organizations,"
                          "biographies,memberships,urls");
}

QString MergeContact::googleReadMask() { return kPersonFieldsFull; }

bool MergeContact::mergeAllContacts(QString action, QString token, QList<QJsonObject> merged, QJsonObject paramsObject,
                                    Feed feed)
{
    if (merged.isEmpty() || m_merging)
        return false;
    const int cloudType = paramsObject.value("cloudType").toInt();
    if ((cloudType != Cloud::Google || kPeopleApiBase.isEmpty()) && (cloudType != Cloud::Microsoft || kGraphApiBase.isEmpty())) {
        splog_d(QString("Unsupported cloudType:%1").arg(cloudType));
        return false;
    }
    m_cloudType = cloudType;
    m_accountId = paramsObject.value("accountId").toInt();
    m_batchSize = cloudType == Cloud::Google ? kGoogleBatchSize : kGraphBatchSize;
    m_pending[token].append(merged);
    m_runParams = paramsObject;
    m_feed = feed;
    m_action = action;
    m_token = token;
    m_next = Prepared();
    m_results = QJsonArray();
    m_lastFailure.clear();
    m_merging = true;
    if (!sendNext(action, token)) {
        m_pending.remove(token);
        m_feed = Feed();
        m_merging = false;
        return false;
    }
    return true;
}

bool MergeContact::fillNext(const QString& token)
{
    QList<QJsonObject>& queue = m_pending[token];
    while (!queue.isEmpty() && m_next.batch.size() < m_batchSize) {
        const QJsonObject entry = queue.takeFirst();
        const QString localId = entry.value("contact_id").toString();
        const QString cloudId = entry.value("cloud_id").toString();
        // An entry that cannot be named in a request is never sent; its
        // group stays as it is.
        if (!isLocalId(localId) || UploadContact::encodedCloudId(m_cloudType, cloudId).isEmpty()) {
            splog_d(QString("mergeAllContacts: contact %1 has no usable cloud id").arg(localId.left(40)));
            continue;
        }
        m_next.batch.append(entry);
    }
    return m_next.batch.size() >= m_batchSize;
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
    if (!m_next.ready) {
        // Whatever the feed still holds comes before the run may end.
        while (!fillNext(token) && pullFeed(token)) {
        }
        if (m_next.batch.isEmpty())
            return false;
        prepareBody();
    }
    const Prepared call = std::exchange(m_next, Prepared());
    m_inFlight = call.sent;
    const QString url = m_cloudType == Cloud::Google ? kPeopleApiBase + "people:batchUpdateContacts"
                                                     : kGraphApiBase + "$batch";
    QNetworkReply* reply =
        m_manager->post(UploadContact::buildRequest(token, url, m_timing.transferTimeout), call.body);
    UploadContact::capAnswerSize(reply);
    // The run's parameters as they are when the answer comes: the feed adds to them.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, action, token]() { onBatchUpdateComplated(reply, action, token, m_runParams); });
    scheduleIdleWork();
    return true;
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
    if (!m_next.ready) {
        // The next call's contacts, merged a few groups per turn.
        if (!fillNext(m_token) && pullFeed(m_token)) {
            scheduleIdleWork();
            return;
        }
        if (!m_next.batch.isEmpty()) {
            prepareBody();
            scheduleIdleWork();
            return;
        }
    }
    storeAnswers();
}

void MergeContact::prepareBody()
{
    const QList<QJsonObject>& batch = m_next.batch;
    InFlight& inFlight = m_next.sent;
    QJsonObject body;
    if (m_cloudType == Cloud::Google) {
        QJsonObject contacts;
        for (const QJsonObject& entry : batch) {
            const QString cloudId = entry.value("cloud_id").toString();
            QJsonObject person = entry;
            person.remove("cloud_id");
            person.remove("contact_id");
            // Memberships are written: a person must keep at least one.
            if (person.value("memberships").toArray().isEmpty())
                person.insert("memberships", QJsonArray{myContactsMembership()});
            contacts.insert(cloudId, person);
            inFlight.insert(cloudId, {entry.value("contact_id").toString(), cloudId});
        }
        body.insert("contacts", contacts);
        body.insert("updateMask", googleUpdateMask());
        body.insert("readMask", googleReadMask());
    } else {
        QJsonArray requests;
        int position = 0;
        for (const QJsonObject& entry : batch) {
            const QString localId = entry.value("contact_id").toString();
            const QString cloudId = entry.value("cloud_id").toString();
            const QString id = QString("%1_%2").arg(++position).arg(localId);
            QJsonObject contact = entry;
            contact.remove("cloud_id");
            contact.remove("etag");
            contact.remove("contact_id");
            requests.append(QJsonObject{{"id", id},
                                        {"method", "PATCH"},
                                        {"url", "/me/contacts/" + UploadContact::encodedCloudId(Cloud::Microsoft, cloudId)},
                                        {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                                        {"body", contact}});
            inFlight.insert(id, {localId, cloudId});
        }
        body.insert("requests", requests);
    }
    m_next.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_next.ready = true;
}

void MergeContact::onBatchUpdateComplated(QNetworkReply* reply, QString action, QString access_token,
                                          QJsonObject paramsObject)
{
    QJsonObject copy = paramsObject;
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const bool answered = reply->error() == QNetworkReply::NoError;
    if (!answered) {
        // The whole call failed: its groups stay as they were; the run goes on.
        QString ignored;
        logReplyError(reply, ignored);
        m_lastFailure = UploadContact::failureMessage(reply, body);
    }
    InFlight sent;
    sent.swap(m_inFlight);
    if (answered)
        m_unstored.append({body, sent});

    // The next call goes out before this answer is stored, so that the store
    // overlaps its round trip; answers are stored in the order they came.
    if (!sendNext(action, access_token)) {
        storeAnswers();
        m_pending.remove(access_token);
        m_feed = Feed();
        if (m_results.isEmpty()) {
            finishRun(reply, action, true, copy);
        } else {
            copy.insert("success", m_results);
            finishRun(reply, action, false, copy);
        }
    }
    reply->deleteLater();
}

void MergeContact::storeAnswers()
{
    if (m_unstored.isEmpty())
        return;
    // One transaction for the answers' contacts (each one still all or
    // nothing), with statements prepared once.
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen())
        splog_d(QString("mergeAllContacts: failed to start a transaction:%1").arg(tx.error()));
    m_parser.beginStatementBatch(db);
    while (!m_unstored.isEmpty()) {
        const QPair<QByteArray, InFlight> unstored = m_unstored.takeFirst();
        const QJsonObject answer = JsonGuard::parse(unstored.first).object();
        if (m_cloudType == Cloud::Google)
            readGoogleAnswer(answer, unstored.second);
        else
            readGraphAnswer(answer, unstored.second);
    }
    m_parser.endStatementBatch();
    if (tx.isOpen() && !tx.commit())
        splog_d(QString("mergeAllContacts: the updated contacts could not be stored:%1").arg(tx.error()));
}

void MergeContact::readGoogleAnswer(const QJsonObject& answer, const InFlight& sent)
{
    const QJsonObject results = answer.value("updateResult").toObject();
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        // Only contacts of this call are taken, each under its own name.
        if (!sent.contains(it.key()))
            continue;
        const QJsonObject result = it.value().toObject();
        const QJsonObject person = result.value("person").toObject();
        if (person.isEmpty())
            continue;
        const int status = result.value("httpStatusCode").toInt(200);
        const QString resourceName = person.value("resourceName").toString();
        if (status != 200 || resourceName != it.key()) {
            splog_d(QString("mergeAllContacts: no update for %1 (status %2)").arg(it.key()).arg(status));
            continue;
        }
        if (!m_parser.parseAndSaveContact(m_accountId, Cloud::Google, person, QSqlDatabase::database()))
            splog_d(QString("mergeAllContacts: the answer for %1 could not be stored").arg(resourceName));
        m_results.append(resourceName);
    }
}

void MergeContact::readGraphAnswer(const QJsonObject& answer, InFlight pending)
{
    for (const QJsonValue& v : answer.value("responses").toArray()) {
        const QJsonObject response = v.toObject();
        const QString id = response.value("id").toString();
        if (!pending.contains(id))
            continue; // not one of ours
        const QPair<QString, QString> sent = pending.take(id);
        const int status = response.value("status").toInt();
        if (status == 200 || status == 201 || status == 204) {
            const QJsonObject contact = response.value("body").toObject();
            const QString cloudId = contact.value("id").toString();
            if (!contact.isEmpty() && cloudId != sent.second) {
                splog_d(QString("mergeAllContacts: the answer for %1 names another contact").arg(id));
                continue;
            }
            if (contact.isEmpty())
                splog_d(QString("mergeAllContacts: no contact in the answer for %1").arg(id));
            else if (!m_parser.parseAndSaveContact(m_accountId, Cloud::Microsoft, contact, QSqlDatabase::database()))
                splog_d(QString("mergeAllContacts: the answer for %1 could not be stored").arg(cloudId));
            m_results.append(sent.second);
        } else if (status == 404) {
            // The kept contact is gone from the cloud; its group is not finished.
            markMergedDeleted(sent.first);
        } else {
            const QString message =
                response.value("body").toObject().value("error").toObject().value("message").toString().simplified();
            splog_d(QString("mergeAllContacts: request %1 failed with %2 %3").arg(id).arg(status).arg(message));
            m_lastFailure = message.isEmpty() ? QString("HTTP status %1").arg(status) : message;
        }
    }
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

void MergeContact::finishRun(QNetworkReply* reply, const QString& action, bool failed, const QJsonObject& paramsObject)
{
    m_merging = false;
    if (!failed) {
        emit onComplated(action, 0, QString(), paramsObject);
        return;
    }
    QString message = m_lastFailure;
    if (message.isEmpty())
        message = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                            : QStringLiteral("No contact was updated.");
    emit onComplated(action, 1, message, paramsObject);
}
