// The contact store's writes of the services' contacts: the statements (kept
// for a batch), the Contact rows, their child rows and the groups they name.
#include "AccountStore.h"
#include "ContactStore.h"
#include "Database.h"
#include "JsonText.h"
#include "SqlTransaction.h"
#include "SqliteStatement.h"
#include "TLogger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QRandomGenerator>
#include <QSqlError>

#include <algorithm>

namespace {

// Columns bound by the contact upsert, in statement order.
const char* const kUpsertHead =
    "INSERT INTO Contact (cloud_id, account_id, etag, first_name, last_name, middle_name, display_name, "
    "nickname, organization, job_title, birthday, avatar_path, created_at, updated_at, is_deleted, notes, "
    "is_favorites, prefix, suffix, re_download_avatar, home_url) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, " PEOPLINK_CONTACT_WRITE_TIME ", ?, ?, ?, ?, ?, 1, ?) "
    "ON CONFLICT(cloud_id) DO UPDATE SET first_name = excluded.first_name, account_id = excluded.account_id, "
    "etag = excluded.etag, last_name = excluded.last_name, middle_name = excluded.middle_name, "
    "display_name = excluded.display_name, nickname = excluded.nickname, organization = excluded.organization, "
    "job_title = excluded.job_title, birthday = excluded.birthday, avatar_path = excluded.avatar_path, "
    "updated_at = " PEOPLINK_CONTACT_WRITE_TIME ", is_deleted = excluded.is_deleted, notes = excluded.notes, "
    "prefix = excluded.prefix, suffix = excluded.suffix, re_download_avatar = ";
// A cloud id is unique over the whole table: a row held by another account is
// left alone rather than taken over.
const char* const kUpsertTail =
    ", home_url = excluded.home_url, is_favorites = excluded.is_favorites "
    "WHERE Contact.account_id = excluded.account_id";

// The head ends at "re_download_avatar = ", so exactly one expression has to stand between head
// and tail. In the page form a stored address 'a' with mark 0 stays 0 when 'a' comes again and
// becomes 1 when 'b' comes. A NULL on either side makes the comparison NULL, which falls to ELSE
// 1. A row that is inserted gets 1 from the VALUES list in both forms.
QString upsertSql(bool pageForm)
{
    // The same photo address keeps the mark as it is: only a stored photo
    // clears it, so a failed download is tried again.
    return QString::fromLatin1(kUpsertHead) +
           (pageForm ? QStringLiteral("CASE WHEN excluded.avatar_path = Contact.avatar_path "
                                      "THEN Contact.re_download_avatar ELSE 1 END")
                     : QStringLiteral("1")) +
           QString::fromLatin1(kUpsertTail);
}

const QString& singleUpsertSql()
{
    // Built on first use and then handed out by reference. The text is also the key under which an
    // open batch keeps the prepared statement, so it must be the same on each call.
    static const QString sql = upsertSql(false);
    return sql;
}

// The page save's form: the same photo address keeps the download mark.
const QString& pageUpsertSql()
{
    static const QString sql = upsertSql(true);
    return sql;
}

// The single save's form, giving the row's id: no row when the cloud id is
// another account's.
const QString& singleUpsertReturningSql()
{
    // RETURNING yields the id for an inserted row and for an updated one alike. The last insert id
    // would not do here, because an upsert that ends in an update leaves it as it was.
    static const QString sql = upsertSql(false) + QStringLiteral(" RETURNING id");
    return sql;
}

// The account in the condition keeps another account's row out of reach. An update that matches no
// row still succeeds, so deleting an unknown contact is not an error. The child rows are not
// touched.
const QString kSingleSoftDelete = QStringLiteral("Update Contact set is_deleted=1, updated_at = CURRENT_TIMESTAMP "
                                                 "WHERE cloud_id = :cloudid AND account_id = :account_id");
// The ids travel as one JSON array in one parameter, so the text stays the same for a page of 10
// or of 500 and one prepared statement serves them all. Soft-deleted rows are found too, since
// is_deleted is not tested.
const QString kFindPageContacts =
    QStringLiteral("SELECT cloud_id, id FROM Contact WHERE account_id = ? AND cloud_id IN (SELECT value FROM json_each(?))");

const QString kEmailInsert =
    QStringLiteral("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kPhoneInsert =
    QStringLiteral("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kAddressInsert = QStringLiteral(
    "INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) VALUES (?, ?, ?, ?, ?, ?, ?)");
const QString kLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)");
const QString kPageLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, ?)");
// Takes its values by position, cloud id first, and leaves updated_at as it was, unlike
// kSingleSoftDelete.
const QString kPageSoftDelete =
    QStringLiteral("UPDATE Contact SET is_deleted = 1 WHERE cloud_id = ? AND account_id = ?");

const QString kGroupFind =
    QStringLiteral("SELECT api_group_id FROM Groups WHERE name = :name and account_id = :account_id");
const QString kGroupInsert = QStringLiteral("INSERT INTO Groups (api_group_id, account_id, name) VALUES(? , ? , ?  )");

// The child rows of several contacts, each table's with one statement: the
// rows come as one JSON array of row arrays, inserted in array order.
const char* const kEmailsFromJson =
    "INSERT INTO Emails (contact_id, email, type, is_primary) "
    "SELECT value->>0, value->>1, value->>2, value->>3 FROM json_each(?) ORDER BY key";
