/*
 * Creates or updates one contact in the cloud and brings the service's answer into the local
 * database. A create or update call builds a request through its provider and sends it; the answer
 * is read under a size cap, checked for the expected contact id, stored, and reported through
 * onComplated. The static helpers for building requests and reading answers also serve
 * MergeContact, which reads its answers on a network thread, so they must not come to depend on an
 * object's state.
 */
#include "UploadContact.h"

#include "CloudProvider.h"
#include "CloudRequest.h"
#include "JsonGuard.h"
#include "ServiceReply.h"
#include "TLogger.h"

#include <QJsonDocument>
#include <QMetaType>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Whether the address lies under one of the configured service bases
// (same scheme, host and port, path below the base's).
bool underServiceBase(const QUrl& url)
{
    for (const CloudProvider* provider : CloudProvider::all()) {
        if (!provider->isConfigured())
            continue;
        const QUrl b(provider->apiBase());
        // port() is -1 when the address names none, so an explicit ":443" does not match a base
        // written without a port, and such a request goes without a token.
        if (url.scheme() == b.scheme() && url.host() == b.host() && url.port() == b.port()
            && url.path().startsWith(b.path()))
            return true;
    }
    return false;
}

} // namespace

UploadContact::UploadContact(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(this), m_timing(timing)
{
    // Registered by name so that a reply pointer can travel as an argument of a queued signal.
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
}

QNetworkRequest UploadContact::buildRequest(const QString& token, const QString& url,
                                            std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The token is attached only for addresses under a configured service base. For others the
    // request is still built, but without the Authorization header.
    if (underServiceBase(request.url()))
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    else
        splog_d(QString("buildRequest: no token for %1").arg(urlForLog(request.url())));
    request.setTransferTimeout(int(transferTimeout.count()));
    // A redirect comes back as the answer itself instead of being followed, so the Authorization
    // header is not carried on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void UploadContact::capAnswerSize(QNetworkReply* reply)
{
    // The total is -1 while the size is unknown, so the bytes received must be checked too; a
    // total announced above the cap ends the transfer early. With the reply as context, the
    // connection goes when the reply does.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if ((received > kMaxAnswerBytes || total > kMaxAnswerBytes) && reply->isRunning()) {
            splog_d(QString("The answer of %1 is larger than %2 bytes.")
                        .arg(urlForLog(reply->url()))
                        .arg(kMaxAnswerBytes));
            reply->abort();
        }
    });
}

bool UploadContact::isServiceAnswer(const QByteArray& body)
{
    // A blank body counts as an answer, while text that is not JSON, such as a proxy's HTML page,
    // does not.
    return body.trimmed().isEmpty() || !JsonGuard::parse(body).isNull();
}

QByteArray UploadContact::readCappedAnswer(QNetworkReply* reply)
{
    if (!reply->isOpen())
        return QByteArray();
    // Read whole once its size is known to be under the cap: asking for the
    // cap's worth would allocate it for every answer.
    if (reply->bytesAvailable() <= kMaxAnswerBytes) {
        const QByteArray body = reply->readAll();
        // The size is checked again on what was really read. A body over the cap is dropped whole,
        // not cut, so no half JSON text reaches the parser.
        if (body.size() <= kMaxAnswerBytes)
            return body;
    }
    splog_d(QString("The answer of %1 is larger than %2 bytes.").arg(urlForLog(reply->url())).arg(kMaxAnswerBytes));
    return QByteArray();
}

// Starts from the network layer's text and replaces it with the service's message only when
// "error" is an object. For {"error":"x"} the network text stays. The result is simplified to a
// single line.
QString UploadContact::failureMessage(QNetworkReply* reply, const QByteArray& body)
{
    ServiceReply::check(reply);
    QString message = reply->errorString();
    const QJsonDocument doc = JsonGuard::parse(body);
    if (doc.isNull())
        return message;
    const QJsonValue error = doc.object().value("error");
    if (error.isObject()) {
        message = error.toObject().value("message").toString();
        const QJsonValue code = error.toObject().value("code");
        splog_d(QString("Graph API Error: %1 (%2)").arg(message, code.isString() ? code.toString() : QString()));
    } else {
        splog_d(QString("Network Error: %1").arg(reply->errorString()));
    }
    message = message.simplified();
    splog_d(QString("JSON Response: %1").arg(message));
    return message;
}

// The completion carries "ADD" whatever action was passed in. False means nothing was sent and no
// onComplated follows.
bool UploadContact::createCloudContact(QString action, QString token, QJsonObject body, QJsonObject paramsObject)
{
    Q_UNUSED(action)
    const CloudProvider* provider = CloudProvider::configuredForType(paramsObject.value("cloudType").toInt());
    if (!provider)
        return false;
    send("POST", "ADD", token, provider->createContactUrl(), body, paramsObject);
    return true;
}

