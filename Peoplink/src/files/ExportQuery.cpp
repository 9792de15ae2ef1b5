/*
 * Builds the SELECT of a contact export and turns its rows back into cell texts.
 * buildExportStatement folds the child tables into JSON array columns, so that a contact stays one
 * row. ExportRowReader resolves the layout's paths against the column names once, in its
 * constructor; load() must then run for each row before values, columns or arrays are read. An
 * array column is parsed on first use within a row, by the flat parser if it can and by
 * QJsonDocument otherwise. valueAtJsonPath and xlsxCellValue do a similar lookup on a single text,
 * without a reader.
 */
#include "ExportQuery.h"

#include "TLogger.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Contact columns an export may select, by their ExportFields key.
const QSet<QString>& plainColumns()
{
    // Keys enter the SQL text as they are, so this set is what keeps other text out of the
    // statement. A new plain export column has to be added here, or enabling it makes the build
    // fail.
    static const QSet<QString> columns = {"first_name", "last_name",    "middle_name", "prefix",
                                          "suffix",     "nickname",     "display_name", "organization",
                                          "job_title",  "birthday",     "home_url",     "notes"};
    return columns;
}

// The alias is the column name that layout paths and ExportRowReader look up. A contact without
// e-mails gets the text "[]", not NULL.
const char* const kEmailsSelect =
    "(SELECT json_group_array(json_object('id', e.id, 'email', e.email, 'type', e.type, "
    "'is_primary', e.is_primary)) FROM Emails e WHERE e.contact_id = c.id) AS emails";
// The member is called phone although the column is phone_number; paths into this array must use
// phone.
const char* const kPhonesSelect =
    "(SELECT json_group_array(json_object('id', p.id, 'phone', p.phone_number, 'type', p.type, "
    "'is_primary', p.is_primary)) FROM PhoneNumbers p WHERE p.contact_id = c.id) AS phones";
const char* const kAddressesSelect =
    "(SELECT json_group_array(json_object('id', a.id, 'street', a.street, 'city', a.city, "
    "'state', a.state, 'postal_code', a.postal_code, 'country', a.country, 'type', a.type)) "
    "FROM Addresses a WHERE a.contact_id = c.id) AS addresses";

bool enabled(const QJsonValue& value)
{
    // Only a JSON true switches a field on. The number 1, the string "true" and an absent key all
    // count as off.
    return value.isBool() && value.toBool();
}

// Named contacts starting with a letter, then those starting with anything
// else, then contacts without any name; within a group by the lower-cased name.
QString nameGrouping(const QString& primary, const QString& secondary)
{
    const QString p = "c." + primary;
    const QString s = "c." + secondary;
    // With first_name as primary, "Anna" falls in group 0 and "9 Lives" in group 1. The letter
    // test covers A to Z only, so "Émile" is in group 1 too. An empty first name with last name
    // "Berg" matches neither WHEN, lands in group 0 and sorts as "berg" through the COALESCE. The
    // closing c.id gives equal names a fixed order.
    return " ORDER BY CASE WHEN (" + p + " IS NULL OR " + p + " = '') AND (" + s + " IS NULL OR " + s +
           " = '') THEN 2 WHEN " + p + " GLOB '[^A-Za-z]*' THEN 1 ELSE 0 END ASC, COALESCE(NULLIF(LOWER(" + p +
           "), ''), LOWER(" + s + ")) ASC, LOWER(" + s + ") ASC, c.id ASC";
}

// The element's member as text: strings only, numbers and null give "".
QString elementMember(const QJsonValue& element, const QString& key, bool log)
{
    if (!element.isObject()) {
        if (log)
            splog_d(QStringLiteral("Target value is not an object, cannot extract key:") + key);
        return QString();
    }
    const QJsonObject object = element.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        if (log)
            splog_d(QStringLiteral("Key not found in nested JSON object:") + key);
        return QString();
    }
    return it->toString();
}

bool parseArray(const QString& text, QJsonArray& out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Text that is invalid JSON or holds an object fails alike, and out keeps its former content.
    if (!doc.isArray())
        return false;
    out = doc.array();
    return true;
}