// In these statements value is one row's inner array, and ->> with a number takes that element as
// an SQL value. From [12,"555","home",1] come contact 12, the two texts and the integer 1; a JSON
// null becomes NULL.
const char* const kPhonesFromJson =
    "INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) "
    "SELECT value->>0, value->>1, value->>2, value->>3 FROM json_each(?) ORDER BY key";
const char* const kLabelsFromJson =
    "INSERT INTO Labels (contact_id, label_name) SELECT value->>0, value->>1 FROM json_each(?) ORDER BY key";
// Element 2 is the source, so the rows for this statement need three elements.
// insertChildRowsTogether adds the third under the same labelSource flag that picks this text.
const char* const kPageLabelsFromJson = "INSERT INTO Labels (contact_id, label_name, source) "
                                        "SELECT value->>0, value->>1, value->>2 FROM json_each(?) ORDER BY key";
// Element 0 is the contact id, 1 to 5 are the address parts and 6 is the type. This fits only
// while an address has exactly five parts: with four, the type would land in country.
const char* const kAddressesFromJson =
    "INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
    "SELECT value->>0, value->>1, value->>2, value->>3, value->>4, value->>5, value->>6 "
    "FROM json_each(?) ORDER BY key";

// The child rows of a page's contacts, cleared with one statement per table.
struct ChildDelete
{
    // Used for the log text; the statement already has the name built in.
    QString table;
    QString sql;
};

// The position in this list is the table number that clearChildRowsOf takes and the index of the
// array in clearChildRows. Changing the order here means changing it in saveContacts too, where
// index 2 is filled for labels and 3 for addresses.
const QVector<ChildDelete>& pageChildDeletes()
{
    static const QVector<ChildDelete> statements = [] {
        QVector<ChildDelete> out;
        for (const char* table : {"Emails", "PhoneNumbers", "Labels", "Addresses"})
            out.append({QLatin1String(table),
                        QStringLiteral("DELETE FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))")
                            .arg(QLatin1String(table))});
        return out;
    }();
    return statements;
}

// Rows of a child table as one JSON array of row arrays, for an insert of all
// of them with one statement.
class JsonRows
{
public:
    void beginRow()
    {
        // The count is tested before it is raised: the first row opens with "[", the later ones
        // with ",[".
        m_text += m_rows++ ? ",[" : "[";
        m_first = true;
    }
    void endRow() { m_text += ']'; }
    // Appends one value to the open row, so it belongs between beginRow() and endRow(). Values
    // must come in the order the ->> numbers of the matching statement expect.
    void add(const QVariant& v)
    {
        if (!std::exchange(m_first, false))
            m_text += ',';
        // Tested before the type, because a null value can still carry one: a null integer would
        // otherwise be written as 0 instead of null.
        if (v.isNull()) {
            m_text += "null";
            return;
        }
        switch (v.userType()) {
        // A bool goes out as 1 or 0, not as JSON true or false, so the column gets the same
        // integer as the other number types give.
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            m_text += QByteArray::number(v.toLongLong());
            return;
        default:
            break;
        }
        const QString s = v.toString();
        // Anything but a valid text is bound as it is, row by row.
        m_ok = m_ok && v.userType() == QMetaType::QString && s.isValidUtf16();
        // The text is appended even when it has just cleared m_ok, which keeps the array well
        // formed but not faithful to the value. Once cleared, m_ok stays false for the whole
        // table, so ok() has to be asked before text() is used.
        JsonText::appendString(m_text, s);
    }
    bool ok() const { return m_ok; }
    int rows() const { return m_rows; }
    // The closing bracket goes onto a copy, so the rows stay open for more and text() can be
    // called again. Without rows the result is "[]".
    QByteArray text() const { return m_text + ']'; }

private:
    QByteArray m_text = "[";
    int m_rows = 0;
    bool m_first = true;
    bool m_ok = true;
};

// Positional: named values would be looked up by name for every contact.
void bindContact(QSqlQuery& q, int accountId, const CloudContact& c)
{
    // The order is that of the question marks in kUpsertHead: 18 values for 18 marks, the
    // timestamps and the download mark being written in the SQL itself. The literal 0 is
    // is_deleted, so storing a contact that was soft-deleted brings it back. A new column needs
    // its mark and its value at the same position.
    const QVariant values[] = {c.cloudId,    accountId,  c.etag,         c.firstName,  c.lastName,
                               c.middleName, c.displayName, c.nickname,  c.organization, c.jobTitle,
                               c.birthday,   c.avatarPath, 0,            c.notes,      c.favorite,
                               c.prefix,     c.suffix,   c.homeUrl};
    for (int i = 0; i < int(sizeof(values) / sizeof(values[0])); ++i)
        q.bindValue(i, values[i]);
}

bool execLogged(QSqlQuery& q, const char* what)
{
    if (q.exec())
        return true;
    splog_d(QString("%1%2").arg(QLatin1String(what), q.lastError().text()));
    return false;
}

// The api_group_id of the account's group of that name: null when there is
// none, or when the statement failed (failed set).
QString findGroupId(QSqlQuery& find, const QString& name, int accountId, bool* failed)
{
    // Both values are bound anew on each call, as the query may be one kept by the batch that
    // still holds those of the previous name.
    find.bindValue(QStringLiteral(":name"), name);
    find.bindValue(QStringLiteral(":account_id"), accountId);
    if (!find.exec()) {
        *failed = true;
        return QString();
    }
    // A null string stands for "no such group", and callers test isNull() to decide whether to
    // create one. That is why a failure is reported apart, through failed, which is set here on
    // failure but not cleared: the caller starts it at false.
    const QString found = find.next() ? find.value(0).toString() : QString();
    // Ends the read before the query is used again, so no open cursor is left behind in a
    // statement that the batch keeps.
    find.finish();
    return found;
}

