#pragma once

#include "PeoplinkGlobal.h"

#include <QList>
#include <QString>

// Local contact ids as the program passes them ("12, 15,19") and as a
// statement takes them: one bound JSON array for json_each.
namespace ContactIds {

// False when any piece is not a decimal integer of 1 to 18 digits, or when
// nothing is listed.
PEOPLINK_EXPORT bool parse(const QString& ids, QList<qint64>* out);
PEOPLINK_EXPORT QString json(const QList<qint64>& ids);
// parse, then json.
PEOPLINK_EXPORT bool toJson(const QString& ids, QString* out);
// One id: a decimal integer of 1 to 18 digits.
PEOPLINK_EXPORT bool isId(const QString& text);

} // namespace ContactIds
