/*
 * Loads a contact list for one account and mode, keeps the rows as records, and builds contact
 * objects from them in blocks when a row is shown or worked on. A load passes through a chosen
 * strategy, which yields the query, and the query's rows fill m_rows. Checked contacts are counted
 * from the signals of watched objects, so that count starts again with every load. Deletes,
 * restores and favourite changes go to the engine first, and the list is changed only from the
 * completion handler. Rows that leave or join outside a plain load are announced by signals before
 * and after the change.
 */
#include "ContactsManage.h"

#include "DbSqliteHelper.h"
#include "RostBaseListModel.h"
#include "RostEnums.h"
#include "WCloudServer.h"

#include <QDebug>
#include <QQmlEngine>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

using Mode = RostEnums::ContactsListMode;

const QString kAccountId = QStringLiteral("accountId");
const QString kLabel = QStringLiteral("label");
const QString kDisplayName = QStringLiteral("displayName");

// Rows made into objects together: about a screen of the list, and one
// e-mail statement for all of them.
constexpr int kBlockRows = 32;

// Clears a flag when the scope ends, however it ends.
struct FlagGuard
{
    // A reference, so the guard works on the caller's own flag. It ends as false rather than at
    // its earlier value, so two nested guards on one flag would clear it too early; enterLoad
    // keeps loads from nesting.
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// Calls the engine with a one-shot handler of the completion signal: connected
// before the call (some operations complete before it returns), dropped when
// the call started nothing.
template <typename Signal, typename Handler, typename Call>
bool callWithCompletion(WCloudServer* engine, QObject* context, Signal completion, Handler handler, Call call)
{
    // The handler must know its own connection in order to drop it, but the connection exists only
    // after connect returns. The shared handle is created first, captured by copy and filled in
    // afterwards.
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = QObject::connect(
        engine, completion, context,
        [handle, handler](auto... args) {
            // Disconnected before the handler runs, so a second completion emitted from inside the
            // handler does not run it again.
            QObject::disconnect(*handle);
            handler(args...);
        },
        Qt::DirectConnection);
    const bool ok = call();
    // Nothing was started, so no completion of this call will come. A handler left connected would
    // run on the completion of some later operation.
    if (!ok)
        QObject::disconnect(*handle);
    return ok;
}

} // namespace

ContactsManage::ContactsManage(EngineRef engine, QObject* parent) : RostIManage(engine, parent) {}

ContactsManage::~ContactsManage() = default;

int ContactsManage::count() const
{
    return m_count;
}

// Gives null for a row outside the counted range, otherwise the row's object, making its whole
// block when it is missing. The map keeps ownership, so the raw pointer must not be held across a
// reload or a row removal; contactAt gives a shared pointer for that.
ContactData* ContactsManage::objectAt(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    if (!hasObject(row))
        makeBlock(row);
    return m_objects.value(row).data();
}

void ContactsManage::makeBlock(int row) const
{
    // Blocks start at multiples of kBlockRows: row 70 gives first 64 and end 96, or fewer when the
    // list ends earlier.
    const int first = row - row % kBlockRows;
    const int end = std::min(first + kBlockRows, m_rows.size());
    QVector<int> made;
    QString idList;
    for (int i = first; i < end; ++i) {
        // A block can be partly made, because removeRow moves objects up. With rows 0 to 31 made
        // and row 5 removed, row 31 has no object while 0 to 30 do; only row 31 is made then, and
        // the checked state of the others survives.
        if (hasObject(i))
            continue;
        m_objects.insert(i, QSharedPointer<ContactData>::create(m_rows.record(i), engine()));
        if (!made.isEmpty())
            idList += QLatin1Char(',');
        idList += QString::number(m_rows.id(i));
        made.append(i);
    }
    if (made.isEmpty())
        return;
    // The e-mails of the rows just made, one statement, handed out by contact id.
    DbSqliteHelper::GroupedRows byContact;
    DbSqliteHelper::instance()->getEmailsByContactIds(idList, byContact);
    for (int i : qAsConst(made)) {
        // A contact without e-mails has no entry in the grouped result and is given an empty list.
        const auto found = byContact.constFind(m_rows.id(i));
        m_objects.value(i)->setEmails(found == byContact.constEnd() ? QVector<QVariantMap>() : found.value());
    }
}