// A new local group of that name; its api_group_id, or empty on failure.
QString insertGroup(QSqlQuery& insert, bool prepared, const QString& name, int accountId)
{
    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The id is the time in milliseconds, a slash and ten random letters. The letters tell apart
    // groups created within the same millisecond.
    QString id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('/');
    for (int i = 0; i < 10; ++i)
        id += kLetters.at(int(QRandomGenerator::global()->bounded(quint32(kLetters.size()))));
    insert.bindValue(0, id);
    insert.bindValue(1, accountId);
    insert.bindValue(2, name);
    // The preparation is checked here, after the binding, so that a failed prepare and a failed
    // insert share one log line. For a failed prepare the query handed in is the one that holds
    // the error text.
    if (!prepared || !insert.exec()) {
        splog_d(QString("addGroupRecord::Failed to insert Groups:%1").arg(insert.lastError().text()));
        return QString();
    }
    return id;
}

// Groups a single save's statements so that a failure undoes all of them,
// inside or outside a transaction of the caller.
class Savepoint
{
public:
    using Exec = std::function<bool(const QString&)>;
    // m_exec is declared before m_ok and so is ready when the body runs the statement. Outside a
    // transaction SAVEPOINT starts one in SQLite, and releasing it commits; inside one it only
    // marks a point to go back to.
    explicit Savepoint(Exec exec) : m_exec(std::move(exec)) { m_ok = m_exec("SAVEPOINT contact_save"); }
    ~Savepoint()
    {
        // Covers the ways out on which neither release() nor rollback() was called, such as an
        // early return. When SAVEPOINT itself failed there is nothing to undo, and a rollback
        // would name a savepoint that does not exist.
        if (m_ok && !m_done)
            rollback();
    }
    bool ok() const { return m_ok; }
    bool release()
    {
        m_done = true;
        return m_exec("RELEASE SAVEPOINT contact_save");
    }
    void rollback()
    {
        m_done = true;
        // ROLLBACK TO undoes the changes but leaves the savepoint open. The RELEASE that follows
        // removes it; without that, a transaction begun by the savepoint would stay open.
        m_exec("ROLLBACK TO SAVEPOINT contact_save");
        m_exec("RELEASE SAVEPOINT contact_save");
    }

private:
    Exec m_exec;
    bool m_ok = false;
    bool m_done = false;
};

} // namespace

// The statements prepared between beginStatementBatch and endStatementBatch. They belong to one
// connection and are destroyed together with this object.
struct ContactStore::StatementBatch
{
    // Compared on each request: a write on another connection gets its own scratch statement
    // instead of one that would run on the wrong database handle.
    QString connectionName;
    // Keyed by the exact SQL text, so two texts that differ in a single space are two statements.
    QHash<QString, QSqlQuery> statements;
};

// The pointers lead either to statements of the batch or into this object's own scratch array. A
// copy would still point into the original, so it is filled in place and handed on by reference.
struct ContactStore::ChildInserts
{
    explicit ChildInserts(QSqlDatabase& db) : scratch{QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db)} {}
    QSqlQuery scratch[4];
    QSqlQuery* email = nullptr;
    QSqlQuery* phone = nullptr;
    QSqlQuery* label = nullptr;
    QSqlQuery* address = nullptr;
    bool labelSource = false; // the label statement takes a source ("" for a label of the service)
};

ContactStore::ContactStore() = default;

// Defined here rather than in the header because unique_ptr needs the full StatementBatch type to
// destroy it.
ContactStore::~ContactStore() = default;

void ContactStore::beginStatementBatch(QSqlDatabase db)
{
    // A batch that is still open is replaced, and its statements go with it.
    m_batch = std::make_unique<StatementBatch>();
    m_batch->connectionName = db.connectionName();
}

// Does nothing when no batch is open. Later writes prepare their statements afresh in the scratch
// query.
void ContactStore::endStatementBatch() { m_batch.reset(); }

// The reference returned may be to scratch, so scratch must live as long as the statement is used.
// A statement from the batch still holds the values of its last use, so callers bind every
// parameter again before exec().
QSqlQuery& ContactStore::statement(QSqlDatabase& db, const QString& sql, QSqlQuery& scratch, bool* ok)
{
    if (m_batch && m_batch->connectionName == db.connectionName()) {
        auto it = m_batch->statements.find(sql);
        if (it == m_batch->statements.end()) {
            QSqlQuery q(db);
            if (!q.prepare(sql)) {
                // The failed query is handed back through scratch so that the caller can read its
                // lastError(). It is not put in the batch, so the next request for the same text
                // tries to prepare it again.
                scratch = q;
                *ok = false;
                return scratch;
            }
            it = m_batch->statements.insert(sql, q);
        }
        *ok = true;
        return it.value();
    }
    *ok = scratch.prepare(sql);
    return scratch;
}

bool ContactStore::execStatement(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery scratch(db);
    bool ok = false;
    QSqlQuery& q = statement(db, sql, scratch, &ok);
    return ok && q.exec();
}

