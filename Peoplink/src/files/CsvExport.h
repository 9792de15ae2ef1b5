#pragma once

#include "CsvLayouts.h"
#include "PeoplinkGlobal.h"
#include "WriteProblem.h"

#include <QString>

class QSqlQuery;

// Writes the rows of an executed export statement, from the current row to
// the end, as UTF-8 CSV with a byte order mark and CR LF row ends. On
// failure, problem (when given) says why.
PEOPLINK_EXPORT bool writeCsvFile(const QString& filePath, QSqlQuery& query, const CsvLayout& layout,
                                  WriteProblem* problem = nullptr);

// One CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break; otherwise as it is.
PEOPLINK_EXPORT QString csvField(const QString& value);
