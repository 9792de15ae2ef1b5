/*
 * Creates contacts in the cloud in batches and sorts each entry by what the service's answer
 * proves. importContacts counts the records and starts a loop of uploadNextBatch, sendBatch,
 * onBatchReply, uploadPhotos and nextAfterReply, which timers carry on until the reader is empty
 * and later passes have resent m_failed. Entries that may exist in the cloud wait in m_unsure
 * until finishRun settles them through the read-back; complete then reports. The steps share the
 * member state of one run, so callbacks carry the run number they were made for and do nothing
 * once m_run has moved on.
 */
#include "BatchImportContacts.h"

#include "LabelStore.h"
#include "SqlTransaction.h"
#include "JsonGuard.h"
#include "ServiceReply.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <utility>

namespace {

const char* const kSkipMessage = "Error: Contact must have at least one of names, phoneNumbers, or emailAddresses.";

// Keeps the digits alone, so differently written numbers compare equal: "(030) 12-34" and "030
// 1234" both give "0301234". A country prefix is not normalised, so "+49 30" and "030" stay
// different.
QString digitsOf(const QString& text)
{
    static const QRegularExpression notDigit(QStringLiteral("\\D"));
    return QString(text).remove(notDigit);
}

// The 0x1f separator keeps "ab" + "c" apart from "a" + "bc". The "n:" prefix, like "e:" and "p:"
// elsewhere, stops a key of one kind from matching one of another.
QString nameKey(const QString& first, const QString& last)
{
    return "n:" + first.trimmed().toLower() + QChar(0x1f) + last.trimmed().toLower();
}

// What most surely tells a contact's copy: its first e-mail address, else
// its first phone number's digits, else its name.
QString matchKeyOf(const ContactRecord& record)
{
    // The keys built here must have the same prefix, trimming and lower case as those in
    // newRowKeys, or a created contact is never found again. Blank addresses are passed over, so a
    // record with one blank and one real address is known by the real one.
    for (const ContactEmail& e : record.emails)
        if (!e.address.trimmed().isEmpty())
            return "e:" + e.address.trimmed().toLower();
    for (const ContactPhone& p : record.phone_numbers)
        if (!digitsOf(p.number).isEmpty())
            return "p:" + digitsOf(p.number);
    return nameKey(record.first_name, record.last_name);
}

// Every key each live row of the account above lastId answers to, but for
// the rows of the contacts whose answers came (their cloud ids in answered).
QMap<qint64, QSet<QString>> newRowKeys(int accountId, qint64 lastId, const QSet<QString>& answered)
{
    // Each of the three statements embeds this condition, so each takes the same two bound values
    // in the same order: the account, then the last id.
    const QString live =
        QStringLiteral("c.account_id = ? AND c.id > ? AND COALESCE(c.is_deleted, 0) = 0 AND c.cloud_id IS NOT NULL");
    const QList<QPair<char, QString>> statements{
        {'n', QString("SELECT c.id, c.cloud_id, c.first_name, c.last_name FROM Contact c WHERE %1").arg(live)},
        {'e', QString("SELECT c.id, c.cloud_id, e.email FROM Emails e JOIN Contact c ON c.id = e.contact_id WHERE %1")
                  .arg(live)},
        {'p', QString("SELECT c.id, c.cloud_id, p.phone_number FROM PhoneNumbers p JOIN Contact c "
                      "ON c.id = p.contact_id WHERE %1")
                  .arg(live)}};
    QMap<qint64, QSet<QString>> rows;
    for (const auto& statement : statements) {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare(statement.second);
        q.addBindValue(accountId);
        q.addBindValue(lastId);
        if (!q.exec()) {
            splog_d(QString("Batch create: the new rows cannot be read: %1").arg(q.lastError().text()));
            // Gives up the keys collected so far as well: with an empty map no unsure entry finds
            // a row, so all of them are reported as unknown and none is matched on partial data.
            return {};
        }
        while (q.next()) {
            // These rows belong to entries already counted as created. Left in, such a row could
            // be taken by an unsure entry with the same address and count one contact twice.
            if (answered.contains(q.value(1).toString()))
                continue;
            const qint64 id = q.value(0).toLongLong();
            // A row collects its name, all its addresses and all its numbers, because a record is
            // looked for by one key only and the stored copy may list its values in another order.
            if (statement.first == 'n')
                rows[id].insert(nameKey(q.value(2).toString(), q.value(3).toString()));
            else if (statement.first == 'e')
                rows[id].insert("e:" + q.value(2).toString().trimmed().toLower());
            else if (!digitsOf(q.value(2).toString()).isEmpty())
                rows[id].insert("p:" + digitsOf(q.value(2).toString()));
        }
    }
    return rows;
}

// Takes the first row that answers to key out of rows; its id, or 0 when none does.
qint64 takeRow(QMap<qint64, QSet<QString>>& rows, const QString& key)
{
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (it.value().contains(key)) {
            const qint64 id = it.key();
            rows.erase(it);
            return id;
        }
    }
    return 0;
}

