#pragma once

#include "ContactData.h"
#include "ContactRows.h"
#include "QueryContactStrategy.h"
#include "RostIManage.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// The contacts behind a contact list: runs the query of the current list
// mode, counts the checked contacts and starts the engine operations on them.
// The rows are kept as read; a row's ContactData (with its e-mails) is made
// when the row is first shown or worked on, a few neighbouring rows at a time.
class ContactsManage : public RostIManage
{
    Q_OBJECT

public:
    explicit ContactsManage(EngineRef engine = {}, QObject* parent = nullptr);
    ~ContactsManage() override;

    int count() const override;
    QVariant data(int row, int role) const override;
    void reload() override {}

    // Reads each load a page of `rows` rows at a time, the first at once and
    // the next on readMore (the search box's suggestions: a popup shows a few
    // rows of what may be thousands, and the matches are never all counted).
    // 0: whole loads.
    void setPageRows(int rows) { m_pageRows = rows > 0 ? rows : 0; }
    int pageRows() const { return m_pageRows; }
    // Whether the load stopped at a full page: there may be more rows.
    bool hasMore() const { return m_more; }
    // Appends the next page (of `rows` rows; 0: the page size; negative: all
    // the rest), announced by rowsAboutToBeAppended and rowsAppended.
    void readMore(int rows = 0);

    bool selectStrategy(int mode);
    void setAccount(int accountId, int mode);
    void updateList(int mode, const QString& text);
    void reorder(int sortOption);
    void reorderByLabel(const QString& label, int sortOption);
    void clearList();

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
    ContactData* loadWholeContact(int contactId) const;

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
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();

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
    // The row's object, made (with those of its block) when missing; null outside the list.
    ContactData* objectAt(int row) const;
    void makeBlock(int row) const;
    bool hasObject(int row) const { return m_objects.contains(row); }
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
    // The ids a delete, restore or purge of the row (or the checked rows) asks
    // for, and the row's contact (-1 for the checked rows); false, logging
    // `nothing`, when there is none.
    bool removalTarget(int index, bool multiple, const char* nothing, QString* ids, int* contactId) const;

    int m_accountId = -1;
    int m_sortOption = 0;
    int m_checkedCount = 0;
    // The rows read so far: all of them, or the first pages of a paged load.
    ContactRows m_rows;
    DbSqliteHelper::ListQuery m_query;
    // The rows the list counts: all rows read, once announced.
    int m_count = 0;
    // The objects made so far, by row: most rows of a long list never get one.
    mutable QMap<int, QSharedPointer<ContactData>> m_objects;
    int m_pageRows = 0;
    bool m_more = false;
    QSharedPointer<QueryContactStrategy> m_strategy;
    int m_strategyMode = -1;
    QString m_text;
    int m_loadedSort = 0;
    bool m_loading = false;
};
