/*
 * Checks the list of duplicate groups in two ways: with a manager whose engine calls are answered
 * from plain fields, and with the rows of real scans. For the scripted tests a model is filled
 * with three groups, a test then ignores or merges some, and both the recorded engine calls and
 * the rows left are compared. Merge completions are emitted from the shared server object, which
 * is where the manager listens for them. The tests over real scans depend on the engine and the
 * scan matrix set up in initTestCase.
 */
#include "DuplicateService.h"
#include "DuplicatesFixture.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactGroup.h"
#include "models/RostContactsGroupManage.h"
#include "models/RostContactsGroupModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Engine calls answered by the test.
class ScriptedManage : public RostContactsGroupManage
{
public:
    // Returned for whatever account and type are asked for; a model takes up a changed list with
    // its next updateModel.
    QVariantList rows;
    // Compared with the whole id text of a group: "3,4" refuses that group, while "3" would refuse
    // none.
    QStringList refusedIgnores;
    QStringList ignoreCalls;
    QStringList mergeCalls;
    QStringList mergeAllCalls;
    bool mergeStarts = true;

protected:
    QVariantList queryDetails(int, int) override { return rows; }
    bool ignoreContacts(const QString& ids, int queryType) override
    {
        // Recorded before the answer is worked out, so refused calls are in the list too.
        ignoreCalls << QString("%1:%2").arg(ids).arg(queryType);
        return !refusedIgnores.contains(ids);
    }
    bool mergeContacts(int accountId, const QString& ids) override
    {
        mergeCalls << QString("%1:%2").arg(accountId).arg(ids);
        return mergeStarts;
    }
    bool mergeAllContacts(int accountId, const QString& ids) override
    {
        mergeAllCalls << QString("%1:%2").arg(accountId).arg(ids);
        return true;
    }
};

// A duplicate group row as the scans give it.
QVariantMap groupRow(const QList<int>& ids)
{
    // groupRow({1, 2}) gives two records, N1 and N2, which share the number 555 and have no
    // e-mail.
    QJsonArray records;
    for (int id : ids)
        records.append(QJsonObject{{"id", id},
                                   {"first_name", QString("N%1").arg(id)},
                                   {"phone_numbers", QJsonArray{QJsonObject{{"phone_number", "555"}}}},
                                   {"emails", QJsonArray{}}});
    return {{"records_json", QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact))}};
}

// One entry per row, read through data() as a view would, so a single comparison covers the count,
// order and content of the rows.
QStringList idsOfRows(const RostContactsGroupModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), RostRoles::ContactsGroup).value<ContactGroup*>()->contactIds();
    return out;
}

// Tests read the rows straight after this call, so the handler has to run inside the emit; a
// queued connection would leave the old rows in place.
void emitMergeCompletion(int errCode)
{
    emit WCloudServer::shareInstance(nullptr)->onMergerContactComplated(errCode, QString());
}

} // namespace