qint64 lastContactId()
{
    QSqlQuery q(QSqlDatabase::database());
    return q.exec("SELECT COALESCE(MAX(id), 0) FROM Contact") && q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

// Pictures held for one call at most; a batch of large pictures is sent smaller.
constexpr qint64 kMaxBatchPhotoBytes = 32 * 1024 * 1024;

// The photo uploader gets the batch timing's timeout and retry rules but keeps its own default
// stopWait. The parameter is read here, not m_timing, which is declared after m_photos and so is
// not yet initialised at this point.
BatchImportContacts::BatchImportContacts(QObject* parent, const BatchImportTiming& timing)
    : QObject(parent), m_manager(this),
      m_photos(nullptr, PhotoTiming{timing.transferTimeout, PhotoTiming().stopWait, timing.retry}), m_timing(timing)
{
}

bool BatchImportContacts::makeEntry(const ContactRecord& record, Entry& entry) const
{
    entry.body = m_provider->importBody(record, &entry.leftOut);
    if (entry.body.isEmpty())
        return false;
    entry.localId = record.id > 0 ? record.id : 0;
    entry.photo = record.photo.data;
    entry.matchKey = matchKeyOf(record);
    // Added after the test for an empty body, so a label alone can never make a record worth
    // sending.
    if (!m_labelId.isEmpty())
        m_provider->addToLabel(entry.body, m_labelId, m_labelName);
    return true;
}

int BatchImportContacts::importContacts(const QList<ContactRecord>& contacts, const QString& token, int accountId,
                                        int cloudType, const QString& labelId, int type)
{
    return importContacts(recordListReader(contacts), token, accountId, cloudType, labelId, type);
}

int BatchImportContacts::importContacts(std::unique_ptr<ContactReader> contacts, const QString& token, int accountId,
                                        int cloudType, const QString& labelId, int type)
{
    // Tested before any member is touched, so a refused call leaves the running run as it is.
    if (m_running) {
        splog_d("importContacts: another import or restore is still running.");
        return 0;
    }
    const CloudProvider* provider = CloudProvider::configuredForType(cloudType);
    if (!provider)
        return 0;

    m_token = token;
    m_accountId = accountId;
    m_provider = provider;
    m_importType = type;
    m_cancel = false;
    m_pending.clear();
    m_labelId = labelId;
    m_labelName = labelId.isEmpty() ? QString() : LabelStore::nameOf(labelId);

    // Counted first, so that progress has its total; sent in a second reading.
    m_figures = Figures();
    m_total = 0;
    QList<ContactRecord> page;
    while (contacts->readPage(page, 500)) {
        for (const ContactRecord& record : qAsConst(page)) {
            // The same test as in makeEntry, so that m_total agrees with the number of entries the
            // second reading yields.
            if (!provider->importBody(record).isEmpty()) {
                ++m_total;
            } else {
                ++m_figures.leftOut;
                splog_debug(kSkipMessage);
            }
        }
        page.clear();
    }
    m_fileFigures = contacts->figures();
    // A reader that failed or cannot go back to its start leaves m_total at 0. That sets
    // m_sourceDone below, so the run sends nothing yet still ends through the normal path with its
    // signal.
    if (contacts->figures().failed || !contacts->rewind()) {
        splog_d("importContacts: the contacts could not be read to their end; none is sent");
        m_total = 0;
    }
    m_source = std::move(contacts);
    m_sourceDone = m_total == 0;

    m_retries = 0;
    m_firstPass = true;
    m_succeeded = 0;
    m_restoredIds.clear();
    m_failed.clear();
    m_unsure.clear();
    m_createdIds.clear();
    // Must be taken before the first batch goes out, since settleUnsure looks for copies only
    // among rows above this id.
    m_lastIdBefore = lastContactId();
    m_photoQueue.clear();
    m_again.clear();
    m_throttled.reset();
    m_throttleWait = std::chrono::milliseconds(-1);
    m_sent = 0;
    m_running = true;
    m_live = LiveWork::Token::start();
    // From here on, replies and timers that captured an earlier number are ignored.
    ++m_run;

    // Copied because an empty run completes inside uploadNextBatch, and a slot of batchCompleted
    // may start another run that overwrites m_total.
    const int queued = m_total;
    uploadNextBatch();
    return queued;
}

BatchImportContacts::Entries BatchImportContacts::readBatch(int size)
{
    Entries out;
    qint64 photoBytes = 0;
    QList<ContactRecord> page;
    // Goes round again when records were skipped: if 3 of 200 records make no entry, the next read
    // asks for 3 more, or for 1 when pictures are already held. An empty result therefore means
    // that the source is at its end.
    while (out.size() < size && !m_sourceDone && photoBytes < kMaxBatchPhotoBytes) {
        page.clear();
        // One record at a time once pictures are in the batch, so it stops at the cap.
        if (!m_source->readPage(page, photoBytes > 0 ? 1 : size - out.size())) {
            m_sourceDone = true;
            break;
        }
        for (const ContactRecord& record : qAsConst(page)) {
            Entry entry;
            if (makeEntry(record, entry)) {
                photoBytes += entry.photo.size();
                out.append(entry);
            }
        }
    }
    return out;
}

void BatchImportContacts::uploadNextBatch()
{
    if (m_cancel) {
        splog_d("Batch upload canceled.");
        finishRun();
        return;
    }
    const int size = m_provider->limits().batchSize;
    if (m_firstPass) {
        // Throttled entries go before new records, as a batch of their own; the exchange empties
        // m_again so that they are sent once.
        const Entries batch = m_again.isEmpty() ? readBatch(size) : std::exchange(m_again, Entries());
        if (!batch.isEmpty()) {
            sendBatch(m_token, batch);
            return;
        }
    } else if (m_sent < m_pending.size()) {
        // mid stops at the end of the list: 450 entries in batches of 200 are sent from 0, 200 and
        // 400, the last batch holding 50.
        sendBatch(m_token, m_pending.mid(m_sent, size));
        return;
    }
    if (m_firstPass) {
        m_firstPass = false;
        m_source.reset();
        splog_d(QString("First uploaded succes:%1 failes:%2").arg(m_succeeded).arg(m_failed.size()));
        if (!m_failed.isEmpty()) {
            // The failed entries become the list of the next pass, and m_failed starts empty to
            // collect what fails there. m_sent also counted during the first pass, so it has to go
            // back to 0 before it serves as an index into m_pending.
            m_pending = m_failed;
            m_failed.clear();
            m_sent = 0;
            scheduleNext(m_timing.rePassDelay);
            return;
        }
        splog_d(QString("All uploaded succesed:%1 failes:%2").arg(m_succeeded).arg(m_unsure.size()));
        finishRun();
        return;
    }
    // The second pass is not counted in m_retries, so with kMaxRetries at 3 an entry that keeps
    // failing goes through five passes: the first, the second, and three more as m_retries goes
    // from 0 to 3.
    if (!m_failed.isEmpty() && m_retries < kMaxRetries) {
        ++m_retries;
        splog_d(QString("Retry %1 times. failes:%2").arg(m_retries).arg(m_failed.size()));
        m_pending = m_failed;
        m_failed.clear();
        m_sent = 0;
        scheduleNext(m_timing.rePassDelay);
        return;
    }
    splog_d(QString("Last uploaded succesed:%1 failes:%2")
                .arg(m_succeeded)
                .arg(m_failed.size() + m_unsure.size()));
    finishRun();
}

void BatchImportContacts::scheduleNext(std::chrono::milliseconds delay)
{
    const quint64 run = m_run;
    // The pause counts as the run's work even when the run ends before it does.
    QTimer::singleShot(delay, this, [this, run, live = m_live]() {
        if (m_running && run == m_run)
            uploadNextBatch();
    });
}

void BatchImportContacts::sendBatch(const QString& token, const Entries& batch)
{
    // Built in the order of the batch, since storeAnswer pairs outcomes with entries by position.
    QList<QJsonObject> bodies;
    for (const Entry& entry : batch)
        bodies.append(entry.body);
    const CloudProvider::Request request = m_provider->createBatchRequest(bodies);
    const quint64 run = m_run;
    QNetworkRequest http = UploadContact::buildRequest(token, request.url, m_timing.transferTimeout);
    CloudRequest::sendOnce(http);
    CloudRequest::send(
        m_manager, http, "POST",
        QJsonDocument(request.body).toJson(QJsonDocument::Compact), m_timing.retry, m_accountId, this,
        [this, run, batch](QNetworkReply* reply) { onBatchReply(run, reply, batch); },
        [](QNetworkReply* reply) {
            UploadContact::capAnswerSize(reply);
            // Holds no more than the cap (and a little) in memory, whatever the peer sends.
            reply->setReadBufferSize(UploadContact::kMaxAnswerBytes + 64 * 1024);
        });
}

void BatchImportContacts::onBatchReply(quint64 run, QNetworkReply* reply, const Entries& batch)
{
    // Comes before the run check so that a late reply of an earlier run is released too. The
    // deletion is deferred, so the reply can still be read below.
    reply->deleteLater();
    if (!m_running || run != m_run)
        return;

    // The size cap may not have stopped an answer that arrived all at once.
    const QByteArray answer =
        reply->error() == QNetworkReply::NoError ? reply->read(UploadContact::kMaxAnswerBytes + 1) : QByteArray();
    if (reply->error() != QNetworkReply::NoError) {
        QString error;
        logReplyError(reply, error);
        // Only a call that counts as refused may be repeated. After a timeout, for example, the
        // contacts may already exist, and sending them again could create them twice.
        if (callRefused(reply)) {
            m_failed.append(batch);
        } else {
            splog_d(QString("Batch create: no answer to a call of %1 contacts; the service may have created "
                            "them, so they are not sent again")
                        .arg(batch.size()));
            m_unsure.append(batch);
        }
    } else if (answer.size() > UploadContact::kMaxAnswerBytes) {
        splog_d(QString("The answer of %1 is larger than %2 bytes.")
                    .arg(urlForLog(reply->url()))
                    .arg(UploadContact::kMaxAnswerBytes));
        // The service did answer, so the contacts may have been created although the answer is not
        // used.
        m_unsure.append(batch);
    } else {
        // Contacts the cloud created are stored even when a cancel is pending,
        // so a later restore or import does not create them twice.
        QString problem;
        const QJsonDocument doc = JsonGuard::parse(answer, &problem);
        if (!doc.isObject())
            splog_d(QString("onBatchReply: the answer is not a JSON object: %1").arg(problem));
        Entries throttled;
        QByteArray retryAfter;
        // The batch size is passed along because storeAnswer needs one outcome for each entry,
        // even when the answer was no JSON object and an empty one is read instead.
        storeAnswer(m_accountId, m_provider->readCreateBatch(doc.object(), batch.size()), batch, &throttled,
                    &retryAfter);
        if (!throttled.isEmpty() && !m_cancel) {
            // The throttled ones go again, as the next batch, after the wait.
            if (!m_throttled)
                m_throttled = std::make_unique<RetryPolicy>(m_timing.retry);
            const RetryPolicy::Decision d = m_throttled->next(retryAfter, reply->rawHeader("Date"));
            if (d.retry) {
                splog_d(QString("Batch create: %1 of %2 contacts were throttled; sent again in %3 ms")
                            .arg(throttled.size())
                            .arg(batch.size())
                            .arg(d.wait.count()));
                // m_sent is raised by the batch size only further down, so the entries are
                // inserted where it will then point. With 500 pending, 200 sent, a batch of 200
                // and 30 throttled, the list becomes 400 + 30 + 100 and the next batch starts at
                // 400 with those 30.
                if (m_firstPass)
                    m_again = throttled;
                else
                    m_pending = m_pending.mid(0, m_sent + batch.size()) + throttled
                                + m_pending.mid(m_sent + batch.size());
                m_throttleWait = d.wait;
            } else {
                splog_d(QString("Batch create: %1 throttled contacts wait for the next pass: %2")
                            .arg(throttled.size())
                            .arg(d.reason));
                m_failed.append(throttled);
            }
        } else {
            m_failed.append(throttled);
        }
        if (throttled.isEmpty())
            m_throttled.reset();
    }

    // Emitted before the test of m_cancel, so a slot that calls cancel directly ends the run here.
    // The failed count is passed as 0, since failed entries may still succeed in a later pass; the
    // final count comes with batchCompleted.
    emit onProgress(m_total, m_succeeded, 0, m_importType);
    m_sent += batch.size();
    if (m_cancel) {
        splog_d("Batch upload canceled.");
        finishRun();
        return;
    }
    if (!m_photoQueue.isEmpty()) {
        uploadPhotos(m_run);
        return;
    }
    nextAfterReply();
}

void BatchImportContacts::nextAfterReply()
{
    if (m_throttleWait.count() < 0) {
        scheduleNext(m_timing.pauseAfterReply);
        return;
    }
    // Reading the wait also resets it to negative, so it delays one batch only. A wait of 0 still
    // counts as a throttled wait and takes this path.
    const std::chrono::milliseconds wait = std::exchange(m_throttleWait, std::chrono::milliseconds(-1));
    const quint64 run = m_run;
    CloudRequest::waitThen(m_accountId, wait, this, [this, run] {
        if (m_running && run == m_run)
            uploadNextBatch();
    });
}

void BatchImportContacts::uploadPhotos(quint64 run)
{
    if (!m_running || run != m_run)
        return;
    if (m_cancel) {
        splog_d("Batch upload canceled.");
        finishRun();
        return;
    }
    if (m_photoQueue.isEmpty()) {
        nextAfterReply();
        return;
    }
    // Taken out before the upload starts: its callback counts this picture, while finishRun counts
    // those still queued as failed, so each picture is counted once. A failed picture does not
    // make its contact fail.
    const Entry entry = m_photoQueue.takeFirst();
    m_photos.uploadPhotoBytes(m_provider->type(), m_token, entry.photo, entry.cloudId, [this, run](bool ok) {
        if (!m_running || run != m_run)
            return;
        if (ok)
            ++m_figures.photosUploaded;
        else
            ++m_figures.photosFailed;
        uploadPhotos(run);
    });
}

bool BatchImportContacts::callRefused(QNetworkReply* reply)
{
    // Without an HTTP answer the attribute is empty and converts to 0, so the network error below
    // decides.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
        return true;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return true;
    default:
        return false;
    }
}

