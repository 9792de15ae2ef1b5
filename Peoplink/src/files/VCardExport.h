#pragma once

#include "PeoplinkGlobal.h"
#include "WriteProblem.h"

#include <QByteArray>
#include <QString>

class QSqlQuery;

// Collects the lines of vCard output: UTF-8, CR LF ends, folded at 75 octets.
class PEOPLINK_EXPORT VCardLines
{
public:
    explicit VCardLines(QByteArray& out) : m_out(out) {}
    // line must already be escaped.
    void add(const QString& line);

private:
    QByteArray& m_out;
};

// Writes the rows of an executed export statement, from the current row to
// the end, as one vCard 3.0 file with one card per contact. On failure,
// problem (when given) says why.
PEOPLINK_EXPORT bool writeVCardFile(const QString& filePath, QSqlQuery& query, WriteProblem* problem = nullptr);

// TEL, EMAIL and ADR lines of one contact from its JSON array texts.
PEOPLINK_EXPORT void writeVCardPhones(const QString& jsonArray, VCardLines& out);
PEOPLINK_EXPORT void writeVCardEmails(const QString& jsonArray, VCardLines& out);
PEOPLINK_EXPORT void writeVCardAddresses(const QString& jsonArray, VCardLines& out);

// A text value with backslash, line breaks, comma and semicolon escaped.
PEOPLINK_EXPORT QString vcardEscape(const QString& value);
// One physical-line-safe UTF-8 form of a logical line: CR LF after every at
// most 75 octets, continuation lines starting with a blank, never cutting a
// character in two.
PEOPLINK_EXPORT QByteArray foldVCardLine(const QByteArray& utf8);
// The BDAY value for a stored birthday: a date without a year as --MM-DD,
// "" when nothing is known.
PEOPLINK_EXPORT QString vcardBirthday(const QString& stored);