// The shared pointer keeps the contact alive even if the list is cleared while the caller still
// uses it. The contact is watched from here on, since the caller may check or uncheck it.
QSharedPointer<ContactData> ContactsManage::contactAt(int row) const
{
    ContactData* contact = objectAt(row);
    if (!contact)
        return {};
    watch(contact);
    return m_objects.value(row);
}

// Called each time a contact is handed out, so the same contact comes by repeatedly. The unique
// connection keeps one check from being counted several times; it works with a member function as
// the slot, not with a lambda.
void ContactsManage::watch(ContactData* contact) const
{
    // Only contacts handed out can be checked from outside; the others are
    // counted when setChecked reaches them. Saves a connection per listed row.
    connect(contact, &ContactData::checkedStatusChange, const_cast<ContactsManage*>(this),
            &ContactsManage::onContactChecked, Qt::UniqueConnection);
}

QVariant ContactsManage::data(int row, int role) const
{
    if (row < 0 || row >= count())
        return QVariant();
    // Roles this class does not serve are turned away before objectAt, so asking for one does not
    // build a block of objects and read its e-mails.
    switch (role) {
    case RostRoles::ContactPtr:
    case RostRoles::ContactDisplayName:
    case RostRoles::ContactAvatar:
    case RostRoles::ContactChecked:
        break;
    default:
        return QVariant();
    }
    ContactData* contact = objectAt(row);
    if (!contact)
        return QVariant();
    switch (role) {
    case RostRoles::ContactPtr:
        watch(contact);
        // The object belongs to the shared pointer in m_objects. Without this the QML engine could
        // claim it and delete it during garbage collection.
        QQmlEngine::setObjectOwnership(contact, QQmlEngine::CppOwnership);
        return QVariant::fromValue<QObject*>(contact);
    case RostRoles::ContactDisplayName:
        return contact->displayName();
    case RostRoles::ContactAvatar:
        return contact->getAvatar();
    case RostRoles::ContactChecked:
        return contact->isChecked();
    default:
        return QVariant();
    }
}

// Picks the query for a mode and remembers the mode for currentParams. An unknown mode returns
// false and leaves the previous strategy in place, so updateList then keeps the list as it is.
bool ContactsManage::selectStrategy(int mode)
{
    switch (static_cast<Mode>(mode)) {
    case Mode::Favorites:
        m_strategy = QSharedPointer<QueryFavoritesContacts>::create();
        break;
    case Mode::AllContacts:
        m_strategy = QSharedPointer<AllContactsQuery>::create();
        break;
    case Mode::DeletedContacts:
        m_strategy = QSharedPointer<QueryDeletedContacts>::create();
        break;
    case Mode::LabelFiltered:
        m_strategy = QSharedPointer<QueryContactsByLabel>::create();
        break;
    case Mode::SearchResults:
        m_strategy = QSharedPointer<QueryContactsByName>::create();
        break;
    default:
        return false;
    }
    m_strategyMode = mode;
    return true;
}

void ContactsManage::setAccount(int accountId, int mode)
{
    m_accountId = accountId;
    updateList(mode, QString());
}

// Guards against re-entry: clearList emits checkedCountChanged in the middle of a load, and a slot
// that answers by loading again would change the rows under the running load.
bool ContactsManage::enterLoad(const char* caller)
{
    if (!m_loading)
        return true;
    uiLog(QStringLiteral("%1: called again while the list is loading, refused").arg(QLatin1String(caller)), engine());
    return false;
}

// Rebuilds the query parameters from the stored state, so a reorder or reload asks for the same
// label or search text as the load before it.
QVariantMap ContactsManage::currentParams() const
{
    QVariantMap params{{kAccountId, m_accountId}};
    if (m_strategyMode == int(Mode::LabelFiltered))
        params.insert(kLabel, m_text);
    else if (m_strategyMode == int(Mode::SearchResults))
        params.insert(kDisplayName, m_text);
    return params;
}

