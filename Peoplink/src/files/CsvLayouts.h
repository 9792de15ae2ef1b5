#pragma once

#include "PeoplinkGlobal.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

// One column of an export file: its header text and the field path of its
// value ("" for a column that is always empty, a row column name,
// array:index:key into the emails, phones or addresses array, or
// array@slot:key for the entry placeByKind puts into that slot).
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

// The kind a phone's or an address's type names, as the slots know them:
// "home", "business", "mobile", "homefax", ... for phones ("other" when none
// fits); "home", "business" or "other" for addresses.
PEOPLINK_EXPORT QString phoneKindOf(const QString& type);
PEOPLINK_EXPORT QString addressKindOf(const QString& type);
// The entries of an array ("phones" or "addresses", given by their types in
// order) placed into the slots a layout has: slot -> element. A phone goes to
// the first free slot of its kind, else to "other"; an address to the slot
// of its kind, else to the first free of other, home and business. What
// finds no free slot is not written.
PEOPLINK_EXPORT QHash<QString, int> placeByKind(const QString& array, const QStringList& types,
                                                const QSet<QString>& slots);
// The type an entry read back from a slot's column gets ("Mobile", "home", ...).
PEOPLINK_EXPORT QString slotType(const QString& array, const QString& slot);