bool ContactStore::inSavepoint(QSqlDatabase& db, const char* caller, const std::function<bool()>& save)
{
    // Goes through execStatement, so with an open batch the savepoint statements are prepared once
    // as well. The lambda holds db by reference, which is fine as the savepoint ends with this
    // function.
    Savepoint savepoint([this, &db](const QString& sql) { return execStatement(db, sql); });
    if (!savepoint.ok()) {
        splog_d(QString("%1::Error inserting contact:%2").arg(QLatin1String(caller), db.lastError().text()));
        return false;
    }
    if (!save())
        return false; // the savepoint rolls back
    if (!savepoint.release()) {
        splog_d(QString("%1::Error inserting contact:%2").arg(QLatin1String(caller), db.lastError().text()));
        return false;
    }
    return true;
}

// All four are requested even if one fails, so the pointers are set in either case. On false they
// must not be used for inserts.
bool ContactStore::prepareChildInserts(QSqlDatabase& db, bool labelSource, ChildInserts* out)
{
    bool emailReady = false, phoneReady = false, labelReady = false, addressReady = false;
    out->email = &statement(db, kEmailInsert, out->scratch[0], &emailReady);
    out->phone = &statement(db, kPhoneInsert, out->scratch[1], &phoneReady);
    out->label = &statement(db, labelSource ? kPageLabelInsert : kLabelInsert, out->scratch[2], &labelReady);
    out->address = &statement(db, kAddressInsert, out->scratch[3], &addressReady);
    out->labelSource = labelSource;
    return emailReady && phoneReady && labelReady && addressReady;
}

// Inserts one contact's rows with statements that are already prepared. It stops at the first
// failure, and the rows written before it stay until the caller's savepoint or transaction is
// rolled back.
bool ContactStore::insertChildRows(int contactId, const CloudContact& c, const QStringList& labelIds,
                                   ChildInserts& inserts)
{
    // Values bound one by one: a list per row would be built and dropped for every row.
    const auto entry = [contactId](QSqlQuery& q, const CloudContact::Entry& e, const char* what) {
        q.bindValue(0, contactId);
        q.bindValue(1, e.value);
        q.bindValue(2, e.type);
        q.bindValue(3, e.primary);
        return execLogged(q, what);
    };
    for (const CloudContact::Entry& e : c.emails) {
        if (!entry(*inserts.email, e, "Failed to insert Emails:"))
            return false;
    }
    for (const CloudContact::Entry& e : c.phones) {
        if (!entry(*inserts.phone, e, "Failed to insert phone number:"))
            return false;
    }
    static const QString kNoSource(QLatin1String(""));
    for (const QString& id : labelIds) {
        inserts.label->bindValue(0, contactId);
        inserts.label->bindValue(1, id);
        if (inserts.labelSource)
            inserts.label->bindValue(2, kNoSource);
        if (!execLogged(*inserts.label, "Failed to insert label:"))
            return false;
    }
    for (const CloudContact::Address& a : c.addresses) {
        inserts.address->bindValue(0, contactId);
        // Part p goes to position p + 1, since 0 is the contact id, and the type follows the last
        // part. With five parts they take 1 to 5 and the type takes 6, which fills the seven marks
        // of kAddressInsert.
        for (int p = 0; p < a.parts.size(); ++p)
            inserts.address->bindValue(p + 1, a.parts.at(p));
        inserts.address->bindValue(a.parts.size() + 1, a.type);
        if (!execLogged(*inserts.address, "Failed to insert address:"))
            return false;
    }
    return true;
}

bool ContactStore::clearChildRowsOf(int table, const QString& contactIds, QSqlDatabase& db)
{
    const ChildDelete& child = pageChildDeletes().at(table);
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& del = statement(db, child.sql, scratch, &prepared);
    // Binding comes before the check of prepared so that both failures are logged in one place; an
    // unprepared query is not run.
    del.bindValue(0, contactIds);
    if (!prepared || !del.exec()) {
        splog_d(QString("deleteRecord::Failed to delete record from:%1,error:%2").arg(child.table, del.lastError().text()));
        return false;
    }
    return true;
}

bool ContactStore::clearChildRows(const QJsonArray (&contactIds)[4], QSqlDatabase& db)
{
    for (int table = 0; table < 4; ++table) {
        // A table without contacts to clear is passed over. That is how saveContacts keeps the
        // stored labels or addresses of contacts whose answer left them out.
        if (!contactIds[table].isEmpty() && !clearChildRowsOf(table, JsonText::arrayText(contactIds[table]), db))
            return false;
    }
    return true;
}

bool ContactStore::clearChildRows(const QJsonArray& contactIds, QSqlDatabase& db)
{
    if (contactIds.isEmpty())
        return true;
    // The text is the same for the four tables, so it is built once.
    const QString ids = JsonText::arrayText(contactIds);
    for (int table = 0; table < 4; ++table) {
        if (!clearChildRowsOf(table, ids, db))
            return false;
    }
    return true;
}

// Clearing has to come first: the delete goes by contact id and would take the new rows as well. A
// contact whose lists are all empty is still cleared and ends up without child rows. The two steps
// are not atomic by themselves; they rely on the caller's transaction.
bool ContactStore::replaceChildRows(const QVector<PageChildren>& contacts, bool labelSource, QSqlDatabase& db)
{
    QJsonArray ids;
    for (const PageChildren& c : contacts)
        ids.append(c.contactId);
    return clearChildRows(ids, db) && insertChildRowsTogether(contacts, labelSource, db);
}

