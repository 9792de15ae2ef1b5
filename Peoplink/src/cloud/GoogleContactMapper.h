#pragma once

#include "CloudContact.h"
#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A People API person or contact group, read into the stored shape. Pure: no
// database, no state.
namespace GoogleContactMapper {

PEOPLINK_EXPORT CloudContact person(const QJsonObject& person);
// The persons of a page, in page order; elements that are no object are left out.
PEOPLINK_EXPORT QVector<CloudContact> page(const QJsonArray& items);
PEOPLINK_EXPORT CloudGroup group(const QJsonObject& contactGroup);
// "year-MM-dd" of the first birthday, the year 0 when it has none; null when there is none.
PEOPLINK_EXPORT QString birthday(const QJsonObject& person);

} // namespace GoogleContactMapper
