#pragma once

#include "ContactReader.h"
#include "CsvImport.h"
#include "CsvLayouts.h"
#include "DeletedContacts.h"
#include "ExportQuery.h"
#include "PeoplinkGlobal.h"
#include "VCardExport.h"
#include "VCardImport.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

class QSqlQuery;

// Contact files: export to CSV (six column layouts), vCard 3.0 and XLSX.
class PEOPLINK_EXPORT ContactFileService : public QObject
{
    Q_OBJECT
public:
    explicit ContactFileService(QObject* parent = nullptr);

    // Exports the contacts of one account that are not in the trash, all of
    // them (ids "all") or those listed, sorted like the contact list, into
    // filePath. fileType: 1 CSV, 2 vCard, 3 XLSX; layout 1-6 for CSV and XLSX.
    // exportFields is the "ExportFields" settings category. The file is
    // written completely or not at all; false (with a log line) on failure,
    // and problem (when given) says why the file could not be written.
    bool exportContacts(int accountId, const QString& filePath, const QString& ids, int layout, int fileType,
                        const QJsonObject& exportFields, int sortType = 0, WriteProblem* problem = nullptr) const;

    // The columns of a layout; empty for a number other than 1-6.
    CsvLayout layout(int number) const { return m_layouts.value(number); }

    // The contacts of an import file by its suffix (csv, vcf, vcard), read a
    // page at a time; null for another suffix.
    std::unique_ptr<ContactReader> openImportFile(const QString& filePath) const
    {
        return openContactFile(filePath, m_layouts);
    }
    // Records of an import file; rows that cannot be read are skipped and logged.
    QList<ContactRecord> importCsvContacts(const QString& filePath) const
    {
        return readCsvContacts(filePath, m_layouts);
    }
    QList<ContactRecord> importVCardContacts(const QString& filePath) const { return readVCardContacts(filePath); }
    // The account's trashed contacts among ids, rebuilt for a restore.
    QList<ContactRecord> loadDeletedContacts(int accountId, const QString& ids) const
    {
        return ::loadDeletedContacts(accountId, ids);
    }

    ExportStatement buildExportSql(int accountId, const QString& ids, int sortType,
                                   const QJsonObject& exportFields) const
    {
        return buildExportStatement(accountId, ids, sortType, exportFields);
    }

    // Writers over an executed export statement positioned on its first row.
    bool writeCsv(const QString& filePath, QSqlQuery& query, int layout, WriteProblem* problem) const;
    bool writeVCard(const QString& filePath, QSqlQuery& query, WriteProblem* problem) const;
    bool writeXlsx(const QString& filePath, QSqlQuery& query, int layout, WriteProblem* problem) const;

    static void writeVCardPhones(const QString& jsonArray, VCardLines& out) { ::writeVCardPhones(jsonArray, out); }
    static void writeVCardEmails(const QString& jsonArray, VCardLines& out) { ::writeVCardEmails(jsonArray, out); }
    static void writeVCardAddresses(const QString& jsonArray, VCardLines& out)
    {
        ::writeVCardAddresses(jsonArray, out);
    }

    // Field path look-ups into a JSON array text.
    static QString valueAtJsonPath(const QString& jsonText, const QString& index, const QString& key)
    {
        return ::valueAtJsonPath(jsonText, index, key);
    }
    static QString xlsxCellValue(const QString& jsonArray, const QString& fieldPath)
    {
        return ::xlsxCellValue(jsonArray, fieldPath);
    }

private:
    void buildCsvTemplates();

    QMap<int, CsvLayout> m_layouts;
};
