#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVector>

class ContactsManage;
class QAbstractItemModel;

// A small contacts database for the read-side tests, written into the
// engine's copy of the template.
//
// Account 1 "a@example.com" (list modes):
//   20 Anna Smith   favourite, e-mails anna@example.com + anna2@example.com, labels friends + starred
//   21 Ann Smith
//   22 Carl Jones   e-mail carl@annex.example, label friends
//   23 Dora Lee     favourite, street "Annagatan 5"
//   24 Eve O'Brien  phone 555-0100
//   25 Bobby "Tables'); DROP TABLE Contact;--"
//   26 Anna Trashed in the trash (updated 2024-03-01), e-mail anna@trash.example, label friends
//   27 Gina Gone    in the trash (updated 2024-03-05)
// Account 2 "b@example.com" (must never leak into account 1):
//   30 Anna Elsewhere favourite, e-mail anna@else.example, street "Annagatan 9", label friends
//   31 Ann Deleted2 in the trash
// Account 3 "c@example.com" (sort orders): contacts 1 to 8, see sortFixture in the .cpp.
namespace ReadsideFixture {
bool build();
// Inserts count plain contacts (one e-mail each) into account; first id returned via firstId.
bool addBulkContacts(int accountId, int count, int firstId);
}

// Contact ids of a source, in row order.
QList<int> idsOf(const ContactsManage& source);
// Rows (ints) of a QVariantList.
QList<int> intsOf(const QVariantList& values);