// The common path of all loads; callers pass enterLoad first. Clearing comes before the query
// because clearList also resets m_query and m_more. Without a strategy the list simply ends up
// empty.
void ContactsManage::runStrategy(const QVariantMap& params, int sortOption)
{
    FlagGuard guard(m_loading);
    clearList();
    if (m_strategy) {
        m_query = m_strategy->query(params, sortOption);
        // The limit is the page size, or -1 for a whole load when no page size is set. m_more
        // receives whether further rows may follow.
        DbSqliteHelper::instance()->readContactRows(m_query, &m_rows, m_pageRows > 0 ? m_pageRows : -1, 0, &m_more);
    }
    m_count = m_rows.size();
    // Remembered apart from m_sortOption, so reloadInPlace repeats the order on screen even after
    // a plain load, which does not use the stored sort.
    m_loadedSort = sortOption;
}

void ContactsManage::updateList(int mode, const QString& text)
{
    // The loading check stands first, so a refused call does not swap the strategy of the load in
    // progress.
    if (!enterLoad("updateList") || !selectStrategy(mode))
        return;
    m_text = (mode == int(Mode::LabelFiltered) || mode == int(Mode::SearchResults)) ? text : QString();
    // A plain load always shows the first-name order; the stored sort is for reorder and export.
    runStrategy(currentParams(), int(RostEnums::SortOption::SortByFirstName));
}

void ContactsManage::reorder(int sortOption)
{
    if (!enterLoad("reorder"))
        return;
    m_sortOption = sortOption;
    // A label list or a search result keeps its label or text when re-sorted.
    runStrategy(currentParams(), sortOption);
}

void ContactsManage::reorderByLabel(const QString& label, int sortOption)
{
    if (!enterLoad("reorderByLabel"))
        return;
    // Stored so that a later reload of a label list asks for this label and not the former one.
    m_text = label;
    runStrategy(QVariantMap{{kAccountId, m_accountId}, {kLabel, label}}, sortOption);
}

void ContactsManage::readMore(int rows)
{
    if (!m_more)
        return;
    // With a page size of 20, readMore(0) reads up to 20 rows, readMore(5) up to 5, and a negative
    // number sets no practical limit.
    const int limit = rows > 0 ? rows : (rows < 0 ? std::numeric_limits<int>::max() : m_pageRows);
    // Read straight after the rows held; they are announced before the list
    // counts them. A row removed from the list has left the statement's rows
    // too, so the next page starts after the rows held.
    DbSqliteHelper::instance()->readMoreContactRows(m_query, &m_rows, limit, &m_more);
    const int first = count();
    if (m_rows.size() == first)
        return;
    // With 20 rows held and 20 more read, this announces rows 20 to 39 while count() still returns
    // 20; only then does the count become 40. A model can thus bracket the insertion correctly.
    emit rowsAboutToBeAppended(first, m_rows.size() - 1);
    m_count = m_rows.size();
    emit rowsAppended();
}

void ContactsManage::clearList()
{
    for (const QSharedPointer<ContactData>& contact : qAsConst(m_objects)) {
        // A contact may outlive the list through a shared pointer held elsewhere. Still connected,
        // a later check on it would alter the count of the next list.
        if (contact)
            contact->disconnect(this);
    }
    m_objects.clear();
    m_count = 0;
    m_rows.clear();
    m_query = DbSqliteHelper::ListQuery();
    m_more = false;
    m_checkedCount = 0;
    emit checkedCountChanged();
}

void ContactsManage::onContactChecked(bool state)
{
    // Keeps a running count instead of scanning the objects; it is held at zero from below.
    m_checkedCount += state ? 1 : -1;
    if (m_checkedCount < 0)
        m_checkedCount = 0;
    emit checkedCountChanged();
}

// Only a row with an object can be checked: checking a row makes it.
bool ContactsManage::isChecked(int row) const
{
    return row >= 0 && row < count() && hasObject(row) && m_objects.value(row)->isChecked();
}

void ContactsManage::setChecked(int row, bool flag)
{
    // Unchecking a row without an object is already done, as such a row cannot be checked, and
    // building its block would be wasted work.
    if (row < 0 || row >= count() || (!flag && !hasObject(row)))
        return;
    ContactData* contact = objectAt(row);
    if (!contact)
        return;
    // Must come before the status changes, otherwise the first check of this row would not reach
    // the counter.
    watch(contact);
    contact->setCheckedStatus(flag);
}

