#include "CsvImport.h"

#include "ContactReader.h"
#include "CsvColumns.h"
#include "CsvHeaders.h"
#include "CsvTokenizer.h"
#include "ImportText.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>

namespace {

// ---- our own layouts, mapped back column by column ----

struct OwnColumn
{
    enum Kind { None, Field, EmailType, EmailValue, PhoneType, PhoneValue, AddressPart };
    Kind kind = None;
    CsvTextMember member = nullptr; // Field: the record's member, if any
    bool birthday = false;
    int index = 0;
};

struct OwnAddressPart
{
    QString key;
    int column = -1;
};

// One address of the layout: its parts in column order, and the same parts
// by key (the last column of a key wins, as when inserted one by one).
struct OwnAddress
{
    QVector<int> valueColumns; // parts other than the kind
    QVector<OwnAddressPart> byKey;
    QString slotType; // an address of a kind's columns: its kind
};

struct OwnPlan
{
    QVector<OwnColumn> columns;
    int emails = 0;
    int phones = 0;
    QVector<QPair<int, QString>> phoneSlots; // column, the kind its number reads back with
    QVector<OwnAddress> addresses;           // by address index, then one per kind slot
};

OwnPlan makeOwnPlan(const CsvLayout& layout)
{
    OwnPlan plan;
    for (int i = 0; i < layout.size(); ++i) {
        const LayoutColumn& column = layout.at(i);
        OwnColumn c;
        const QStringList parts = column.path.split(QLatin1Char(':'));
        if (column.path.isEmpty()) {
            c.kind = OwnColumn::None;
        } else if (parts.size() == 2 && parts.at(0).contains(QLatin1Char('@'))) {
            // A column of a kind: "phones@mobile:phone", "addresses@home:city".
            const QString array = parts.at(0).section(QLatin1Char('@'), 0, 0);
            const QString slot = parts.at(0).section(QLatin1Char('@'), 1);
            const QString type = slotType(array, slot);
            if (array == QLatin1String("phones")) {
                plan.phoneSlots.append({i, type});
            } else if (array == QLatin1String("addresses")) {
                int index = -1;
                for (int a = 0; a < plan.addresses.size() && index < 0; ++a) {
                    if (plan.addresses.at(a).slotType == type)
                        index = a;
                }
                if (index < 0) {
                    index = plan.addresses.size();
                    plan.addresses.append(OwnAddress());
                    plan.addresses.last().slotType = type;
                }
                plan.addresses[index].valueColumns.append(i);
                plan.addresses[index].byKey.append({parts.at(1), i});
            }
        } else if (parts.size() == 1) {
            c.kind = OwnColumn::Field;
            c.member = csvTextMember(column.path);
            c.birthday = column.path == QLatin1String("birthday");
        } else if (parts.size() == 3) {
            c.index = parts.at(1).toInt();
            const QString& array = parts.at(0);
            const QString& key = parts.at(2);
            if (array == QLatin1String("emails")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::EmailType : OwnColumn::EmailValue;
                plan.emails = qMax(plan.emails, c.index + 1);
            } else if (array == QLatin1String("phones")) {
                c.kind = key == QLatin1String("type") ? OwnColumn::PhoneType : OwnColumn::PhoneValue;
                plan.phones = qMax(plan.phones, c.index + 1);
            } else if (array == QLatin1String("addresses")) {
                c.kind = OwnColumn::AddressPart;
                if (plan.addresses.size() <= c.index)
                    plan.addresses.resize(c.index + 1);
                OwnAddress& address = plan.addresses[c.index];
                if (key != QLatin1String("type"))
                    address.valueColumns.append(i);
                bool replaced = false;
                for (OwnAddressPart& part : address.byKey) {
                    if (part.key == key) {
                        part.column = i;
                        replaced = true;
                    }
                }
                if (!replaced)
                    address.byKey.append({key, i});
            }
        }
        plan.columns.append(c);
    }
    // Keys in map order: each map is then built by appending at its end.
    for (OwnAddress& address : plan.addresses) {
        std::sort(address.byKey.begin(), address.byKey.end(),
                  [](const OwnAddressPart& a, const OwnAddressPart& b) { return a.key < b.key; });
    }
    return plan;
}

void fillOwn(const OwnPlan& plan, CsvRowValues& values, ContactRecord& r)
{
    static const QString empty;
    QVarLengthArray<const QString*, 8> emailType(plan.emails), emailValue(plan.emails);
    QVarLengthArray<const QString*, 8> phoneType(plan.phones), phoneValue(plan.phones);
    std::fill(emailType.begin(), emailType.end(), &empty);
    std::fill(emailValue.begin(), emailValue.end(), &empty);
    std::fill(phoneType.begin(), phoneType.end(), &empty);
    std::fill(phoneValue.begin(), phoneValue.end(), &empty);
    for (int i = 0; i < plan.columns.size(); ++i) {
        const OwnColumn& c = plan.columns.at(i);
        switch (c.kind) {
        case OwnColumn::Field:
            if (c.member) {
                const QString& value = values(i);
                if (!value.isEmpty())
                    r.*c.member = c.birthday ? importBirthday(value) : value;
            }
            break;
        case OwnColumn::EmailType:
            emailType[c.index] = &values(i);
            break;
        case OwnColumn::EmailValue:
            emailValue[c.index] = &values(i);
            break;
        case OwnColumn::PhoneType:
            phoneType[c.index] = &values(i);
            break;
        case OwnColumn::PhoneValue:
            phoneValue[c.index] = &values(i);
            break;
        case OwnColumn::AddressPart:
        case OwnColumn::None:
            break;
        }
    }
    for (int i = 0; i < plan.emails; ++i) {
        if (!emailValue[i]->isEmpty())
            r.emails.append({*emailValue[i], *emailType[i]});
    }
    for (int i = 0; i < plan.phones; ++i) {
        if (!phoneValue[i]->isEmpty())
            r.phone_numbers.append({*phoneValue[i], *phoneType[i]});
    }
    for (const auto& slot : plan.phoneSlots) {
        const QString& number = values(slot.first);
        if (!number.isEmpty())
            r.phone_numbers.append({number, slot.second});
    }
    // An address with nothing but its kind is no address.
    for (const OwnAddress& address : plan.addresses) {
        bool any = false;
        for (int column : address.valueColumns) {
            if (!values(column).isEmpty()) {
                any = true;
                break;
            }
        }
        if (!any)
            continue;
        ContactAddress a;
        for (const OwnAddressPart& part : address.byKey)
            setCsvAddressPart(a, part.key, values(part.column));
        if (!address.slotType.isEmpty())
            a.type = address.slotType;
        r.addresses.append(a);
    }
}

} // namespace

