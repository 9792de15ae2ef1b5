#pragma once

#include "ContactRecord.h"
#include "PeoplinkGlobal.h"

#include <QList>
#include <QString>

// Rebuilds trashed contacts of one account for restore: each chosen contact
// that is in the trash, with its addresses, e-mails, phones and labels, one
// record per contact in ascending id order. ids is a comma-separated list of
// decimal contact ids; a list with anything else is refused (empty result,
// log line). Ids of contacts not in the trash or of another account give
// nothing. Runs on the default connection.
PEOPLINK_EXPORT QList<ContactRecord> loadDeletedContacts(int accountId, const QString& ids);