bool ContactStore::findPageContacts(int accountId, const QJsonArray& cloudIds, QSqlDatabase& db,
                                    const std::function<void(const QString& cloudId, int id)>& found, QString* error)
{
    // Only this account's rows: a cloud id held by another account is not ours to change.
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kFindPageContacts, scratch, &prepared);
    q.bindValue(0, accountId);
    q.bindValue(1, JsonText::arrayText(cloudIds));
    if (!prepared || !q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // The callback runs while the query is still open, so it must not start another lookup through
    // this same statement. Ids that have no row are simply not reported.
    while (q.next())
        found(q.value(0).toString(), q.value(1).toInt());
    q.finish();
    return true;
}

bool ContactStore::saveContact(int accountId, const CloudContact& c, QSqlDatabase& db)
{
    // The list holds a copy of the contact that lives until the call returns, which covers the
    // pointers saveContacts keeps to its entries.
    return saveContacts(accountId, {c}, db);
}

bool ContactStore::saveContacts(int accountId, const QVector<CloudContact>& contacts, QSqlDatabase& db)
{
    // A contact named twice takes the lists of each of its saves in turn: one by one.
    QSet<QString> named;
    for (const CloudContact& c : contacts) {
        // Take A with emails and labels, then A again without labels. Together, the emails of both
        // entries would be inserted after a single delete. One by one, the second save replaces
        // the emails of the first and keeps its labels. The recursion ends because a list of one
        // cannot repeat an id.
        if (named.contains(c.id())) {
            return std::all_of(contacts.begin(), contacts.end(),
                               [&](const CloudContact& one) { return saveContacts(accountId, {one}, db); });
        }
        named.insert(c.id());
    }
    QVector<PageChildren> saved;
    // Of each child table, the contacts whose rows the answer replaces: the
    // lists the answer left out stay as stored.
    QJsonArray cleared[4];
    for (const CloudContact& c : contacts) {
        PageChildren entry;
        if (!saveContactRow(accountId, c, db, &entry.contactId))
            return false;
        // Id 0 means the contact was soft-deleted: the row is marked, and its child rows are
        // neither cleared nor written.
        if (entry.contactId == 0)
            continue;
        // Points into the caller's list, which therefore must stay unchanged until the inserts at
        // the end are done.
        entry.contact = &c;
        entry.labelIds = c.labelIds;
        for (const QString& name : c.labelNames) {
            const QString groupId = addGroupRecord(name, accountId, db);
            if (groupId.isEmpty())
                return false;
            entry.labelIds.append(groupId);
        }
        // Emails and phone numbers are replaced for each stored contact, even by empty lists; the
        // other two tables depend on what the answer held.
        cleared[0].append(entry.contactId);
        cleared[1].append(entry.contactId);
        if (c.labelsGiven)
            cleared[2].append(entry.contactId);
        if (c.addressesGiven)
            cleared[3].append(entry.contactId);
        saved.append(entry);
    }
    if (saved.isEmpty())
        return true;
    // The ids are cleared before the new rows go in, for the reason given by the delete's
    // condition: it matches on contact id alone. The labels use the form without a source column.
    return clearChildRows(cleared, db) && insertChildRowsTogether(saved, false, db);
}

bool ContactStore::insertChildRowsTogether(const QVector<PageChildren>& contacts, bool labelSource,
                                           QSqlDatabase& db)
{
    // One array per table is gathered over all contacts before anything is written, so the choice
    // between JSON and single rows can be made for the whole set at once.
    JsonRows emails, phones, labels, addresses;
    static const QVariant kNoSource(QString(QLatin1String("")));
    for (const PageChildren& c : contacts) {
        for (const auto& [rows, entries] : {std::make_pair(&emails, &c.contact->emails),
                                            std::make_pair(&phones, &c.contact->phones)}) {
            for (const CloudContact::Entry& e : *entries) {
                rows->beginRow();
                rows->add(c.contactId);
                rows->add(e.value);
                rows->add(e.type);
                rows->add(e.primary);
                rows->endRow();
            }
        }
        for (const QString& id : c.labelIds) {
            labels.beginRow();
            labels.add(c.contactId);
            labels.add(id);
            if (labelSource)
                labels.add(kNoSource);
            labels.endRow();
        }
        for (const CloudContact::Address& a : c.contact->addresses) {
            addresses.beginRow();
            addresses.add(c.contactId);
            // The parts and then the type, in the order in which kAddressesFromJson numbers them.
            for (const QVariant& part : a.parts)
                addresses.add(part);
            addresses.add(a.type);
            addresses.endRow();
        }
    }
    // One value that JSON cannot carry sends all contacts and all four tables down the row-by-row
    // path. Nothing has been inserted at this point, so no row can be written twice.
    const bool asJson = sqliteHandle(db) && emails.ok() && phones.ok() && labels.ok() && addresses.ok();
    if (!asJson) {
        ChildInserts inserts(db);
        if (!prepareChildInserts(db, labelSource, &inserts)) {
            splog_d(QString("Failed to insert Emails:%1").arg(db.lastError().text()));
            return false;
        }
        return std::all_of(contacts.begin(), contacts.end(), [&](const PageChildren& c) {
            return insertChildRows(c.contactId, *c.contact, c.labelIds, inserts);
        });
    }
    const struct {
        const JsonRows& rows;
        const char* sql;
        const char* what;
    } tables[] = {{emails, kEmailsFromJson, "Failed to insert Emails:"},
                  {phones, kPhonesFromJson, "Failed to insert phone number:"},
                  {labels, labelSource ? kPageLabelsFromJson : kLabelsFromJson, "Failed to insert label:"},
                  {addresses, kAddressesFromJson, "Failed to insert address:"}};
    for (const auto& table : tables) {
        // No statement is run for a table without rows.
        if (table.rows.rows() == 0)
            continue;
        const QByteArray text = table.rows.text();
        SqliteStatement insert(db, table.sql);
        if (!insert.isValid() || !insert.bindText(1, text) || !insert.exec()) {
            splog_d(QString("%1%2").arg(QLatin1String(table.what), insert.error()));
            return false;
        }
    }
    return true;
}

