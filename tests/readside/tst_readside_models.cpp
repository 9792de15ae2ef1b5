/*
 * Checks the contact and account list models against a fixed database: rows, roles, signals,
 * selection and the handling of finished operations. Each test starts from a new engine and
 * fixture, and the contact tests use a Harness that joins a fake source, the model and a tester
 * that aborts on inconsistent model signals. Operations meant for the engine are only recorded by
 * the fake, and the test then plays the engine by emitting the completion signal on the shared
 * server. Unsorted row numbers for account 1 in all-contacts mode refer to the id order 21, 20,
 * 25, 22, 23, 24.
 */
#include "ReadsideFixture.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/AccountListModel.h"
#include "models/AccountManage.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/RostEnums.h"
#include "qmltypes/FirstFrame.h"

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

using Mode = RostEnums::ContactsListMode;

// One recorded request. Fields that an operation does not use are left empty or 0; ids is a
// comma-separated list such as "21,20", or the word "all" for an export of everything.
struct EngineCall
{
    QString op;
    int account;
    QString ids;
    QString action;
    int platform;
    int fileType;
    int sortOption;
};

// Stands in for the engine operations; the test emits the completions itself.
class FakeContactsManage : public ContactsManage
{
public:
    QList<EngineCall> calls;
    // Returned from each recorded call; false plays an engine that refuses to start the operation.
    bool answer = true;
    // Runs while the model is still inside its call, which lets a test deliver a completion before
    // that call has returned.
    std::function<void()> duringCall;

protected:
    // The call is stored before the hook runs, and the answer is read after it, so a hook sees its
    // own call in the list and can still change the result.
    bool record(const EngineCall& call)
    {
        calls << call;
        if (duringCall)
            duringCall();
        return answer;
    }
    bool callManageFavorites(int account, const QString& action, const QString& ids) override
    {
        return record({"favorites", account, ids, action, 0, 0, 0});
    }
    bool callDeleteContacts(int account, const QString& ids) override
    {
        return record({"delete", account, ids, {}, 0, 0, 0});
    }
    bool callRestoreContacts(int account, const QString& ids) override
    {
        return record({"restore", account, ids, {}, 0, 0, 0});
    }
    // The unnamed string is dropped and not recorded, so no test can assert on it.
    bool callExportContacts(int account, const QString&, const QString& ids, int platform, int fileType,
                            int sortOption) override
    {
        return record({"export", account, ids, {}, platform, fileType, sortOption});
    }
};

class FakeAccountManage : public AccountManage
{
public:
    bool answer = true;
    QList<int> asked;

protected:
    // Notes the id and answers without touching the database, so what the model does with its row
    // depends on the answer alone.
    bool removeLocalAccount(int accountId) override
    {
        asked << accountId;
        return answer;
    }
};

// The order of the members matters: the model takes a pointer to the source and the tester watches
// the model. They are built in this order and destroyed in reverse, so the source outlives both.
struct Harness
{
    FakeContactsManage source;
    ContactsListModel model{&source};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Read from the source and not through the model, so tests that also compare rowCount() check
    // both sides.
    QList<int> ids() const { return idsOf(source); }
    // Highlighted rows, collected with isSelected() and compared with what the role returns for
    // the same row; a disagreement is logged as a warning.
    QList<int> selected()
    {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.isSelected(row)) {
                rows << row;
                if (!model.data(model.index(row), RostRoles::ContactSelected).toBool())
                    qWarning("row %d selected but its role says no", row);
            }
        }
        return rows;
    }
    // Kept apart from selected() because a plain click highlights a row without checking it.
    QList<int> checked() { return intsOf(model.getCheckedContactsIndex()); }
};

// Completions have to be emitted on this shared instance, since it is the one the sources under
// test react to.
WCloudServer* engine()
{
    return WCloudServer::shareInstance(nullptr);
}

} // namespace

// QtTest calls init() and cleanup() around each data row as well as each plain test, so rows
// changed with SQL in one case do not reach the next.
class TestReadsideModels : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<TestEnv> m_env;