void BatchImportContacts::storeAnswer(int accountId, const QList<CloudProvider::Created>& outcomes,
                                      const Entries& batch, Entries* throttled, QByteArray* retryAfter)
{
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    const bool transaction = tx.isOpen();
    // Without a transaction the contacts are still saved, since the cloud already has them.
    if (!transaction)
        splog_d(QString("Failed to start transaction:%1").arg(tx.error()));
    else
        m_parser.beginStatementBatch(db);

    Entries succeeded;
    int unsure = 0;
    for (int i = 0; i < batch.size(); ++i) {
        Entry entry = batch.at(i);
        const CloudProvider::Created& outcome = outcomes.at(i);
        if (outcome.contact.isEmpty()) {
            if (outcome.throttled) {
                throttled->append(entry);
                // Keeps the longest wait: answers naming 5, 30 and 10 leave 30.
                if (retryAfter->isEmpty() || outcome.retryAfter.toLongLong() > retryAfter->toLongLong())
                    *retryAfter = outcome.retryAfter;
            } else if (outcome.refused) {
                m_failed.append(entry);
            } else {
                // Not named in the answer: it may exist in the cloud, so it
                // is not sent again.
                ++unsure;
                m_unsure.append(entry);
            }
            continue;
        }
        // A failed local write is logged by the reader; the cloud has the
        // contact, so it still counts as created.
        entry.stored = m_parser.parseAndSaveContact(accountId, m_provider->type(), outcome.contact, db);
        entry.cloudId = m_provider->cloudIdOf(outcome.contact);
        // Recorded even if the local write failed, because the cloud has named this contact as
        // created and no unsure entry may claim its row.
        m_createdIds.insert(entry.cloudId);
        succeeded.append(entry);
    }

    if (transaction) {
        m_parser.endStatementBatch();
        if (!tx.commit()) {
            splog_d(QString("Failed to commit transaction: %1").arg(tx.error()));
            // The rows were not committed. The contacts still count as created, but their trashed
            // originals must stay, so none of them may reach m_restoredIds.
            for (Entry& entry : succeeded)
                entry.stored = false;
        }
    }
    if (unsure > 0)
        splog_d(QString("Batch create: the answer does not say whether %1 of %2 contacts were created; they are "
                        "not sent again")
                    .arg(unsure)
                    .arg(batch.size()));
    m_succeeded += succeeded.size();
    for (Entry& entry : succeeded) {
        if (entry.leftOut > 0) {
            ++m_figures.contactsShort;
            m_figures.valuesLeftOut += entry.leftOut;
        }
        if (entry.stored && entry.localId != 0)
            m_restoredIds.append(entry.localId);
        if (!entry.photo.isEmpty()) {
            entry.body = QJsonObject(); // only the picture and the id are needed from here on
            m_photoQueue.append(entry);
        }
    }
}

