#pragma once

#include "ContactRecord.h"
#include "CsvLayouts.h"
#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Reads a contacts CSV file into records. Files written by our own export are
// recognised by their exact header row and mapped back column by column;
// other files go through header aliases, the column sets of the common
// exports (numbered groups of any number, Outlook's and Thunderbird's phone,
// address and web page columns) and name patterns. Every e-mail, phone and
// address column with a value gives an entry.
//
// The encoding is taken from a byte order mark, else guessed (UTF-16 by its
// zero bytes, strict UTF-8, else Windows-1252 for the lines that are not
// UTF-8); the separator from a "sep="
// first line, else from the header line (",", ";" or TAB). Rows keep only
// contacts with at least one e-mail, phone or address. Problems (a row that
// does not fit the header, a quote left open) are logged with their line
// number, and also appended to *problems when given; the rows after them are
// still read.
PEOPLINK_EXPORT QList<ContactRecord> readCsvContacts(const QString& filePath, const QMap<int, CsvLayout>& layouts,
                                                     QStringList* problems = nullptr);
PEOPLINK_EXPORT QList<ContactRecord> parseCsvContacts(const QByteArray& bytes, const QMap<int, CsvLayout>& layouts,
                                                      QStringList* problems = nullptr);

// The header texts that fill each contact field, from the layouts plus the
// common names other programs use.
PEOPLINK_EXPORT QMap<QString, QStringList> buildHeaderAliases(const QMap<int, CsvLayout>& layouts);

// A birthday as stored: "yyyy-MM-dd", "0-MM-dd" for a date without a year,
// or "" when the text is no date.
PEOPLINK_EXPORT QString importBirthday(const QString& text);
