#pragma once

#include "CsvLayouts.h"
#include "FlatJsonArray.h"
#include "PeoplinkGlobal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QSqlQuery;
class QSqlRecord;

// File formats of an export, as the user interface passes them.
enum ExportFileType {
    ExportFileCsv = 1,
    ExportFileVCard = 2,
    ExportFileXlsx = 3,
};

// The statement that yields one row per exported contact, with its e-mails,
// phones and addresses folded into JSON array texts, and its values to bind.
struct ExportStatement
{
    bool ok = false;
    QString sql;
    QVariantList values;
};

// accountId and ids are bound; only column names from the fixed list of
// exportable columns enter the text. ids is "all" or a comma-separated list
// of decimal contact ids. Fails (with a log line) on an id that is not a
// decimal integer and on an enabled field that names no exportable column.
PEOPLINK_EXPORT ExportStatement buildExportStatement(int accountId, const QString& ids, int sortType,
                                                     const QJsonObject& exportFields);

// The ORDER BY text for a list sort option (begins with a blank), or "".
PEOPLINK_EXPORT QString exportOrderBy(int sortType);

// Member key of element index of the JSON array in jsonText, as text; "" when
// anything is missing. Logs what is malformed.
PEOPLINK_EXPORT QString valueAtJsonPath(const QString& jsonText, const QString& index, const QString& key);

// The same lookup for an array:index:key field path, silent.
PEOPLINK_EXPORT QString xlsxCellValue(const QString& jsonArray, const QString& fieldPath);

// After the last row: false, with a log line, when the rows ended on an error
// rather than at the end of the result.
PEOPLINK_EXPORT bool rowsEndedCleanly(const QSqlQuery& query);

// Reads the rows of an executed export statement: the layout's values in
// column order, and single columns by name. A JSON array column is parsed at
// most once per row however many layout columns use it.
class PEOPLINK_EXPORT ExportRowReader
{
public:
    // logProblems: whether malformed array texts and elements are logged.
    ExportRowReader(const QSqlRecord& record, const CsvLayout& layout, bool logProblems);

    // Takes the query's current row.
    void load(const QSqlQuery& query);

    // The layout's values for the loaded row.
    const QStringList& values() const { return m_values; }
    // A column of the loaded row by name; "" when the statement lacks it.
    QString column(const QString& name) const;
    // The index of a column for columnAt(), or -1.
    int columnIndex(const QString& name) const { return m_names.indexOf(name); }
    // A column of the loaded row; "" for -1.
    const QString& columnAt(int index) const { return index < 0 ? m_none : m_texts.at(index); }
    // A JSON array column of the loaded row; empty when absent or malformed.
    QJsonArray array(const QString& name) const;

private:
    struct Source
    {
        int column = -1;        // row column; -1: always empty
        bool arrayPath = false; // array:index:key rather than the column's own text
        QString index;          // as written in the path
        bool indexOk = false;   // index is a decimal number
        int element = -1;
        QString key;
        QString slot; // array@slot:key: the element placeByKind puts there
    };
    // How a JSON array column of the loaded row was read.
    enum class Parsed { Not, Flat, General };

    const QJsonArray& arrayAt(int column) const;
    Parsed parsedAt(int column) const;
    QString memberText(const Source& source) const;
    // The element of the loaded row's array column placed into slot, or -1.
    int slotElement(const Source& source) const;

    QStringList m_names;
    QVector<Source> m_sources;
    QStringList m_texts;
    QStringList m_values;
    const QString m_none;
    mutable QVector<QJsonArray> m_arrays;
    mutable QVector<FlatJsonArray> m_flat;
    mutable QVector<Parsed> m_parsed;
    mutable QVector<bool> m_general; // m_arrays holds the column's array
    QHash<int, QSet<QString>> m_slots;              // array column -> the slots the layout fills
    mutable QHash<int, QHash<QString, int>> m_placed; // the loaded row's placement, by array column
    bool m_logProblems = true;
};