void BatchImportContacts::finishRun()
{
    // A cancel may end a later pass before it has sent all of its entries;
    // each of them failed in an earlier pass and still counts as failed.
    if (!m_firstPass)
        m_failed.append(m_pending.mid(m_sent));
    // Throttled entries a cancel left unsent failed too.
    m_failed.append(m_again);
    m_again.clear();
    // Pictures a cancel left unsent were not taken.
    m_figures.photosFailed += m_photoQueue.size();
    m_photoQueue.clear();
    m_pending.clear();
    m_source.reset();
    m_token.clear();
    m_throttled.reset();
    m_throttleWait = std::chrono::milliseconds(-1);
    // m_running stays true while the read-back works, so a new import is refused until complete.
    // Without a read-back the unsure entries go straight into the unknown figure.
    if (m_unsure.isEmpty() || !m_readBack) {
        complete();
        return;
    }
    splog_d(QString("Batch create: reading back what the service holds, for %1 contacts without an answer")
                .arg(m_unsure.size()));
    const quint64 run = m_run;
    m_readBack(m_accountId, [this, run](bool ok) { settleUnsure(run, ok); });
}

void BatchImportContacts::settleUnsure(quint64 run, bool readBack)
{
    if (!m_running || run != m_run)
        return;
    if (!readBack) {
        splog_d(QString("Batch create: the read-back failed; %1 contacts may or may not exist").arg(m_unsure.size()));
        complete();
        return;
    }
    QMap<qint64, QSet<QString>> rows = newRowKeys(m_accountId, m_lastIdBefore, m_createdIds);
    Entries unknown;
    for (const Entry& entry : qAsConst(m_unsure)) {
        if (takeRow(rows, entry.matchKey) == 0) {
            unknown.append(entry);
            continue;
        }
        ++m_succeeded;
        if (entry.localId != 0)
            m_restoredIds.append(entry.localId);
    }
    splog_d(QString("Batch create: read back, %1 of %2 contacts without an answer were created")
                .arg(m_unsure.size() - unknown.size())
                .arg(m_unsure.size()));
    m_unsure = unknown;
    complete();
}

