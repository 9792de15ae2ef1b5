// Export, import and restore.
#include "WCloudServer.h"

#include "BatchImportContacts.h"
#include "ContactFileService.h"
#include "ContactRecord.h"
#include "FileErrors.h"
#include "SettingsManager.h"
#include "TLogger.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The figures of a reader that gave nothing to send, or of a finished run.
void reportImportFigures(QVariantMap& report, const ImportFigures& file, const BatchImportContacts::Figures& run)
{
    report.insert("refused", file.refusal);
    report.insert("skippedEmpty", file.emptyRows);
    report.insert("skippedUnreadable", file.unreadableRows);
    report.insert("skippedNoName", run.leftOut);
    report.insert("skipped", file.emptyRows + file.unreadableRows + run.leftOut);
    report.insert("photos", run.photosUploaded);
    report.insert("photosFailed", run.photosFailed + file.photosLeftOut);
    // Values the account's contacts cannot hold (a Microsoft contact's fourth e-mail address, say).
    report.insert("contactsShort", run.contactsShort);
    report.insert("valuesLeftOut", run.valuesLeftOut);
    report.insert("unknown", run.unknown);
}

} // namespace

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
    m_importReport = QVariantMap{{"file", QFileInfo(file).fileName()}};
    std::unique_ptr<ContactReader> reader = m_fileService.openImportFile(file);
    if (!reader) {
        splog_d(QString("Unsupported file format::%1").arg(QFileInfo(file).suffix().toLower()));
        return 0;
    }
    // Nothing is asked of the service for a file that gives nothing.
    QList<ContactRecord> first;
    if (!reader->readPage(first, 1) || !reader->rewind()) {
        // The whole file was read to find nothing: its figures are complete.
        reportImportFigures(m_importReport, reader->figures(), BatchImportContacts::Figures());
        splog_d("No contacts!");
        return 0;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_IMPORT_CONTACTS))
        return 0;
    return m_batchImport.importContacts(std::move(reader), token.value("access_token").toString(), account_id,
                                        token.value("cloud_id").toInt(), api_label_id, 1);
}

void WCloudServer::cancel_import_contacts()
{
    m_batchImport.cancel();
}

bool WCloudServer::restore_deleted_contact(int account_id, QString ids)
{
    QList<ContactRecord> records = m_fileService.loadDeletedContacts(account_id, ids);
    if (records.isEmpty()) {
        splog_d("No deleted contacts!");
        return false;
    }
    // A photo still in the cache goes with the new copy, as an imported one does.
    for (ContactRecord& record : records) {
        const QString cached = AvatarManager::photoFilePath(m_avatarManager.cacheDir(), record.id);
        QString mime;
        if (QFileInfo(cached).isFile() && !AvatarManager::readUploadImage(cached, record.photo.data, mime))
            record.photo.data.clear();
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
    if (importType == 1) {
        reportImportFigures(m_importReport, m_batchImport.fileFigures(), m_batchImport.figures());
        emit onImportCompleted(success, failed);
    } else if (importType == 2) {
        // One not known to exist stays in the trash: not restored.
        emit onRestoryCompleted(success, failed + m_batchImport.figures().unknown);
    }
}

void WCloudServer::on_import_porgress(int total, int current, int failed, int importType)
{
    if (importType == 1)
        emit onImportProgress(total, current, failed);
    else if (importType == 2)
        emit onRestoryProgress(total, current, failed);
}
