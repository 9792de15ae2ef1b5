#pragma once

#include "CsvLayouts.h"
#include "PeoplinkGlobal.h"
#include "WriteProblem.h"

#include <QString>

class QSqlQuery;

// Writes the rows of an executed export statement, from the current row to
// the end, as a workbook with one sheet: the headers in row 1, one contact
// per row, every cell a text cell. On failure, problem (when given) says why.
PEOPLINK_EXPORT bool writeXlsxFile(const QString& filePath, QSqlQuery& query, const CsvLayout& layout,
                                   WriteProblem* problem = nullptr);

// The longest text a spreadsheet cell holds.
constexpr int kXlsxMaxCellChars = 32767;