void BatchImportContacts::complete()
{
    // Runs while the run's account and restored ids are still in place, since a slot of the
    // signals below may start a new run that replaces them.
    if (m_importType == 2)
        deleted_records();
    m_running = false;
    // The local token lives until this method returns, and so past both signals, while m_live is
    // free for a run started from a slot.
    const LiveWork::Token live = std::exchange(m_live, LiveWork::Token());
    m_figures.unknown = m_unsure.size();
    if (m_figures.valuesLeftOut > 0) {
        splog_d(QString("Batch create: %1 contacts were created without %2 values their service's contact cannot hold")
                    .arg(m_figures.contactsShort)
                    .arg(m_figures.valuesLeftOut));
        emit valuesLeftOut(m_accountId, m_figures.contactsShort, m_figures.valuesLeftOut);
    }
    emit batchCompleted(m_succeeded, m_failed.size(), m_importType);
}

void BatchImportContacts::deleted_records()
{
    // Only rows whose new copy is stored locally go; the others stay in the trash.
    QStringList ids;
    for (const int id : qAsConst(m_restoredIds))
        ids << QString::number(id);
    if (ids.isEmpty())
        return;
    const QString list = ids.join(',');
    if (deleteLocalContacts(list))
        splog_d(QString("deleted_records succesed! id:%1").arg(list));
}