namespace {

// The date forms the cloud builder accepts (year first with "/" or "-",
// M/d/yyyy, dd/MM/yyyy) and d.M.yyyy and d-M-yyyy, read without the general
// date parser: that one consults the time zone files on every call, which
// dominates a large import.
QString quickDate(const QString& v)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    QChar seps[2];
    int part = 0;
    for (const QChar ch : v) {
        if (ch.isDigit() && ch.unicode() < 128) {
            if (++digits[part] > 4)
                return QString();
            parts[part] = parts[part] * 10 + (ch.unicode() - '0');
        } else if ((ch == QLatin1Char('/') || ch == QLatin1Char('-') || ch == QLatin1Char('.')) && part < 2 &&
                   digits[part] > 0) {
            seps[part++] = ch;
        } else {
            return QString();
        }
    }
    if (part != 2 || digits[2] == 0 || seps[0] != seps[1])
        return QString();
    int year = 0;
    int month = 0;
    int day = 0;
    if (digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2) {
        year = parts[0], month = parts[1], day = parts[2];
    } else if (seps[0] == QLatin1Char('/') && digits[2] == 4 && digits[0] <= 2 && digits[1] <= 2) {
        year = parts[2], month = parts[0], day = parts[1];
        if (!QDate::isValid(year, month, day) && digits[0] == 2 && digits[1] == 2)
            month = parts[1], day = parts[0];
    } else if (digits[2] == 4 && digits[0] <= 2 && digits[1] <= 2) {
        // With dots or dashes and the year last the day comes first, as
        // Outlook writes dates in German, Dutch and other languages.
        year = parts[2], month = parts[1], day = parts[0];
    }
    if (!QDate::isValid(year, month, day))
        return QString();
    // "yyyy-MM-dd" in ASCII digits whatever the system's digits are (the
    // services refuse others), without the general formatter, slow on many rows.
    const ushort zero = '0';
    QString out(10, Qt::Uninitialized);
    QChar* d = out.data();
    const auto put = [&](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            d[at + i] = QChar(ushort(zero + value % 10));
    };
    put(0, year, 4);
    d[4] = QLatin1Char('-');
    put(5, month, 2);
    d[7] = QLatin1Char('-');
    put(8, day, 2);
    return out;
}

} // namespace

