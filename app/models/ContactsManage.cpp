#include "ContactsManage.h"

#include "DbSqliteHelper.h"
#include "RostBaseListModel.h"
#include "RostEnums.h"
#include "WCloudServer.h"

#include <QDebug>
#include <QQmlEngine>

#include <memory>

namespace {

using Mode = RostEnums::ContactsListMode;

const QString kAccountId = QStringLiteral("accountId");
const QString kLabel = QStringLiteral("label");
const QString kDisplayName = QStringLiteral("displayName");

// Clears a flag when the scope ends, however it ends.
struct FlagGuard
{
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

WCloudServer* engine()
{
    return WCloudServer::shareInstance(nullptr);
}

} // namespace

ContactsManage::ContactsManage(QObject* parent) : RostIManage(parent) {}

ContactsManage::~ContactsManage() = default;

int ContactsManage::count() const
{
    return m_contacts.size();
}

QSharedPointer<ContactData> ContactsManage::contactAt(int row) const
{
    if (row < 0 || row >= m_contacts.size())
        return {};
    watch(m_contacts.at(row).data());
    return m_contacts.at(row);
}

void ContactsManage::watch(ContactData* contact) const
{
    // Only contacts handed out can be checked from outside; the others are
    // counted when setChecked reaches them. Saves a connection per listed row.
    connect(contact, &ContactData::checkedStatusChange, const_cast<ContactsManage*>(this),
            &ContactsManage::onContactChecked, Qt::UniqueConnection);
}

QVariant ContactsManage::data(int row, int role) const
{
    if (row < 0 || row >= m_contacts.size())
        return QVariant();
    ContactData* contact = m_contacts.at(row).data();
    switch (role) {
    case RostRoles::ContactPtr:
        watch(contact);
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

bool ContactsManage::enterLoad(const char* caller)
{
    if (!m_loading)
        return true;
    uiLog(QStringLiteral("%1: called again while the list is loading, refused").arg(QLatin1String(caller)));
    return false;
}

QVariantMap ContactsManage::currentParams() const
{
    QVariantMap params{{kAccountId, m_accountId}};
    if (m_strategyMode == int(Mode::LabelFiltered))
        params.insert(kLabel, m_text);
    else if (m_strategyMode == int(Mode::SearchResults))
        params.insert(kDisplayName, m_text);
    return params;
}

void ContactsManage::runStrategy(const QVariantMap& params, int sortOption)
{
    FlagGuard guard(m_loading);
    clearList();
    if (m_strategy)
        m_strategy->execute(params, m_contacts, sortOption);
    m_loadedSort = sortOption;
    prepareContacts();
}

void ContactsManage::updateList(int mode, const QString& text)
{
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
    m_text = label;
    runStrategy(QVariantMap{{kAccountId, m_accountId}, {kLabel, label}}, sortOption);
}

void ContactsManage::clearList()
{
    for (const QSharedPointer<ContactData>& contact : qAsConst(m_contacts))
        contact->disconnect(this);
    m_contacts.clear();
    m_checkedCount = 0;
    emit checkedCountChanged();
}

void ContactsManage::prepareContacts()
{
    // The checked count follows each contact's checkedStatusChange; the
    // connection is made when a contact is first handed out or checked (watch).
    loadEmails();
}

void ContactsManage::onContactChecked(bool state)
{
    m_checkedCount += state ? 1 : -1;
    if (m_checkedCount < 0)
        m_checkedCount = 0;
    emit checkedCountChanged();
}

void ContactsManage::loadEmails()
{
    if (m_contacts.isEmpty())
        return;
    QVector<int> ids;
    ids.reserve(m_contacts.size());
    QString idList;
    idList.reserve(m_contacts.size() * 7);
    for (const QSharedPointer<ContactData>& contact : qAsConst(m_contacts)) {
        if (!ids.isEmpty())
            idList += QLatin1Char(',');
        ids.append(contact->id());
        idList += QString::number(ids.last());
    }
    // One statement for the whole list, handed out by contact id.
    DbSqliteHelper::GroupedRows byContact;
    DbSqliteHelper::instance()->getEmailsByContactIds(idList, byContact);
    for (int i = 0; i < m_contacts.size(); ++i) {
        const auto found = byContact.constFind(ids.at(i));
        m_contacts.at(i)->setEmails(found == byContact.constEnd() ? QVector<QVariantMap>() : found.value());
    }
}

bool ContactsManage::isChecked(int row) const
{
    return row >= 0 && row < m_contacts.size() && m_contacts.at(row)->isChecked();
}

void ContactsManage::setChecked(int row, bool flag)
{
    if (row < 0 || row >= m_contacts.size())
        return;
    watch(m_contacts.at(row).data());
    m_contacts.at(row)->setCheckedStatus(flag);
}

QString ContactsManage::checkedContactIds() const
{
    QStringList ids;
    for (const QSharedPointer<ContactData>& contact : m_contacts) {
        if (contact->isChecked())
            ids << QString::number(contact->id());
    }
    return ids.join(QLatin1Char(','));
}

QVariantList ContactsManage::checkedContactsEmails() const
{
    QVariantList emails;
    for (const QSharedPointer<ContactData>& contact : m_contacts) {
        if (contact->isChecked() && contact->emailsCount() > 0)
            emails << contact->getInfoData(0, QStringLiteral("email"), 1);
    }
    qDebug() << emails;
    return emails;
}

int ContactsManage::rowOfContact(int contactId) const
{
    for (int i = 0; i < m_contacts.size(); ++i) {
        if (m_contacts.at(i)->id() == contactId)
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
    const auto rows = [&](const char* statement) {
        return db->getContactMoreInfo(QLatin1String(statement) + (editing ? QStringLiteral(" ORDER BY id") : QString()),
                                      id);
    };
    contact->setAddresses(rows("SELECT * FROM Addresses WHERE contact_id=?"));
    contact->setPhoneNumbers(rows("SELECT id, phone_number, type FROM PhoneNumbers WHERE contact_id=?"));
    // E-mails too: an edit started from this contact sends them back to the cloud.
    contact->setEmails(rows("SELECT contact_id, id, email, type FROM Emails WHERE contact_id=?"));
    contact->setLabels(db->getContactMoreInfo(
        editing ? QStringLiteral("SELECT COALESCE(g.name, '') AS name, l.label_name AS api_group_id FROM Labels l"
                                 " LEFT JOIN Groups g ON g.api_group_id = l.label_name"
                                 " WHERE l.contact_id=? AND l.label_name !='contactGroups/starred' ORDER BY l.id")
                : QStringLiteral("SELECT g.name, g.api_group_id FROM Groups g JOIN Labels l ON g.api_group_id = "
                                 "l.label_name WHERE l.contact_id=? AND l.label_name !='contactGroups/starred'"),
        id));
}

int ContactsManage::reloadContact(int contactId)
{
    const QVariantMap record = DbSqliteHelper::instance()->getContactMoreInfo(contactId);
    const int row = rowOfContact(contactId);
    if (row < 0 || record.isEmpty())
        return -1;
    const QSharedPointer<ContactData>& contact = m_contacts.at(row);
    readLists(contact.data(), contactId, ListsFor::Row);
    contact->updateContactRecord(record);
    return row;
}

ContactData* ContactsManage::loadWholeContact(int contactId)
{
    const QVariantMap record = DbSqliteHelper::instance()->getContactMoreInfo(contactId);
    if (record.isEmpty()) {
        uiLog(QStringLiteral("loadWholeContact: no contact %1").arg(contactId));
        return nullptr;
    }
    auto* contact = new ContactData(record);
    readLists(contact, contactId, ListsFor::Editing);
    return contact;
}

void ContactsManage::removeRow(int row)
{
    if (row < 0 || row >= m_contacts.size())
        return;
    emit rowAboutToBeRemoved(row);
    const QSharedPointer<ContactData> contact = m_contacts.takeAt(row);
    contact->disconnect(this);
    const bool wasChecked = contact->isChecked();
    if (wasChecked && m_checkedCount > 0)
        --m_checkedCount;
    emit rowRemoved(row);
    if (wasChecked)
        emit checkedCountChanged();
}

void ContactsManage::removeCheckedContacts()
{
    for (int row = m_contacts.size() - 1; row >= 0; --row) {
        if (m_contacts.at(row)->isChecked())
            removeRow(row);
    }
}

void ContactsManage::reloadInPlace()
{
    if (!enterLoad("reloadInPlace"))
        return;
    emit listAboutToBeReset();
    runStrategy(currentParams(), m_loadedSort);
    emit listReset();
}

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
        uiLog(QStringLiteral("setFavorite: no row %1").arg(index));
        return false;
    }
    const int contactId = contact->id();
    auto handle = std::make_shared<QMetaObject::Connection>();
    // Connected before the call: some accounts complete before it returns.
    *handle = connect(
        engine(), &WCloudServer::onManageFavoritesComplated, this,
        [this, handle, contactId, isAdd](int, QString action, QString, int errCode, QString) {
            QObject::disconnect(*handle);
            if (errCode != 0)
                return;
            const int row = rowOfContact(contactId);
            if (row < 0)
                return;
            m_contacts.at(row)->setFavorites(isAdd);
            if (m_strategy.dynamicCast<QueryFavoritesContacts>() && action == QLatin1String("remove")) {
                removeRow(row);
                emit removedFavoritesSuccess(row);
            }
        },
        Qt::DirectConnection);
    const bool ok = callManageFavorites(m_accountId, isAdd ? QStringLiteral("add") : QStringLiteral("remove"),
                                        QString::number(contactId));
    if (!ok)
        QObject::disconnect(*handle);
    return ok;
}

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

bool ContactsManage::deleteContacts(int index, bool multiple)
{
    const QString ids = idsForRequest(index, multiple);
    if (ids.isEmpty()) {
        uiLog(QStringLiteral("deleteContacts: nothing to delete"));
        return false;
    }
    const int contactId = multiple ? -1 : m_contacts.at(index)->id();
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = connect(
        engine(), &WCloudServer::onDeletedContactComplated, this,
        [this, handle, contactId, multiple](int errCode, QString) {
            QObject::disconnect(*handle);
            applyRemovalResult(contactId, multiple, errCode == 0);
        },
        Qt::DirectConnection);
    const bool ok = callDeleteContacts(accountForRequest(index), ids);
    if (!ok)
        QObject::disconnect(*handle);
    return ok;
}

bool ContactsManage::restoreContacts(int index, bool multiple)
{
    const QString ids = idsForRequest(index, multiple);
    if (ids.isEmpty()) {
        uiLog(QStringLiteral("restoreContacts: nothing to restore"));
        return false;
    }
    const int contactId = multiple ? -1 : m_contacts.at(index)->id();
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = connect(
        engine(), &WCloudServer::onRestoryCompleted, this,
        [this, handle, contactId, multiple](int success, int) {
            QObject::disconnect(*handle);
            applyRemovalResult(contactId, multiple, success > 0);
        },
        Qt::DirectConnection);
    const bool ok = callRestoreContacts(accountForRequest(index), ids);
    if (!ok)
        QObject::disconnect(*handle);
    return ok;
}

bool ContactsManage::clearTrash(int index, bool multiple)
{
    const QString ids = idsForRequest(index, multiple);
    if (ids.isEmpty()) {
        uiLog(QStringLiteral("clearTrash: nothing to purge"));
        return false;
    }
    const int contactId = multiple ? -1 : m_contacts.at(index)->id();
    if (!DbSqliteHelper::instance()->clearTrashContacts(m_accountId, ids))
        return false;
    if (multiple) {
        reloadInPlace();
        emit deletedContactsSuccess(-1);
    } else {
        const int row = rowOfContact(contactId);
        if (row >= 0 && DbSqliteHelper::instance()->getContactMoreInfo(contactId).isEmpty()) {
            removeRow(row);
            emit deletedContactsSuccess(row);
        }
    }
    return true;
}

bool ContactsManage::exportContacts(bool exportMode, int platform, int fileType, const QString& path)
{
    const QString ids = exportMode ? checkedContactIds() : QStringLiteral("all");
    return callExportContacts(m_accountId, path, ids, platform, fileType, m_sortOption);
}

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

bool ContactsManage::callExportContacts(int accountId, const QString& path, const QString& ids, int platform,
                                        int fileType, int sortOption)
{
    return engine()->export_contacts(accountId, path, ids, platform, fileType, sortOption);
}