// There are three outcomes: true with an id for a stored contact, true with 0 for a soft delete,
// and false for a failure. A cloud id held by another account counts as a failure here, so it
// makes saveContacts fail as a whole.
bool ContactStore::saveContactRow(int accountId, const CloudContact& c, QSqlDatabase& db, int* contactId)
{
    const QString cloudId = c.id();
    *contactId = 0;
    if (c.deleted) {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& q = statement(db, kSingleSoftDelete, scratch, &prepared);
        q.bindValue(":cloudid", cloudId);
        q.bindValue(":account_id", accountId);
        if (!prepared || !q.exec()) {
            splog_d(QString("Deleted contact error:%1").arg(q.lastError().text()));
            return false;
        }
        splog_d(QString("Deleted updated successfully! cloud_id:%1").arg(cloudId));
        // Also reached when the account has no such contact, because an update of zero rows
        // succeeds.
        return true;
    }

    QSqlQuery upsertScratch(db);
    bool prepared = false;
    QSqlQuery& upsert = statement(db, singleUpsertReturningSql(), upsertScratch, &prepared);
    if (prepared)
        bindContact(upsert, accountId, c);
    if (!prepared || !upsert.exec()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(upsert.lastError().text()));
        return false;
    }
    // No row: the cloud id belongs to another account's row, left alone.
    const bool found = upsert.next();
    if (found)
        *contactId = upsert.value(0).toInt();
    // Ends the statement once its row has been read. It may belong to the batch and must not stay
    // open while the child rows are written.
    upsert.finish();
    if (!found) {
        splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(cloudId));
        return false;
    }
    return true;
}

struct ContactStore::PageStatements
{
    explicit PageStatements(QSqlDatabase& db) : upsert(db), softDelete(db), groupFind(db), groupInsert(db) {}
    QSqlQuery upsert, softDelete, groupFind, groupInsert; // scratch, when no batch is open
    QSqlQuery* upsertQ = nullptr;
    QSqlQuery* softDeleteQ = nullptr;
    QSqlQuery* groupFindQ = nullptr;
    QSqlQuery* groupInsertQ = nullptr;
    // Kept apart from the other ready flags, since the insert matters only when a page names a
    // group that does not exist yet; insertGroup checks it then.
    bool groupInsertReady = false;
    // Lives for one page. Only ids that were found or created are kept.
    QHash<QString, QString> groupIds; // category name -> api_group_id
};

// Looks in the page's own cache first, then in the table, and creates the group last. Ten contacts
// in the same category cost one query.
QString ContactStore::pageGroupId(const QString& name, int accountId, PageStatements& s)
{
    // No other connection writes groups while the caller's transaction holds the write lock.
    const auto known = s.groupIds.constFind(name);
    if (known != s.groupIds.constEnd())
        return known.value();
    bool failed = false;
    QString id = findGroupId(*s.groupFindQ, name, accountId, &failed);
    // A failed query also gives a null id. Without the test of failed it would look like a missing
    // group, and a second group of the same name could be created.
    if (!failed && id.isNull())
        id = insertGroup(*s.groupInsertQ, s.groupInsertReady, name, accountId);
    if (!id.isEmpty())
        s.groupIds.insert(name, id);
    return id;
}

bool ContactStore::savePageInCallerTransaction(int accountId, const QVector<CloudContact>& page, QSqlDatabase& db)
{
    // Prepared once per pass when the caller keeps a statement batch open.
    PageStatements s(db);
    bool upsertReady = false, softDeleteReady = false, groupFindReady = false;
    s.upsertQ = &statement(db, singleUpsertSql(), s.upsert, &upsertReady);
    s.softDeleteQ = &statement(db, kSingleSoftDelete, s.softDelete, &softDeleteReady);
    s.groupFindQ = &statement(db, kGroupFind, s.groupFind, &groupFindReady);
    s.groupInsertQ = &statement(db, kGroupInsert, s.groupInsert, &s.groupInsertReady);
    // The group insert is left out of this test: a page that needs no new group can be saved
    // without it.
    if (!upsertReady || !softDeleteReady || !groupFindReady) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    // The page's rows of this account, looked up once: an upsert that inserts
    // gives its id as the last insert id.
    QHash<QString, int> idOf;
    QJsonArray cloudIds;
    // Contacts without an id are left out of the lookup, as savePageRow skips them as well.
    for (const CloudContact& c : page) {
        if (!c.id().isEmpty())
            cloudIds.append(c.id());
    }
    QString error;
    if (!findPageContacts(accountId, cloudIds, db, [&idOf](const QString& cloudId, int id) { idOf.insert(cloudId, id); },
                          &error)) {
        splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(error));
        return false;
    }

    // Each contact's child rows come from its last entry of the page, as if
    // the contacts were saved one after the other.
    QVector<PageChildren> saved;
    // For a page A, B, A with the ids 7, 8, 7, savedAt holds 7 at 0 and 8 at 1 when the second A
    // arrives. The contact of entry 0 is set to null and 7 moves to index 2, so B and the last A
    // give the child rows. Without this the rows of both A entries would be inserted.
    QHash<int, int> savedAt; // contact id -> index in saved
    for (const CloudContact& c : page) {
        PageChildren entry;
        if (!savePageRow(accountId, c, s, idOf, &entry))
            return false;
        // Skipped and soft-deleted contacts have no entry. An earlier entry of a contact that is
        // deleted later in the page stays, so its child rows are still written.
        if (entry.contactId == 0)
            continue;
        const auto earlier = savedAt.constFind(entry.contactId);
        if (earlier != savedAt.constEnd())
            saved[earlier.value()].contact = nullptr;
        savedAt.insert(entry.contactId, saved.size());
        saved.append(entry);
    }
    QVector<PageChildren> children;
    for (const PageChildren& entry : qAsConst(saved)) {
        if (entry.contact)
            children.append(entry);
    }
    return children.isEmpty() || replaceChildRows(children, false, db);
}