QString importBirthday(const QString& text)
{
    const QString value = text.trimmed();
    QString date = quickDate(value);
    if (date.isEmpty())
        date = ContactRecord::normalizeDate(value);
    if (!date.isEmpty())
        return date;
    // A date without a year: kept the way the cloud reader stores it.
    static const QRegularExpression yearless(QStringLiteral("^(?:0{1,4}-|--)(\\d{1,2})-?(\\d{1,2})$"));
    const QRegularExpressionMatch m = yearless.match(value);
    if (m.hasMatch()) {
        const int month = m.captured(1).toInt();
        const int day = m.captured(2).toInt();
        if (QDate(2000, month, day).isValid())
            return QString::asprintf("0-%02d-%02d", month, day);
    }
    return QString();
}

namespace {

// Whether a row that ran over lines and came out short holds rows swallowed
// by a quote left open: a line inside one of its fields with as many
// separators as a row has. A note over several lines rarely has them; a row
// that Outlook ended early (it leaves out empty fields at the end) is padded.
bool swallowedRows(const CsvRow& row, int columns, QChar separator)
{
    const int wanted = qMax(2, columns - 1);
    for (int i = 0; i < row.size(); ++i) {
        const QStringView v = row.view(i);
        if (!v.contains(QLatin1Char('\n')))
            continue;
        int count = 0;
        for (const QChar c : v) {
            if (c == QLatin1Char('\n'))
                count = 0;
            else if (c == separator && ++count >= wanted)
                return true;
        }
    }
    return false;
}

class CsvContactReader : public ContactReader
{
public:
    // openError: why the source could not be opened, or empty.
    CsvContactReader(std::unique_ptr<QIODevice> source, qint64 maxBytes, const QMap<int, CsvLayout>& layouts,
                     const QString& fileName, const QString& openError = QString())
        : m_source(std::move(source)), m_maxBytes(maxBytes), m_layouts(layouts), m_fileName(fileName)
    {
        if (!openError.isEmpty()) {
            m_figures.failed = true;
            report(QStringLiteral("Failed to open CSV file:") + openError);
            return;
        }
        start();
    }

    bool readPage(QList<ContactRecord>& page, int max) override;
    bool rewind() override
    {
        if (!m_source->seek(0))
            return false;
        m_figures = ImportFigures();
        start();
        return true;
    }

private:
    void start();
    bool readRow(ContactRecord& record);
    void noteFailure()
    {
        if (m_tokens && m_tokens->failed() && !m_figures.failed) {
            m_figures.failed = true;
            report(QStringLiteral("Failed to open CSV file:") + m_tokens->errorString());
        }
    }

    std::unique_ptr<QIODevice> m_source;
    qint64 m_maxBytes;
    QMap<int, CsvLayout> m_layouts;
    QString m_fileName;

