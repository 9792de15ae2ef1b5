/*
 * Runs fetch passes of an engine against a fake cloud and checks what a contact list model does
 * when a pass completes. The engine and its two accounts are set up once and shared by the whole
 * run, so a contact added to the cloud by one data row is still there for the next; expected row
 * counts are therefore queried from the database and not written down. A test builds its own
 * source and model, empties or loads the list, starts a pass through fetch(), and then looks at
 * the resets and rows that arrived without a further call to the model.
 */
#include "ContactSyncWorker.h"
#include "EngineWithFakes.h"
#include "FakeCloud.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/RostEnums.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Mode = RostEnums::ContactsListMode;

// The contact list follows the engine's fetches by itself: a completed fetch of
// the account it shows reloads it in its mode, with no screen asking.
class TestListFollowsFetch : public QObject
{
    Q_OBJECT

    EngineWithFakes m_cloud;
    const QString m_ann = "ann@gmail.test";
    const QString m_bob = "bob@gmail.test";
    int m_annId = 0;
    int m_bobId = 0;

    void addInCloud(const QString& email, const QString& given)
    {
        m_cloud.fake().addGooglePerson(
            email, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", given}, {"familyName", "Fetch"}}}}});
    }

    // Tess, put in the trash by initTestCase, is counted only with deleted set to true, so the
    // same helper gives the expected size of the trash and of the ordinary list.
    static int stored(int accountId, bool deleted)
    {
        return sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = ?",
                         {accountId, deleted ? 1 : 0})
            .toInt();
    }

    // One pass of the account, to its completion and the end of its workers;
    // `failed` tells whether the pass reported an error.
    bool fetch(const QString& email, bool* failed = nullptr)
    {
        // The spy has to exist before the pass starts, because an emission made before it was
        // connected would be lost and the wait would run into its time limit.
        QSignalSpy done(m_cloud.server(), &WCloudServer::onAddACountComplated);
        if (!m_cloud.server()->get_modified_contacts(email, true) || !done.wait(60000))
            return false;
        // The second argument of the completion signal is read as an error code, with zero meaning
        // success.
        if (failed)
            *failed = done.first().at(1).toInt() != 0;
        // Workers can still be alive when the completion arrives. qWait keeps the event loop
        // turning while they end, and the deadline turns a hang into a false result.
        QDeadlineTimer deadline(60000);
        while (ContactSyncWorker::liveWorkersForTesting() > 0 && !deadline.hasExpired())
            QTest::qWait(20);
        return ContactSyncWorker::liveWorkersForTesting() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        m_annId = m_cloud.addAccount(m_ann, 1);
        m_bobId = m_cloud.addAccount(m_bob, 1);
        addInCloud(m_ann, "Ada");
        addInCloud(m_ann, "Ben");
        addInCloud(m_bob, "Cy");
        QVERIFY(fetch(m_ann));
        QVERIFY(fetch(m_bob));
        // One of Ann's contacts in her trash.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name, is_deleted) "
                        "VALUES ('people/trashed', ?, 'Tess', 1)",
                        {m_annId}));
    }

    void init() { m_cloud.clear(); }

    void completionReloadsTheShownAccount_data()
    {
        QTest::addColumn<bool>("showAnn");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("failStatus");

        QTest::newRow("its contacts") << true << int(Mode::AllContacts) << 0;
        QTest::newRow("its trash, in the trash's mode") << true << int(Mode::DeletedContacts) << 0;
        // Pages stored before a failure, or none: the emptied list comes back either way.
        QTest::newRow("failed fetch") << true << int(Mode::AllContacts) << 500;
        QTest::newRow("another account shown") << false << int(Mode::AllContacts) << 0;
    }
    void completionReloadsTheShownAccount()
    {
        QFETCH(bool, showAnn);
        QFETCH(int, mode);
        QFETCH(int, failStatus);

        ContactsManage source(m_cloud.server());
        ContactsListModel model(&source);
        model.followFetches();
        if (showAnn) {
            // The list now has its account and mode but no rows, so rows found after the pass can
            // only come from the reload at its completion.
            model.clearForFetch(m_annId, mode);
            QCOMPARE(model.rowCount(), 0);
        } else {
            model.updateContactsList(m_bobId, int(Mode::AllContacts));
        }
        const int before = model.rowCount();
        if (failStatus)
            m_cloud.fake().failNext(FakeCloud::People, 4, failStatus); // past the retries
        else
            addInCloud(m_ann, "Dora");
        // Created after the list was emptied or loaded, so that only resets during the pass are
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        bool failed = false;
        QVERIFY(fetch(m_ann, &failed));
        QCOMPARE(failed, failStatus != 0);

        if (!showAnn) {
            QCOMPARE(resets.count(), 0);
            QCOMPARE(model.rowCount(), before);
            QCOMPARE(model.currentAccountId(), m_bobId);
            return;
        }
        QCOMPARE(model.currentAccountId(), m_annId);
        QCOMPARE(model.listMode(), mode);
        QCOMPARE(model.rowCount(), stored(m_annId, mode == int(Mode::DeletedContacts)));
        // The comparison above would also hold for 0 and 0; this rules out a list that stayed
        // empty.
        QVERIFY(model.rowCount() > 0);
    }

    void suggestionsDoNotFollow()
    {
        // A list made without followFetches (the search box's suggestions) stays as it is.
        ContactsManage source(m_cloud.server());
        ContactsListModel model(&source);
        model.clearForFetch(m_annId, int(Mode::AllContacts));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(fetch(m_ann));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 0);
    }

    void cleanupTestCase() { m_cloud.stop(); }
};

QTEST_MAIN(TestListFollowsFetch)
#include "tst_list_follows_fetch.moc"
