#pragma once

#include "ContactRecord.h"
#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads a file of vCards (2.1, 3.0 and 4.0) into records, one per complete
// card, in file order. Lines are unfolded before anything is decoded;
// property and parameter names are compared without regard to case; a group
// prefix ("item1.") is accepted and its X-ABLabel taken as the entry's type;
// QUOTED-PRINTABLE, BASE64 and CHARSET are honoured and text values
// unescaped. Of several NOTE lines all are kept, one per line; of several
// URL lines the personal one, else the first; of several ORG lines the
// first. A card that holds nothing we keep is left out. Problems are logged
// and also appended to *problems when given.
PEOPLINK_EXPORT QList<ContactRecord> readVCardContacts(const QString& filePath, QStringList* problems = nullptr);
PEOPLINK_EXPORT QList<ContactRecord> parseVCardContacts(const QByteArray& bytes, QStringList* problems = nullptr);