int parseIndex(const QString& index, bool* ok)
{
    // Text such as "2nd" or an empty index fails here. A negative number like "-1" passes as
    // well-formed, so callers must check the range themselves.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(index).hasMatch()) {
        *ok = false;
        return -1;
    }
    // Digits beyond the range of int still clear ok, so the result may be used only after testing
    // it.
    return index.toInt(ok);
}

} // namespace

QString exportOrderBy(int sortType)
{
    switch (sortType) {
    case 0:
        return nameGrouping("first_name", "last_name");
    case 1:
        return nameGrouping("last_name", "first_name");
    case 2:
        return QStringLiteral(" ORDER BY LOWER(c.organization) DESC");
    case 5:
        return QStringLiteral(" ORDER BY c.created_at DESC");
    case 6:
        return QStringLiteral(" ORDER BY c.first_name ASC,c.last_name ASC");
    case 7:
        return QStringLiteral(" ORDER BY c.updated_at DESC");
    // A sort type without a case, such as 3, adds no ORDER BY and leaves the row order to the
    // database.
    default:
        return QString();
    }
}

ExportStatement buildExportStatement(int accountId, const QString& ids, int sortType,
                                     const QJsonObject& exportFields)
{
    // ok stays false until the end, so each early return below reports failure, even when values
    // already holds the account id.
    ExportStatement statement;

    QStringList columns = {"c.id", "c.account_id"};
    // QJsonObject iterates in ascending key order.
    for (auto it = exportFields.constBegin(); it != exportFields.constEnd(); ++it) {
        const QString key = it.key();
        // The three array fields get their own subselects after the loop. Because the enabled test
        // comes first, an unknown key that is switched off is passed over and does not fail the
        // export.
        if (!enabled(it.value()) || key == "emails" || key == "phones" || key == "addresses")
            continue;
        if (!plainColumns().contains(key)) {
            splog_d(QStringLiteral("buildExportSql: unknown export field:") + key);
            return statement;
        }
        columns << key;
    }
    if (enabled(exportFields.value("emails")))
        columns << QLatin1String(kEmailsSelect);
    if (enabled(exportFields.value("phones")))
        columns << QLatin1String(kPhonesSelect);
    if (enabled(exportFields.value("addresses")))
        columns << QLatin1String(kAddressesSelect);

    // Values are appended in the order of the placeholders: account first, then the id list if
    // there is one.
    QString where = QStringLiteral(" WHERE c.account_id = ?");
    statement.values << accountId;
    if (ids != QLatin1String("all")) {
        // The ids travel as one bound JSON array of integers, checked here.
        QStringList numbers;
        // Unlike surrounding blanks, empty items are not forgiven: "3, 7" is accepted, while
        // "3,,7" and an empty ids text fail.
        for (const QString& item : ids.split(',')) {
            const QString id = item.trimmed();
            bool ok = !id.isEmpty();
            for (const QChar ch : id)
                ok = ok && ch >= '0' && ch <= '9';
            // Only digits are left at this point, so this catches numbers that do not fit 64 bits.
            if (ok)
                id.toLongLong(&ok);
            if (!ok) {
                splog_d(QStringLiteral("buildExportSql: invalid contact id:") + item);
                return statement;
            }
            // Written anew from the number because JSON allows no leading zeros: "007" goes into
            // the array as 7.
            numbers << QString::number(id.toLongLong());
        }
        where += QStringLiteral(" AND c.id IN (SELECT value FROM json_each(?))");
        statement.values << QString("[" + numbers.join(',') + "]");
    }
    where += QStringLiteral(" AND c.is_deleted = 0");

    statement.sql = "SELECT " + columns.join(", ") + " FROM Contact c" + where + exportOrderBy(sortType);
    statement.ok = true;
    return statement;
}

bool rowsEndedCleanly(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    if (error.type() == QSqlError::NoError)
        return true;
    splog_d(QStringLiteral("Database query failed:%1 sql:%2").arg(error.text(), query.lastQuery()));
    return false;
}