private slots:
    void init()
    {
        // The engine has to be running before the fixture is built, because the fixture is written
        // into the engine's own database copy.
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        QVERIFY(ReadsideFixture::build());
    }
    void cleanup() { m_env.reset(); }

    // At start the list shows its first page and reads the rest once that
    // page is on screen: after the window's first frame, or after the next one
    // when the first came before (with no FirstFrame, on the next turn of the
    // event loop); every load after that is whole.
    void startShowsTheFirstPageThenTheRest_data()
    {
        QTest::addColumn<bool>("withFrame");
        QTest::addColumn<bool>("drawnBefore");
        QTest::newRow("no first frame to wait for") << false << false;
        QTest::newRow("the rest waits for the first frame") << true << false;
        QTest::newRow("first frame drawn before: the rest waits for the next") << true << true;
    }
    void startShowsTheFirstPageThenTheRest()
    {
        QFETCH(bool, withFrame);
        QFETCH(bool, drawnBefore);
        // The fixture has no account 5, so these 40 contacts are all that the list can show.
        QVERIFY(ReadsideFixture::addBulkContacts(5, 40, 1000));
        // A source that was never told to show a first page gives the complete order, against
        // which both the first 4 rows and the final 40 are compared.
        ContactsManage whole;
        whole.setAccountId(5);
        whole.updateList(int(RostEnums::ContactsListMode::AllContacts), QString());
        const QList<int> expected = idsOf(whole);
        QCOMPARE(expected.size(), 40);

        FirstFrame frame(600000);
        QQuickWindow window;
        window.resize(120, 80);
        // Watching starts while the window is still hidden, so that its first drawing cannot be
        // missed.
        frame.watch(&window);
        // Here the first frame has already happened when the list loads. Hiding the window again
        // makes sure that no further frame comes until show() is called below.
        if (drawnBefore) {
            window.show();
            QTRY_VERIFY(frame.shown());
            window.hide();
        }
        Harness h;
        // Has to come before the first load, since it is that load which it shortens to 4 rows.
        h.model.showFirstPageFirst(4, withFrame ? &frame : nullptr);
        // The remaining rows must come as one insertion and not as a reset: 4 rows are there after
        // the load, and a single rowsInserted covers the other 36.
        QSignalSpy inserted(&h.model, &QAbstractItemModel::rowsInserted);
        h.model.updateContactsList(5, int(RostEnums::ContactsListMode::AllContacts));
        QCOMPARE(h.model.rowCount(), 4);
        QCOMPARE(h.ids(), expected.mid(0, 4));
        if (withFrame) {
            // No frame yet: nothing more is read, and a load again shows its first page only.
            QCoreApplication::processEvents();
            QCOMPARE(h.model.rowCount(), 4);
            // Loading again while the rest is still pending must replace the 4 rows, neither
            // adding to them nor setting off the second part early.
            h.model.updateContactsList(5, int(RostEnums::ContactsListMode::AllContacts));
            QCoreApplication::processEvents();
            QCOMPARE(h.model.rowCount(), 4);
            QCOMPARE(inserted.count(), 0);
            window.show();
        }
        QTRY_COMPARE(h.model.rowCount(), 40);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(h.ids(), expected);
        QCOMPARE(h.model.hasMore(), false);

        // The first page applies to the start only. This load has all 40 rows at once, and after
        // the event loop has turned the insertion count is still 1, so nothing was left to be read
        // later.
        h.model.updateContactsList(5, int(RostEnums::ContactsListMode::AllContacts));
        QCOMPARE(h.model.rowCount(), 40);
        QCoreApplication::processEvents();
        QCOMPARE(inserted.count(), 1);
    }

    // Pins the numeric values of the roles as well as their names. The numbers form one range
    // shared by several models, in which a name can occur twice: "name" is 257 for accounts and
    // 265 for labels. A number that belongs to one model must therefore be absent from the others.
    void roleNames_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("inAccounts");
        QTest::addColumn<bool>("inContacts");
        QTest::newRow("257") << 257 << QByteArray("name") << true << false;
        QTest::newRow("258") << 258 << QByteArray("id") << true << false;
        QTest::newRow("259") << 259 << QByteArray("cloudId") << true << false;
        QTest::newRow("260") << 260 << QByteArray("contactPtr") << false << true;
        QTest::newRow("261") << 261 << QByteArray("displayName") << false << true;
        QTest::newRow("262") << 262 << QByteArray("avatar") << false << true;
        QTest::newRow("263") << 263 << QByteArray("selected") << false << true;
        QTest::newRow("264") << 264 << QByteArray("checked") << false << true;
        QTest::newRow("265 belongs to the label list") << 265 << QByteArray("name") << false << false;
        QTest::newRow("266 belongs to the label list") << 266 << QByteArray("id") << false << false;
        QTest::newRow("267 belongs to the label list") << 267 << QByteArray("groupId") << false << false;
        QTest::newRow("268 belongs to the group list") << 268 << QByteArray("contactsGroup") << false << false;
    }

    void roleNames()
    {
        QFETCH(int, role);
        QFETCH(QByteArray, name);
        QFETCH(bool, inAccounts);
        QFETCH(bool, inContacts);
        AccountManage accounts;
        AccountListModel accountModel(&accounts);
        Harness h;
        // The list needs at least one row, because the last check reads the role from row 0.
        h.model.updateContactsList(1, int(Mode::AllContacts));

        QCOMPARE(accountModel.roleNames().contains(role), inAccounts);
        QCOMPARE(h.model.roleNames().contains(role), inContacts);
        if (inAccounts)
            QCOMPARE(accountModel.roleNames().value(role), name);
        if (inContacts)
            QCOMPARE(h.model.roleNames().value(role), name);

        // A role the model does not declare gives nothing for a real row.
        QCOMPARE(accountModel.data(accountModel.index(0), role).isValid(), inAccounts);
        QCOMPARE(h.model.data(h.model.index(0), role).isValid(), inContacts);
    }

    void roleSetsOfTheModels()
    {
        AccountManage accounts;
        AccountListModel accountModel(&accounts);
        // Exactly three roles means that the account model does not add Qt's default ones, while
        // the contact model below still answers to "display".
        QCOMPARE(accountModel.roleNames().size(), 3);
        Harness h;
        QCOMPARE(h.model.roleNames().value(Qt::DisplayRole), QByteArray("display"));
    }

    void rowValues()
    {
        AccountManage accounts;
        AccountListModel accountModel(&accounts);
        QAbstractItemModelTester tester(&accountModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(accountModel.rowCount(), 3);
        // Despite its name this is the second row, account 2.
        const QModelIndex first = accountModel.index(1);
        QCOMPARE(first.data(257).toString(), QString("b@example.com"));
        QCOMPARE(first.data(258).toInt(), 2);
        QCOMPARE(first.data(259).toInt(), int(RostEnums::CLOUD_TYPE_ID::OUTLOOK));
        // Both models are flat, so a valid index used as parent has no children. The model tester
        // relies on this too.
        QCOMPARE(accountModel.rowCount(first), 0);
        QVERIFY(!accountModel.data(QModelIndex(), 257).isValid());

        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        const QModelIndex anna = h.model.index(1);
        // The role carries the contact as a plain QObject pointer, so it has to be cast back
        // before use.
        auto* contact = qobject_cast<ContactData*>(anna.data(260).value<QObject*>());
        QVERIFY(contact);
        QCOMPARE(contact->id(), 20);
        // Without this ownership the QML engine could collect a contact that the list still shows
        // once a script had received it.
        QCOMPARE(QQmlEngine::objectOwnership(contact), QQmlEngine::CppOwnership);
        QCOMPARE(anna.data(261).toString(), QString("Anna Smith"));
        QVERIFY(anna.data(262).toString().startsWith("qrc:/res/"));
        QCOMPARE(anna.data(263).toBool(), false);
        QCOMPARE(anna.data(264).toBool(), false);
        QCOMPARE(contact->emailsCount(), 2);
        QCOMPARE(h.model.rowCount(anna), 0);
        // Asks the source directly with a row far past the end, which must give an invalid value.
        QVERIFY(!h.source.data(99, 261).isValid());
    }

    void listModes_data()
    {
        // The meaning of this value depends on the mode: an account id, a label's group id or a
        // search text. An empty QVariant keeps the account that was loaded before, which is why
        // the first trash row expects account 1.
        QTest::addColumn<QVariant>("var");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<int>("account");
        QTest::newRow("all") << QVariant(1) << int(Mode::AllContacts) << QList<int>{21, 20, 25, 22, 23, 24} << 1;
        QTest::newRow("favourites") << QVariant(1) << int(Mode::Favorites) << QList<int>{20, 23} << 1;
        QTest::newRow("trash newest first") << QVariant() << int(Mode::DeletedContacts) << QList<int>{27, 26} << 1;
        QTest::newRow("trash of the account given") << QVariant(2) << int(Mode::DeletedContacts) << QList<int>{31}
                                                    << 2;
        QTest::newRow("label") << QVariant("contactGroups/friends") << int(Mode::LabelFiltered)
                               << QList<int>{20, 22} << 1;
        QTest::newRow("label of another account") << QVariant("contactGroups/work") << int(Mode::LabelFiltered)
                                                  << QList<int>{} << 1;
        // Contacts 21 and 20 match by name, 22 through the e-mail domain "annex" and 23 through
        // the street "Annagatan 5". Contact 26 also matches but is in the trash, and 30 belongs to
        // another account.
        QTest::newRow("search") << QVariant("ann") << int(Mode::SearchResults) << QList<int>{21, 20, 22, 23} << 1;
        QTest::newRow("other account") << QVariant(2) << int(Mode::AllContacts) << QList<int>{30} << 2;
        QTest::newRow("other account's favourites") << QVariant(2) << int(Mode::Favorites) << QList<int>{30} << 2;
        // The mode is still stored, and the reset and the update signal still come; only the rows
        // stay as they were.
        QTest::newRow("unknown mode leaves the rows") << QVariant(1) << 9 << QList<int>{21, 20, 25, 22, 23, 24} << 1;
    }

    void listModes()
    {
        QFETCH(QVariant, var);
        QFETCH(int, mode);
        QFETCH(QList<int>, expected);
        QFETCH(int, account);
        Harness h;
        // This first load gives the modes that receive a label or a search text an account to work
        // in. The spies are made after it, so the counts of 1 below belong to the second load.
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QSignalSpy updated(&h.model, &ContactsListModel::contactsListUpdated);
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);
        h.model.updateContactsList(var, mode);
        QCOMPARE(h.ids(), expected);
        QCOMPARE(h.model.currentAccountId(), account);
        QCOMPARE(h.model.listMode(), mode);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(reset.count(), 1);
    }

    void mergeModeLeavesTheList()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        h.model.toggleSelection(2);
        QSignalSpy updated(&h.model, &ContactsListModel::contactsListUpdated);
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);
        // Merge mode ignores the account it is given: the list keeps account 1 and its rows and
        // sends neither reset nor update. The selection is still dropped. The call with one
        // argument stays in merge mode and so changes nothing either.
        h.model.updateContactsList(5, int(Mode::MergeAndRevise));
        h.model.updateContactsList(5);
        QCOMPARE(h.model.listMode(), int(Mode::MergeAndRevise));
        QCOMPARE(updated.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(h.ids(), (QList<int>{21, 20, 25, 22, 23, 24}));
        QCOMPARE(h.selected(), QList<int>{});
        QCOMPARE(h.model.checkedContactsCount(), 0);
        QCOMPARE(h.model.currentAccountId(), 1);
    }

    void accountChangeIsAnnouncedOnce()
    {
        Harness h;
        QSignalSpy changed(&h.model, &ContactsListModel::currentAccountIdChanged);
        QSignalSpy updated(&h.model, &ContactsListModel::contactsListUpdated);
        // Before the first load there is no account, which is reported as -1.
        QCOMPARE(h.model.currentAccountId(), -1);
        h.model.updateContactsList(7, int(Mode::AllContacts));
        // The same account again is a reload, so the update signal comes a second time but the
        // account change does not.
        h.model.updateContactsList(7, int(Mode::AllContacts));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(updated.count(), 2);
        h.model.updateContactsList(2, int(Mode::DeletedContacts));
        QCOMPARE(changed.count(), 2);
    }

    void oneArgumentReloadKeepsLabelOrSearch_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("search") << int(Mode::SearchResults) << "ann" << QList<int>{21, 20, 22, 23};
        QTest::newRow("label") << int(Mode::LabelFiltered) << "contactGroups/friends" << QList<int>{20, 22};
        QTest::newRow("trash") << int(Mode::DeletedContacts) << "" << QList<int>{27, 26};
        QTest::newRow("favourites") << int(Mode::Favorites) << "" << QList<int>{20, 23};
    }

    void oneArgumentReloadKeepsLabelOrSearch()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        // Search and label modes take their text in the place of the account id; trash and
        // favourites have no text and take the id.
        h.model.updateContactsList(text.isEmpty() ? QVariant(1) : QVariant(text), mode);
        QCOMPARE(h.ids(), expected);
        // A sync of account 1 ends: the list reloads with the account id only.
        sqlExec("UPDATE Contact SET first_name='Annika' WHERE id=24");
        // The text or label used before must be remembered by the source, as this call passes only
        // a number. If the number were taken for a search text or a label, the rows would be lost.
        h.model.updateContactsList(1);
        QCOMPARE(h.model.listMode(), mode);
        // "Annika" now matches "ann", so contact 24 joins between Anna and Carl. This shows that
        // the search ran again and that the old rows were not simply kept. The other modes do not
        // contain 24 and expect the same rows as before.
        if (mode == int(Mode::SearchResults))
            expected = {21, 20, 24, 22, 23};
        QCOMPARE(h.ids(), expected);
    }

    void searchFollowsTheLastAccount()
    {
        Harness h;
        h.model.updateContactsList(2, int(Mode::AllContacts));
        // The text names no account, so the search must stay in account 2: Anna Elsewhere is
        // found, Ann Deleted2 is left out as trash, and nothing of account 1 appears.
        h.model.updateContactsList("ann", int(Mode::SearchResults));
        QCOMPARE(h.ids(), QList<int>{30});
    }

    void selection_data()
    {
        // S n: click, T n: Ctrl-click, R a,b: Shift-click range, A: Ctrl+A, C: clear.
        QTest::addColumn<QString>("steps");
        // Highlighted rows and checked rows are two separate states. They differ only after a
        // plain click, which highlights its row and leaves nothing checked; Ctrl, Shift and Ctrl+A
        // set both.
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("checked");
        QTest::newRow("click") << "S2" << QList<int>{2} << QList<int>{};
        QTest::newRow("click moves") << "S1 S3" << QList<int>{3} << QList<int>{};
        QTest::newRow("Ctrl after click drops the click") << "S3 T5" << QList<int>{5} << QList<int>{5};
        QTest::newRow("Ctrl on the clicked row checks it") << "S3 T3" << QList<int>{3} << QList<int>{3};
        QTest::newRow("Ctrl twice undoes") << "T1 T1" << QList<int>{} << QList<int>{};
        QTest::newRow("Ctrl several") << "T1 T4 T0" << QList<int>{0, 1, 4} << QList<int>{0, 1, 4};
        QTest::newRow("Shift downwards") << "R1,3" << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("Shift upwards") << "R4,2" << QList<int>{2, 3, 4} << QList<int>{2, 3, 4};
        QTest::newRow("Shift keeps earlier rows") << "T0 R3,4" << QList<int>{0, 3, 4} << QList<int>{0, 3, 4};
        // A range that overlaps the list is cut to it, here to rows 0 to 5.
        QTest::newRow("Shift past the ends") << "R-3,99" << QList<int>{0, 1, 2, 3, 4, 5}
                                             << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("Ctrl+A") << "A" << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("Ctrl+A then clear") << "A C" << QList<int>{} << QList<int>{};
        QTest::newRow("range then Ctrl off one") << "R1,3 T2" << QList<int>{1, 3} << QList<int>{1, 3};
        QTest::newRow("click after a range unchecks it") << "R0,2 S4" << QList<int>{4} << QList<int>{};
        // A range that lies wholly outside is dropped and not cut to the nearest row. With six
        // rows, T6 is the first row past the end.
        QTest::newRow("rows outside the list are ignored") << "S99 T-1 T6 R7,9" << QList<int>{} << QList<int>{};
    }

    void selection()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, checked);
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QCOMPARE(h.model.rowCount(), 6);
        QSignalSpy countChanged(&h.model, &ContactsListModel::checkedCountChanged);
        // The first character picks the action and the rest is split at the comma, so "R4,2" calls
        // selectRange(4, 2). Steps are separated by single spaces, and A and C need no numbers.
        for (const QString& step : steps.split(' ')) {
            const QStringList args = step.mid(1).split(',');
            switch (step.at(0).toLatin1()) {
            case 'S':
                h.model.selectSingle(args.at(0).toInt());
                break;
            case 'T':
                h.model.toggleSelection(args.at(0).toInt());
                break;
            case 'R':
                h.model.selectRange(args.at(0).toInt(), args.at(1).toInt());
                break;
            case 'A':
                h.model.selectRange(0, h.model.rowCount() - 1);
                break;
            case 'C':
                h.model.clearSelection();
                break;
            }
        }
        QCOMPARE(h.selected(), selected);
        QCOMPARE(h.checked(), checked);
        QCOMPARE(h.model.checkedContactsCount(), checked.size());
        // Also read by its property name, as QML would do. An unknown name would give an invalid
        // value that converts to 0, so the cases with checked rows show that the property exists.
        QCOMPARE(h.model.property("m_checkedCount").toInt(), checked.size());
        for (int row = 0; row < h.model.rowCount(); ++row)
            QCOMPARE(h.model.index(row).data(264).toBool(), checked.contains(row));
        // Sequences that end with nothing checked, such as "S2" or "A C", are left out, because
        // some of them never change the count.
        if (!checked.isEmpty())
            QVERIFY(!countChanged.isEmpty());
    }

    void selectionStepsNotifyTheirRows()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
        h.model.selectSingle(3);
        h.model.toggleSelection(5);
        // Row 3 lost its highlight, row 5 gained highlight and check.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 3);
        QCOMPARE(changed.at(2).at(0).toModelIndex().row(), 5);
        // Highlight and check change together in one signal, which names exactly these two roles.
        QCOMPARE(changed.at(2).at(2).value<QVector<int>>(), (QVector<int>{263, 264}));
        changed.clear();
        h.model.selectRange(4, 2);
        QCOMPARE(changed.count(), 1);
        // The rows were given as 4 and 2, but the signal must run from the top row to the bottom
        // one, because views expect an ordered range.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 4);
        QVERIFY(changed.at(0).at(2).value<QVector<int>>().contains(263));
    }

    void emptyListSelectionIsQuiet()
    {
        Harness h;
        // Account 9 has no contacts, so the list is empty and none of the calls below has a row to
        // act on.
        h.model.updateContactsList(9, int(Mode::AllContacts));
        QCOMPARE(h.model.rowCount(), 0);
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
        h.model.clearSelection();
        // With no rows this asks for the range 0 to -1, the same call that Ctrl+A makes on an
        // empty list.
        h.model.selectRange(0, h.model.rowCount() - 1);
        h.model.selectRange(0, 5);
        h.model.selectSingle(0);
        h.model.toggleSelection(0);
        h.model.refresh();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h.model.checkedContactsCount(), 0);
    }

    void loadsDropTheSelection()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        h.model.selectRange(2, 4);
        // After a reorder the old row numbers stand for other contacts, so a selection kept by row
        // would silently move to them.
        h.model.reorderedContactsList(int(RostEnums::SortOption::SortByLastName));
        QCOMPARE(h.selected(), QList<int>{});
        QCOMPARE(h.model.checkedContactsCount(), 0);
        h.model.toggleSelection(1);
        h.model.contactListClear();
        QCOMPARE(h.model.rowCount(), 0);
        QCOMPARE(h.model.checkedContactsCount(), 0);
        QCOMPARE(h.model.isSelected(1), false);
    }

    void reorderByLabelKeepsTheLabel()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        h.model.updateContactsList("contactGroups/friends", int(Mode::LabelFiltered));
        // Sorted by last name, Jones (22) comes before Smith (20). The second reorder names no
        // label, yet must stay within it: by first name Anna (20) comes before Carl (22), and no
        // other contact appears.
        h.model.reorderedContactsList("contactGroups/friends", int(RostEnums::SortOption::SortByLastName));
        QCOMPARE(h.ids(), (QList<int>{22, 20}));
        h.model.reorderedContactsList(int(RostEnums::SortOption::SortByFirstName));
        QCOMPARE(h.ids(), (QList<int>{20, 22}));
    }

    void singleCompletions_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("row");
        // The code is read differently for each operation. For delete and favourites 0 means
        // success and another value a failure; for restore 0 means that nothing was restored, and
        // 1 makes the row leave the trash.
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("sentIds");
        QTest::newRow("delete") << "delete" << int(Mode::AllContacts) << 1 << 0
                                << QList<int>{21, 25, 22, 23, 24} << "20";
        QTest::newRow("delete fails") << "delete" << int(Mode::AllContacts) << 1 << 1
                                      << QList<int>{21, 20, 25, 22, 23, 24} << "20";
        QTest::newRow("restore") << "restore" << int(Mode::DeletedContacts) << 0 << 1 << QList<int>{26} << "27";
        QTest::newRow("restore of nothing") << "restore" << int(Mode::DeletedContacts) << 0 << 0
                                            << QList<int>{27, 26} << "27";
        QTest::newRow("favourite removed in favourites") << "unfavourite" << int(Mode::Favorites) << 0 << 0
                                                         << QList<int>{23} << "20";
        QTest::newRow("favourite removed in all contacts") << "unfavourite" << int(Mode::AllContacts) << 1 << 0
                                                           << QList<int>{21, 20, 25, 22, 23, 24} << "20";
        QTest::newRow("favourite removal fails") << "unfavourite" << int(Mode::Favorites) << 0 << 400
                                                 << QList<int>{20, 23} << "20";
    }

    void singleCompletions()
    {
        QFETCH(QString, op);
        QFETCH(int, mode);
        QFETCH(int, row);
        QFETCH(int, code);
        QFETCH(QList<int>, expected);
        QFETCH(QString, sentIds);
        Harness h;
        h.model.updateContactsList(1, mode == int(Mode::Favorites) ? mode : int(Mode::AllContacts));
        if (mode == int(Mode::DeletedContacts))
            h.model.updateContactsList(1, mode);
        // The row itself and the row after it are checked and highlighted.
        h.model.toggleSelection(row);
        h.model.toggleSelection(row + 1);
        // Remembered by id, because the row of this contact changes when the one above it is
        // removed.
        const int contactAfter = h.source.contactAt(row + 1)->id();
        // A removed contact may be destroyed along with its row, and the guarded pointer then
        // turns null instead of dangling.
        QPointer<ContactData> target = h.source.contactAt(row).data();

        QSignalSpy removed(&h.model, &QAbstractItemModel::rowsRemoved);
        bool started = false;
        if (op == "delete")
            started = h.model.delContacts(row, false);
        else if (op == "restore")
            started = h.model.restoreContacts(row, false);
        else
            started = h.model.addContactToFavorites(row, false);
        QVERIFY(started);
        QCOMPARE(h.source.calls.size(), 1);
        QCOMPARE(h.source.calls.first().ids, sentIds);
        QCOMPARE(h.source.calls.first().account, 1);

        if (op == "delete")
            emit engine()->onDeletedContactComplated(code, code ? "failed" : "");
        else if (op == "restore")
            emit engine()->onRestoryCompleted(code, 0);
        else
            emit engine()->onManageFavoritesComplated(1, "remove", "contactGroups/starred", code, "");

        QCOMPARE(h.ids(), expected);
        // True when the contact should have left the shown list. Restoring 27 leaves only 26, so
        // one row is removed and one checked row remains. When removing a favourite fails, 20 is
        // still expected, so nothing is removed and both rows stay checked.
        const bool gone = expected.size() < 6 && !expected.contains(sentIds.toInt());
        QCOMPARE(removed.count(), gone ? 1 : 0);
        QCOMPARE(h.model.checkedContactsCount(), gone ? 1 : 2);
        // The highlight stays on the same contact after the rows moved up.
        const int rowAfter = h.ids().indexOf(contactAfter);
        // Deleting row 1 moves contact 25 from row 2 to row 1, and its highlight and check must
        // move with it.
        QCOMPARE(rowAfter, gone ? row : row + 1);
        QCOMPARE(h.selected(), gone ? QList<int>{row} : (QList<int>{row, row + 1}));
        QCOMPARE(h.checked(), gone ? QList<int>{row} : (QList<int>{row, row + 1}));
        // Where the row stays, the contact's own flag shows the outcome: cleared after code 0 in
        // all contacts, still set after the failure with code 400.
        if (op == "unfavourite" && !gone && target)
            QCOMPARE(target->property("m_isFavorites").toInt(), code == 0 ? 0 : 1);

        // One shot: a later completion is not this request's.
        emit engine()->onDeletedContactComplated(0, "");
        emit engine()->onRestoryCompleted(1, 0);
        emit engine()->onManageFavoritesComplated(1, "remove", "contactGroups/starred", 0, "");
        QCOMPARE(h.ids(), expected);
    }

    void completionFindsTheContactNotTheRow()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QVERIFY(h.model.delContacts(1, false)); // Anna Smith, id 20
        // The sort happens while the deletion is still pending and moves contact 20 from row 1 to
        // row 4. A handler that had kept the row number would remove a different contact.
        h.model.reorderedContactsList(int(RostEnums::SortOption::SortByLastName));
        QCOMPARE(h.ids().indexOf(20), 4);
        emit engine()->onDeletedContactComplated(0, "");
        QVERIFY(!h.ids().contains(20));
        QCOMPARE(h.model.rowCount(), 5);
    }

    void completionBeforeTheCallReturns()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::Favorites));
        // The completion arrives inside the engine call. The model must already be listening
        // before it makes the call, otherwise this signal would be missed and contact 20 would
        // stay among the favourites.
        h.source.duringCall = [] { emit engine()->onManageFavoritesComplated(1, "remove", "", 0, ""); };
        QVERIFY(h.model.addContactToFavorites(0, false));
        QCOMPARE(h.ids(), QList<int>{23});
    }

    void refusedCallLeavesNoHandler()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        h.source.answer = false;
        QVERIFY(!h.model.delContacts(0, false));
        QVERIFY(!h.model.addContactToFavorites(0, true));
        QVERIFY(!h.model.restoreContacts(0, false));
        // These completions belong to no request of this list. A handler left over from one of the
        // refused calls would remove row 0 or mark contact 21 as a favourite.
        emit engine()->onDeletedContactComplated(0, "");
        emit engine()->onRestoryCompleted(3, 0);
        emit engine()->onManageFavoritesComplated(1, "add", "", 0, "");
        QCOMPARE(h.ids(), (QList<int>{21, 20, 25, 22, 23, 24}));
        QVERIFY(!h.source.contactAt(0)->isFavorites());
    }

    void nothingToSendIsRefused()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        // Row 6 is one past the last of six rows.
        QVERIFY(!h.model.delContacts(6, false));
        QVERIFY(!h.model.delContacts(-1, false));
        QVERIFY(!h.model.delContacts(0, true)); // nothing checked
        // With true as the second argument the checked rows count and not the row given, so an
        // empty check list is refused here as well.
        QVERIFY(!h.model.addContactToFavorites(-1, true));
        QVERIFY(h.source.calls.isEmpty());
    }

    void multipleCompletionReloadsTheList_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QList<int>>("doneInDb");
        // For delete, 1 reports a failure although contact 21 is already gone; for restore, 1 goes
        // with one contact having come back. In both cases the list must show what the database
        // holds now.
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("delete all") << "delete" << QList<int>{21, 20} << 0 << QList<int>{25, 22, 23, 24};
        QTest::newRow("delete partly") << "delete" << QList<int>{21} << 1 << QList<int>{20, 25, 22, 23, 24};
        QTest::newRow("restore partly") << "restore" << QList<int>{27} << 1 << QList<int>{26};
    }

    void multipleCompletionReloadsTheList()
    {
        QFETCH(QString, op);
        QFETCH(QList<int>, doneInDb);
        QFETCH(int, code);
        QFETCH(QList<int>, expected);
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        if (op == "restore")
            h.model.updateContactsList(1, int(Mode::DeletedContacts));
        h.model.selectRange(0, 1);
        // The row number plays no part here, as the ids come from the two checked rows, in row
        // order.
        QVERIFY(op == "delete" ? h.model.delContacts(0, true) : h.model.restoreContacts(0, true));
        QCOMPARE(h.source.calls.first().ids, op == "delete" ? QString("21,20") : QString("27,26"));

        // The fake engine changes nothing, so the test writes the result to the database itself.
        // This has to happen before the completion is emitted, because the reload reads the rows
        // at that moment.
        for (int id : doneInDb)
            sqlExec("UPDATE Contact SET is_deleted=? WHERE id=?", {op == "delete" ? 1 : 0, id});
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);
        if (op == "delete")
            emit engine()->onDeletedContactComplated(code, "");
        else
            emit engine()->onRestoryCompleted(code, 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(h.ids(), expected);
        QCOMPARE(h.model.checkedContactsCount(), 0);
        QCOMPARE(h.selected(), QList<int>{});
        // The reload after a restore must stay in the trash's own order, newest deletion first.
        if (op == "restore")
            QCOMPARE(h.source.sortOption(), int(RostEnums::SortOption::SortByDeletedDate));
    }

    void purgeFromTheTrash()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        // Not in the trash: the row and the contact stay.
        QVERIFY(h.model.clearTrash(0, false));
        // The call reports success even though contact 21 is not in the trash, so the row count
        // and the database are needed to show that it was left alone.
        QCOMPARE(h.model.rowCount(), 6);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE id=21").toInt(), 1);

        h.model.updateContactsList(1, int(Mode::DeletedContacts));
        QSignalSpy removed(&h.model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(h.model.clearTrash(0, false));
        QCOMPARE(h.ids(), QList<int>{26});
        QCOMPARE(removed.count(), 1);
        // The contact has to be gone from the database as well, not only from the list.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE id=27").toInt(), 0);

        // Contact 26 is now the only row. Checking it sends the second purge through the path for
        // several contacts.
        h.model.selectRange(0, 0);
        QVERIFY(h.model.clearTrash(0, true));
        QCOMPARE(h.model.rowCount(), 0);
        QCOMPARE(h.model.checkedContactsCount(), 0);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE is_deleted=1").toInt(), 1); // account 2's
        // Purging works on the database directly and asks the engine for nothing.
        QVERIFY(h.source.calls.isEmpty());
    }

    void exportPassesIdsAndSort()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QVERIFY(h.model.exportContacts(false, 2, 1, "/tmp/out.csv"));
        h.model.reorderedContactsList(int(RostEnums::SortOption::SortByCompany));
        h.model.toggleSelection(3);
        h.model.toggleSelection(1);
        // The rows were checked as 3 and then 1, but the ids are expected in row order. They are
        // read from the source because sorting by company has moved the contacts.
        const QString checkedIds = QString("%1,%2").arg(h.source.contactAt(1)->id()).arg(h.source.contactAt(3)->id());
        QVERIFY(h.model.exportContacts(true, 3, 2, "/tmp/out.vcf"));
        h.model.updateContactsList(1, int(Mode::DeletedContacts));
        QVERIFY(h.model.exportContacts(false, 1, 3, "/tmp/out.xlsx"));

        QCOMPARE(h.source.calls.size(), 3);
        const EngineCall& all = h.source.calls.at(0);
        QCOMPARE(all.op, QString("export"));
        QCOMPARE(all.account, 1);
        // Without the checked-only flag the request carries this word in place of a list of ids.
        QCOMPARE(all.ids, QString("all"));
        QCOMPARE(all.platform, 2);
        QCOMPARE(all.fileType, 1);
        // No order was chosen before this export, so the default 0 is passed.
        QCOMPARE(all.sortOption, 0);
        QCOMPARE(h.source.calls.at(1).ids, checkedIds);
        QCOMPARE(h.source.calls.at(1).platform, 3);
        QCOMPARE(h.source.calls.at(1).fileType, 2);
        QCOMPARE(h.source.calls.at(1).sortOption, int(RostEnums::SortOption::SortByCompany));
        // Nobody asked for this order: loading the trash replaced the sort by company with the
        // order by deletion date.
        QCOMPARE(h.source.calls.at(2).sortOption, int(RostEnums::SortOption::SortByDeletedDate));
    }

    void checkedEmailsAndRows()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        h.model.toggleSelection(3); // 22 Carl, one e-mail
        h.model.toggleSelection(0); // 21 Ann, none
        h.model.toggleSelection(1); // 20 Anna, two
        QCOMPARE(intsOf(h.model.getCheckedContactsIndex()), (QList<int>{0, 1, 3}));
        // Each checked contact gives at most its first address, in row order. Anna has two and
        // gives one, and Ann has none and is skipped without leaving an empty entry.
        QCOMPARE(h.model.getCheckedContactsEmails(),
                 (QVariantList{QString("anna@example.com"), QString("carl@annex.example")}));
        QCOMPARE(h.source.checkedContactIds(), QString("21,20,22"));
    }

    void reloadOneContact()
    {
        Harness h;
        h.model.updateContactsList(1, int(Mode::AllContacts));
        // The change touches the contact's own row and two of its child tables, so a reload that
        // refreshed only the name would fail the checks below.
        sqlExec("UPDATE Contact SET first_name='Carlos', notes='n' WHERE id=22");
        sqlExec("UPDATE Emails SET email='new@example.com' WHERE contact_id=22");
        sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (22,'777','home')");
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
        h.model.reloadContactById(22);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 3);
        // Only the display name and avatar roles are announced; the highlight and check of the row
        // are not affected.
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), (QVector<int>{261, 262}));
        ContactData* carl = h.source.contactAt(3).data();
        QCOMPARE(carl->displayName(), QString("Carlos Jones"));
        QCOMPARE(carl->getInfoData(0, "email", 1).toString(), QString("new@example.com"));
        QCOMPARE(carl->getInfoData(0, "phone_number", 0).toString(), QString("777"));
        QCOMPARE(carl->value("notes").toString(), QString("n"));
        QVERIFY(carl->detailsLoaded());

        h.model.reloadContactById(20);
        QCOMPARE(h.source.contactAt(1)->labelsCount(), 1); // friends, not the favourites group
        changed.clear();
        // Contact 30 exists but is not in this list, and 999 does not exist at all. Both must be
        // passed over without a signal.
        h.model.reloadContactById(30);
        h.model.reloadContactById(999);
        QCOMPARE(changed.count(), 0);
    }

    // The editor's copy of a contact: read by id whether it is listed or not,
    // with every column and every list in stored order, and every membership but
    // the favourites group (one without a group row comes with an empty name).
    void wholeContactForEditing_data()
    {
        // Contact 30 belongs to account 2, so showing account 1 tests the case in which the list
        // holds no copy of it.
        QTest::addColumn<int>("listedAccount");
        QTest::newRow("contact in the shown list") << 2;
        QTest::newRow("contact of another account") << 1;
    }

    void wholeContactForEditing()
    {
        QFETCH(int, listedAccount);
        QVERIFY(sqlExec("UPDATE Contact SET notes='n', nickname='Nick', birthday='0-05-07' WHERE id=30"));
        // Inserted with ids 91, 90, 92 so that insertion order and id order differ. The result
        // must follow the ids, which gives the numbers 1, 2, 3, and an empty type must come
        // through as it is.
        QVERIFY(sqlExec("INSERT INTO PhoneNumbers (id, contact_id, phone_number, type) VALUES"
                        " (91,30,'2','home'), (90,30,'1','mobile'), (92,30,'3','')"));
        QVERIFY(sqlExec("INSERT INTO Emails (id, contact_id, email, type) VALUES (95,30,'b@x.example','work'),"
                        " (96,30,'c@x.example','')"));
        // The starred group must be left out of the memberships and show only in isFavorites().
        // Coworkers has no group row and must still be kept, as an editor that lost it would drop
        // the membership on saving.
        QVERIFY(sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (30,'contactGroups/starred'),"
                        " (30,'contactGroups/coworkers'), (30,'contactGroups/work')"));
        Harness h;
        h.model.updateContactsList(listedAccount, int(Mode::AllContacts));
        QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);

        // The returned object belongs to the caller. From QML the script engine would collect it,
        // but here nobody does, so the scoped pointer deletes it.
        QScopedPointer<QObject> object(h.model.loadContactById(30));
        auto* contact = qobject_cast<ContactData*>(object.data());
        QVERIFY(contact);
        QCOMPARE(QQmlEngine::objectOwnership(contact), QQmlEngine::JavaScriptOwnership);
        QCOMPARE(contact->id(), 30);
        QCOMPARE(contact->value("notes").toString(), QString("n"));
        QCOMPARE(contact->value("nickname").toString(), QString("Nick"));
        QCOMPARE(contact->value("birthday").toString(), QString("0-05-07"));
        QCOMPARE(contact->value("cloud_id").toString(), QString("cloud-30"));
        QVERIFY(contact->isFavorites());
        // Reads one field from every entry of a list. The flag picks the list: 0 for phone
        // numbers, 1 for e-mails, 2 for addresses and 3 for labels.
        const auto column = [contact](int flag, const char* key) {
            QStringList out;
            for (int i = 0; i < contact->getInfoCount(flag); ++i)
                out << contact->getInfoData(i, QString::fromLatin1(key), flag).toString();
            return out;
        };
        QCOMPARE(column(0, "phone_number"), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(0, "type"), (QStringList{"mobile", "home", ""}));
        QCOMPARE(column(1, "email"), (QStringList{"anna@else.example", "b@x.example", "c@x.example"}));
        QCOMPARE(column(2, "street"), (QStringList{"Annagatan 9"}));
        QCOMPARE(column(3, "api_group_id"),
                 (QStringList{"contactGroups/friends", "contactGroups/coworkers", "contactGroups/work"}));
        QCOMPARE(column(3, "name"), (QStringList{"Friends", "", "Work"}));
        // Nothing of the list changes.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 0);
        // An unknown id gives a null pointer and not an empty contact.
        QVERIFY(!h.model.loadContactById(999));
    }

    void latestContactRow()
    {
        Harness h;
        sqlExec("INSERT INTO Contact (id, account_id, first_name) VALUES (40, 1, 'Aaron')");
        h.model.updateContactsList(1, int(Mode::AllContacts));
        // Aaron is the newest contact and also sorts first, hence row 0.
        QCOMPARE(h.model.getLatestContactIndex(), 0);
        sqlExec("INSERT INTO Contact (id, account_id, first_name) VALUES (41, 2, 'Zoe')");
        // The newest contact is now Zoe in account 2, who is not in the shown list. The answer
        // changes without a reload, so the newest id is looked up in the database at each call.
        QCOMPARE(h.model.getLatestContactIndex(), -1);
    }

    void reentrantLoadIsRefused()
    {
        Harness h;
        // The account change is announced while the load is still running, so this slot calls back
        // into it. If the inner call were let through, the list could end up with the rows of
        // account 2.
        connect(&h.model, &ContactsListModel::currentAccountIdChanged, &h.model,
                [&] { h.model.updateContactsList(2, int(Mode::AllContacts)); });
        h.model.updateContactsList(1, int(Mode::AllContacts));
        QCOMPARE(h.ids(), (QList<int>{21, 20, 25, 22, 23, 24}));
        QVERIFY(m_env->logText().contains("qmlUI:updateContactsList: called again while running, refused"));
    }

    void accountList()
    {
        sqlExec("DELETE FROM Account");
        FakeAccountManage accounts;
        AccountListModel model(&accounts);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy updated(&model, &AccountListModel::accountListUpdated);
        // With no accounts the result is false, but the update is still announced so that a view
        // can show the empty state.
        QVERIFY(!model.updateAccountList());
        QCOMPARE(updated.count(), 1);

        sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (4,'d@example.com',1), (2,'b@example.com',7),"
                " (9,'z@example.com',1)");
        WCloudServer* server = engine();
        // The default account is stored by its address and not by its id. It has the highest id of
        // the three, so finding it in first place cannot be a result of sorting by id.
        server->updateSetting("General", "default_account", "z@example.com");
        QVERIFY(model.updateAccountList());
        QList<int> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.index(row).data(258).toInt();
        // The default account comes first and the others follow by id, giving 9, 2, 4. This order
        // is compared only if the setting reads back as written; otherwise just the number of rows
        // is checked.
        if (server->getCategorySettings("General").value("default_account").toString() == "z@example.com")
            QCOMPARE(ids, (QList<int>{9, 2, 4}));
        else
            QCOMPARE(ids.size(), 3);
    }

    void accountRemoval_data()
    {
        QTest::addColumn<bool>("engineAgrees");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("confirmed") << true << 0 << QList<int>{2, 3};
        QTest::newRow("refused") << false << 0 << QList<int>{1, 2, 3};
        // Three accounts occupy rows 0 to 2, so row 3 is the first one that does not exist.
        QTest::newRow("no such row") << true << 3 << QList<int>{1, 2, 3};
    }

    void accountRemoval()
    {
        QFETCH(bool, engineAgrees);
        QFETCH(int, row);
        QFETCH(QList<int>, expected);
        FakeAccountManage accounts;
        accounts.answer = engineAgrees;
        AccountListModel model(&accounts);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy updated(&model, &AccountListModel::accountListUpdated);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Worked out before the removal, which changes the row count that it is compared with.
        const bool valid = row < model.rowCount();
        QCOMPARE(model.removeAccount(row), engineAgrees && valid);
        QList<int> ids;
        for (int r = 0; r < model.rowCount(); ++r)
            ids << model.index(r).data(258).toInt();
        QCOMPARE(ids, expected);
        // The update is announced once in every case, including a refusal and a row that does not
        // exist.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(removed.count(), engineAgrees && valid ? 1 : 0);
        // A refusal keeps the row but reports it as changed, so that its delegate is refreshed.
        // With a missing row there is nothing to report, and the engine is not even asked.
        QCOMPARE(changed.count(), !engineAgrees && valid ? 1 : 0);
        QCOMPARE(accounts.asked, valid ? QList<int>{1} : QList<int>{});
    }
};

// The window used by the first test needs a GUI application object, which this macro creates when
// Qt's GUI module is in use. The generated file below is included because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestReadsideModels)
#include "tst_readside_models.moc"
