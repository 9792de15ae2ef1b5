/*
 * Runs DuplicateService merges against a fresh database and checks which contact is kept, how its
 * empty fields and lists are filled from the others, and when a merge is refused. The same
 * contacts, created before every test and data row, serve all cases: pairs 10 to 17 for single
 * fields, 20 to 22 for lists, 30 to 33 for refusals. Merges write to a JSON object the test passes
 * in, and refusals are also recognised by their text in the environment's log.
 */
#include "DuplicatesFixture.h"
#include "TestEnv.h"

#include "DuplicateService.h"
#include "WCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace DuplicatesFixture;

namespace {

// Turns each object of a list into one line, its values joined with slashes in the order of keys,
// so a whole list can be compared at once, order included. A missing list gives no lines, and a
// null or missing value gives an empty part.
QStringList entries(const QJsonObject& merged, const QString& list, const QStringList& keys)
{
    QStringList out;
    for (const QJsonValue& v : merged.value(list).toArray()) {
        QStringList parts;
        for (const QString& key : keys)
            parts << v.toObject().value(key).toVariant().toString();
        out << parts.join('/');
    }
    return out;
}

int rowId(const QString& sql, const QVariantList& values)
{
    return sqlScalar(sql, values).toInt();
}

} // namespace

class TestDuplicateMerge : public QObject
{
    Q_OBJECT

private slots:
    // The rows here also fix the automatic ids: six e-mails, seven phones, three labels and three
    // addresses. mergedRecordWhole expects the next ones to be 7, 8, 4 and 4, so adding or
    // removing a list row here changes its expected text.
    void init()
    {
        // Replaces the previous environment, so no test sees rows, or a renamed table, left by
        // another.
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        const QVariant null;
        // Field filling: 11 is newer than 10.
        QVERIFY(addContact(10, 1, {{"updated_at", "2024-01-01 10:00:00"}, {"nickname", "Bobby"},
                                   {"organization", "Acme"}, {"notes", ""}, {"etag", "e10"}}));
        QVERIFY(addContact(11, 1, {{"updated_at", "2024-05-01 10:00:00"}, {"nickname", ""},
                                   {"organization", null}, {"notes", "kept notes"}, {"etag", "e11"},
                                   {"created_at", "2023-02-02 00:00:00"}}));
        // Equal times: the lower id wins.
        QVERIFY(addContact(12, 1, {{"updated_at", "2024-03-03 00:00:00"}, {"job_title", ""}}));
        // Holds the job title that 12 lacks, so the kept record and the source of the filled field
        // are different contacts.
        QVERIFY(addContact(13, 1, {{"updated_at", "2024-03-03 00:00:00"}, {"job_title", "Chef"}}));
        // An empty time never wins.
        QVERIFY(addContact(14, 1, {{"updated_at", ""}, {"first_name", "Zed"}}));
        // Wins on an old but real time although 14 has the lower id, and its empty first name is
        // there to be filled with Zed.
        QVERIFY(addContact(15, 1, {{"updated_at", "2020-01-01 00:00:00"}, {"first_name", ""}}));
        // Identity is never borrowed.
        QVERIFY(addContact(16, 1, {{"updated_at", "2025-01-01 00:00:00"}, {"cloud_id", null}, {"etag", null}}));
        QVERIFY(addContact(17, 1, {{"updated_at", "2019-01-01 00:00:00"}, {"etag", "e17"}}));
        // Lists: 20 newest, then 21, then 22.
        QVERIFY(addContact(20, 1, {{"updated_at", "2024-12-01 00:00:00"}}));
        QVERIFY(addContact(21, 1, {{"updated_at", "2024-11-01 00:00:00"}}));
        QVERIFY(addContact(22, 1, {{"updated_at", "2024-10-01 00:00:00"}}));
        QVERIFY(addEmail(20, "x@y.com", "home", 1));
        // The pair ab and c here and the pair a and bc on 22 both read "abc" when run together.
        // They must remain two entries, so value and type have to be compared separately.
        QVERIFY(addEmail(21, "x@y.com", "home") && addEmail(21, "x@y.com", "work") && addEmail(21, "ab", "c"));
        QVERIFY(addEmail(22, "x@y.com", "home") && addEmail(22, "a", "bc"));
        QVERIFY(addPhone(20, "5550001") && addPhone(20, "5550002"));
        QVERIFY(addPhone(21, "5550003") && addPhone(21, "5550001"));
        // 5550001 comes back with type work, which makes it a new entry, unlike the mobile one on
        // 21.
        QVERIFY(addPhone(22, "5550004") && addPhone(22, "5550005") && addPhone(22, "5550001", "work"));
        // Same label from two sources: 20 and 22 agree on google, 21 says local.
        QVERIFY(addLabel(20, "contactGroups/friends", "google") && addLabel(21, "contactGroups/friends", "local"));
        QVERIFY(addLabel(22, "contactGroups/friends", "google"));
        QVERIFY(addAddress(20, "1 Main", "Town", "11111") && addAddress(21, "1 Main", "Town", "22222"));
        // Equals the address of 20 in every field, while that of 21 differs in postal code.
        QVERIFY(addAddress(22, "1 Main", "Town", "11111"));
        // Refusals: 31 trashed, 32 in another account.
        QVERIFY(addContact(30, 1) && addContact(31, 1, {}, true) && addContact(32, 2));
        // 33's name is bytes that are not UTF-8 text.
        QVERIFY(addContact(33, 1) && sqlExec("UPDATE Contact SET first_name = X'C328FF' WHERE id = 33"));
    }

