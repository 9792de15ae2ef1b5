#pragma once

#include "ContactRecord.h"
#include "CsvLayouts.h"
#include "PeoplinkGlobal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// What reading an import file found besides its contacts.
struct PEOPLINK_EXPORT ImportFigures
{
    // Why nothing of the file was read, in the words the user is shown;
    // empty when the file was read.
    QString refusal;
    // The source could not be read to its end; what was read is incomplete.
    bool failed = false;
    int emptyRows = 0;      // rows or cards that hold nothing
    int unreadableRows = 0; // rows that could not be read (a quote left open, more fields than the header)
    int photosLeftOut = 0;  // pictures of a kind or size the services do not take
    QStringList problems;   // as written to the log
};

// The contacts of an import file, read a page at a time so that a large file
// is never held whole. Problems are logged as they are found.
class PEOPLINK_EXPORT ContactReader
{
public:
    virtual ~ContactReader();

    // Appends the next records, at most max, to page; false once none is left.
    virtual bool readPage(QList<ContactRecord>& page, int max) = 0;
    // Reads again from the first record, the figures too; false when the
    // source cannot be read again.
    virtual bool rewind() = 0;

    const ImportFigures& figures() const { return m_figures; }

protected:
    void report(const QString& problem);

    ImportFigures m_figures;
};

// "The columns of this file were not recognised."
PEOPLINK_EXPORT QString unrecognisedColumnsText();

// A CSV (.csv) or vCard (.vcf, .vcard) file by its suffix, in any letter case;
// null for another suffix. A file that cannot be opened gives a reader with
// no records and the failure in its figures.
PEOPLINK_EXPORT std::unique_ptr<ContactReader> openContactFile(const QString& filePath,
                                                              const QMap<int, CsvLayout>& layouts);
PEOPLINK_EXPORT std::unique_ptr<ContactReader> openCsvFile(const QString& filePath, const QMap<int, CsvLayout>& layouts);
PEOPLINK_EXPORT std::unique_ptr<ContactReader> openVCardFile(const QString& filePath);
// Records already in memory (a restore).
PEOPLINK_EXPORT std::unique_ptr<ContactReader> recordListReader(const QList<ContactRecord>& records);

// Every record of a reader, for callers that want the whole file.
PEOPLINK_EXPORT QList<ContactRecord> readAllRecords(ContactReader& reader);
