#pragma once

#include "ContactRecord.h"
#include "CsvTokenizer.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The values of the current row, trimmed. A value equal to the one its
// column held in the row before shares that string instead of a new copy:
// kinds, labels, cities and countries repeat from row to row.
class CsvRowValues
{
public:
    void start(const CsvRow& row, int columns)
    {
        m_row = &row;
        if (m_last.size() < columns)
            m_last.resize(columns);
    }

    // The value of column i, valid until the column is asked for again in
    // the next row; "" for a column outside the row (also -1).
    const QString& operator()(int i)
    {
        if (i < 0 || i >= m_last.size())
            return m_empty;
        const QStringView v = m_row->view(i);
        if (v.isEmpty())
            return m_empty;
        QString& last = m_last[i];
        if (QStringView(last) != v)
            last = v.toString();
        return last;
    }

private:
    const CsvRow* m_row = nullptr;
    QVector<QString> m_last;
    QString m_empty; // never written: the value of an empty field
};

using CsvTextMember = QString ContactRecord::*;

// The record member a field name ("first_name", "home_url", ...) stands for, or null.
CsvTextMember csvTextMember(const QString& name);

// Sets the part of an address a column key names ("region" and "state" are
// one part, "label" and "type" the kind).
void setCsvAddressPart(ContactAddress& a, const QString& key, const QString& value);

// How the columns of a file written by another program fill a record,
// decided once from its header row in passes over the columns, each column
// taken by the first pass that knows it: the known headers of the header
// table; Google's numbered groups ("E-mail 3 - Value"); web page columns
// ("Website Work"); e-mail, phone and address columns by the words in their
// header; then single fields by a word ("name", "birthday", "job", ...).
class CsvForeignColumns
{
public:
    explicit CsvForeignColumns(const QStringList& headers);
    ~CsvForeignColumns();
    CsvForeignColumns(const CsvForeignColumns&) = delete;
    CsvForeignColumns& operator=(const CsvForeignColumns&) = delete;

    // Whether any column gives the record something.
    bool recognised() const;
    void fill(CsvRowValues& row, ContactRecord& r) const;

private:
    struct Plan;
    Plan* m_plan;
};