// Writes one row and fills entry for the child rows, which the caller writes later for the whole
// page. True with contactId 0 means that there is nothing to add, either because the contact has
// no id or because it was soft-deleted.
bool ContactStore::savePageRow(int accountId, const CloudContact& c, PageStatements& s, QHash<QString, int>& idOf,
                               PageChildren* entry)
{
    const QString cloudId = c.id();
    if (cloudId.isEmpty()) {
        splog_d("saveGraphPage: skipped a contact without id");
        return true;
    }
    if (c.deleted) {
        s.softDeleteQ->bindValue(QStringLiteral(":cloudid"), cloudId);
        s.softDeleteQ->bindValue(QStringLiteral(":account_id"), accountId);
        if (!execLogged(*s.softDeleteQ, "Deleted contact error:"))
            return false;
        splog_d(QString("Deleted updated successfully! cloud_id:%1").arg(cloudId));
        return true;
    }
    bindContact(*s.upsertQ, accountId, c);
    if (!execLogged(*s.upsertQ, "parseAndSaveContact::Error inserting contact:"))
        return false;
    // No row changed: the cloud id belongs to another account's row.
    if (s.upsertQ->numRowsAffected() < 1) {
        splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(cloudId));
        return false;
    }
    // A row known from the lookup was updated, and an update does not set the last insert id. Its
    // id therefore has to come from idOf.
    const auto known = idOf.constFind(cloudId);
    if (known != idOf.constEnd()) {
        entry->contactId = known.value();
    } else {
        // Read straight after the upsert: pageGroupId below may insert a group, which would change
        // the last insert id.
        entry->contactId = s.upsertQ->lastInsertId().toInt();
        // A second entry of the same contact in this page will be an update, so it has to find the
        // id here.
        idOf.insert(cloudId, entry->contactId);
    }
    entry->contact = &c;
    entry->labelIds = c.labelIds;
    for (const QString& name : c.labelNames) {
        const QString id = pageGroupId(name, accountId, s);
        if (id.isEmpty())
            return false;
        entry->labelIds.append(id);
    }
    return true;
}

// The transaction is opened first and the account checked inside it. With the write lock held, no
// other connection can remove the account between the check and the commit.
bool ContactStore::savePageAlone(int accountId, const QVector<CloudContact>& page, QSqlDatabase db)
{
    if (page.isEmpty())
        return true;
    QElapsedTimer timer;
    timer.start();
    // The write lock at BEGIN waits out other writers: a plain BEGIN that reads
    // first fails at once in WAL mode when another connection wrote in between.
    SqlTransaction tx(db, SqlTransaction::Mode::Immediate);
    if (!tx.isOpen()) {
        splog_d(QString("saveContactsPage: Error executing query: %1").arg(tx.error()));
        return false;
    }
    // Logs, rolls back and gives the false to return. It is for failures that nothing has logged
    // yet; savePageRows writes its own log line, so after it there is only the rollback.
    auto fail = [&tx](const QString& what) {
        splog_d(QString("saveContactsPage: Error executing query: %1").arg(what));
        tx.rollback();
        return false;
    };
    // The account may have been removed while this page was on its way.
    if (!AccountStore::accountExists(db, accountId))
        return fail(QStringLiteral("account %1 no longer exists").arg(accountId));
    if (!savePageRows(accountId, page, db)) {
        tx.rollback();
        return false;
    }
    if (!tx.commit())
        return fail(tx.error());
    // The number is the size of the page, including entries that were skipped or removed.
    splog_debug(QString("saveContactsPage: %1 persons in %2 ms").arg(page.size()).arg(timer.elapsed()));
    return true;
}

