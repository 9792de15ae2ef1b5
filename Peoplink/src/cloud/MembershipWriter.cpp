/*
 * Sends label changes for a list of contacts to the cloud service, one request at a time, and
 * stores the versions it answers with. One chain posts a label's members in chunks and then reads
 * the changed contacts back; the other patches the contacts' category lists one by one and stores
 * the contact found in the answer. Both keep their position in a shared Run that the reply
 * callbacks hold, so a callback moves the position and starts the next step. Both finish in end(),
 * which reports to the caller.
 */
#include "MembershipWriter.h"

#include "CloudRequest.h"
#include "JsonGuard.h"
#include "SqlTransaction.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The state of one change. The reply lambdas capture its shared pointer, so it lives on between
// requests after the starting call has returned.
struct MembershipWriter::Run
{
    // Points at the caller's object and is used until done runs, so the provider has to outlive
    // the run.
    const CloudProvider* provider = nullptr;
    QString token;
    int accountId = 0;
    QString labelPath;
    bool add = false;
    Pairs contacts;
    Change change;
    Done done;
    int next = 0;          // the next contact (or chunk start) to send
    QStringList applied;   // cloud ids the service changed, to read again
    int readAt = 0;        // the next of them to read
    bool readAgain = false; // the current contact's refused version was read again
    // Counts contacts, not requests: a refused chunk adds its own contacts and those not yet sent.
    int failed = 0;
    QString lastFailure;
};

namespace {

int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// A reply without a network error can still carry a body that is not the service's, so both are
// tested. The failure branches look at error() again to choose the message.
bool answered(QNetworkReply* reply, const QByteArray& body)
{
    return reply->error() == QNetworkReply::NoError && UploadContact::isServiceAnswer(body);
}

} // namespace

MembershipWriter::MembershipWriter(QObject* parent, const WriteTiming& timing)
    : QObject(parent), m_manager(this), m_timing(timing)
{
}

// With no contacts, done is called before this returns, since sendMembers falls through readBack
// to end.
void MembershipWriter::changeMembers(const CloudProvider& provider, const QString& token, int accountId,
                                     const QString& labelPath, bool add, const Pairs& contacts, Done done)
{
    auto run = std::make_shared<Run>();
    run->provider = &provider;
    run->token = token;
    run->accountId = accountId;
    run->labelPath = labelPath;
    run->add = add;
    run->contacts = contacts;
    run->done = std::move(done);
    sendMembers(run);
}

// The change callback can run twice for one contact, first on the stored list and then on the
// service's copy, so it must work from its argument alone. If no contact needs a request, done is
// called before this returns.
void MembershipWriter::changeCategories(const CloudProvider& provider, const QString& token, int accountId,
                                        const Pairs& contacts, Change change, Done done)
{
    auto run = std::make_shared<Run>();
    run->provider = &provider;
    run->token = token;
    run->accountId = accountId;
    run->contacts = contacts;
    run->change = std::move(change);
    run->done = std::move(done);
    sendCategories(run);
}

// Label names come in row order without repeats, with the favourites name last. The order counts,
// because sendCategories compares whole lists.
QStringList MembershipWriter::storedCategories(int contactId, const QString& favourites)
{
    QStringList out;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT g.name FROM Labels l JOIN Contact c ON c.id = l.contact_id "
              "JOIN Groups g ON g.api_group_id = l.label_name AND g.account_id = c.account_id "
              "WHERE l.contact_id = ? ORDER BY l.rowid");
    q.addBindValue(contactId);
    if (q.exec()) {
        while (q.next())
            if (!out.contains(q.value(0).toString()))
                out << q.value(0).toString();
    } else {
        splog_d(QString("storedCategories: %1").arg(q.lastError().text()));
    }
    // Releases the first result so that the same query object can be prepared again.
    q.finish();
    q.prepare("SELECT is_favorites FROM Contact WHERE id = ?");
    q.addBindValue(contactId);
    if (q.exec() && q.next() && q.value(0).toInt() == 1 && !favourites.isEmpty())
        out << favourites;
    return out;
}

// ---- a label's member list -------------------------------------------------------

