#pragma once

#include "CloudContact.h"
#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A Graph contact, read into the stored shape. Pure: no database, no state.
namespace GraphContactMapper {

PEOPLINK_EXPORT CloudContact contact(const QJsonObject& contact);
// Every element of a page, in page order (one that is no object has no id).
PEOPLINK_EXPORT QVector<CloudContact> page(const QJsonArray& items);
// The birthday's date as sent, "yyyy-MM-dd"; null when there is none or it is no date.
PEOPLINK_EXPORT QString birthday(const QJsonObject& contact);

} // namespace GraphContactMapper