// The duplicate group models over scripted engine answers and over real scans.
class TestGroupModels : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    WCloudServer* m_server = nullptr;

    // A model over three groups: "1,2", "3,4", "5,6".
    struct Fixture
    {
        // Must stay declared before the model: members are initialised in declaration order, and
        // the model's initialiser takes this pointer.
        ScriptedManage* manage = new ScriptedManage;
        RostContactsGroupModel model{manage};
        Fixture()
        {
            manage->rows = {groupRow({1, 2}), groupRow({3, 4}), groupRow({5, 6})};
            // Both numbers come back in the recorded calls: merges read "7:..." and ignoring all
            // groups reads "...:1".
            model.updateModel(7, 1);
        }
        // This body runs before the members are destroyed, so the model's destructor must not
        // reach through its manager pointer.
        ~Fixture() { delete manage; }
    };

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        m_server = m_env->startEngine();
        QVERIFY(m_server);
        QVERIFY(DuplicatesFixture::buildScanMatrix());
    }

    void cleanupTestCase() { m_env.reset(); }

    // Every scan's rows become groups: duplicate groups from their records,
    // single contacts from their row with their lists fetched by id.
    void groupsForEveryScanType_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 1; type <= 15; ++type)
            QTest::newRow(qPrintable(DuplicateService::scanKeys().at(type))) << type;
    }

    void groupsForEveryScanType()
    {
        QFETCH(int, type);
        // All fifteen settings are switched on, not just the tested one, so the result doesn't
        // depend on which data rows ran earlier.
        for (int t = 1; t <= 15; ++t)
            m_server->updateSetting("Conflicts", DuplicateService::scanKeys().at(t), true);
        m_server->query_duplicate_summary(1, false);
        const QVariantList details = m_server->query_duplicate_details(1, type);
        QVERIFY(!details.isEmpty());

        // The unscripted manager asks the same engine that gave details, so the two can be
        // compared row by row.
        RostContactsGroupManage manage;
        RostContactsGroupModel model(&manage);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.updateModel(1, type);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.getGroupType(), type);
        QCOMPARE(model.rowCount(), details.size());
        for (int row = 0; row < details.size(); ++row) {
            const QVariantMap detail = details[row].toMap();
            auto* group = model.data(model.index(row), RostRoles::ContactsGroup).value<ContactGroup*>();
            QVERIFY(group);
            const QString records = detail.value("records_json").toString();
            // A row has one of two shapes: with records_json the group is built from the records
            // in it, without it the row is itself the only contact.
            if (!records.isEmpty()) {
                const QJsonArray array = QJsonDocument::fromJson(records.toUtf8()).array();
                QStringList ids;
                for (const QJsonValue& v : array)
                    ids << QString::number(v.toObject().value("id").toInt());
                QCOMPARE(group->contactIds(), ids.join(','));
                // Types 6, 7 and 8 may give a group of one contact; any other type that brings
                // records needs at least two.
                QVERIFY(group->contactCount() >= 2 || type == 6 || type == 7 || type == 8);
                for (int i = 0; i < array.size(); ++i) {
                    auto* contact = group->getContact(i).value<QObject*>();
                    QVERIFY(contact);
                    QCOMPARE(static_cast<ContactData*>(contact)->phoneNumberCount(),
                             array[i].toObject().value("phone_numbers").toArray().size());
                }
            } else {
                QCOMPARE(group->contactCount(), 1);
                const int id = detail.value("id").toInt();
                QCOMPARE(group->contactIds(), QString::number(id));
                auto* contact = static_cast<ContactData*>(group->getContact(0).value<QObject*>());
                QCOMPARE(contact->phoneNumberCount(),
                         sqlScalar("SELECT COUNT(*) FROM PhoneNumbers WHERE contact_id = ?", {id}).toInt());
                QCOMPARE(contact->emailsCount(),
                         sqlScalar("SELECT COUNT(*) FROM Emails WHERE contact_id = ?", {id}).toInt());
                QCOMPARE(contact->addressesCount(),
                         sqlScalar("SELECT COUNT(*) FROM Addresses WHERE contact_id = ?", {id}).toInt());
            }
        }
        // A single-contact finding is ignored by its one id, which the engine takes.
        if (model.rowCount() > 0 && details[0].toMap().value("records_json").toString().isEmpty()) {
            QVERIFY(model.ignoreContacts(0, type));
            // details was read before the ignore, so its size is still the old count.
            QCOMPARE(model.rowCount(), details.size() - 1);
        }
    }

    void recordsJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("phones");
        // Cut-off text still gives a group object, only without contacts, so the id text is empty
        // and the caller needs no null check.
        QTest::newRow("not JSON") << "[{\"id\":1" << "" << 0;
        QTest::newRow("two records") << "[{\"id\":4,\"phone_numbers\":[{\"phone_number\":\"1\"},{\"phone_number\":\"2\"}],"
                                        "\"emails\":[{\"email\":\"a@b.c\"}],\"addresses\":[{\"street\":\"s\"}]},"
                                        "{\"id\":9}]"
                                     << "4,9" << 2;
    }

    void recordsJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, ids);
        QFETCH(int, phones);
        const QSharedPointer<ContactGroup> group = ContactGroup::fromRecordsJson(json);
        QCOMPARE(group->contactIds(), ids);
        if (ids.isEmpty())
            return;
        auto* first = static_cast<ContactData*>(group->getContact(0).value<QObject*>());
        QCOMPARE(first->phoneNumberCount(), phones);
        QCOMPARE(first->emailsCount(), 1);
        // Addresses stay in the value map only.
        QCOMPARE(first->addressesCount(), 0);
        QCOMPARE(first->value("addresses").toList().size(), 1);
        // Numbers come first, then e-mail addresses, each closed by a line break; the address is
        // left out.
        QCOMPARE(group->contactInfo(0), QString("1\n2\na@b.c\n"));
        QVERIFY(!group->getContact(2).isValid());
    }

    void rolesAndData()
    {
        Fixture f;
        // The role number is written out instead of taken from the enum, so a shifted enum value
        // is noticed.
        QCOMPARE(f.model.roleNames(), (QHash<int, QByteArray>{{268, "contactsGroup"}}));
        QVERIFY(f.model.data(f.model.index(0), RostRoles::ContactsGroup).value<ContactGroup*>());
        QVERIFY(!f.manage->data(0, RostRoles::ContactPtr).isValid());
        QVERIFY(!f.manage->data(3, RostRoles::ContactsGroup).isValid());
        // A lookup by name succeeds only once the pointer type is registered with the meta-type
        // system.
        QCOMPARE(QMetaType::type("ContactGroup*") != QMetaType::UnknownType, true);
    }

    void ignoreOneGroup_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("calls");
        // The 9 is the type given to ignoreContacts; it is passed on as it is and not replaced by
        // the type 1 the model was filled with.
        QTest::newRow("accepted") << 1 << false << true << QStringList{"1,2", "5,6"} << QStringList{"3,4:9"};
        QTest::newRow("refused") << 2 << true << false << QStringList{"1,2", "3,4", "5,6"} << QStringList{"5,6:9"};
        // Rows run from 0 to 2. A row outside them is stopped before the engine is asked, hence
        // the empty call list.
        QTest::newRow("one past the last row") << 3 << false << false << QStringList{"1,2", "3,4", "5,6"}
                                               << QStringList{};
        QTest::newRow("negative row") << -1 << false << false << QStringList{"1,2", "3,4", "5,6"} << QStringList{};
    }

    void ignoreOneGroup()
    {
        QFETCH(int, row);
        QFETCH(bool, refuse);
        QFETCH(bool, result);
        QFETCH(QStringList, left);
        QFETCH(QStringList, calls);
        Fixture f;
        if (refuse)
            f.manage->refusedIgnores << "5,6";
        QSignalSpy removing(&f.model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(f.model.ignoreContacts(row, 9), result);
        QCOMPARE(f.manage->ignoreCalls, calls);
        QCOMPARE(idsOfRows(f.model), left);
        QCOMPARE(removing.size(), result ? 1 : 0);
        QCOMPARE(removed.size(), result ? 1 : 0);
        // Argument 1 of rowsRemoved is the first removed row, after the parent index.
        if (result)
            QCOMPARE(removed[0][1].toInt(), row);
    }

    void ignoreAllGroups()
    {
        Fixture f;
        f.manage->refusedIgnores << "3,4";
        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QVERIFY(!f.model.ignoreAllContactsGroup());
        QCOMPARE(reset.size(), 1);
        // Groups are taken from the last row to the first, and a refusal doesn't end the loop:
        // "1,2" is still asked after "3,4" was refused. One refusal is enough to make the result
        // false.
        QCOMPARE(f.manage->ignoreCalls, (QStringList{"5,6:1", "3,4:1", "1,2:1"}));
        QCOMPARE(idsOfRows(f.model), QStringList{"3,4"});
        f.manage->refusedIgnores.clear();
        QVERIFY(f.model.ignoreAllContactsGroup());
        QCOMPARE(f.model.rowCount(), 0);
    }

    // The merged group's row goes when the engine reports success, never otherwise.
    void mergeOneGroup_data()
    {
        QTest::addColumn<int>("errCode");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("merged") << 0 << QStringList{"1,2", "5,6"};
        // For the list, code 2 counts as not merged: the row stays just as with code 1.
        QTest::newRow("partly failed") << 2 << QStringList{"1,2", "3,4", "5,6"};
        QTest::newRow("failed") << 1 << QStringList{"1,2", "3,4", "5,6"};
    }

    void mergeOneGroup()
    {
        QFETCH(int, errCode);
        QFETCH(QStringList, left);
        Fixture f;
        QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(f.model.mergeContactsGroup(1));
        QCOMPARE(f.manage->mergeCalls, QStringList{"7:3,4"});
        QVERIFY(f.manage->mergePending());
        emitMergeCompletion(errCode);
        // The completion clears the pending state whatever its code, so a failed merge doesn't
        // block the next one.
        QVERIFY(!f.manage->mergePending());
        QCOMPARE(idsOfRows(f.model), left);
        if (errCode == 0)
            QCOMPARE(removed[0][1].toInt(), 1);
        // The handler is gone: a later completion removes nothing.
        emitMergeCompletion(0);
        QCOMPARE(idsOfRows(f.model), left);
    }

    // A second merge waits for none: it is refused while one runs, and the
    // completion removes the group that was merged even after rows moved.
    void mergeWhileAnotherRuns()
    {
        Fixture f;
        QVERIFY(f.model.mergeContactsGroup(2));
        QVERIFY(!f.model.mergeContactsGroup(1));
        QCOMPARE(f.manage->mergeCalls, QStringList{"7:5,6"});
        // Removing row 0 moves the merging group "5,6" from row 2 to row 1. A handler that had
        // kept the row number would miss it and leave the wrong group behind.
        QVERIFY(f.model.ignoreContacts(0, 1));
        emitMergeCompletion(0);
        QCOMPARE(idsOfRows(f.model), QStringList{"3,4"});
    }

    void mergeTheEngineRefuses()
    {
        Fixture f;
        f.manage->mergeStarts = false;
        QVERIFY(!f.model.mergeContactsGroup(0));
        QVERIFY(!f.manage->mergePending());
        // No handler may be left from the declined start, or this completion would remove row 0.
        emitMergeCompletion(0);
        QCOMPARE(f.model.rowCount(), 3);
        QVERIFY(!f.model.mergeContactsGroup(3));
        QCOMPARE(f.manage->mergeCalls.size(), 1);
    }

    void mergeAllText()
    {
        Fixture f;
        QVERIFY(f.model.mergeAllContactsGroup());
        // Last row first again, as a compact JSON array with one id text per group.
        QCOMPARE(f.manage->mergeAllCalls, QStringList{"7:[\"5,6\",\"3,4\",\"1,2\"]"});
        QCOMPARE(f.model.rowCount(), 3);
        f.manage->rows.clear();
        f.model.updateModel(7, 2);
        QCOMPARE(f.model.rowCount(), 0);
        // An empty model still calls the engine, with an empty array, and returns its answer.
        QVERIFY(f.model.mergeAllContactsGroup());
        QCOMPARE(f.manage->mergeAllCalls.last(), QString("7:[]"));
    }
};

QTEST_GUILESS_MAIN(TestGroupModels)
#include "tst_group_models.moc"