    std::unique_ptr<CsvTokenizer> m_tokens;
    CsvRow m_row;
    int m_columns = 0;
    int m_own = 0; // our own layout's number, or 0
    OwnPlan m_ownPlan;
    std::unique_ptr<CsvForeignColumns> m_foreign;
    CsvRowValues m_values;
    bool m_done = true;
};

void CsvContactReader::start()
{
    m_done = true;
    m_tokens.reset();
    m_foreign.reset();
    m_values = CsvRowValues();
    if (!m_source->isOpen())
        return;
    m_tokens = std::make_unique<CsvTokenizer>(m_source.get(), m_maxBytes);
    m_tokens->setLegacyChooser(&csvLegacyCodec);
    if (!m_tokens->start()) {
        noteFailure(); // else no text at all
        return;
    }
    if (m_tokens->atEnd() || !m_tokens->next(m_row)) {
        noteFailure();
        if (!m_figures.failed)
            report(QStringLiteral("readCsvFile: the header line cannot be read"));
        return;
    }
    QStringList headers;
    for (int i = 0; i < m_row.size(); ++i)
        headers << m_row.value(i);
    m_columns = headers.size();

    m_own = 0;
    for (auto it = m_layouts.constBegin(); it != m_layouts.constEnd() && m_own == 0; ++it) {
        const CsvLayout& layout = it.value();
        if (layout.size() != headers.size())
            continue;
        bool same = true;
        for (int i = 0; i < layout.size() && same; ++i)
            same = layout.at(i).header == headers.at(i);
        if (same)
            m_own = it.key();
    }
    if (m_own != 0) {
        m_ownPlan = makeOwnPlan(m_layouts.value(m_own));
    } else {
        m_foreign = std::make_unique<CsvForeignColumns>(headers);
        if (!m_foreign->recognised()) {
            m_figures.refusal = unrecognisedColumnsText();
            report(QStringLiteral("readCsvFile: the columns of %1 were not recognised: %2")
                       .arg(m_fileName, headers.join(QLatin1String(" | ")).left(500)));
            return;
        }
    }
    m_done = false;
}

// Reads rows until one gives a contact; false at the end of the file.
bool CsvContactReader::readRow(ContactRecord& record)
{
    while (!m_done && !m_tokens->atEnd()) {
        const int line = m_tokens->line();
        if (!m_tokens->next(m_row)) {
            ++m_figures.unreadableRows;
            report(QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line));
            continue;
        }
        if (m_row.size() == 1 && m_row.blankFrom(0))
            continue; // blank line
        // A quoted value that ran over lines and left the row the wrong width
        // was most likely a stray quote that swallowed the rows after it.
        if (m_tokens->lastSpannedLines() &&
            (m_row.size() > m_columns ? !m_row.blankFrom(m_columns)
                                      : m_row.size() < m_columns &&
                                            swallowedRows(m_row, m_columns, m_tokens->separator()))) {
            ++m_figures.unreadableRows;
            report(QStringLiteral("readCsvFile: quote left open in the row at line %1; row skipped").arg(line));
            m_tokens->resumeAfterLastStart();
            continue;
        }
        if (m_row.size() > m_columns && !m_row.blankFrom(m_columns)) {
            ++m_figures.unreadableRows;
            report(QStringLiteral("Field count mismatch in row:%1").arg(line));
            continue;
        }
        // Missing fields at the end are empty (some programs leave them
        // out); extra empty ones are dropped.
        m_row.resize(m_columns);
        if (m_row.blankFrom(0)) {
            ++m_figures.emptyRows;
            continue;
        }
        record = ContactRecord();
        m_values.start(m_row, m_columns);
        if (m_own != 0)
            fillOwn(m_ownPlan, m_values, record);
        else
            m_foreign->fill(m_values, record);
        if (record.isEmpty()) {
            ++m_figures.emptyRows;
            continue;
        }
        return true;
    }
    if (!m_done) {
        m_done = true;
        noteFailure();
    }
    return false;
}

bool CsvContactReader::readPage(QList<ContactRecord>& page, int max)
{
    bool any = false;
    for (int i = 0; i < qMax(1, max); ++i) {
        page.append(ContactRecord());
        if (!readRow(page.last())) {
            page.removeLast();
            break;
        }
        any = true;
    }
    return any;
}

} // namespace

std::unique_ptr<ContactReader> openCsvFile(const QString& filePath, const QMap<int, CsvLayout>& layouts)
{
    auto file = std::make_unique<QFile>(filePath);
    QString error;
    importtext::openImportFile(*file, &error);
    return std::make_unique<CsvContactReader>(std::move(file), importtext::kMaxImportFileBytes, layouts,
                                              QFileInfo(filePath).fileName(), error);
}

QList<ContactRecord> parseCsvContacts(const QByteArray& bytes, const QMap<int, CsvLayout>& layouts,
                                      QStringList* problems)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    CsvContactReader reader(std::move(buffer), bytes.size(), layouts, QStringLiteral("(text)"));
    QList<ContactRecord> records = readAllRecords(reader);
    if (reader.figures().failed)
        records.clear();
    if (problems)
        *problems << reader.figures().problems;
    return records;
}

QList<ContactRecord> readCsvContacts(const QString& filePath, const QMap<int, CsvLayout>& layouts,
                                     QStringList* problems)
{
    const std::unique_ptr<ContactReader> reader = openCsvFile(filePath, layouts);
    QList<ContactRecord> records = readAllRecords(*reader);
    if (reader->figures().failed)
        records.clear();
    if (problems)
        *problems << reader->figures().problems;
    return records;
}
