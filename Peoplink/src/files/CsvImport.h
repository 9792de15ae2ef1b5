#pragma once

#include "ContactRecord.h"
#include "CsvLayouts.h"
#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Reads a contacts CSV file (see openCsvFile for reading it a page at a
// time). Files written by our own export are recognised by their exact
// header row and mapped back column by column; other files go through the
// table of known headers (English and the languages Outlook writes, compared
// without regard to case, spaces and punctuation), the numbered groups of
// any number, and the words in their headers. Every e-mail, phone and
// address column with a value gives an entry.
//
// The encoding is taken from a byte order mark, else guessed (UTF-16 by its
// zero bytes, strict UTF-8, else Windows-1252 for the lines that are not
// UTF-8); the separator from a "sep=" first line, else from the header line
// (",", ";" or TAB). A row with anything of a contact in it gives a record;
// empty rows are counted and skipped. A file whose columns match nothing
// gives nothing. Problems (a row with more fields than the header, a quote
// left open) are logged with their line number, and also appended to
// *problems when given; the rows after them are still read. A row shorter
// than the header is padded.
PEOPLINK_EXPORT QList<ContactRecord> readCsvContacts(const QString& filePath, const QMap<int, CsvLayout>& layouts,
                                                     QStringList* problems = nullptr);
PEOPLINK_EXPORT QList<ContactRecord> parseCsvContacts(const QByteArray& bytes, const QMap<int, CsvLayout>& layouts,
                                                      QStringList* problems = nullptr);

// A birthday as stored: "yyyy-MM-dd", "0-MM-dd" for a date without a year,
// or "" when the text is no date.
PEOPLINK_EXPORT QString importBirthday(const QString& text);
