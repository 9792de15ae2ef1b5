/*
 * Presents the contacts held by a ContactsManage to QML as a list model. Loads and reorders run
 * between beginResetModel and endResetModel, while changes the source makes on its own arrive
 * through signals that the constructor turns into the matching model notifications. The selection
 * lives here as a set of row numbers, and checked state lives in the source, so both have to be
 * cleared or shifted whenever rows move. The first load can be split: one page at once, the rest
 * after a frame has been drawn. Flags refuse a load or a clearing that is started from within
 * itself.
 */
#include "ContactsListModel.h"

#include "ContactsManage.h"
#include "DbSqliteHelper.h"
#include "RostEnums.h"
#include "WCloudServer.h"
#include "qmltypes/FirstFrame.h"

#include <QQmlEngine>

#include <algorithm>
#include <memory>

namespace {

using Mode = RostEnums::ContactsListMode;

// Holds a busy flag for the length of a scope and lowers it on every way out. Create it only after
// enter has agreed: a nested guard would lower the outer one's flag too early.
struct FlagGuard
{
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// An account id handed in from the QML; false for anything that is not one.
bool accountIdFrom(const QVariant& var, int* id)
{
    bool ok = false;
    const int value = var.toInt(&ok);
    // On failure *id is left alone, and callers then keep the account they have.
    if (!ok || value <= 0)
        return false;
    *id = value;
    return true;
}

} // namespace

ContactsListModel::ContactsListModel(ContactsManage* source, QObject* parent)
    : RostBaseListModel(source, parent), m_source(source)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);

    // The connections to the source are direct because the begin and end calls must run exactly
    // before and after its change; a queued call would reach the views when the rows had already
    // moved.
    connect(m_source, &ContactsManage::checkedCountChanged, this, &ContactsListModel::checkedCountChanged,
            Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::deletedContactsSuccess, this,
        [this](int index) {
            if (index < 0)
                clearSelection();
        },
        Qt::DirectConnection);
    // Rows the source drops after an engine completion: announced before they go.
    connect(
        m_source, &ContactsManage::rowAboutToBeRemoved, this,
        [this](int row) { beginRemoveRows(QModelIndex(), row, row); }, Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::rowRemoved, this,
        [this](int row) {
            // Rows above the removed one keep their number and later ones move up by one: removing
            // 5 from {2, 5, 7} leaves {2, 6}. This precedes endRemoveRows, so views that read rows
            // then already get the new selection.
            QSet<int> shifted;
            for (int selected : qAsConst(m_selection)) {
                if (selected < row)
                    shifted.insert(selected);
                else if (selected > row)
                    shifted.insert(selected - 1);
            }
            m_selection = shifted;
            endRemoveRows();
        },
        Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::rowsAboutToBeAppended, this,
        [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); }, Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::rowsAppended, this,
        [this] {
            endInsertRows();
            emit hasMoreChanged();
        },
        Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::listAboutToBeReset, this, [this] { beginResetModel(); }, Qt::DirectConnection);
    connect(
        m_source, &ContactsManage::listReset, this,
        [this] {
            // Cleared inside the reset, because the old row numbers mean nothing in the new list.
            m_selection.clear();
            endResetModel();
        },
        Qt::DirectConnection);
}

QVariant ContactsListModel::rowData(int row, int role) const
{
    // The selection belongs to this model, so its role is answered here and the others by the
    // source.
    if (role == RostRoles::ContactSelected)
        return (row >= 0 && row < count()) ? QVariant(m_selection.contains(row)) : QVariant();
    return m_source->data(row, role);
}

QHash<int, QByteArray> ContactsListModel::roles() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(RostRoles::ContactPtr, "contactPtr");
    names.insert(RostRoles::ContactDisplayName, "displayName");
    names.insert(RostRoles::ContactAvatar, "avatar");
    names.insert(RostRoles::ContactSelected, "selected");
    names.insert(RostRoles::ContactChecked, "checked");
    return names;
}