void MembershipWriter::sendMembers(const RunPtr& run)
{
    // A limit of 0 would give an empty chunk and end the run with contacts unsent, hence at least
    // 1. With a limit of 1000 and 2500 contacts, next goes 0, 1000, 2000, 2500 in three requests.
    const int chunk = qMax(1, run->provider->limits().namesPerModify);
    QStringList cloudIds;
    for (int i = run->next; i < run->contacts.size() && cloudIds.size() < chunk; ++i)
        cloudIds << run->contacts.at(i).second;
    if (cloudIds.isEmpty()) {
        readBack(run);
        return;
    }
    const CloudProvider::Request request = run->provider->membersModifyRequest(run->labelPath, cloudIds, run->add);
    CloudRequest::send(
        m_manager, UploadContact::buildRequest(run->token, request.url, m_timing.transferTimeout), "POST",
        QJsonDocument(request.body).toJson(QJsonDocument::Compact), m_timing.retry, run->accountId, this,
        [this, run, cloudIds](QNetworkReply* reply) {
            reply->deleteLater();
            const QByteArray body = UploadContact::readCappedAnswer(reply);
            // If the second of those three chunks is refused, next is 1000, so failed grows by
            // 1500 while the first 1000 ids stay in applied and are still read back.
            if (!answered(reply, body)) {
                // The chunks before stay changed; this one and the rest are not sent.
                run->failed += run->contacts.size() - run->next;
                run->lastFailure = reply->error() == QNetworkReply::NoError
                                       ? QString::fromLatin1(UploadContact::kNotServiceAnswer)
                                       : UploadContact::failureMessage(reply, body);
                run->next = run->contacts.size();
                readBack(run);
                return;
            }
            run->applied << cloudIds;
            run->next += cloudIds.size();
            sendMembers(run);
        },
        &UploadContact::capAnswerSize);
}

void MembershipWriter::readBack(const RunPtr& run)
{
    const int chunk = qMax(1, run->provider->limits().batchSize);
    // mid() past the end gives an empty list, which is how the reading stops.
    const QStringList cloudIds = run->applied.mid(run->readAt, chunk);
    if (cloudIds.isEmpty()) {
        end(run);
        return;
    }
    // Moved before the request goes out, so a failed read is passed over and not repeated. It does
    // not count in failed either.
    run->readAt += cloudIds.size();
    const CloudProvider::Request request = run->provider->readContactsRequest(cloudIds);
    CloudRequest::send(
        m_manager, UploadContact::buildRequest(run->token, request.url, m_timing.transferTimeout), "GET", QByteArray(),
        m_timing.retry, run->accountId, this,
        [this, run](QNetworkReply* reply) {
            reply->deleteLater();
            const QByteArray body = UploadContact::readCappedAnswer(reply);
            if (answered(reply, body))
                store(run, run->provider->readContactsAnswer(JsonGuard::parse(body).object()));
            else
                // The change is made; the next pass brings the new versions.
                splog_d(QString("MembershipWriter: the changed contacts could not be read again: %1")
                            .arg(UploadContact::failureMessage(reply, body)));
            readBack(run);
        },
        &UploadContact::capAnswerSize);
}

// ---- each contact's categories ---------------------------------------------------

void MembershipWriter::sendCategories(const RunPtr& run, const QJsonObject& fresh)
{
    // The service's copy, when there is one, is that of the current contact only.
    const int freshFor = fresh.isEmpty() ? -1 : run->next;
    // Passes over contacts that need no request and returns at the first that does; the reply
    // handler then calls in again.
    for (; run->next < run->contacts.size(); ++run->next, run->readAgain = false) {
        const QPair<int, QString> contact = run->contacts.at(run->next);
        const QString pathId = run->provider->pathId(contact.second);
        if (pathId.isEmpty()) {
            ++run->failed;
            run->lastFailure = QStringLiteral("The contact has no cloud id.");
            continue;
        }
        // If contact 3 was read again and needs no change, the loop goes on to contact 4, which
        // must use its own stored list and not the copy of contact 3.
        const QStringList before = run->next != freshFor
                                       ? storedCategories(contact.first, run->provider->favouritesLabel())
                                       : run->provider->categoriesOf(fresh);
        const QStringList after = run->change(before);
        // Also ends the second try without a request when the service's copy already holds the
        // change.
        if (after == before)
            continue;
        // Looked up at sending time because onFresh stores the newly read contact first, and the
        // second try must name that version.
        const QString etag =
            m_parser.querySingleValue("Contact", "etag", "id", contact.first, QSqlDatabase::database()).toString();
        const CloudProvider::Request request = run->provider->categoriesRequest(pathId, after, etag);
        QNetworkRequest http = UploadContact::buildRequest(run->token, request.url, m_timing.transferTimeout);
        if (!request.ifMatch.isEmpty())
            http.setRawHeader("If-Match", request.ifMatch);
        CloudRequest::send(m_manager, http, "PATCH", QJsonDocument(request.body).toJson(QJsonDocument::Compact),
                           m_timing.retry, run->accountId, this,
                           [this, run](QNetworkReply* reply) { onCategories(run, reply); },
                           &UploadContact::capAnswerSize);
        return;
    }
    end(run);
}

