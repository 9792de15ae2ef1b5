#pragma once

#include "ContactRecord.h"
#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads a file of vCards (2.1, 3.0 and 4.0) into records, one per complete
// card, in file order (see openVCardFile for reading it a page at a time).
// Lines are unfolded before anything is decoded, a quoted-printable soft
// line break keeps the next line whole, and a 2.1 address may go on over
// lines ending in a backslash; property and parameter names are compared
// without regard to case; a group prefix ("item1.") is accepted and its
// X-ABLabel taken as the entry's type; QUOTED-PRINTABLE, BASE64 and CHARSET
// are honoured and text values unescaped. Of several NOTE lines all are
// kept, one per line; of several URL lines the personal one, else the first;
// of several ORG, TITLE and FN lines the first (an FN without LANGUAGE
// before those with one). A birthday given as a date-time keeps its date.
// An inline PHOTO that is a JPEG, PNG or GIF image the services take
// becomes the record's photo. A card that holds nothing we keep is left
// out. Problems are logged and also appended to *problems when given.
PEOPLINK_EXPORT QList<ContactRecord> readVCardContacts(const QString& filePath, QStringList* problems = nullptr);
PEOPLINK_EXPORT QList<ContactRecord> parseVCardContacts(const QByteArray& bytes, QStringList* problems = nullptr);