// Goes through the map by row, so ids come out in list order: checked rows 2 and 7 with ids 40 and
// 12 give "40,12". With nothing checked the string is empty, which removalTarget takes as nothing
// to do.
QString ContactsManage::checkedContactIds() const
{
    QStringList ids;
    for (const QSharedPointer<ContactData>& contact : m_objects) {
        if (contact && contact->isChecked())
            ids << QString::number(contact->id());
    }
    return ids.join(QLatin1Char(','));
}

// Checked contacts without an e-mail are left out, so the result can be shorter than the checked
// count.
QVariantList ContactsManage::checkedContactsEmails() const
{
    QVariantList emails;
    for (const QSharedPointer<ContactData>& contact : m_objects) {
        if (contact && contact->isChecked() && contact->emailsCount() > 0)
            emails << contact->getInfoData(0, QStringLiteral("email"), 1);
    }
    return emails;
}

// Searches the rows read so far and needs no objects. A contact on a page not yet read gives -1,
// just like one that is not in the list.
int ContactsManage::rowOfContact(int contactId) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.id(i) == contactId)
            return i;
    }
    return -1;
}

int ContactsManage::latestContactIndex() const
{
    const int id = DbSqliteHelper::instance()->latestContactId();
    return id < 0 ? -1 : rowOfContact(id);
}

void ContactsManage::readLists(ContactData* contact, int contactId, ListsFor use)
{
    DbSqliteHelper* db = DbSqliteHelper::instance();
    const QVariantList id{contactId};
    // For editing: in stored order, and every membership, also one without a
    // group row (empty name), since a save sends back what the screen does not show.
    const bool editing = use == ListsFor::Editing;
    // Only the editing variant adds the ORDER BY; the contact id is bound as a parameter in both.
    const auto rows = [&](const char* statement) {
        return db->getContactMoreInfo(QLatin1String(statement) + (editing ? QStringLiteral(" ORDER BY id") : QString()),
                                      id);
    };
    contact->setAddresses(rows("SELECT * FROM Addresses WHERE contact_id=?"));
    contact->setPhoneNumbers(rows("SELECT id, phone_number, type FROM PhoneNumbers WHERE contact_id=?"));
    // E-mails too: an edit started from this contact sends them back to the cloud.
    contact->setEmails(rows("SELECT contact_id, id, email, type FROM Emails WHERE contact_id=?"));
    // Labels need a join with Groups and so have their own statements. For a contact with two
    // labels of which one has no group row, editing gets both, the second with an empty name,
    // while a listed row gets only the first. The starred membership is left out of both.
    contact->setLabels(db->getContactMoreInfo(
        editing ? QStringLiteral("SELECT COALESCE(g.name, '') AS name, l.label_name AS api_group_id FROM Labels l"
                                 " LEFT JOIN Groups g ON g.api_group_id = l.label_name"
                                 " WHERE l.contact_id=? AND l.label_name !='contactGroups/starred' ORDER BY l.id")
                : QStringLiteral("SELECT g.name, g.api_group_id FROM Groups g JOIN Labels l ON g.api_group_id = "
                                 "l.label_name WHERE l.contact_id=? AND l.label_name !='contactGroups/starred'"),
        id));
}

// Refreshes the existing object rather than replacing it, so holders of the contact see the new
// data and its place in the list stays. Returns the row, or -1 when the contact is not listed or
// has no record.
int ContactsManage::reloadContact(int contactId)
{
    const QVariantMap record = DbSqliteHelper::instance()->getContactMoreInfo(contactId);
    const int row = rowOfContact(contactId);
    if (row < 0 || record.isEmpty())
        return -1;
    ContactData* contact = objectAt(row);
    readLists(contact, contactId, ListsFor::Row);
    contact->updateContactRecord(record);
    return row;
}

// The new object is neither kept in m_objects nor watched, so checking it does not touch the
// count, and the caller has to delete it.
ContactData* ContactsManage::loadWholeContact(int contactId) const
{
    const QVariantMap record = DbSqliteHelper::instance()->getContactMoreInfo(contactId);
    if (record.isEmpty()) {
        uiLog(QStringLiteral("loadWholeContact: no contact %1").arg(contactId), engine());
        return nullptr;
    }
    auto* contact = new ContactData(record, engine());
    readLists(contact, contactId, ListsFor::Editing);
    return contact;
}

