#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextCodec;

// The column headers other programs write into their contacts CSV files, in
// English and in the languages Outlook is sold in, and what each one holds.

enum class CsvColumn : quint8 {
    Ignored, // a known column the record has no place for
    FirstName,
    MiddleName,
    LastName,
    DisplayName,
    Nickname,
    Prefix,
    Suffix,
    // The name prefix when no first-name column comes before it (Outlook's
    // "Title"), else the job title (Yahoo's; French Outlook writes "Titre" twice).
    TitleOrJob,
    // The city in a simple list; in German Outlook's files, beside its
    // address columns of each kind, the office location ("Ort").
    CityOrLocation,
    Organization,
    JobTitle,
    Birthday,
    BirthYear,
    BirthMonth,
    BirthDay,
    Notes,
    Email,
    Phone,
    Street,
    Street2,
    Street3,
    PoBox,
    City,
    State,
    PostalCode,
    Country,
    WebPage,
    PersonalWebPage,
};

struct CsvKnownHeader
{
    const char* header; // as written (UTF-8)
    CsvColumn column;
    // The kind an e-mail ("home"), phone ("Mobile") or address ("business")
    // column gives its entry; "" for none.
    const char* kind;
};

// Every known header.
PEOPLINK_EXPORT const QVector<CsvKnownHeader>& csvKnownHeaders();

// The header as compared: letters and digits only, lower case, accents
// dropped ("E-Mail-Adresse" and "e-mail adresse" are one header).
PEOPLINK_EXPORT QString normalizedCsvHeader(const QString& header);

// The known header a column's header stands for, or null: the header as
// written (any letter case and spacing), else its normalised form.
PEOPLINK_EXPORT const CsvKnownHeader* findCsvHeader(const QString& header);

// The code page of a CSV file that is not UTF-8, from its first bytes:
// Outlook writes in the system's code page, Windows-1252 for the Western
// languages and Windows-1250 for Polish. The one under which more of the
// header row's columns are known is taken, Windows-1252 on a tie.
PEOPLINK_EXPORT QTextCodec* csvLegacyCodec(const QByteArray& head);