bool UploadContact::updateCloudContact(QString action, QString token, QJsonObject body, QJsonObject paramsObject)
{
    const CloudProvider* provider = CloudProvider::configuredForType(paramsObject.value("cloudType").toInt());
    if (!provider)
        return false;
    const QString cloudId = paramsObject.value("cloudId").toString();
    const QString pathId = provider->pathId(cloudId);
    // Checked before the request is built, because the id becomes part of its address. Returning
    // false here also means that no onComplated follows.
    if (pathId.isEmpty()) {
        splog_d(QString("updateCloudContact: the contact has no usable cloud id:%1").arg(cloudId.left(80)));
        return false;
    }
    const CloudProvider::Request request =
        provider->updateContactRequest(pathId, action, body, paramsObject.value("etag").toString());
    send("PATCH", action, token, request.url, request.body, paramsObject, request.ifMatch);
    return true;
}

void UploadContact::send(const QString& verb, const QString& action, const QString& token, const QString& url,
                         const QJsonObject& body, const QJsonObject& paramsObject, const QByteArray& ifMatch)
{
    QNetworkRequest request = buildRequest(token, url, m_timing.transferTimeout);
    // With If-Match the service can refuse the change if the contact has moved on to another
    // version. The header is left out when the provider gives no value for it.
    if (!ifMatch.isEmpty())
        request.setRawHeader("If-Match", ifMatch);
    // Its one POST is a create.
    if (verb == QLatin1String("POST"))
        CloudRequest::sendOnce(request);
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Indented);
    // The callback holds copies of action and paramsObject, since the answer comes after this
    // method has returned.
    CloudRequest::send(
        m_manager, request, verb.toLatin1(), data, m_timing.retry, paramsObject.value("accountId").toInt(), this,
        [this, action, paramsObject](QNetworkReply* reply) { onCreateAndUpdateComplated(reply, action, paramsObject); },
        &UploadContact::capAnswerSize);
}

void UploadContact::onCreateAndUpdateComplated(QNetworkReply* reply, QString action, QJsonObject paramsObject)
{
    // Reading consumes the reply's data, so the body is read once here and handed on to
    // finishReply.
    const QByteArray body = readCappedAnswer(reply);
    if (reply->error() != QNetworkReply::NoError) {
        finishReply(reply, action, true, paramsObject, body);
        reply->deleteLater();
        return;
    }
    const QJsonObject answer = JsonGuard::parse(body).object();
    const int accountId = paramsObject.value("accountId").toInt();
    const int cloudType = paramsObject.value("cloudType").toInt();
    const QString cloudId = ContactParser::cloudIdOf(cloudType, answer);
    QString localFailure;
    if (cloudId.isEmpty()) {
        // Without the cloud's id the local row could not be matched later.
        splog_d(QString("onCreateAndUpdateComplated: the answer carries no contact id (%1 bytes)").arg(body.size()));
        localFailure = QStringLiteral("The service's answer carries no contact id.");
    } else if (cloudId != paramsObject.value("cloudId").toString() && !paramsObject.value("cloudId").toString().isEmpty()) {
        // An update for id A answered with id B ends here as a failure, and B is not stored. The
        // comparison is skipped when the parameters carry no cloudId.
        splog_d(QString("onCreateAndUpdateComplated: the answer names another contact:%1").arg(cloudId));
        localFailure = QStringLiteral("The service's answer names another contact.");
    } else if (!m_parser.parseAndSaveContact(accountId, cloudType, answer, QSqlDatabase::database())) {
        // The cloud has the change; the next sync brings the local copy along.
        splog_d(QString("onCreateAndUpdateComplated: the answer for %1 could not be stored").arg(cloudId));
    }
    // localFailure is still empty when only the local store failed, so that case is reported as a
    // success.
    finishReply(reply, action, !localFailure.isEmpty(), paramsObject, body, localFailure);
    reply->deleteLater();
}

// Every path emits onComplated exactly once. A localFailure is handled before the HTTP status,
// because the reply itself carries no error then.
void UploadContact::finishReply(QNetworkReply* reply, const QString& action, bool failed,
                                const QJsonObject& paramsObject, const QByteArray& body, const QString& localFailure)
{
    if (!failed) {
        emit onComplated(action, 0, QString(), paramsObject);
        return;
    }
    if (!localFailure.isEmpty()) {
        emit onComplated(action, 1, localFailure, paramsObject);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 404 counts as a deleted contact only with a JSON body; an empty body or an HTML page
    // leaves the local row alone and is reported as a failure.
    const bool isJson = !JsonGuard::parse(body).isNull();
    const QString message = failureMessage(reply, body);
    if (isJson && action == QLatin1String("MERGE_UPDATE") && status == 404) {
        // The kept contact of a merge is gone from the cloud: the merge goes on.
        markDeletedByCloudId(paramsObject.value("cloudId").toString(), paramsObject.value("accountId").toInt());
        emit onComplated(action, 0, QString(), paramsObject);
        return;
    }
    emit onComplated(action, 1, message, paramsObject);
}

// The row is flagged, not removed, and only within this account. A failed statement is just
// logged, so the merge update is still reported as done.
void UploadContact::markDeletedByCloudId(const QString& cloudId, int accountId)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("UPDATE Contact SET is_deleted = 1, updated_at = CURRENT_TIMESTAMP "
              "WHERE cloud_id = :cloud_id AND account_id = :account_id");
    q.bindValue(":cloud_id", cloudId);
    q.bindValue(":account_id", accountId);
    if (q.exec())
        splog_d(QString("Upload Contact deleted:%1").arg(cloudId));
    else
        splog_d(QString("UploadContact contact IDs:%1").arg(q.lastError().text()));
}
