#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/RostAccountLabelsManage.h"
#include "models/RostBaseListModel.h"
#include "models/RostLabelListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kOutlook = QStringLiteral("ms@example.com");
const QString kGoogle = QStringLiteral("g@example.com");

// Account 1 (Microsoft) has five labels and its favourites group; account 2
// (Google) has one label. Contact 10 of account 1 carries labels ms-2 and ms-3.
bool buildFixture()
{
    bool ok = sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (1, ?, 7), (2, ?, 1)", {kOutlook, kGoogle});
    ok &= sqlExec("INSERT INTO Groups (id, api_group_id, account_id, name) VALUES"
                  " (11,'ms-1',1,'Alpha'), (12,'ms-2',1,'Bravo'), (13,'contactGroups/starred',1,'Starred'),"
                  " (14,'ms-3',1,'Charlie'), (15,'ms-4',1,'Delta'), (16,'ms-5',1,'Echo'),"
                  " (21,'contactGroups/abc',2,'Team')");
    ok &= sqlExec("INSERT INTO Contact (id, account_id, first_name) VALUES (10, 1, 'Lena')");
    ok &= sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (10,'ms-2'), (10,'ms-3')");
    return ok;
}

WCloudServer* engine()
{
    return WCloudServer::shareInstance(nullptr);
}

struct Call
{
    QString email;
    QString action;
    QString label;
    QString groupId;
};

// Holds the engine call back; the test sends the completions itself.
class HeldLabelsManage : public RostAccountLabelsManage
{
public:
    QList<Call> calls;
    bool answer = true;

protected:
    bool manageGroups(const QString& email, const QString& action, const QString& label,
                      const QString& groupId) override
    {
        calls << Call{email, action, label, groupId};
        return answer;
    }
};

template <typename Source>
struct Harness
{
    Source source;
    RostLabelListModel model{&source};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    QStringList column(int role) const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.data(model.index(row), role).toString();
        return out;
    }
    QStringList groupIds() const { return column(RostRoles::LabelGroupId); }
    QStringList names() const { return column(RostRoles::LabelName); }
};

const QStringList kOutlookIds{"ms-1", "ms-2", "ms-3", "ms-4", "ms-5"};

} // namespace

class TestLabelsList : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<TestEnv> m_env;