QString valueAtJsonPath(const QString& jsonText, const QString& index, const QString& key)
{
    QJsonArray array;
    if (!parseArray(jsonText, array)) {
        splog_d(QStringLiteral("Invalid JSON format"));
        return QString();
    }
    bool ok = false;
    const int i = parseIndex(index, &ok);
    if (!ok) {
        splog_d(QStringLiteral("Invalid index for JSON array:") + index);
        return QString();
    }
    // An index outside the array is not logged: a contact with one e-mail simply has nothing at
    // index 1.
    if (i < 0 || i >= array.size())
        return QString();
    return elementMember(array.at(i), key, true);
}

QString xlsxCellValue(const QString& jsonArray, const QString& fieldPath)
{
    if (fieldPath.isEmpty())
        return QString();
    // For "emails:1:email" the index is 1 and the key is email; the first part is ignored, since
    // the caller passes the array text itself. value() gives "" for a part that is absent, and an
    // empty index is then refused by parseIndex.
    const QStringList parts = fieldPath.split(':');
    const QString index = parts.value(1);
    const QString key = parts.value(2);
    QJsonArray array;
    if (!parseArray(jsonArray, array))
        return QString();
    bool ok = false;
    const int i = parseIndex(index, &ok);
    if (!ok || i < 0 || i >= array.size())
        return QString();
    // Each step tolerates a mismatch: a non-object element becomes an empty object, and a missing
    // or non-string member becomes "".
    return array.at(i).toObject().value(key).toString();
}

ExportRowReader::ExportRowReader(const QSqlRecord& record, const CsvLayout& layout, bool logProblems)
    : m_logProblems(logProblems)
{
    for (int i = 0; i < record.count(); ++i)
        m_names << record.fieldName(i);
    for (int i = 0; i < m_names.size(); ++i)
        m_texts << QString();
    // These vectors run parallel to m_names, one entry per row column. They are sized here because
    // load() and the parsing methods assign by index.
    m_arrays.resize(m_names.size());
    m_flat.resize(m_names.size());
    m_parsed.resize(m_names.size());
    m_general.resize(m_names.size());

    m_sources.reserve(layout.size());
    for (const LayoutColumn& column : layout) {
        Source source;
        if (!column.path.isEmpty()) {
            // The @ form is tested first because it contains a colon as well. "phones@X:phone"
            // means column phones, slot X, member phone; "phones:0:phone" names the element by
            // number; a path with neither sign is a plain column.
            if (column.path.contains('@')) {
                const QStringList parts = column.path.split(':');
                const QString head = parts.value(0);
                const int at = head.indexOf('@');
                source.column = m_names.indexOf(head.left(at));
                source.arrayPath = true;
                source.slot = head.mid(at + 1);
                // There is no index to be wrong in this form. element stays -1, and slotElement
                // looks the position up for each row.
                source.indexOk = true;
                source.key = parts.value(1);
                // All slots wanted from one column are gathered before any row is read, so that
                // placeByKind gets them together.
                if (source.column >= 0)
                    m_slots[source.column].insert(source.slot);
            } else if (column.path.contains(':')) {
                const QStringList parts = column.path.split(':');
                source.column = m_names.indexOf(parts.value(0));
                source.arrayPath = true;
                source.index = parts.value(1);
                // A malformed index is only remembered here; memberText logs it for each row whose
                // array has entries.
                source.element = parseIndex(source.index, &source.indexOk);
                source.key = parts.value(2);
            } else {
                source.column = m_names.indexOf(column.path);
            }
        }
        // Also added for an empty path or an unknown column, with column -1, so that m_values
        // keeps one entry per layout column.
        m_sources << source;
        m_values << QString();
    }
}

void ExportRowReader::load(const QSqlQuery& query)
{
    // The placement belongs to the previous row and must go before memberText runs below, or slots
    // would point at that row's elements.
    m_placed.clear();
    for (int i = 0; i < m_names.size(); ++i) {
        m_texts[i] = query.value(i).toString();
        // Resetting the two flags is enough: the old contents of m_flat and m_arrays are not read
        // again until a new parse has replaced them.
        m_parsed[i] = Parsed::Not;
        m_general[i] = false;
    }
    for (int i = 0; i < m_sources.size(); ++i) {
        const Source& source = m_sources.at(i);
        if (source.column < 0)
            m_values[i] = QString();
        else if (!source.arrayPath)
            m_values[i] = m_texts.at(source.column);
        else
            m_values[i] = memberText(source);
    }
}

