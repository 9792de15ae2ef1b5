#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QSqlQuery;

// Duplicate and problem scans over one account's local contacts, the per-scan
// ignore list, and the local fold of a duplicate group into one contact.
// Runs on the default database connection, GUI thread only.
class PEOPLINK_EXPORT DuplicateService : public QObject
{
    Q_OBJECT
public:
    // Scan numbers: the query type of the details, the ignore list and the summary keys.
    enum ScanType {
        DuplicateName = 1,
        DuplicateContact = 2,
        IncompleteName = 3,
        BlankName = 4,
        InvalidPhoneOrEmail = 5,
        DuplicatePhonesInContact = 6,
        DuplicateEmailsInContact = 7,
        DuplicateAddressesInContact = 8,
        DuplicatePhonesAcrossContacts = 9,
        DuplicateEmailsAcrossContacts = 10,
        UnusualPrefix = 11,
        UnusualSuffix = 12,
        BlankSpaceInFirstName = 13,
        CompanyNoJobTitle = 14,
        EmptyNotes = 15,
    };

    explicit DuplicateService(QObject* parent = nullptr);

    // Scan number to count, for the scans switched on in `conflicts` only.
    // `conflicts` and `fullName` are the settings categories of those names.
    QMap<int, int> querySummary(int accountId, const QJsonObject& conflicts, const QJsonObject& fullName);
    // One scan's rows; uses the settings loaded by the latest summary.
    QList<QVariantMap> queryDetails(int accountId, int queryType);
    // Adds the contacts to one scan's ignore list, all or none.
    bool ignoreContacts(const QString& ids, int queryType);
    // Empties the ignore list of every scan and account.
    bool clearIgnoreList();

    // Folds the live records of `accountId` among `ids` (decimal ids joined
    // with ",") into one contact object: the newest record, its empty fields
    // filled from the others, the four lists united. `merged` is untouched
    // on failure. Writes nothing.
    bool mergeContacts(int accountId, const QString& ids, QJsonObject& merged);
    // The statement mergeGroups reads the records with, prepared once for the
    // calls of a series (a merge-all run) on the default connection.
    class PEOPLINK_EXPORT MergeLoad
    {
    public:
        MergeLoad();
        ~MergeLoad();
        MergeLoad(const MergeLoad&) = delete;
        MergeLoad& operator=(const MergeLoad&) = delete;

    private:
        friend class DuplicateService;
        std::unique_ptr<QSqlQuery> m_query;
    };
    // mergeContacts for each group, the records of all groups read with one
    // statement (load's when given, else one for this call); an empty object
    // for a group that cannot be merged.
    QList<QJsonObject> mergeGroups(int accountId, const QStringList& groups, MergeLoad* load = nullptr);

    // The settings key of each scan, by scan number (index 0 unused).
    static const QStringList& scanKeys();

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: the statement a scan runs and the values bound to it.
    QString scanStatementForTesting(int accountId, int queryType, bool list, QVariantMap& binds) const
    {
        return buildScanQuery(accountId, (list ? m_listQueries : m_countQueries).value(queryType), queryType, binds);
    }
#endif

private:
    void loadScanSettings(const QJsonObject& conflicts, const QJsonObject& fullName);
    QString buildScanQuery(int accountId, const QString& text, int queryType, QVariantMap& binds) const;
    QList<QVariantMap> runListQuery(const QString& sql, const QVariantMap& binds, int accountId, int queryType);
    int runCountQuery(const QString& sql, const QVariantMap& binds);
    void refreshExactDuplicateIds(int accountId);
    QString exactDuplicateIdsJson(int accountId) const;
    QList<int> parseIds(const QString& ids) const;
    QJsonObject foldRecords(QList<QJsonObject> records) const;

    QStringList m_nameParts;
    QStringList m_allowedPrefixes;
    QStringList m_allowedSuffixes;
    QMap<int, QString> m_exactDuplicateIds;
    QList<int> m_enabledScans;
    QMap<int, QString> m_listQueries;
    QMap<int, QString> m_countQueries;
};
