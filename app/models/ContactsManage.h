#pragma once

#include "ContactData.h"
#include "QueryContactStrategy.h"
#include "RostIManage.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The contacts behind a contact list: runs the query of the current list
// mode, counts the checked contacts and starts the engine operations on them.
class ContactsManage : public RostIManage
{
    Q_OBJECT

public:
    explicit ContactsManage(QObject* parent = nullptr);
    ~ContactsManage() override;

    int count() const override;
    QVariant data(int row, int role) const override;
    void reload() override {}

    bool selectStrategy(int mode);
    void setAccount(int accountId, int mode);
    void updateList(int mode, const QString& text);
    void reorder(int sortOption);
    void reorderByLabel(const QString& label, int sortOption);
    void clearList();
    void prepareContacts();
    void loadEmails();

    bool isChecked(int row) const;
    void setChecked(int row, bool flag);
    int checkedCount() const { return m_checkedCount; }
    int accountId() const { return m_accountId; }
    void setAccountId(int accountId) { m_accountId = accountId; }
    int sortOption() const { return m_sortOption; }
    // The label id or search text the current list was loaded with.
    QString listText() const { return m_text; }
    QSharedPointer<ContactData> contactAt(int row) const;

    QString checkedContactIds() const;
    QVariantList checkedContactsEmails() const;
    int latestContactIndex() const;
    int reloadContact(int contactId);
    // A new contact object holding the whole row and every list of the
    // contact, read by id whether or not it is listed; null when there is none.
    static ContactData* loadWholeContact(int contactId);

    bool setFavorite(int index, bool isAdd);
    bool deleteContacts(int index, bool multiple);
    bool restoreContacts(int index, bool multiple);
    bool clearTrash(int index, bool multiple);
    bool exportContacts(bool exportMode, int platform, int fileType, const QString& path);
    void removeCheckedContacts();

signals:
    void checkedCountChanged();
    void removedFavoritesSuccess(int index);
    void deletedContactsSuccess(int index);
    // Changes the source makes on its own (after an engine completion), so
    // the model can announce them before and after they happen.
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void listAboutToBeReset();
    void listReset();

protected:
    // The engine operations, one place each.
    virtual bool callManageFavorites(int accountId, const QString& action, const QString& ids);
    virtual bool callDeleteContacts(int accountId, const QString& ids);
    virtual bool callRestoreContacts(int accountId, const QString& ids);
    virtual bool callExportContacts(int accountId, const QString& path, const QString& ids, int platform,
                                    int fileType, int sortOption);

private slots:
    void onContactChecked(bool state);

private:
    // Row: what a listed contact shows. Editing: every list in stored order
    // and every membership, also one without a group row.
    enum class ListsFor { Row, Editing };
    static void readLists(ContactData* contact, int contactId, ListsFor use);
    void watch(ContactData* contact) const;
    QVariantMap currentParams() const;
    void runStrategy(const QVariantMap& params, int sortOption);
    bool enterLoad(const char* caller);
    void removeRow(int row);
    int rowOfContact(int contactId) const;
    void reloadInPlace();
    // After a delete or restore completion: the list reloaded for a multiple
    // request, else the single contact's row dropped when the engine succeeded.
    void applyRemovalResult(int contactId, bool multiple, bool succeeded);
    int accountForRequest(int index) const;
    QString idsForRequest(int index, bool multiple) const;

    int m_accountId = -1;
    int m_sortOption = 0;
    int m_checkedCount = 0;
    QList<QSharedPointer<ContactData>> m_contacts;
    QSharedPointer<QueryContactStrategy> m_strategy;
    int m_strategyMode = -1;
    QString m_text;
    int m_loadedSort = 0;
    bool m_loading = false;
};
