#pragma once

#include "PeoplinkGlobal.h"

#include <QSqlDatabase>
#include <QString>

// Labels (the Groups table and the Labels memberships) and favourites.
// Contact ids come as one JSON array text (ContactIds::json); only contacts
// of the given account are changed. Every call logs why it failed.
namespace LabelStore {

// The favourite flag of the contacts.
PEOPLINK_EXPORT bool setFavourites(const QString& idsJson, int accountId, bool favourite);
// Puts the contacts into the label (add) or takes them out, in one transaction.
PEOPLINK_EXPORT bool setMembership(const QString& idsJson, const QString& label, int accountId, bool add);

// The label's account, or 0 when there is no such label.
PEOPLINK_EXPORT int accountOf(const QString& apiGroupId);
PEOPLINK_EXPORT QString etagOf(const QString& apiGroupId);
PEOPLINK_EXPORT QString nameOf(const QString& apiGroupId);
// A label's new name; false when the account has no such label. Another label
// of the account already of that name (made meanwhile by answers that carry
// it) is folded into this one: its memberships come here and its row goes.
// One transaction.
PEOPLINK_EXPORT bool rename(const QString& apiGroupId, int accountId, const QString& name);

// Removes a label: its memberships among the account's contacts and its row
// (accountId 0: of every account), in the caller's transaction when there is one.
PEOPLINK_EXPORT bool deleteLabelRecords(const QString& apiGroupId, int accountId, QSqlDatabase db);
// deleteLabelRecords for every account, in a transaction of its own.
PEOPLINK_EXPORT bool removeLabel(const QString& apiGroupId, QSqlDatabase db);

} // namespace LabelStore