void MembershipWriter::onCategories(const RunPtr& run, QNetworkReply* reply)
{
    reply->deleteLater();
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const int status = statusOf(reply);
    if (answered(reply, body)) {
        store(run, QJsonArray{JsonGuard::parse(body).object()});
    } else if (run->provider->isStaleVersion(status) && !run->readAgain) {
        // Changed elsewhere since it was stored: read it, and make the change on that.
        run->readAgain = true;
        // next stays on this contact, and readAgain allows one such read: a second refusal goes to
        // failCurrent.
        const QString pathId = run->provider->pathId(run->contacts.at(run->next).second);
        CloudRequest::send(m_manager,
                           UploadContact::buildRequest(run->token, run->provider->contactUrl(pathId),
                                                       m_timing.transferTimeout),
                           "GET", QByteArray(), m_timing.retry, run->accountId, this,
                           [this, run](QNetworkReply* fresh) { onFresh(run, fresh); }, &UploadContact::capAnswerSize);
        return;
    } else {
        failCurrent(run, reply, body);
        return;
    }
    ++run->next;
    run->readAgain = false;
    sendCategories(run);
}

// Gives up on the current contact only; the ones after it are still sent, unlike in the member
// list chain.
void MembershipWriter::failCurrent(const RunPtr& run, QNetworkReply* reply, const QByteArray& body)
{
    ++run->failed;
    run->lastFailure = reply->error() == QNetworkReply::NoError ? QString::fromLatin1(UploadContact::kNotServiceAnswer)
                                                                : UploadContact::failureMessage(reply, body);
    ++run->next;
    run->readAgain = false;
    sendCategories(run);
}

void MembershipWriter::onFresh(const RunPtr& run, QNetworkReply* reply)
{
    reply->deleteLater();
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    const QJsonObject fresh = answered(reply, body) ? JsonGuard::parse(body).object() : QJsonObject();
    // An empty object must not reach sendCategories, which would take it as no copy and use the
    // stored list again.
    if (fresh.isEmpty()) {
        failCurrent(run, reply, body);
        return;
    }
    // The local copy takes the change made elsewhere, and its version.
    store(run, QJsonArray{fresh});
    sendCategories(run, fresh);
}

// ---- both ------------------------------------------------------------------------

void MembershipWriter::store(const RunPtr& run, const QJsonArray& contacts)
{
    if (contacts.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("MembershipWriter: no transaction: %1").arg(tx.error()));
        // The service has already made the change, so a local storing problem is logged and leaves
        // failed as it is.
        return;
    }
    // A contact that cannot be saved does not stop the others from being saved and committed.
    for (const QJsonValue& v : contacts) {
        if (!m_parser.parseAndSaveContact(run->accountId, run->provider->type(), v.toObject(), db))
            splog_d("MembershipWriter: a changed contact could not be stored; the next pass brings it");
    }
    if (!tx.commit())
        splog_d(QString("MembershipWriter: %1").arg(tx.error()));
}

void MembershipWriter::end(const RunPtr& run)
{
    // With five contacts and two refused, done gets 1, the message of the second refusal and 2.
    run->done(run->failed > 0 ? 1 : 0, run->lastFailure, run->failed);
}
