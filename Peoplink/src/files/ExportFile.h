#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Output of one export. Bytes go to a temporary file beside the target, which
// replaces the target only when everything was written; on any failure the
// target stays as it was and no partial file is left.
class ExportFile
{
public:
    explicit ExportFile(const QString& path);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Logs "Failed to open file for writing:<path>" on failure.
    bool open();
    // Bytes to be written; call flushIfFull() now and then.
    QByteArray& buffer() { return m_buffer; }
    bool flushIfFull();
    // Writes the rest and puts the file in place; logs a failure.
    bool commit();

private:
    bool flush();
    bool fail(const QString& reason);

    QString m_path;
    QSaveFile m_file;
    QByteArray m_buffer;
    bool m_open = false;
};