bool ContactsListModel::validRow(int index, const char* caller) const
{
    if (index >= 0 && index < count())
        return true;
    uiLog(QStringLiteral("%1: row %2 is not in the list").arg(QLatin1String(caller)).arg(index), m_source->engine());
    return false;
}

bool ContactsListModel::enter(bool& busy, const char* caller) const
{
    // This only tests the flag; the caller raises it with a FlagGuard once it may go on.
    if (!busy)
        return true;
    uiLog(QStringLiteral("%1: called again while running, refused").arg(QLatin1String(caller)), m_source->engine());
    return false;
}

void ContactsListModel::notifyRows(int first, int last, const QVector<int>& roles)
{
    // Both ends are included and must be existing rows, which is why callers check for an empty
    // list first.
    emit dataChanged(index(first), index(last), roles);
}

void ContactsListModel::useAccount(int accountId)
{
    if (accountId == m_source->accountId())
        return;
    // The account is switched before the signal, so a handler that asks for currentAccountId gets
    // the new one.
    m_source->setAccountId(accountId);
    emit currentAccountIdChanged();
}

void ContactsListModel::updateContactsList(const QVariant& var, int type)
{
    if (!enter(m_loading, "updateContactsList"))
        return;
    FlagGuard guard(m_loading);
    // This comes before the reset because it unchecks by row number in the old list and emits
    // dataChanged, which has no place inside a reset.
    clearSelection();
    // A negative type reloads the current mode, and var is then an account id even for a label or
    // a search.
    const bool keepMode = type < 0;
    if (keepMode)
        type = m_listMode;
    m_listMode = type;
    // This mode is only remembered; the rows stay as they are and no reset or update is announced.
    if (type == int(Mode::MergeAndRevise))
        return;

    beginResetModel();
    // Paging applies until the rest has been read once; after that each load runs without the page
    // limit.
    const bool firstPage = m_firstPageRows > 0 && !m_pagesDone;
    if (firstPage)
        m_source->setPageRows(m_firstPageRows);
    int id = 0;
    switch (static_cast<Mode>(type)) {
    case Mode::Favorites:
    case Mode::AllContacts:
        useAccount(var.toInt());
        m_source->setAccount(var.toInt(), type);
        break;
    case Mode::DeletedContacts:
        // The trash of the account given; the current one when none is.
        if (accountIdFrom(var, &id))
            useAccount(id);
        m_source->selectStrategy(type);
        m_source->reorder(int(RostEnums::SortOption::SortByDeletedDate));
        break;
    case Mode::LabelFiltered:
    case Mode::SearchResults:
        if (keepMode) {
            // Called with an account id: reload the same label or search there.
            if (accountIdFrom(var, &id))
                useAccount(id);
            // The label or search text comes from the source, not from var: after a fetch for
            // account 7 the same search runs again, not one for "7".
            m_source->updateList(type, m_source->listText());
        } else {
            m_source->updateList(type, var.toString());
        }
        break;
    default:
        break;
    }
    // The limit is lifted right away, so it holds for this load alone.
    if (firstPage)
        m_source->setPageRows(0);
    endResetModel();
    emit contactsListUpdated();
    if (firstPage && m_source->hasMore())
        readRestAfterFirstFrame();
    emit hasMoreChanged();
}

void ContactsListModel::showFirstPageFirst(int rows, FirstFrame* frame)
{
    // Takes effect at the next load; zero or less switches paging off.
    m_firstPageRows = rows > 0 ? rows : 0;
    m_firstFrame = frame;
}

