// Export, import and restore.
#include "WCloudServer.h"

#include "FileErrors.h"
#include "TLogger.h"

#include <QDir>
#include <QFileInfo>

bool WCloudServer::export_contacts(int account_id, QString filePath, QString ids, int cloudType, int fileType,
                                   int sortType)
{
    // cloudType carries the column layout number of a CSV or XLSX export.
    WriteProblem problem = WriteProblem::None;
    const bool ok = m_fileService.exportContacts(account_id, filePath, ids, cloudType, fileType,
                                                 m_settings.categoryObject("ExportFields"), sortType, &problem);
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!ok && problem == WriteProblem::NoSpace)
        splog_d(QString("export_contacts: no space left on the disk that holds %1")
                    .arg(QDir::toNativeSeparators(folder)));
    m_exportFailureReason = ok ? QString() : writeProblemText(problem);
    return ok;
}

QString WCloudServer::exportFailureReason() const
{
    return m_exportFailureReason;
}

int WCloudServer::import_contacts(int account_id, QString file, QString api_label_id)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    QList<ContactRecord> records;
    if (suffix == QLatin1String("csv")) {
        records = m_fileService.importCsvContacts(file);
    } else if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard")) {
        records = m_fileService.importVCardContacts(file);
    } else {
        splog_d(QString("Unsupported file format::%1").arg(suffix));
        return 0;
    }
    if (records.isEmpty()) {
        splog_d("No contacts!");
        return 0;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_IMPORT_CONTACTS))
        return 0;
    return m_batchImport.importContacts(records, token.value("access_token").toString(), account_id,
                                        token.value("cloud_id").toInt(), api_label_id, 1);
}

void WCloudServer::cancel_import_contacts()
{
    m_batchImport.cancel();
}

bool WCloudServer::restore_deleted_contact(int account_id, QString ids)
{
    const QList<ContactRecord> records = m_fileService.loadDeletedContacts(account_id, ids);
    if (records.isEmpty()) {
        splog_d("No deleted contacts!");
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_RESTORE_CONTACTS))
        return false;
    const int count = m_batchImport.importContacts(records, token.value("access_token").toString(), account_id,
                                                   token.value("cloud_id").toInt(), QString(), 2);
    return count != 0;
}

void WCloudServer::on_import_completed(int success, int failed, int importType)
{
    if (importType == 1)
        emit onImportCompleted(success, failed);
    else if (importType == 2)
        emit onRestoryCompleted(success, failed);
}

void WCloudServer::on_import_porgress(int total, int current, int failed, int importType)
{
    if (importType == 1)
        emit onImportProgress(total, current, failed);
    else if (importType == 2)
        emit onRestoryProgress(total, current, failed);
}
