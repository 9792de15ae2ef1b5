#pragma once

#include "PeoplinkGlobal.h"

#include <QMap>
#include <QString>
#include <QVector>

// One column of an export file: its header text and the field path of its
// value ("" for a column that is always empty, a row column name, or
// array:index:key into the emails, phones or addresses array).
struct LayoutColumn
{
    QString header;
    QString path;
};

using CsvLayout = QVector<LayoutColumn>;

// Column layout numbers, as the user interface passes them.
enum ExportLayout {
    LayoutBase = 1,
    LayoutGoogle = 2,
    LayoutOutlook = 3,
    LayoutShutterfly = 4,
    LayoutYahoo = 5,
    LayoutApple = 6,
};

// The six column layouts by number. These headers are a file format: other
// programs match them word for word, so never reword or reorder them.
PEOPLINK_EXPORT QMap<int, CsvLayout> makeCsvLayouts();
