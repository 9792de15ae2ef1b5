/*
 * Exports contacts by running one query and passing its rows to the CSV, vCard or XLSX writer. The
 * column layouts are built once in the constructor and then only read. exportContacts checks the
 * arguments, runs the statement and moves to the first row, and the writers rely on that position.
 * An export without rows fails before a writer is called.
 */
#include "ContactFileService.h"

#include "CsvExport.h"
#include "TLogger.h"
#include "VCardExport.h"
#include "XlsxExport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

ContactFileService::ContactFileService(QObject* parent) : QObject(parent)
{
    buildCsvTemplates();
}

void ContactFileService::buildCsvTemplates()
{
    m_layouts = makeCsvLayouts();
}

bool ContactFileService::exportContacts(int accountId, const QString& filePath, const QString& ids, int layout,
                                        int fileType, const QJsonObject& exportFields, int sortType,
                                        WriteProblem* problem) const
{
    // Everything that can be checked is checked before the statement runs
    // and before the file system is touched.
    if (fileType != ExportFileCsv && fileType != ExportFileVCard && fileType != ExportFileXlsx) {
        splog_d(QStringLiteral("exportContacts: unsupported file type:") + QString::number(fileType));
        return false;
    }
    // vCard output has no columns, so its layout number is ignored.
    if (fileType != ExportFileVCard && !m_layouts.contains(layout)) {
        splog_d(QStringLiteral("exportContacts: unknown column layout:") + QString::number(layout));
        return false;
    }
    const ExportStatement statement = buildExportSql(accountId, ids, sortType, exportFields);
    if (!statement.ok)
        return false;

    QSqlQuery query(QSqlDatabase::database());
    // Rows can be read only once and in order, so a writer cannot go back to an earlier one.
    query.setForwardOnly(true);
    bool ran = query.prepare(statement.sql);
    if (ran) {
        // Values are bound by position from 0, so their order must match the placeholders in the
        // SQL.
        for (int i = 0; i < statement.values.size(); ++i)
            query.bindValue(i, statement.values.at(i));
        ran = query.exec();
    }
    if (!ran) {
        splog_d(QStringLiteral("Database query failed:%1 sql:%2").arg(query.lastError().text(), statement.sql));
        return false;
    }
    // This already fetches the first row. A writer that began with next() would lose it.
    if (!query.next()) {
        // next() is false both at the end of the rows and on an error; this separates the two for
        // the log.
        if (!rowsEndedCleanly(query))
            return false;
        splog_d(QStringLiteral("exportContacts:Query executed successfully but returned no data."));
        return false;
    }

    switch (fileType) {
    case ExportFileCsv:
        return writeCsv(filePath, query, layout, problem);
    case ExportFileVCard:
        return writeVCard(filePath, query, problem);
    // The type check at the top leaves only XLSX for this case.
    default:
        return writeXlsx(filePath, query, layout, problem);
    }
}

bool ContactFileService::writeCsv(const QString& filePath, QSqlQuery& query, int layout, WriteProblem* problem) const
{
    return writeCsvFile(filePath, query, m_layouts.value(layout), problem);
}

bool ContactFileService::writeVCard(const QString& filePath, QSqlQuery& query, WriteProblem* problem) const
{
    return writeVCardFile(filePath, query, problem);
}

bool ContactFileService::writeXlsx(const QString& filePath, QSqlQuery& query, int layout, WriteProblem* problem) const
{
    return writeXlsxFile(filePath, query, m_layouts.value(layout), problem);
}