void ContactsListModel::readRestAfterFirstFrame()
{
    // One waiting read is enough: if the list is loaded again meanwhile, readRest works on
    // whatever the source holds when it runs.
    if (m_restPending)
        return;
    m_restPending = true;
    const auto readRest = [this] {
        m_restPending = false;
        m_pagesDone = true;
        // A whole load since has nothing more to read.
        if (m_source->hasMore())
            m_source->readMore(-1);
    };
    if (!m_firstFrame) {
        // Set before the queued call, so a load that comes in between is already a full one and
        // readRest then finds nothing left.
        m_pagesDone = true;
        QMetaObject::invokeMethod(this, readRest, Qt::QueuedConnection);
        return;
    }
    // The rest once the first page is on screen: after the first frame, or
    // after the next one when the first was drawn before this load.
    QPointer<ContactsListModel> self(this);
    if (m_firstFrame->shown()) {
        // The frame may call back after this model is gone, and readRest uses the bare this, so
        // the weak pointer is tested first.
        m_firstFrame->afterNextFrame([self, readRest] {
            if (self)
                readRest();
        });
        return;
    }
    // Here the read is queued as well, so it runs from the event loop and not inside the frame's
    // callback.
    m_firstFrame->whenShown([self, readRest] {
        if (self)
            QMetaObject::invokeMethod(self, readRest, Qt::QueuedConnection);
    });
}

void ContactsListModel::updateContactsList(const QVariant& var)
{
    updateContactsList(var, -1);
}

bool ContactsListModel::delContacts(int index, bool multiple)
{
    // No row is touched here; when the source drops one, its signals reach the handlers set up in
    // the constructor.
    return m_source->deleteContacts(index, multiple);
}

bool ContactsListModel::restoreContacts(int index, bool multiple)
{
    return m_source->restoreContacts(index, multiple);
}

bool ContactsListModel::clearTrash(int index, bool multiple)
{
    return m_source->clearTrash(index, multiple);
}

QVariantList ContactsListModel::getCheckedContactsEmails()
{
    return m_source->checkedContactsEmails();
}

bool ContactsListModel::addContactToFavorites(int index, bool isAdd)
{
    return m_source->setFavorite(index, isAdd);
}

int ContactsListModel::currentAccountId()
{
    return m_source->accountId();
}

int ContactsListModel::checkedContactsCount()
{
    m_checkedCount = m_source->checkedCount();
    return m_checkedCount;
}

QVariantList ContactsListModel::getCheckedContactsIndex()
{
    // These are row numbers in ascending order, not contact ids, so they hold only until the list
    // changes.
    QVariantList rows;
    for (int row = 0; row < count(); ++row) {
        if (m_source->isChecked(row))
            rows << row;
    }
    return rows;
}

void ContactsListModel::contactListClear()
{
    beginResetModel();
    m_source->clearList();
    // The set is emptied directly: clearSelection would uncheck rows that no longer exist.
    m_selection.clear();
    endResetModel();
    emit hasMoreChanged();
}

bool ContactsListModel::hasMore() const
{
    return m_source->hasMore();
}

void ContactsListModel::clearForFetch(int accountId, int mode)
{
    // Empties the list and points the model at the account about to be fetched, without loading
    // anything. fetchCompleted compares against this account, so the rows appear when its fetch
    // ends.
    contactListClear();
    useAccount(accountId);
    if (mode >= 0)
        m_listMode = mode;
}

void ContactsListModel::followFetches()
{
    // Each call adds another connection, so call this once per model; a second call would load the
    // list twice per fetch.
    connect(m_source->engine().get(), &WCloudServer::onAddACountComplated, this,
            [this](int accountId) { fetchCompleted(accountId); });
}

void ContactsListModel::fetchCompleted(int accountId)
{
    // Failed passes too: a pass may have stored pages before it failed, and the
    // list emptied at its start is shown again either way.
    if (accountId > 0 && accountId == m_source->accountId())
        updateContactsList(accountId, -1);
}

bool ContactsListModel::exportContacts(bool exportMode, int exportPlatrform, int exportType,
                                       const QString& exportPath)
{
    return m_source->exportContacts(exportMode, exportPlatrform, exportType, exportPath);
}

void ContactsListModel::reloadContactById(int contactId)
{
    // The argument is a contact id, while the result is its row, negative when there is nothing to
    // announce.
    const int row = m_source->reloadContact(contactId);
    if (row >= 0)
        notifyRows(row, row, {RostRoles::ContactDisplayName, RostRoles::ContactAvatar});
}

