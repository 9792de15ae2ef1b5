/*
 * Checks the statements ContactFileService builds for a contact export by running them on a small
 * seeded database and comparing columns, row order and log text. The contacts are added once,
 * before any test, and are known afterwards by a letter, so expected results read as strings such
 * as "ABEDCGF". Data rows carry placeholders such as {A}, which are turned into real ids just
 * before a statement is built; the ids that come back are compared with the expected letters
 * mapped the same way. The layout tables and the JSON path lookups are checked separately and need
 * none of the contacts.
 */
#include "ContactFileService.h"
#include "ExportFixture.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace fixture;

namespace {

// The exported account. The next number up is used for the one contact that belongs to somebody
// else.
const int kAccount = 1;

// Runs a built statement; returns the selected column names and the ids in
// row order.
bool runStatement(const ExportStatement& statement, QStringList* columns, QList<int>* ids)
{
    // No connection is named, so this uses Qt's default one, which has to be open before the
    // helper is called.
    QSqlQuery q;
    // Reports failure by return value because QVERIFY contains a bare return and so cannot be used
    // in a function returning bool. Callers wrap the call in QVERIFY themselves.
    if (!q.prepare(statement.sql))
        return false;
    // Values are bound by position, so their order in the list has to match the order of the
    // placeholders in the text.
    for (int i = 0; i < statement.values.size(); ++i)
        q.bindValue(i, statement.values.at(i));
    if (!q.exec())
        return false;
    // The record describes the result set rather than a row, so the column names are there even
    // when no contact matches.
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        *columns << record.fieldName(i);
    // Relies on the contact id being the first selected column. Both output lists are appended to
    // and never cleared, so callers pass empty ones.
    while (q.next())
        *ids << q.value(0).toInt();
    return true;
}

} // namespace

class TestExportQuery : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, so it is constructed first and destroyed last.
    TestEnv m_env;
    ContactFileService m_service;
    QMap<QString, int> m_ids; // fixture contacts by letter

    // Returns only what was logged after an earlier logSize() call. Tests take the size just
    // before the step under test, so messages from previous rows cannot satisfy or spoil a check.
    QString logSince(int offset) const { return m_env.logText().mid(offset); }
    int logSize() const { return m_env.logText().size(); }

    // Works on its own copy of the text. The ids put in are plain digits, so a replacement can
    // never form a new placeholder; text without placeholders, such as "all" or "1.5", comes back
    // unchanged.
    QString withIds(QString text) const
    {
        for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it)
            text.replace("{" + it.key() + "}", QString::number(it.value()));
        return text;
    }
    // Keeps the order of the letters, so comparing with the result checks both membership and
    // sorting. A letter that was never inserted yields 0, which no added contact has, since ids
    // are checked to be above zero.
    QList<int> idsOf(const QString& letters) const
    {
        QList<int> out;
        for (const QChar letter : letters)
            out << m_ids.value(QString(letter));
        return out;
    }

