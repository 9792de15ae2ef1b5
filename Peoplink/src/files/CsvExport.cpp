/*
 * Turns the rows of a query into CSV text and passes them on through an ExportFile. The header
 * line and the rows are appended to the file's own buffer. For each row the reader loads the
 * current values, and one line is built from them, converted to UTF-8 and added to that buffer.
 * Failures to open or to write are reported through the file object.
 */
#include "CsvExport.h"

#include "ExportFile.h"
#include "ExportQuery.h"
#include "TLogger.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

bool needsQuotes(const QString& value)
{
    for (const QChar ch : value) {
        const ushort c = ch.unicode();
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

void appendField(QString& line, const QString& value)
{
    if (!needsQuotes(value)) {
        line += value;
        return;
    }
    // Doubling the inner quotes keeps them apart from the closing one: Lee "Al", Jr goes out as
    // "Lee ""Al"", Jr".
    line += QLatin1Char('"');
    for (const QChar ch : value) {
        if (ch == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += ch;
    }
    line += QLatin1Char('"');
}

} // namespace

QString csvField(const QString& value)
{
    QString out;
    appendField(out, value);
    return out;
}

bool writeCsvFile(const QString& filePath, QSqlQuery& query, const CsvLayout& layout, WriteProblem* problem)
{
    if (layout.isEmpty())
        return false;
    ExportFile file(filePath);
    if (!file.open())
        return file.failed(problem);

    // This is a reference, not a copy: the row callback below must append to the same buffer that
    // writeRows works with.
    QByteArray& out = file.buffer();
    out += "\xEF\xBB\xBF";
    QStringList headers;
    for (const LayoutColumn& column : layout)
        headers << column.header;
    out += headers.join(',').toUtf8();
    out += "\r\n";

    // Values go out exactly as stored: no formula guard, since a leading
    // apostrophe would corrupt every "+..." phone number for importers.
    ExportRowReader reader(query.record(), layout, true);
    QString line; // reused for every row
    const bool written = file.writeRows(query, [&] {
        reader.load(query);
        // Emptied for each row, or the previous row's text would be written again.
        line.resize(0);
        const QStringList& values = reader.values();
        for (int i = 0; i < values.size(); ++i) {
            if (i > 0)
                line += QLatin1Char(',');
            appendField(line, values.at(i));
        }
        line += QLatin1String("\r\n");
        appendUtf8(out, line);
    });
    if (!written)
        return file.failed(problem);
    splog_d(QStringLiteral("CSV file generated successfully at:") + filePath);
    return true;
}
