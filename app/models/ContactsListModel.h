#pragma once

#include "RostBaseListModel.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

class ContactsManage;
class FirstFrame;

// The contact list shown by the QML: rows of a ContactsManage plus the
// highlighted rows (the selection) and the operations on them.
class ContactsListModel : public RostBaseListModel
{
    Q_OBJECT
    Q_PROPERTY(int m_checkedCount READ checkedContactsCount NOTIFY checkedCountChanged FINAL)
    // A paged list (the suggestions) stopped at a full page: there may be
    // more rows than it holds, which are not counted.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged FINAL)

public:
    explicit ContactsListModel(ContactsManage* source, QObject* parent = nullptr);

    QVariant rowData(int row, int role) const override;
    QHash<int, QByteArray> roles() const override;

    Q_INVOKABLE void updateContactsList(const QVariant& var, int type);
    Q_INVOKABLE void updateContactsList(const QVariant& var);
    Q_INVOKABLE bool delContacts(int index, bool multiple);
    Q_INVOKABLE bool restoreContacts(int index, bool multiple);
    Q_INVOKABLE bool clearTrash(int index, bool multiple);
    Q_INVOKABLE QVariantList getCheckedContactsEmails();
    Q_INVOKABLE bool addContactToFavorites(int index, bool isAdd);
    Q_INVOKABLE int currentAccountId();
    Q_INVOKABLE int checkedContactsCount();
    Q_INVOKABLE QVariantList getCheckedContactsIndex();
    Q_INVOKABLE void contactListClear();
    // Empties the list while the account's contacts are fetched; the fetch's
    // completion shows them again in `mode` (see followFetches).
    Q_INVOKABLE void clearForFetch(int accountId, int mode);
    Q_INVOKABLE bool exportContacts(bool exportMode, int exportPlatrform, int exportType, const QString& exportPath);
    Q_INVOKABLE void reloadContactById(int contactId);
    // The whole contact read by id, for the editor; the caller (QML) owns it.
    Q_INVOKABLE QObject* loadContactById(int contactId);
    Q_INVOKABLE void reorderedContactsList(int sortOption);
    Q_INVOKABLE void reorderedContactsList(const QString& labelName, int sortOption);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectSingle(int index);
    Q_INVOKABLE void toggleSelection(int index);
    Q_INVOKABLE void selectRange(int start, int end);
    Q_INVOKABLE bool isSelected(int index);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE int getLatestContactIndex();

    int listMode() const { return m_listMode; }
    bool hasMore() const;

    // From now on a completed fetch of the account the list shows reloads the
    // list in its mode. The contact list follows fetches; the suggestions do not.
    void followFetches();
    // A load reads its first `rows` rows and the rest once they are on screen
    // (after the window's first frame, `frame` tells when, or after the next
    // one when the first came before the load); once the rest was read every
    // load is whole. The window does not wait for a whole list before it
    // shows. Without a `frame` the first load's rest is read on the next turn
    // of the event loop.
    void showFirstPageFirst(int rows, FirstFrame* frame = nullptr);

signals:
    void contactsListUpdated();
    void checkedCountChanged();
    void currentAccountIdChanged();
    void hasMoreChanged();

private:
    bool validRow(int index, const char* caller) const;
    bool enter(bool& busy, const char* caller) const;
    void useAccount(int accountId);
    void notifyRows(int first, int last, const QVector<int>& roles);
    void fetchCompleted(int accountId);
    void readRestAfterFirstFrame();

    int m_checkedCount = 0;
    QSet<int> m_selection;
    int m_listMode = 1;
    ContactsManage* m_source;
    bool m_loading = false;
    bool m_clearing = false;
    int m_firstPageRows = 0;
    QPointer<FirstFrame> m_firstFrame;
    bool m_pagesDone = false;
    bool m_restPending = false;
};
