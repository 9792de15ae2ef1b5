/*
 * Picks a reader for an import file by its suffix and also offers a reader over a list already in
 * memory. Both are used through ContactReader, so callers can take records page by page or gather
 * them with readAllRecords.
 */
#include "ContactReader.h"

#include "TLogger.h"

#include <QFileInfo>

ContactReader::~ContactReader() = default;

void ContactReader::report(const QString& problem)
{
    splog_d(problem);
    m_figures.problems.append(problem);
}

QString unrecognisedColumnsText()
{
    return QStringLiteral("The columns of this file were not recognised.");
}

std::unique_ptr<ContactReader> openContactFile(const QString& filePath, const QMap<int, CsvLayout>& layouts)
{
    // Only the part after the last dot counts, in any letter case: "team.old.CSV" is read as csv.
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return openCsvFile(filePath, layouts);
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return openVCardFile(filePath);
    return nullptr;
}

namespace {

class RecordListReader : public ContactReader
{
public:
    explicit RecordListReader(const QList<ContactRecord>& records) : m_records(records) {}

    bool readPage(QList<ContactRecord>& page, int max) override
    {
        if (m_next >= m_records.size())
            return false;
        // A max of 0 or less still gives one record, so each call moves forward. From position
        // 2000 of 2500, a max of 1000 ends at 2500.
        const int end = qMin(m_records.size(), m_next + qMax(1, max));
        for (; m_next < end; ++m_next)
            page.append(m_records.at(m_next));
        return true;
    }

    bool rewind() override
    {
        m_next = 0;
        return true;
    }

private:
    QList<ContactRecord> m_records;
    int m_next = 0;
};

} // namespace

std::unique_ptr<ContactReader> recordListReader(const QList<ContactRecord>& records)
{
    return std::make_unique<RecordListReader>(records);
}

QList<ContactRecord> readAllRecords(ContactReader& reader)
{
    QList<ContactRecord> out;
    // readPage appends, so pages gather in out. Reading starts at the reader's current position,
    // without a rewind.
    while (reader.readPage(out, 1000)) {
    }
    return out;
}