private slots:
    void init()
    {
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        QVERIFY(buildFixture());
    }
    void cleanup() { m_env.reset(); }

    void updateLabelList_data()
    {
        QTest::addColumn<int>("accountId");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("groupIds");
        QTest::newRow("microsoft, favourites left out") << 1 << kOutlook << kOutlookIds;
        QTest::newRow("google") << 2 << kGoogle << QStringList{"contactGroups/abc"};
        QTest::newRow("no account empties the list") << -1 << QString() << QStringList();
        QTest::newRow("unknown account") << 99 << QStringLiteral("x@example.com") << QStringList();
    }

    void updateLabelList()
    {
        QFETCH(int, accountId);
        QFETCH(QString, email);
        QFETCH(QStringList, groupIds);
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, kOutlook); // something to replace
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);

        h.model.updateLabelList(accountId, email);

        QCOMPARE(reset.count(), 1);
        QCOMPARE(h.groupIds(), groupIds);
        QCOMPARE(h.model.accountIdRecord(), accountId);
    }

    void rolesOfARow_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("name") << int(RostRoles::LabelName) << QVariant(QStringLiteral("Bravo"));
        QTest::newRow("id") << int(RostRoles::LabelId) << QVariant(12);
        QTest::newRow("groupId") << int(RostRoles::LabelGroupId) << QVariant(QStringLiteral("ms-2"));
        QTest::newRow("a contact role") << int(RostRoles::ContactDisplayName) << QVariant();
        QTest::newRow("an account role") << int(RostRoles::AccountName) << QVariant();
        QTest::newRow("display") << int(Qt::DisplayRole) << QVariant();
    }

    void rolesOfARow()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        const QVariant got = h.model.data(h.model.index(1), role);
        QCOMPARE(got.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(got.toString(), value.toString());
        QCOMPARE(h.model.roleNames(), (QHash<int, QByteArray>{{265, "name"}, {266, "id"}, {267, "groupId"}}));
        QVERIFY(!h.source.data(h.source.count(), RostRoles::LabelName).isValid());
        QVERIFY(!h.source.data(-1, RostRoles::LabelName).isValid());
    }

    // The engine changes a Microsoft account's labels locally and completes at once.
    void createEndToEnd()
    {
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        QSignalSpy created(&h.model, &RostLabelListModel::newLabelSuccess);
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);

        h.model.createLabel(QStringLiteral("Friends"));

        QCOMPARE(created.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(h.model.rowCount(), 6);
        QVERIFY(h.names().contains(QStringLiteral("Friends")));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Groups WHERE account_id=1 AND name='Friends'").toInt(), 1);
    }

    void deleteEndToEnd()
    {
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        QSignalSpy updated(&h.model, &RostLabelListModel::labelListUpdated);
        QSignalSpy removed(&h.model, &QAbstractItemModel::rowsRemoved);

        h.model.delLabel(2);

        QCOMPARE(updated.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-4", "ms-5"}));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Groups WHERE api_group_id='ms-3'").toInt(), 0);
        // The other label rows and the list as the database has it agree.
        h.model.updateLabelList(1, kOutlook);
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-4", "ms-5"}));
    }

    void renameEndToEnd()
    {
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        const QStringList namesBefore = h.names();
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);

        h.model.renameLabel(0, QStringLiteral("Renamed"));

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 0);
        QStringList expected = namesBefore;
        expected[0] = QStringLiteral("Renamed");
        QCOMPARE(h.names(), expected);
        QCOMPARE(h.groupIds(), kOutlookIds);
        QCOMPARE(h.model.data(h.model.index(0), RostRoles::LabelId).toInt(), 11);
        QCOMPARE(sqlScalar("SELECT name FROM Groups WHERE api_group_id='ms-1'").toString(), QStringLiteral("Renamed"));
        QCOMPARE(sqlScalar("SELECT name FROM Groups WHERE api_group_id='ms-2'").toString(), QStringLiteral("Bravo"));
    }

    // What the engine is asked, for each request, always for the stored account.
    void engineCalls_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("groupId");
        // The engine's answer comes back, so a dialog knows whether to wait.
        QTest::addColumn<bool>("answer");
        QTest::newRow("create") << "create" << "create" << "Friends" << "Friends" << true;
        QTest::newRow("delete row 1") << "delete" << "delete" << "" << "ms-2" << true;
        QTest::newRow("rename row 1") << "rename" << "update" << "Friends" << "ms-2" << true;
        QTest::newRow("create refused") << "create" << "create" << "Friends" << "Friends" << false;
        QTest::newRow("delete refused") << "delete" << "delete" << "" << "ms-2" << false;
        QTest::newRow("rename refused") << "rename" << "update" << "Friends" << "ms-2" << false;
    }

    void engineCalls()
    {
        QFETCH(QString, request);
        QFETCH(QString, action);
        QFETCH(QString, label);
        QFETCH(QString, groupId);
        QFETCH(bool, answer);
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        h.source.answer = answer;
        bool started = false;
        if (request == "create")
            started = h.model.createLabel("Friends");
        else if (request == "delete")
            started = h.model.delLabel(1);
        else
            started = h.model.renameLabel(1, "Friends");
        QCOMPARE(started, answer);
        QCOMPARE(h.source.calls.size(), 1);
        QCOMPARE(h.source.calls.at(0).email, kOutlook);
        QCOMPARE(h.source.calls.at(0).action, action);
        QCOMPARE(h.source.calls.at(0).label, label);
        QCOMPARE(h.source.calls.at(0).groupId, groupId);
    }

    void rowsOutsideTheListAskNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("-1") << -1;
        QTest::newRow("past the end") << 5;
    }

    void rowsOutsideTheListAskNothing()
    {
        QFETCH(int, row);
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        QVERIFY(!h.model.delLabel(row));
        QVERIFY(!h.model.renameLabel(row, "x"));
        QVERIFY(h.source.calls.isEmpty());
    }

    // Whatever the first completion is, the handler is gone after it.
    void completionRemovesItsHandler_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("doneAction");
        QTest::addColumn<int>("errCode");
        QTest::addColumn<bool>("acts");
        QTest::newRow("delete confirmed") << "delete" << "delete" << 0 << true;
        QTest::newRow("delete, other action") << "delete" << "update" << 0 << false;
        QTest::newRow("delete failed") << "delete" << "delete" << 1 << false;
        QTest::newRow("rename confirmed") << "rename" << "update" << 0 << true;
        QTest::newRow("rename, other action") << "rename" << "create" << 0 << false;
        QTest::newRow("rename failed") << "rename" << "update" << 403 << false;
        QTest::newRow("create confirmed") << "create" << "create" << 0 << true;
        QTest::newRow("create, other action") << "create" << "delete" << 0 << false;
        QTest::newRow("create failed") << "create" << "create" << 1 << false;
    }

    void completionRemovesItsHandler()
    {
        QFETCH(QString, request);
        QFETCH(QString, doneAction);
        QFETCH(int, errCode);
        QFETCH(bool, acts);
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        const QString action = request == "rename" ? QStringLiteral("update") : request;
        if (request == "create") {
            QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('ms-6',1,'Friends')"));
            h.model.createLabel("Friends");
        } else if (request == "delete") {
            h.model.delLabel(1);
        } else {
            h.model.renameLabel(1, "Friends");
        }
        QSignalSpy updated(&h.model, &RostLabelListModel::labelListUpdated);
        QSignalSpy created(&h.model, &RostLabelListModel::newLabelSuccess);
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);

        emit engine()->onManageLabelComplated(1, doneAction, errCode, QString());

        const int effects = updated.count() + created.count() + changed.count();
        QCOMPARE(effects, acts ? 1 : 0);
        const QStringList namesAfterFirst = h.names();
        QCOMPARE(h.model.rowCount(), request == "delete" && acts ? 4 : (request == "create" && acts ? 6 : 5));
        QCOMPARE(namesAfterFirst.contains("Friends"), acts && request != "delete");

        // The request's own success, arriving later, finds no handler.
        emit engine()->onManageLabelComplated(1, action, 0, QString());
        QCOMPARE(updated.count() + created.count() + changed.count(), effects);
        QCOMPARE(h.names(), namesAfterFirst);
    }

    void deletionCompletingFirstRemovesBothHandlers()
    {
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        h.model.renameLabel(0, "Renamed");
        h.model.delLabel(2);
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);

        emit engine()->onManageLabelComplated(1, "delete", 0, QString());
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-4", "ms-5"}));
        QCOMPARE(changed.count(), 0);

        emit engine()->onManageLabelComplated(1, "update", 0, QString());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h.names(), (QStringList{"Alpha", "Bravo", "Delta", "Echo"}));
    }

    // A request the engine refuses sends no completion; its handler must not
    // take the completion of a later request for its own.
    void refusedRequestLeavesNoHandler()
    {
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(1, kOutlook);
        h.source.answer = false;
        h.model.delLabel(1);
        h.source.answer = true;
        h.model.delLabel(3);

        emit engine()->onManageLabelComplated(1, "delete", 0, QString());
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-3", "ms-5"}));
        emit engine()->onManageLabelComplated(1, "delete", 0, QString());
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-3", "ms-5"}));
    }

    // The same with the engine itself, which refuses an address it has no account for.
    void refusedByTheEngine()
    {
        Harness<RostAccountLabelsManage> h;
        h.model.updateLabelList(1, QStringLiteral("nobody@example.com"));
        h.model.delLabel(1);
        QCOMPARE(h.groupIds(), kOutlookIds);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Groups WHERE api_group_id='ms-2'").toInt(), 1);
        h.model.updateLabelList(1, kOutlook);
        h.model.delLabel(3);
        QCOMPARE(h.groupIds(), (QStringList{"ms-1", "ms-2", "ms-3", "ms-5"}));
    }

    // A completion that arrives after the list was reloaded for another
    // account touches only the label it was for.
    void completionAfterReload_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("delete") << "delete";
        QTest::newRow("rename") << "rename";
    }

    void completionAfterReload()
    {
        QFETCH(QString, request);
        Harness<HeldLabelsManage> h;
        h.model.updateLabelList(2, kGoogle);
        if (request == "delete")
            h.model.delLabel(0);
        else
            h.model.renameLabel(0, "Renamed");
        h.model.updateLabelList(1, kOutlook);

        emit engine()->onManageLabelComplated(2, request == "delete" ? "delete" : "update", 0, QString());

        QCOMPARE(h.groupIds(), kOutlookIds);
        QCOMPARE(h.names(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    }
};

QTEST_GUILESS_MAIN(TestLabelsList)
#include "tst_labels_list.moc"