    void cleanup() { m_env.reset(); }

    // Expected values are given as text because the merged record holds its plain columns, the id
    // included, as strings. A row names only the fields it cares about.
    void keptRecordAndFilledFields_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QVariantMap>("expected");

        // Nickname and organization are empty on 11 and come from 10. The notes and created_at are
        // 11's own, because a filled field is not replaced.
        QTest::newRow("newer kept, its empty fields filled")
            << "10,11"
            << QVariantMap{{"id", "11"},           {"cloud_id", "people/c11"},          {"etag", "e11"},
                           {"nickname", "Bobby"},  {"organization", "Acme"},            {"notes", "kept notes"},
                           {"first_name", "F11"},  {"created_at", "2023-02-02 00:00:00"}};
        QTest::newRow("equal times: lower id kept whatever the order")
            << "13,12" << QVariantMap{{"id", "12"}, {"job_title", "Chef"}, {"cloud_id", "people/c12"}};
        QTest::newRow("empty time never kept") << "14,15" << QVariantMap{{"id", "15"}, {"first_name", "Zed"}};
        // The kept record 16 ends with both fields empty although 17 offers people/c17 and e17.
        QTest::newRow("cloud id and etag never borrowed")
            << "17,16" << QVariantMap{{"id", "16"}, {"cloud_id", ""}, {"etag", ""}, {"updated_at", "2025-01-01 00:00:00"}};
        // Two usable ids remain after x is dropped, enough for a merge.
        QTest::newRow("a bad item is skipped") << "10, x,11" << QVariantMap{{"id", "11"}, {"nickname", "Bobby"}};
        QTest::newRow("a trashed id is left out")
            << "10,11,31" << QVariantMap{{"id", "11"}, {"nickname", "Bobby"}};
    }

    void keptRecordAndFilledFields()
    {
        QFETCH(QString, ids);
        QFETCH(QVariantMap, expected);
        DuplicateService service;
        QJsonObject merged;
        QVERIFY(service.mergeContacts(1, ids, merged));
        // Checks only the listed fields; QCOMPARE leaves the test at the first mismatch.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(merged.value(it.key()), QJsonValue(it.value().toString()));
    }

    // Every distinct entry survives, the newest record's first; duplicates by
    // value and type collapse into the first one seen.
    void listsAreUnited()
    {
        DuplicateService service;
        QJsonObject merged;
        // The ids are passed oldest first, so the order of the results can only come from
        // updated_at.
        QVERIFY(service.mergeContacts(1, "22,21,20", merged));
        QCOMPARE(merged.value("id").toString(), QString("20"));

        QCOMPARE(entries(merged, "emails", {"value", "type"}),
                 (QStringList{"x@y.com/home", "x@y.com/work", "ab/c", "a/bc"}));
        // Three contacts have this entry, and the one that survives must be 20's own row: its id,
        // and the primary flag that the other two lack.
        const QJsonObject keptEmail = merged.value("emails").toArray().at(0).toObject();
        QCOMPARE(keptEmail.value("id").toInt(), rowId("SELECT id FROM Emails WHERE contact_id = ?", {20}));
        QCOMPARE(keptEmail.value("is_primary").toInt(), 1);

        // 20 gives the first two, 21 adds 5550003, and 22 adds 5550004, 5550005 and the work
        // entry.
        QCOMPARE(entries(merged, "phone_numbers", {"number", "type"}),
                 (QStringList{"5550001/mobile", "5550002/mobile", "5550003/mobile", "5550004/mobile",
                              "5550005/mobile", "5550001/work"}));
        QCOMPARE(entries(merged, "memberships", {"label_name", "source"}),
                 (QStringList{"contactGroups/friends/google", "contactGroups/friends/local"}));
        QCOMPARE(entries(merged, "addresses", {"streetAddress", "city", "region", "postalCode", "country", "type"}),
                 (QStringList{"1 Main/Town/ST/11111/US/home", "1 Main/Town/ST/22222/US/home"}));
    }

    // The second column is a part of the message that must appear in the log, which tells the
    // reasons for refusal apart.
    void refused_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("logged");

        QTest::newRow("single id") << "30" << "Requires at least two records to merge.";
        // Repeated ids count once, so this is the same case as a single id, not that of a missing
        // contact.
        QTest::newRow("same id twice") << "30,30" << "Requires at least two records to merge.";
        QTest::newRow("one id gone") << "30,999" << "fewer than two live contacts";
        QTest::newRow("one id trashed") << "30,31" << "fewer than two live contacts";
        QTest::newRow("one id of another account") << "30,32" << "fewer than two live contacts";
        QTest::newRow("no number") << "a,b" << "Invalid integer in input:a";
        // It would be deleted as merged away without being folded in.
        QTest::newRow("a record that cannot be read") << "30,10,33" << "could not be read";
    }

    void refused()
    {
        QFETCH(QString, ids);
        QFETCH(QString, logged);
        DuplicateService service;
        // Starts with a marker, so the comparison below proves that a refused merge leaves the
        // caller's object as it was.
        QJsonObject merged{{"untouched", true}};
        QVERIFY(!service.mergeContacts(1, ids, merged));
        QCOMPARE(merged, (QJsonObject{{"untouched", true}}));
        QVERIFY2(m_env->logText().contains(logged), qPrintable(m_env->logText()));
    }

    // Many groups at once, sharing contacts or not, give what each gives alone;
    // a refused group gives an empty object and does not hold up the others.
    void manyGroupsAsEachAlone()
    {
        // The six groups that merge come first and the five refused ones after them; the i < 6
        // check below depends on that order. Contacts 10, 11 and 30 occur in more than one group.
        const QStringList groups = {"10,11", "13,12", "14,15", "17,16", "10, x,11", "22,21,20",
                                    "30",    "30,31", "30,32", "a,b",   "30,999"};
        DuplicateService service;
        const QList<QJsonObject> all = service.mergeGroups(1, groups);
        // One result per group, refused ones included, so that position i always belongs to group
        // i.
        QCOMPARE(all.size(), groups.size());
        for (int i = 0; i < groups.size(); ++i) {
            QJsonObject alone;
            const bool merged = service.mergeContacts(1, groups.at(i), alone);
            // For a refused group the batch result is compared with an empty object.
            QCOMPARE(all.at(i), merged ? alone : QJsonObject());
            QCOMPARE(merged, i < 6);
        }
    }

    // The whole merged record as it is handed on: every column as text (NULL
    // as ""), list entries as the database gives them, texts that need escaping.
    void mergedRecordWhole()
    {
        const QVariant null;
        // The newer of the two, so it is kept. Its NULL prefix is to be filled from 41, and the
        // nickname is passed as a number to show that it comes out as the text "123".
        QVERIFY(addContact(40, 1, {{"updated_at", "2024-06-01 00:00:00"}, {"created_at", "2024-01-01 00:00:00"},
                                   {"first_name", QString::fromUtf8("J\u00f6rg \"Q\" \\ \u6771")},
                                   {"notes", "line1\nline2\ttab"}, {"nickname", 123}, {"prefix", null},
                                   {"home_url", "https://example.test/a?b=1&c=2"}}));
        // Supplies prefix and birthday; its earlier created_at must not replace that of 40.
        QVERIFY(addContact(41, 1, {{"updated_at", "2024-05-01 00:00:00"}, {"created_at", "2023-01-01 00:00:00"},
                                   {"prefix", "Dr."}, {"birthday", "1990-02-03"}}));
        QVERIFY(addEmail(40, QString::fromUtf8("j\u00f6rg@example.test"), "home", 1));
        QVERIFY(addPhone(41, "+1 555 0100", "work"));
        QVERIFY(addLabel(41, "contactGroups/family", "google"));
        // The missing street shows the difference between the two kinds of values: null inside a
        // list entry, but "" for a plain column such as organization.
        QVERIFY(addAddress(41, null, "Town", "11111"));
        DuplicateService service;
        QJsonObject merged;
        QVERIFY(service.mergeContacts(1, "41,40", merged));
        // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared as
        // a whole. A new column in the merged record has to be added here at its alphabetical
        // place.
        const char* const expected =
            "{\"addresses\":[{\"city\":\"Town\",\"country\":\"US\",\"id\":4,\"postalCode\":\"11111\",\"region\":\"ST\","
            "\"streetAddress\":null,\"type\":\"home\"}],\"birthday\":\"1990-02-03\",\"cloud_id\":\"people/c40\","
            "\"created_at\":\"2024-01-01 00:00:00\",\"display_name\":\"\",\"emails\":[{\"id\":7,\"is_primary\":1,\"type\":\"home\","
            "\"value\":\"jörg@example.test\"}],\"etag\":\"\",\"first_name\":\"Jörg \\\"Q\\\" \\\\ 東\","
            "\"home_url\":\"https://example.test/a?b=1&c=2\",\"id\":\"40\",\"job_title\":\"\",\"last_name\":\"L40\","
            "\"memberships\":[{\"id\":4,\"label_name\":\"contactGroups/family\",\"source\":\"google\"}],\"middle_name\":\"\","
            "\"nickname\":\"123\",\"notes\":\"line1\\nline2\\ttab\",\"organization\":\"\","
            "\"phone_numbers\":[{\"id\":8,\"is_primary\":0,\"number\":\"+1 555 0100\",\"type\":\"work\"}],\"prefix\":\"Dr.\","
            "\"suffix\":\"\",\"updated_at\":\"2024-06-01 00:00:00\"}";
        QCOMPARE(QString::fromUtf8(QJsonDocument(merged).toJson(QJsonDocument::Compact)), QString::fromUtf8(expected));
    }

    void loadFailureIsReported()
    {
        // Takes away one of the tables the merge reads, so loading fails although both contacts
        // exist.
        QVERIFY(sqlExec("ALTER TABLE Labels RENAME TO LabelsGone"));
        DuplicateService service;
        QJsonObject merged;
        QVERIFY(!service.mergeContacts(1, "10,11", merged));
        // A failed load must not hand back a half-built record.
        QVERIFY(merged.isEmpty());
        QVERIFY(m_env->logText().contains("find Contact records failed!:"));
    }

private:
    // Created in init and destroyed in cleanup; it is null outside a running test.
    std::unique_ptr<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestDuplicateMerge)
#include "tst_duplicate_merge.moc"