// Removes the row from the records, the count and the objects together, between the two signals;
// these must stay in step, because objects are found by row number.
void ContactsManage::removeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    emit rowAboutToBeRemoved(row);
    const QSharedPointer<ContactData> contact = m_objects.take(row);
    m_rows.removeAt(row);
    --m_count;
    // The objects of later rows move up a row with them.
    QMap<int, QSharedPointer<ContactData>> shifted;
    // With objects at rows 1, 3 and 5, removing row 3 leaves them at 1 and 4. Without the shift
    // row 4 would show no object and row 5 the wrong one.
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
        shifted.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    m_objects.swap(shifted);
    if (contact)
        contact->disconnect(this);
    // The contact no longer reports to this class, so its share of the count is taken off here by
    // hand.
    const bool wasChecked = contact && contact->isChecked();
    if (wasChecked && m_checkedCount > 0)
        --m_checkedCount;
    emit rowRemoved(row);
    if (wasChecked)
        emit checkedCountChanged();
}

void ContactsManage::removeCheckedContacts()
{
    // Runs from the last row up, because each removal moves the later rows and a forward loop
    // would skip the one after it.
    for (int row = count() - 1; row >= 0; --row) {
        if (isChecked(row))
            removeRow(row);
    }
}

// Repeats the last load with its parameters and sort, wrapped in the reset signals. A refused
// reload returns before the first signal, so the two always come as a pair. The objects are made
// anew, so earlier checks are gone, and a paged list is back at its first page.
void ContactsManage::reloadInPlace()
{
    if (!enterLoad("reloadInPlace"))
        return;
    emit listAboutToBeReset();
    runStrategy(currentParams(), m_loadedSort);
    emit listReset();
}

// A listed row is handled under its contact's own account. An index outside the list, as may come
// with a request for the checked rows, falls back to the list's account.
int ContactsManage::accountForRequest(int index) const
{
    const QSharedPointer<ContactData> contact = contactAt(index);
    return contact ? contact->accountId() : m_accountId;
}

QString ContactsManage::idsForRequest(int index, bool multiple) const
{
    if (multiple)
        return checkedContactIds();
    const QSharedPointer<ContactData> contact = contactAt(index);
    return contact ? QString::number(contact->id()) : QString();
}

bool ContactsManage::setFavorite(int index, bool isAdd)
{
    const QSharedPointer<ContactData> contact = contactAt(index);
    if (!contact) {
        uiLog(QStringLiteral("setFavorite: no row %1").arg(index), engine());
        return false;
    }
    const int contactId = contact->id();
    // Holds the contact id and not the row, since rows may have moved or been reloaded by the time
    // the engine completes; the row is looked up again.
    const auto done = [this, contactId, isAdd](int, const QString& action, const QString&, int errCode,
                                               const QString&) {
        if (errCode != 0)
            return;
        const int row = rowOfContact(contactId);
        if (row < 0)
            return;
        if (ContactData* contact = objectAt(row))
            contact->setFavorites(isAdd);
        // Only a favourites list loses the row when the star is taken away. The strategy is tested
        // at completion, so it is the list shown at that moment that counts.
        if (m_strategy.dynamicCast<QueryFavoritesContacts>() && action == QLatin1String("remove")) {
            removeRow(row);
            emit removedFavoritesSuccess(row);
        }
    };
    return callWithCompletion(engine().get(), this, &WCloudServer::onManageFavoritesComplated, done, [&] {
        return callManageFavorites(m_accountId, isAdd ? QStringLiteral("add") : QStringLiteral("remove"),
                                   QString::number(contactId));
    });
}

// The signal carries the removed row for a single contact and -1 for a request on the checked
// rows, where no one row applies.
void ContactsManage::applyRemovalResult(int contactId, bool multiple, bool succeeded)
{
    if (multiple) {
        // Reloaded rather than dropping every checked row: some may have failed.
        reloadInPlace();
        if (succeeded)
            emit deletedContactsSuccess(-1);
        return;
    }
    if (!succeeded)
        return;
    const int row = rowOfContact(contactId);
    if (row < 0)
        return;
    removeRow(row);
    emit deletedContactsSuccess(row);
}