bool BatchImportContacts::deleteLocalContacts(const QString& ids)
{
    QJsonArray array;
    // One bad piece refuses the whole list before anything is deleted: "12,,15" gives [12,15], but
    // "12,x" and "12,0" return false.
    for (const QString& piece : ids.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = piece.trimmed().toLongLong(&ok);
        if (!ok || id <= 0) {
            splog_d(QString("Error during deletion:not a contact id:%1").arg(piece.left(40)));
            return false;
        }
        array.append(id);
    }
    // The ids travel as one bound JSON text, so the statement stays the same for any number of ids
    // and does not meet SQLite's limit on bound values.
    const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));

    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("Failed to start transaction:%1").arg(tx.error()));
        return false;
    }
    // Ids of another account, or of contacts no longer in the trash, select nothing and are left
    // alone.
    const QString chosen = QStringLiteral("SELECT id FROM Contact WHERE id IN (SELECT value FROM json_each(?)) "
                                          "AND account_id = ? AND is_deleted = 1");
    QStringList statements;
    for (const char* table :
         {"ChangeLog", "Addresses", "Emails", "PhoneNumbers", "Labels", "SyncStatus", "IgnoredContacts"})
        statements << QString("DELETE FROM %1 WHERE contact_id IN (%2)").arg(QLatin1String(table), chosen);
    // Has to be last: the deletes before it find their rows through Contact, and would match
    // nothing once these rows were gone.
    statements << QString("DELETE FROM Contact WHERE id IN (%1)").arg(chosen);

    for (const QString& sql : statements) {
        QSqlQuery q(db);
        q.prepare(sql);
        q.addBindValue(json);
        q.addBindValue(m_accountId);
        if (!q.exec()) {
            splog_d(QString("Error during deletion:%1").arg(q.lastError().text()));
            q.finish();
            return false;
        }
    }
    if (!tx.commit()) {
        splog_d(QString("Failed to commit transaction: %1").arg(tx.error()));
        return false;
    }
    return true;
}