QObject* ContactsListModel::loadContactById(int contactId)
{
    ContactData* contact = m_source->loadWholeContact(contactId);
    // Hands the object to the QML garbage collector, so C++ code must not keep or delete it
    // afterwards.
    if (contact)
        QQmlEngine::setObjectOwnership(contact, QQmlEngine::JavaScriptOwnership);
    return contact;
}

void ContactsListModel::reorderedContactsList(int sortOption)
{
    if (!enter(m_loading, "reorderedContactsList"))
        return;
    FlagGuard guard(m_loading);
    // Sorting gives rows new numbers, so the selection has to go while the old ones still apply.
    clearSelection();
    beginResetModel();
    m_source->reorder(sortOption);
    endResetModel();
}

void ContactsListModel::reorderedContactsList(const QString& labelName, int sortOption)
{
    if (!enter(m_loading, "reorderedContactsList"))
        return;
    FlagGuard guard(m_loading);
    clearSelection();
    beginResetModel();
    m_source->reorderByLabel(labelName, sortOption);
    endResetModel();
}

void ContactsListModel::refresh()
{
    if (count() > 0)
        notifyRows(0, count() - 1, {RostRoles::ContactDisplayName});
}

void ContactsListModel::clearSelection()
{
    if (m_selection.isEmpty() || !enter(m_clearing, "clearSelection"))
        return;
    FlagGuard guard(m_clearing);
    // The loop runs over a copy and the set is already empty, so a handler that the unchecking
    // sets off sees no selection and cannot disturb the iteration.
    const QSet<int> rows = m_selection;
    m_selection.clear();
    for (int row : rows)
        m_source->setChecked(row, false);
    if (count() > 0)
        notifyRows(0, count() - 1, {RostRoles::ContactSelected, RostRoles::ContactChecked});
}

void ContactsListModel::selectSingle(int index)
{
    if (!validRow(index, "selectSingle"))
        return;
    clearSelection();
    // The row is selected but not checked; toggleSelection recognises a plain highlight by that
    // difference.
    m_selection.insert(index);
    notifyRows(index, index, {RostRoles::ContactSelected});
}

void ContactsListModel::toggleSelection(int index)
{
    if (!validRow(index, "toggleSelection"))
        return;
    // A plain single highlight does not survive the start of a multiple selection.
    if (m_selection.size() == 1) {
        const int only = *m_selection.constBegin();
        // After selectSingle(3), toggling 5 drops row 3 and leaves {5}. Toggling 3 itself removes
        // it here and adds it again below, now checked, so the highlight becomes the first row of
        // a multiple selection.
        if (!m_source->isChecked(only)) {
            m_selection.remove(only);
            if (only != index)
                notifyRows(only, only, {RostRoles::ContactSelected});
        }
    }
    if (m_selection.contains(index)) {
        m_selection.remove(index);
        m_source->setChecked(index, false);
    } else {
        m_selection.insert(index);
        m_source->setChecked(index, true);
    }
    notifyRows(index, index, {RostRoles::ContactSelected, RostRoles::ContactChecked});
}

void ContactsListModel::selectRange(int start, int end)
{
    // Shift-click works upwards as well as downwards; rows outside the list are ignored.
    int first = std::max(0, std::min(start, end));
    int last = std::min(count() - 1, std::max(start, end));
    // With five rows, selectRange(6, 2) gives first 2 and last 4. An empty list gives last -1 and
    // stops here. The range is added to the rows already selected.
    if (first > last)
        return;
    for (int row = first; row <= last; ++row) {
        m_selection.insert(row);
        m_source->setChecked(row, true);
    }
    notifyRows(first, last, {RostRoles::ContactSelected, RostRoles::ContactChecked});
}

bool ContactsListModel::isSelected(int index)
{
    return m_selection.contains(index);
}

int ContactsListModel::getLatestContactIndex()
{
    return m_source->latestContactIndex();
}