bool ContactStore::savePageRows(int accountId, const QVector<CloudContact>& page, QSqlDatabase& db)
{
    // Prepared once per pass when the caller keeps a statement batch open.
    QSqlQuery upsertScratch(db), softDeleteScratch(db);
    bool upsertReady = false, softDeleteReady = false;
    QSqlQuery& upsert = statement(db, pageUpsertSql(), upsertScratch, &upsertReady);
    QSqlQuery& softDelete = statement(db, kPageSoftDelete, softDeleteScratch, &softDeleteReady);
    if (!upsertReady || !softDeleteReady) {
        // Either statement may be the one that failed, so both error texts are joined; the other
        // one is normally empty.
        splog_d(QString("saveContactsPage: Error executing query: %1")
                    .arg(upsert.lastError().text() + softDelete.lastError().text()));
        return false;
    }
    // The last entry of a contact gives its child rows; a removal drops them.
    QMap<QString, const CloudContact*> saved;
    for (const CloudContact& c : page) {
        const QString cloudId = c.id();
        if (cloudId.isEmpty()) {
            splog_d("saveContactsPage: skipped a person without resourceName");
            continue;
        }
        if (c.deleted) {
            softDelete.bindValue(0, cloudId);
            softDelete.bindValue(1, accountId);
            if (!execLogged(softDelete, "Deleted contact error: "))
                return false;
            saved.remove(cloudId);
            continue;
        }
        // For a cloud id held by another account the upsert changes nothing and reports no error.
        // The contact still enters the map and drops out in replacePageChildRows, so unlike in
        // savePageRow it does not fail the page.
        bindContact(upsert, accountId, c);
        if (!execLogged(upsert, "saveContactsPage: Error executing query: "))
            return false;
        saved.insert(cloudId, &c);
    }
    return saved.isEmpty() || replacePageChildRows(accountId, saved, db);
}

bool ContactStore::replacePageChildRows(int accountId, const QMap<QString, const CloudContact*>& saved,
                                        QSqlDatabase& db)
{
    // Rows of another account with the same cloud id are not found: not ours to change.
    QMap<int, const CloudContact*> byId;
    QJsonArray cloudIds;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        cloudIds.append(it.key());
    QString error;
    if (!findPageContacts(
            accountId, cloudIds, db,
            [&byId, &saved](const QString& cloudId, int id) { byId.insert(id, saved.value(cloudId)); }, &error)) {
        splog_d(QString("contactIdsForCloudIds: SQL error: %1").arg(error));
        return false;
    }
    QVector<PageChildren> children;
    // The labels come from labelIds alone; labelNames are not looked at on this path. The flag
    // passed below selects the label statement with a source column.
    for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        children.append({it.key(), it.value(), it.value()->labelIds});
    return children.isEmpty() || replaceChildRows(children, true, db);
}

QString ContactStore::addGroupRecord(const QString& name, int accountId, QSqlDatabase db)
{
    {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& q = statement(db, kGroupFind, scratch, &prepared);
        if (!prepared)
            return QString();
        bool failed = false;
        const QString found = findGroupId(q, name, accountId, &failed);
        // On failure found is null, so the caller gets the empty string that stands for an error.
        // A null without failure means there is no such group, and the code goes on to create it.
        if (failed || !found.isNull())
            return found;
    }
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& insert = statement(db, kGroupInsert, scratch, &prepared);
    return insertGroup(insert, prepared, name, accountId);
}

int ContactStore::saveGroup(int accountId, const CloudGroup& group, QSqlDatabase db)
{
    QSqlQuery q(db);
    q.prepare("INSERT INTO Groups (api_group_id, account_id, name, etag, member_count) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT(api_group_id) DO UPDATE SET account_id = excluded.account_id, name = excluded.name, "
              "etag = excluded.etag, member_count = excluded.member_count, updated_at = CURRENT_TIMESTAMP");
    // Bound in the order of the columns. On a conflict the group's account is overwritten with the
    // new one, whereas the contact upsert leaves a row of another account alone.
    q.addBindValue(group.groupId);
    q.addBindValue(accountId);
    q.addBindValue(group.name);
    q.addBindValue(group.etag);
    q.addBindValue(group.memberCount);
    if (!q.exec()) {
        splog_d(QString("Failed to save group: %1").arg(q.lastError().text()));
        return -1;
    }
    return q.lastInsertId().toInt();
}

QVariant ContactStore::querySingleValue(const QString& table, const QString& column, const QString& conditionColumn,
                                        const QVariant& conditionValue, QSqlDatabase db)
{
    // Prepared afresh on each call, outside the batch. Table and column names cannot be bound as
    // parameters, so they are put into the text and only the value is bound.
    QSqlQuery q(db);
    q.prepare(QString("SELECT %1 FROM %2 WHERE %3 = :conditionValue").arg(column, table, conditionColumn));
    q.bindValue(":conditionValue", conditionValue);
    if (!q.exec()) {
        splog_d(QString("querySingleValue::Failed to query value from:%1,error:%2").arg(table, q.lastError().text()));
        return QVariant();
    }
    // Gives the first matching row, in no set order. An invalid value stands for both "no row" and
    // a failed query; the log tells them apart.
    return q.next() ? q.value(0) : QVariant();
}

bool ContactStore::deleteRecord(const QString& table, const QString& column, const QVariant& value, QSqlDatabase db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    // With an open batch one statement is kept per pair of table and column, because the names are
    // part of the text.
    QSqlQuery& q = statement(db, QString("DELETE FROM %1 WHERE %2 = :value").arg(table, column), scratch, &prepared);
    q.bindValue(":value", value);
    if (!prepared || !q.exec()) {
        splog_d(QString("deleteRecord::Failed to delete record from:%1,error:%2").arg(table, q.lastError().text()));
        return false;
    }
    // Also true when no row matched: it says that the statement ran, not that something was
    // deleted.
    return true;
}
