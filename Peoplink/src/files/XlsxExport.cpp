#include "XlsxExport.h"

#include "ExportFile.h"
#include "ExportQuery.h"
#include "FileErrors.h"
#include "PrivateFiles.h"
#include "TLogger.h"
#include "WorkbookCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

void logCreateFailure(const QString& filePath)
{
    splog_d(QStringLiteral("Failed to create Excel file for writing:") + filePath);
}

// Cuts text to the cell limit without splitting a surrogate pair.
QString fitCell(const QString& text, int row, int column)
{
    if (text.size() <= kXlsxMaxCellChars)
        return text;
    int size = kXlsxMaxCellChars;
    if (text.at(size - 1).isHighSurrogate())
        --size;
    splog_d(QStringLiteral("writeXlsx: cell text cut to %1 of %2 characters, row %3 column %4")
                .arg(QString::number(size), QString::number(text.size()), QString::number(row + 1),
                     QString::number(column + 1)));
    return text.left(size);
}

// Replaces target with source in one step.
bool replaceFile(const QString& source, const QString& target)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(source).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

class Workbook
{
public:
    Workbook(const QByteArray& path, const QByteArray& tmpdir)
        : m_tmpdir(tmpdir)
    {
        lxw_workbook_options options = {};
        // Rows go to disk as they are written, so memory stays flat for any
        // number of contacts; the scratch files live beside the target, not
        // in a temporary folder that may be held in memory.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        m_book = workbook_new_opt(path.constData(), &options);
    }
    ~Workbook()
    {
        if (m_book)
            lxw_workbook_free(m_book);
    }
    lxw_workbook* get() const { return m_book; }
    // Writes the file and releases the workbook.
    lxw_error close()
    {
        lxw_workbook* book = m_book;
        m_book = nullptr;
        return workbook_close(book);
    }

private:
    QByteArray m_tmpdir;
    lxw_workbook* m_book = nullptr;
};

// utf8: a buffer reused for every cell.
bool writeCell(lxw_worksheet* sheet, int row, int column, const QString& text, QByteArray& utf8)
{
    if (text.isEmpty())
        return true; // a blank cell is no cell
    utf8.resize(0);
    appendUtf8(utf8, fitCell(text, row, column));
    const lxw_error error =
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), nullptr);
    if (error == LXW_NO_ERROR)
        return true;
    splog_d(QStringLiteral("writeXlsx: cell not written, row %1 column %2:%3")
                .arg(QString::number(row + 1), QString::number(column + 1), QString::fromUtf8(lxw_strerror(error))));
    return false;
}

// The header row, then a row per contact from the query's current row on.
bool writeSheet(lxw_worksheet* sheet, QSqlQuery& query, const CsvLayout& layout)
{
    QByteArray utf8;
    for (int i = 0; i < layout.size(); ++i) {
        if (!writeCell(sheet, 0, i, layout.at(i).header, utf8))
            return false;
    }
    ExportRowReader reader(query.record(), layout, false);
    int row = 1;
    do {
        reader.load(query);
        const QStringList& values = reader.values();
        for (int i = 0; i < values.size(); ++i) {
            if (!writeCell(sheet, row, i, values.at(i), utf8))
                return false;
        }
        ++row;
    } while (query.next());
    return rowsEndedCleanly(query);
}

} // namespace

bool writeXlsxFile(const QString& filePath, QSqlQuery& query, const CsvLayout& layout, WriteProblem* problem)
{
    if (layout.isEmpty())
        return false;

    // The library writes the whole file itself when the workbook is closed:
    // let it write a temporary name beside the target, then put that in place.
    const QFileInfo target(filePath);
    const QString folder = target.absolutePath();
    // The library says only that it failed: the disk and the folder tell why,
    // looked at while the temporary file still holds its space.
    const auto failed = [&folder, problem]() {
        if (problem) {
            *problem = noSpaceLeftFor(folder) ? WriteProblem::NoSpace : folderWriteProblem(folder);
            if (*problem == WriteProblem::None)
                *problem = WriteProblem::Other;
        }
        return false;
    };
    QTemporaryFile temp(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        logCreateFailure(filePath);
        return failed();
    }
    temp.close();
    const QString tempPath = temp.fileName();

    Workbook book(QFile::encodeName(tempPath), QFile::encodeName(folder));
    if (!book.get()) {
        logCreateFailure(filePath);
        return failed();
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    if (!sheet) {
        logCreateFailure(filePath);
        return failed();
    }

    if (!writeSheet(sheet, query, layout))
        return false;

    const lxw_error closed = book.close();
    if (closed != LXW_NO_ERROR) {
        logCreateFailure(filePath);
        splog_d(QStringLiteral("writeXlsx:") + QString::fromUtf8(lxw_strerror(closed)));
        return failed();
    }
    QString incomplete;
    if (!workbookIsComplete(tempPath, &incomplete)) {
        logCreateFailure(filePath);
        splog_d(QStringLiteral("writeXlsx:") + incomplete);
        return failed();
    }

    // Same permissions a newly written CSV gets (the umask's), or those of the
    // file replaced.
    QFile::setPermissions(tempPath, target.exists() ? QFile::permissions(filePath) : newFilePermissions());
    if (!replaceFile(tempPath, filePath)) {
        splog_d(QStringLiteral("Failed to write file:") + filePath);
        return failed();
    }
    temp.setAutoRemove(false);
    splog_d(QStringLiteral("Excel file generated successfully at:") + filePath);
    return true;
}