QString ExportRowReader::column(const QString& name) const
{
    const int i = m_names.indexOf(name);
    return i < 0 ? QString() : m_texts.value(i);
}

QJsonArray ExportRowReader::array(const QString& name) const
{
    const int i = m_names.indexOf(name);
    return i < 0 ? QJsonArray() : arrayAt(i);
}

// The general parse, logged as before when the text is no array.
const QJsonArray& ExportRowReader::arrayAt(int column) const
{
    if (!m_general.at(column)) {
        // Set before parsing, so that a malformed text is tried and logged once per row and then
        // stands as an empty array.
        m_general[column] = true;
        m_arrays[column] = QJsonArray();
        const QString& text = m_texts.at(column);
        // parseArray must stay ahead of m_logProblems in this chain, because it also fills
        // m_arrays; the flag decides only about the log line.
        if (!text.isEmpty() && text != QLatin1String("[]") && !parseArray(text, m_arrays[column]) && m_logProblems)
            splog_d(QStringLiteral("Invalid JSON format"));
    }
    return m_arrays.at(column);
}

// The plain form the statement writes is read directly; anything else goes
// through the general parser.
ExportRowReader::Parsed ExportRowReader::parsedAt(int column) const
{
    if (m_parsed.at(column) == Parsed::Not) {
        if (m_flat[column].parse(m_texts.at(column))) {
            m_parsed[column] = Parsed::Flat;
        } else {
            // Called for its effect on m_arrays, which memberText and slotElement read directly
            // once the column is General.
            arrayAt(column);
            m_parsed[column] = Parsed::General;
        }
    }
    return m_parsed.at(column);
}

QString ExportRowReader::memberText(const Source& source) const
{
    const QString& text = m_texts.at(source.column);
    // Leaving before the index check also means that a bad path index is not logged for contacts
    // without entries.
    if (text.isEmpty() || text == QLatin1String("[]"))
        return QString();
    // Parsed ahead of the index check, so a malformed array is logged even if the path's index is
    // bad too.
    const Parsed parsed = parsedAt(source.column);
    if (!source.indexOk) {
        if (m_logProblems)
            splog_d(QStringLiteral("Invalid index for JSON array:") + source.index);
        return QString();
    }
    const int element = source.slot.isEmpty() ? source.element : slotElement(source);
    if (parsed == Parsed::General) {
        const QJsonArray& array = m_arrays.at(source.column);
        // -1 arrives here for a slot that received no element, and the cell stays empty without a
        // log line.
        if (element < 0 || element >= array.size())
            return QString();
        return elementMember(array.at(element), source.key, m_logProblems);
    }
    const FlatJsonArray& array = m_flat.at(source.column);
    if (element < 0 || element >= array.size())
        return QString();
    const int member = array.find(element, source.key);
    // Mirrors elementMember, so the missing-key message does not depend on which parser read the
    // column.
    if (member < 0) {
        if (m_logProblems)
            splog_d(QStringLiteral("Key not found in nested JSON object:") + source.key);
        return QString();
    }
    return array.text(member);
}

int ExportRowReader::slotElement(const Source& source) const
{
    // The first slot asked for in a row places the whole column; the other slots of that column
    // reuse the result.
    auto it = m_placed.find(source.column);
    if (it == m_placed.end()) {
        QStringList types;
        if (parsedAt(source.column) == Parsed::General) {
            // An element without a usable type still adds "", which keeps positions in types equal
            // to element indexes.
            for (const QJsonValue& element : m_arrays.at(source.column))
                types << element.toObject().value(QLatin1String("type")).toString();
        } else {
            const FlatJsonArray& array = m_flat.at(source.column);
            for (int i = 0; i < array.size(); ++i)
                types << array.text(i, u"type");
        }
        it = m_placed.insert(source.column,
                             placeByKind(m_names.at(source.column), types, m_slots.value(source.column)));
    }
    return it->value(source.slot, -1);
}