bool ContactsManage::removalTarget(int index, bool multiple, const char* nothing, QString* ids, int* contactId) const
{
    *ids = idsForRequest(index, multiple);
    // For a single request, non-empty ids also prove that the index lies in the list, so the
    // record's id can be read by that index below.
    if (ids->isEmpty()) {
        uiLog(QLatin1String(nothing), engine());
        return false;
    }
    *contactId = multiple ? -1 : m_rows.id(index);
    return true;
}

bool ContactsManage::deleteContacts(int index, bool multiple)
{
    QString ids;
    int contactId = -1;
    if (!removalTarget(index, multiple, "deleteContacts: nothing to delete", &ids, &contactId))
        return false;
    // The completion handler copies what it needs because it may run long after this method has
    // returned. The call itself runs before callWithCompletion returns, so it may capture by
    // reference.
    return callWithCompletion(
        engine().get(), this, &WCloudServer::onDeletedContactComplated,
        [this, contactId, multiple](int errCode, const QString&) {
            applyRemovalResult(contactId, multiple, errCode == 0);
        },
        [&] { return callDeleteContacts(accountForRequest(index), ids); });
}

bool ContactsManage::restoreContacts(int index, bool multiple)
{
    QString ids;
    int contactId = -1;
    if (!removalTarget(index, multiple, "restoreContacts: nothing to restore", &ids, &contactId))
        return false;
    // This completion reports success as a number above zero, unlike the delete, where an error
    // code of zero means success.
    return callWithCompletion(
        engine().get(), this, &WCloudServer::onRestoryCompleted,
        [this, contactId, multiple](int success, int) { applyRemovalResult(contactId, multiple, success > 0); },
        [&] { return callRestoreContacts(accountForRequest(index), ids); });
}

bool ContactsManage::clearTrash(int index, bool multiple)
{
    QString ids;
    int contactId = -1;
    if (!removalTarget(index, multiple, "clearTrash: nothing to purge", &ids, &contactId))
        return false;
    // The purge is done in the local database without an engine call, so the list is updated right
    // here and not in a completion handler.
    if (!DbSqliteHelper::instance()->clearTrashContacts(m_accountId, ids))
        return false;
    if (multiple) {
        reloadInPlace();
        emit deletedContactsSuccess(-1);
    } else {
        const int row = rowOfContact(contactId);
        // The row is dropped only once the database no longer has the contact; if its record is
        // still there, the row stays and no signal is sent.
        if (row >= 0 && DbSqliteHelper::instance()->getContactMoreInfo(contactId).isEmpty()) {
            removeRow(row);
            emit deletedContactsSuccess(row);
        }
    }
    return true;
}

bool ContactsManage::exportContacts(bool exportMode, int platform, int fileType, const QString& path)
{
    // The ids are the checked contacts in export mode and the word "all" otherwise. The order
    // passed along is the one last given to reorder, not that of the last plain load.
    const QString ids = exportMode ? checkedContactIds() : QStringLiteral("all");
    return callExportContacts(m_accountId, path, ids, platform, fileType, m_sortOption);
}

// An override of this, the delete or the restore call has to return whether the operation was
// started, because callWithCompletion drops the completion handler on false.
bool ContactsManage::callManageFavorites(int accountId, const QString& action, const QString& ids)
{
    return engine()->manage_favorites(accountId, action, ids, QString());
}

bool ContactsManage::callDeleteContacts(int accountId, const QString& ids)
{
    return engine()->del_contact(accountId, ids);
}

bool ContactsManage::callRestoreContacts(int accountId, const QString& ids)
{
    return engine()->restore_deleted_contact(accountId, ids);
}

// The result goes straight back to the caller of exportContacts; no completion handler is attached
// for an export.
bool ContactsManage::callExportContacts(int accountId, const QString& path, const QString& ids, int platform,
                                        int fileType, int sortOption)
{
    return engine()->export_contacts(accountId, path, ids, platform, fileType, sortOption);
}