private slots:
    // Qt Test runs this once before the other tests and skips them if it fails. Everything later
    // depends on exactly seven exportable contacts, A to G; adding another means changing the row
    // counts of 7 and the expected letter strings.
    void initTestCase()
    {
        QVERIFY(m_env.startEngine());
        struct Row
        {
            const char* letter;
            QVariant first, last, organization;
            const char* created;
            const char* updated;
        };
        // The values are picked to separate the sort rules. Names mix upper and lower case, and
        // some start with a digit, a symbol or an accented letter. E has an empty first name while
        // F has NULL names, and D has a NULL organization. The created and updated dates give
        // different orders, so sorting by the wrong one shows up.
        const Row rows[] = {
            {"A", "anna", "Smith", "Beta", "2024-01-03 10:00:00", "2024-02-01 10:00:00"},
            {"B", "Bob", "adams", "alpha", "2024-01-01 10:00:00", "2024-02-03 10:00:00"},
            {"C", "1abc", "", "Zeta", "2024-01-05 10:00:00", "2024-02-02 10:00:00"},
            {"D", "#tag", "Young", QVariant(), "2024-01-02 10:00:00", "2024-02-05 10:00:00"},
            {"E", "", "Zed", "gamma", "2024-01-04 10:00:00", "2024-02-04 10:00:00"},
            {"F", QVariant(), QVariant(), "Omega", "2024-01-06 10:00:00", "2024-01-01 10:00:00"},
            {"G", QString::fromUtf8("Émile"), "Brun", "delta", "2024-01-07 10:00:00", "2024-02-06 10:00:00"},
        };
        for (const Row& r : rows) {
            const int id = addContact(kAccount, {{"first_name", r.first},
                                                 {"last_name", r.last},
                                                 {"organization", r.organization},
                                                 {"created_at", r.created},
                                                 {"updated_at", r.updated}});
            QVERIFY(id > 0);
            m_ids.insert(r.letter, id);
        }
        // Not exported: in the trash, or another account's.
        m_ids.insert("T", addContact(kAccount, {{"first_name", "trashed"}, {"is_deleted", 1}}));
        m_ids.insert("O", addContact(kAccount + 1, {{"first_name", "other"}}));
        // Only A gets child rows. The order of the two emails matters, as childArrays() expects
        // home first and work second.
        QVERIFY(addEmail(m_ids["A"], "anna@example.org", "home"));
        QVERIFY(addEmail(m_ids["A"], "anna@work.example", "work"));
        QVERIFY(addPhone(m_ids["A"], "0301234", "mobile"));
        QVERIFY(addAddress(m_ids["A"], {{"street", "Main St 1"}, {"city", "Berlin"}, {"type", "home"}}));
    }

    void cleanupTestCase() { m_env.resetEngine(); }

    // --- Layout table --------------------------------------------------------

    void layoutTable_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("columns");
        QTest::newRow("base") << 1 << 22;
        QTest::newRow("google") << 2 << 50;
        QTest::newRow("outlook") << 3 << 62;
        QTest::newRow("shutterfly") << 4 << 10;
        QTest::newRow("yahoo") << 5 << 34;
        QTest::newRow("apple") << 6 << 35;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("seven") << 7 << 0;
    }

    void layoutTable()
    {
        QFETCH(int, layout);
        QFETCH(int, columns);
        const CsvLayout table = m_service.layout(layout);
        QCOMPARE(table.size(), columns);
        QStringList headers;
        // The count alone would miss a renamed or swapped column, so the headers are also compared
        // in order with the fixture's list.
        for (const LayoutColumn& c : table)
            headers << c.header;
        QCOMPARE(headers, layoutHeaders(layout));
    }

    // --- Export statement ------------------------------------------------------

    void selectedColumns_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("defaults") << defaultExportFields() << true
                                  << QStringList{"id",          "account_id", "birthday", "display_name",
                                                 "first_name",  "home_url",   "job_title", "last_name",
                                                 "middle_name", "nickname",   "notes",     "organization",
                                                 "prefix",      "suffix",     "emails",    "phones",
                                                 "addresses"}
                                  << QString();
        // Keeps all the known keys but switches each off, unlike the empty object further down,
        // which has no keys. Both must give the same two columns.
        QJsonObject allFalse = defaultExportFields();
        for (const QString& key : allFalse.keys())
            allFalse[key] = false;
        QTest::newRow("all false") << allFalse << true << QStringList{"id", "account_id"} << QString();
        QJsonObject noEmails = defaultExportFields();
        noEmails["emails"] = false;
        noEmails["notes"] = false;
        QTest::newRow("emails and notes off")
            << noEmails << true
            << QStringList{"id",          "account_id", "birthday",     "display_name", "first_name", "home_url",
                           "job_title",   "last_name",  "middle_name",  "nickname",     "organization", "prefix",
                           "suffix",      "phones",     "addresses"}
            << QString();
        QTest::newRow("empty category") << QJsonObject() << true << QStringList{"id", "account_id"} << QString();
        // Only a JSON true selects a field. The text "yes" and the number 1 count as off and are
        // not errors.
        QTest::newRow("not a boolean") << QJsonObject{{"first_name", "yes"}, {"emails", 1}} << true
                                       << QStringList{"id", "account_id"} << QString();
        // An unknown key matters only when it is switched on. Here it is false and the statement
        // is still built; in the next row the same key is true and the whole build is refused.
        QTest::newRow("unknown key off") << QJsonObject{{"first_name", true}, {"favourite_colour", false}} << true
                                         << QStringList{"id", "account_id", "first_name"} << QString();
        QTest::newRow("unknown key on") << QJsonObject{{"first_name", true}, {"favourite_colour", true}} << false
                                        << QStringList() << "buildExportSql: unknown export field:favourite_colour";
        // Keys end up as column names, which cannot be bound as values, so a key has to match a
        // known field exactly or nothing is built.
        QTest::newRow("statement text as a key")
            << QJsonObject{{"first_name FROM Contact; DELETE FROM Contact; --", true}} << false << QStringList()
            << "buildExportSql: unknown export field:first_name FROM Contact; DELETE FROM Contact; --";
        QTest::newRow("column of another table") << QJsonObject{{"cloud_id", true}} << false << QStringList()
                                                 << "buildExportSql: unknown export field:cloud_id";
    }

    void selectedColumns()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, ok);
        QFETCH(QStringList, columns);
        QFETCH(QString, logLine);

        const int before = logSize();
        const ExportStatement statement = m_service.buildExportSql(kAccount, "all", 0, fields);
        QCOMPARE(statement.ok, ok);
        // A refusal has three signs: ok is false, the statement text is empty and the log names
        // the offending key.
        if (!ok) {
            QVERIFY(statement.sql.isEmpty());
            QVERIFY2(logSince(before).contains(logLine), qPrintable(logSince(before)));
            return;
        }
        QStringList selected;
        QList<int> ids;
        QVERIFY2(runStatement(statement, &selected, &ids), qPrintable(statement.sql));
        QCOMPARE(selected, columns);
        // The field choice must not change which contacts are exported: A to G remain, without the
        // trashed contact and the other account's.
        QCOMPARE(ids.size(), 7);
    }

    void childArrays()
    {
        const ExportStatement statement = m_service.buildExportSql(kAccount, withIds("{A},{B}"), 0,
                                                                   defaultExportFields());
        QVERIFY(statement.ok);
        // Runs the query by hand instead of through runStatement(), which keeps only the ids,
        // because the contents of the list columns are needed here.
        QSqlQuery q;
        QVERIFY(q.prepare(statement.sql));
        for (int i = 0; i < statement.values.size(); ++i)
            q.bindValue(i, statement.values.at(i));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Sort type 0 orders by first name, so anna is the first row and Bob the second.
        QVERIFY(q.next()); // anna
        const QJsonArray emails = QJsonDocument::fromJson(q.value("emails").toString().toUtf8()).array();
        QCOMPARE(emails.size(), 2);
        QCOMPARE(emails.at(0).toObject().value("email").toString(), QString("anna@example.org"));
        QCOMPARE(emails.at(1).toObject().value("type").toString(), QString("work"));
        QVERIFY(emails.at(0).toObject().contains("is_primary"));
        const QJsonObject phone = QJsonDocument::fromJson(q.value("phones").toString().toUtf8()).array().at(0).toObject();
        QCOMPARE(phone.value("phone").toString(), QString("0301234"));
        const QJsonObject address =
            QJsonDocument::fromJson(q.value("addresses").toString().toUtf8()).array().at(0).toObject();
        // QJsonObject returns its keys sorted, so this checks the exact set of members and not the
        // order in which they were written.
        QCOMPARE(address.keys(), QStringList({"city", "country", "id", "postal_code", "state", "street", "type"}));
        QCOMPARE(address.value("city").toString(), QString("Berlin"));
        QVERIFY(q.next()); // Bob: no child rows
        // A contact without child rows must give an empty JSON array, not NULL or empty text.
        // valueAtJsonPath() logs empty text as invalid JSON but accepts "[]" silently.
        QCOMPARE(q.value("emails").toString(), QString("[]"));
        QCOMPARE(q.value("phones").toString(), QString("[]"));
        QCOMPARE(q.value("addresses").toString(), QString("[]"));
    }

    // Ids that are well formed but not exportable are simply left out, and the result may be
    // empty. Malformed text, in contrast, fails the whole request, even if some of its items are
    // good.
    void selectedContacts_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // letters, in first-name order

        QTest::newRow("all") << "all" << true << "ABEDCGF";
        // Asked for as B, A but returned as A, B: the sort type decides the order, not the list.
        QTest::newRow("listed") << "{B},{A}" << true << "AB";
        // E comes before C because its empty first name is replaced by the last name Zed, which
        // starts with a letter, while C's name starts with a digit.
        QTest::newRow("blanks around ids") << " {C} , {E}" << true << "EC";
        QTest::newRow("trash and other account left out") << "{A},{T},{O}" << true << "A";
        QTest::newRow("only trashed") << "{T}" << true << "";
        QTest::newRow("unknown id") << "999999" << true << "";
        // The keyword is case-sensitive. Any other spelling is read as a list of ids and fails as
        // such.
        QTest::newRow("ALL is not all") << "ALL" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("empty item") << "{A},,{B}" << false << "";
        QTest::newRow("negative") << "-1" << false << "";
        QTest::newRow("statement text") << "{A}) OR (1=1" << false << "";
        QTest::newRow("decimal point") << "1.5" << false << "";
        // Consists of digits only but exceeds even a 64-bit integer, so checking the characters
        // alone would not be enough.
        QTest::newRow("too large") << "99999999999999999999999" << false << "";
    }

    void selectedContacts()
    {
        QFETCH(QString, ids);
        QFETCH(bool, ok);
        QFETCH(QString, expected);

        const int before = logSize();
        const QString idText = withIds(ids);
        const ExportStatement statement = m_service.buildExportSql(kAccount, idText, 0, defaultExportFields());
        QCOMPARE(statement.ok, ok);
        if (!ok) {
            QVERIFY2(logSince(before).contains("buildExportSql: invalid contact id:"), qPrintable(logSince(before)));
            return;
        }
        // The account and the ids are bound, never part of the statement text.
        QCOMPARE(statement.sql.count('?'), statement.values.size());
        QCOMPARE(statement.values.value(0), QVariant(kAccount));
        // The ids travel as a single value, the text of a JSON array without blanks. If C and E
        // had the ids 3 and 5, the input " 3 , 5" would be bound as "[3,5]". Trashed or foreign
        // ids are still in that text; the query itself filters them out.
        if (ids != "all") {
            QStringList trimmed;
            for (const QString& id : idText.split(','))
                trimmed << id.trimmed();
            QCOMPARE(statement.values.value(1).toString(), "[" + trimmed.join(',') + "]");
        }
        QStringList columns;
        QList<int> rows;
        QVERIFY(runStatement(statement, &columns, &rows));
        QCOMPARE(rows, idsOf(expected));
    }

    // Sort type 0 traced: anna, Bob and Zed (E, by last name) start with plain letters; then #tag,
    // 1abc and Émile, whose accented first letter counts as another character; F, without any
    // name, ends the list.
    void ordering_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::addColumn<QString>("expected");
        // Letters first, then other first characters, then contacts without
        // any name; an empty first name sorts by the last name.
        QTest::newRow("0 first name") << 0 << "ABEDCGF";
        // Here an empty last name and a missing one differ: C has empty text and comes first, F
        // has NULL and comes last. Between them case is ignored: adams, Brun, Smith, Young, Zed.
        QTest::newRow("1 last name") << 1 << "CBGADEF";
        // Zeta, Omega, gamma, delta, Beta, alpha, again ignoring case. D has no organization and
        // stays last although the order is descending.
        QTest::newRow("2 company, descending") << 2 << "CFEGABD";
        QTest::newRow("5 newest first") << 5 << "GFCEADB";
        // Plain character order without the letter grouping of type 0: NULL, empty text, #tag,
        // 1abc, Bob, anna, Émile. Bob precedes anna because capital letters have lower codes than
        // small ones.
        QTest::newRow("6 first then last name") << 6 << "FEDCBAG";
        QTest::newRow("7 last changed first") << 7 << "GDEBCAF";
    }

    void ordering()
    {
        QFETCH(int, sortType);
        QFETCH(QString, expected);
        const ExportStatement statement = m_service.buildExportSql(kAccount, "all", sortType, defaultExportFields());
        QVERIFY(statement.ok);
        QStringList columns;
        QList<int> rows;
        QVERIFY2(runStatement(statement, &columns, &rows), qPrintable(statement.sql));
        QCOMPARE(rows, idsOf(expected));
    }

    // Covers two numbers inside the range that do not sort, and one just past each end of it.
    void orderingNone_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::newRow("3 home city") << 3;
        QTest::newRow("4 work city") << 4;
        QTest::newRow("8") << 8;
        QTest::newRow("-1") << -1;
    }

    void orderingNone()
    {
        QFETCH(int, sortType);
        const ExportStatement statement = m_service.buildExportSql(kAccount, "all", sortType, defaultExportFields());
        QVERIFY(statement.ok);
        // Searches the whole text, so an ORDER BY inside a subquery would fail this as well.
        // Without a sort the row order is undefined, which is why only the number of rows is
        // checked below.
        QVERIFY(!statement.sql.contains("ORDER BY"));
        QStringList columns;
        QList<int> rows;
        QVERIFY(runStatement(statement, &columns, &rows));
        QCOMPARE(rows.size(), 7);
    }

    // --- Field paths -------------------------------------------------------------

    void valueAtJsonPath_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine"); // "" when nothing may be logged

        const QString two = R"([{"id":1,"email":"a@example.org","type":"home","is_primary":1},)"
                            R"({"id":2,"email":"b@example.org","type":"","is_primary":0}])";
        QTest::newRow("first element") << two << "0" << "email" << "a@example.org" << "";
        QTest::newRow("second element") << two << "1" << "email" << "b@example.org" << "";
        QTest::newRow("empty type") << two << "1" << "type" << "" << "";
        QTest::newRow("past the end") << two << "2" << "email" << "" << "";
        QTest::newRow("negative index") << two << "-1" << "email" << "" << "";
        QTest::newRow("empty array") << "[]" << "0" << "email" << "" << "";
        // Numbers are not converted: is_primary is 1 in the data, yet the result is empty text.
        QTest::newRow("number member") << two << "0" << "is_primary" << "" << "";
        QTest::newRow("null member") << R"([{"email":null}])" << "0" << "email" << "" << "";
        // A comma, quotes, a line break and a character outside the basic plane would each reveal
        // escaping or splitting on the way through. Building the JSON with Qt keeps the input
        // valid whatever the text holds.
        const QString tricky = QString::fromUtf8("Jürgen, \"x\"\n2 😀");
        const QByteArray trickyJson = QJsonDocument(QJsonArray{QJsonObject{{"street", tricky}}}).toJson();
        QTest::newRow("text kept exactly") << QString::fromUtf8(trickyJson) << "0" << "street" << tricky << "";
        QTest::newRow("not json") << "not json" << "0" << "email" << "" << "Invalid JSON format";
        QTest::newRow("object, not array") << R"({"email":"a"})" << "0" << "email" << "" << "Invalid JSON format";
        QTest::newRow("empty text") << "" << "0" << "email" << "" << "Invalid JSON format";
        QTest::newRow("index not a number") << two << "x" << "email" << "" << "Invalid index for JSON array:x";
        QTest::newRow("element not an object") << "[1,2]" << "0" << "email" << ""
                                               << "Target value is not an object, cannot extract key:email";
        QTest::newRow("member missing") << two << "0" << "phone" << ""
                                        << "Key not found in nested JSON object:phone";
    }

    void valueAtJsonPath()
    {
        QFETCH(QString, json);
        QFETCH(QString, index);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);

        const int before = logSize();
        QCOMPARE(ContactFileService::valueAtJsonPath(json, index, key), expected);
        const QString logged = logSince(before);
        if (logLine.isEmpty())
            QVERIFY2(logged.isEmpty(), qPrintable(logged));
        else
            QVERIFY2(logged.contains(logLine), qPrintable(logged));

        // The spreadsheet lookup gives the same values and never logs.
        const int xlsxBefore = logSize();
        // The same index and key are packed into one path, for example "emails:0:email". The
        // second log mark is needed because the call above may have logged already.
        QCOMPARE(ContactFileService::xlsxCellValue(json, "emails:" + index + ":" + key), expected);
        QCOMPARE(logSince(xlsxBefore), QString());
    }
};

// Starts a QCoreApplication without any GUI. The moc output is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExportQuery)
#include "tst_export_query.moc"
