// "Merge & fix" through the real window against the fake services: an account
// whose address book holds findings of every kind; merging one group and all
// groups, ignoring, rescanning, accepting a prefix, and merges that fail.
// ROSTELLA_FLOW_VARIANT picks the provider ("google" or "microsoft").
#include "MergeFlowSupport.h"

#include "AppStartup.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

using namespace mergeflow;

class TstFlowMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kindsListedWithCounts();
    void groupsOfEachKind();
    void mergeOneGroup();
    void refusedMergeEndsWaiting_data();
    void refusedMergeEndsWaiting();
    void cloudFailureKeepsTheGroup();
    void mergeAll();
    void reloadWaitsForTheMerge();
    void ignoreOneAndAllThenRescan();
    void allowPrefix();
    void editAndDeleteNeedTheirScreens();
    void cleanupTestCase();

private:
    bool google() const { return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft"; }
    QString flow(const QString& name) const { return name + (google() ? "-google" : "-microsoft"); }
    QString row() const { return "accountRow:" + m_email; }
    FakeCloud::Service service() const { return google() ? FakeCloud::People : FakeCloud::Graph; }
    int kindSize(int kind) const { return m_app->property("conflictKind:" + QString::number(kind), "size").toInt(); }
    int groupCount() const { return m_app->property("conflictGroupList", "count").toInt(); }
    QString card(int index) const { return "conflictGroupList/groupCard:" + QString::number(index); }
    // Chooses the kind and waits for its groups.
    bool chooseKind(int kind, int groups);
    bool enterMergeView();
    QJsonObject cloudContact(const QString& cloudId) const;
    QStringList cloudIdsNamed(const QString& first, const QString& last) const;
    int shownCount() const;

    AppHarness* m_app = nullptr;
    QString m_email;
    int m_contacts = 0;
};

bool TstFlowMerge::chooseKind(int kind, int groups)
{
    const QString button = "conflictKind:" + QString::number(kind);
    return m_app->waitForVisible(button) && m_app->click(button)
           && m_app->waitFor([&] { return m_app->property("conflictRightPanel", "conflictType").toInt() == kind; })
           && m_app->waitFor([&] { return groupCount() == groups; });
}

bool TstFlowMerge::enterMergeView()
{
    return m_app->click(row() + "/mergeButton") && m_app->waitForVisible("conflictResolutionView")
           && m_app->waitForProperty(row(), "currentActiveButton", 2);
}

QJsonObject TstFlowMerge::cloudContact(const QString& cloudId) const
{
    return google() ? m_app->fake().googlePerson(m_email, cloudId) : m_app->fake().graphContact(m_email, cloudId);
}

QStringList TstFlowMerge::cloudIdsNamed(const QString& first, const QString& last) const
{
    QStringList ids;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT cloud_id FROM Contact WHERE first_name = ? AND last_name = ? ORDER BY id");
    q.addBindValue(first);
    q.addBindValue(last);
    if (q.exec()) {
        while (q.next())
            ids << q.value(0).toString();
    }
    return ids;
}

// The figure beside the expanded account's "All contacts" button.
int TstFlowMerge::shownCount() const
{
    return m_app->property(row() + "/allContactsButton", "count").toInt();
}

void TstFlowMerge::initTestCase()
{
    m_app = new AppHarness();
    m_email = google() ? "mira.merge@gmail.com" : "mira.merge@outlook.com";
    const int cloudType = google() ? 1 : 7;
    const SeedAccount account{m_email, cloudType, m_app->fake().addAccount(m_email, cloudType)};
    const QVector<Contact> contacts = findings();
    m_contacts = contacts.size();
    addToFake(m_app->fake(), m_email, cloudType, contacts);
    QVERIFY(m_app->start([&](const QString& path) { return seedAccounts(path, {account}); }));
    m_app->window()->resize(1400, 860);
    // The account is shown at start and its first fetch brings every contact.
    QVERIFY(m_app->waitForProperty(row(), "isExpansion", true));
    QVERIFY(m_app->waitForProperty(row(), "busy", false, 60000));
    QVERIFY(m_app->waitFor([&] { return contextModel(m_app, "contactsListModel")->rowCount() == m_contacts; }));
    QCOMPARE(liveContacts(m_email), m_contacts);
}

void TstFlowMerge::cleanupTestCase()
{
    // The window goes the way the program ends, before the harness.
    m_app->closeWithButton();
    delete m_app;
}

void TstFlowMerge::kindsListedWithCounts()
{
    QVERIFY(enterMergeView());
    QVERIFY(!m_app->item("rightPanel")->isVisible());
    // Every kind that is on is listed with its count; "Empty notes" is off by default.
    const QMap<int, int> expected = {{1, 1}, {2, 2}, {3, 1}, {4, 1},  {5, 1},  {6, 1},  {7, 1},
                                     {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}};
    QVERIFY(m_app->waitFor([&] { return kindSize(2) == 2; }));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString button = "conflictKind:" + QString::number(it.key());
        QVERIFY2(m_app->item(button) && m_app->item(button)->isVisible(), qPrintable(button));
        QCOMPARE(kindSize(it.key()), it.value());
        QVERIFY(m_app->property(button + "/kindTitle", "text").toString().endsWith(
            " (" + QString::number(it.value()) + ")"));
    }
    QCOMPARE(m_app->property("conflictKind:2/kindTitle", "text").toString(),
             QString::fromUtf8("· Exact duplicate contacts (2)"));
    QVERIFY(!m_app->item("conflictKind:15")->isVisible());
    // The account's badge is the sum of the counts.
    int sum = 0;
    for (int n : expected)
        sum += n;
    QCOMPARE(m_app->property(row(), "conflictsCount").toInt(), sum);
    // Nothing is chosen yet: no groups, no buttons.
    QVERIFY(!m_app->item("conflictToolbar")->isVisible());
    QVERIFY(m_app->checkScreen(flow("merge-kinds")));
}

void TstFlowMerge::groupsOfEachKind()
{
    struct Kind {
        int kind;
        int groups;
        int contactsInFirst;
        QStringList buttons;
        bool mergeAll;
    };
    const QList<Kind> kinds = {
        {2, 2, 2, {"ignoreButton", "mergeGroupButton"}, true},
        {1, 1, 2, {"ignoreButton", "mergeGroupButton"}, true},
        {3, 1, 1, {"ignoreButton", "editButton", "deleteButton"}, false},
        {4, 1, 1, {"ignoreButton", "editButton", "deleteButton"}, false},
        {5, 1, 1, {"ignoreButton", "editButton"}, false},
        {6, 1, 1, {"ignoreButton", "editButton"}, false},
        {7, 1, 1, {"ignoreButton", "editButton"}, false},
        {8, 1, 1, {"ignoreButton", "editButton"}, false},
        {9, 1, 2, {"ignoreButton", "mergeGroupButton"}, true},
        {10, 1, 2, {"ignoreButton", "mergeGroupButton"}, true},
        {11, 1, 1, {"ignoreButton", "editButton", "allowButton"}, false},
        {12, 1, 1, {"ignoreButton", "editButton", "allowButton"}, false},
        {13, 1, 1, {"ignoreButton", "editButton"}, false},
        {14, 1, 1, {"ignoreButton", "editButton"}, false},
    };
    const QStringList all = {"ignoreButton", "editButton", "deleteButton", "allowButton", "mergeGroupButton"};
    for (const Kind& k : kinds) {
        QVERIFY2(chooseKind(k.kind, k.groups), qPrintable(QString("kind %1").arg(k.kind)));
        QCOMPARE(m_app->property("conflictGroupList/groupCard:0", "groupSize").toInt(), k.contactsInFirst);
        for (const QString& name : all) {
            QQuickItem* button = m_app->item(card(0) + "/" + name);
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->isVisible(), k.buttons.contains(name));
        }
        QCOMPARE(m_app->item("mergeAllButton")->isVisible(), k.mergeAll);
        QVERIFY(m_app->item("ignoreAllButton")->isVisible());
        QVERIFY(m_app->screenshot(flow(QString("merge-kind-%1").arg(k.kind))));
    }
    QCOMPARE(m_app->property(card(0) + "/allowButton", "text").toString(), QString("Add to allowed suffixes list"));

    // A group of one contact is laid out in one column, a pair in two.
    QVERIFY(chooseKind(14, 1));
    QCOMPARE(m_app->property(card(0), "columns").toInt(), 1);
    QVERIFY(chooseKind(1, 1));
    QCOMPARE(m_app->property(card(0), "columns").toInt(), 2);
    QCOMPARE(m_app->property(card(0) + "/groupContact:0/contactName", "text").toString(), QString("Henry Namesake"));
    QVERIFY(m_app->checkScreen(flow("merge-duplicate-name")));
}

void TstFlowMerge::mergeOneGroup()
{
    const QStringList ids = cloudIdsNamed("Henry", "Namesake");
    QCOMPARE(ids.size(), 2);
    QVERIFY(chooseKind(1, 1));
    m_app->clearMessages();
    QVERIFY(m_app->click(card(0) + "/mergeGroupButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts merged successfully."));
    // The rescan after the merge: no duplicate name is left.
    QVERIFY(m_app->waitFor([&] { return kindSize(1) == 0 && groupCount() == 0; }));

    // The cloud holds one of the two, with every value of both.
    QJsonObject kept;
    int gone = 0;
    for (const QString& id : ids) {
        const QJsonObject c = cloudContact(id);
        if (c.isEmpty())
            ++gone;
        else
            kept = c;
    }
    QCOMPARE(gone, 1);
    QVERIFY(!kept.isEmpty());
    QSet<QString> phones, emails, streets, labels;
    QString homePage;
    if (google()) {
        for (const QJsonValue& v : kept.value("phoneNumbers").toArray())
            phones << v.toObject().value("value").toString();
        for (const QJsonValue& v : kept.value("emailAddresses").toArray())
            emails << v.toObject().value("value").toString();
        for (const QJsonValue& v : kept.value("addresses").toArray())
            streets << v.toObject().value("streetAddress").toString();
        for (const QJsonValue& v : kept.value("memberships").toArray()) {
            const QString group = v.toObject().value("contactGroupMembership").toObject()
                                      .value("contactGroupResourceName").toString();
            // The user's own labels, not the system groups.
            const QJsonObject g = m_app->fake().googleGroup(m_email, group);
            if (g.value("groupType").toString() == "USER_CONTACT_GROUP")
                labels << g.value("name").toString();
        }
        for (const QJsonValue& v : kept.value("urls").toArray())
            homePage = v.toObject().value("value").toString();
    } else {
        if (!kept.value("mobilePhone").toString().isEmpty())
            phones << kept.value("mobilePhone").toString();
        for (const char* key : {"homePhones", "businessPhones"})
            for (const QJsonValue& v : kept.value(key).toArray())
                phones << v.toString();
        for (const QJsonValue& v : kept.value("emailAddresses").toArray())
            emails << v.toObject().value("address").toString();
        for (const char* key : {"homeAddress", "businessAddress", "otherAddress"})
            if (!kept.value(key).toObject().value("street").toString().isEmpty())
                streets << kept.value(key).toObject().value("street").toString();
        for (const QJsonValue& v : kept.value("categories").toArray())
            labels << v.toString();
        homePage = kept.value("businessHomePage").toString();
    }
    QCOMPARE(phones, QSet<QString>({"+1 555 0101", "+1 555 0202"}));
    QCOMPARE(emails, QSet<QString>({"henry.a@example.org", "henry.b@example.org"}));
    QCOMPARE(streets, QSet<QString>({"1 Main Street", "2 Station Road"}));
    QCOMPARE(labels, QSet<QString>({"Family", "Work"}));
    QCOMPARE(homePage, QString("https://henry.example.org/"));

    // Locally the other one is gone; the account's count follows at once, the list when shown.
    m_contacts -= 1;
    QCOMPARE(liveContacts(m_email), m_contacts);
    QVERIFY(m_app->waitFor([&] { return shownCount() == m_contacts; }, 5000));
    QVERIFY(m_app->click(row() + "/allContactsButton"));
    QVERIFY(m_app->waitForVisible("rightPanel"));
    QVERIFY(m_app->waitFor([&] { return contextModel(m_app, "contactsListModel")->rowCount() == m_contacts; }));
    QVERIFY(m_app->waitFor([&] { return shownCount() == m_contacts; }));
    QCOMPARE(listedNames(m_app).count("Henry Namesake"), 1);
}

void TstFlowMerge::refusedMergeEndsWaiting_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("merge") << false;
    QTest::newRow("merge all") << true;
}

// The engine refuses at once when the group's contacts went meanwhile (here
// behind the window's back): no completion will come, so nothing may keep waiting.
void TstFlowMerge::refusedMergeEndsWaiting()
{
    QFETCH(bool, all);
    QVERIFY(enterMergeView());
    QVERIFY(chooseKind(2, 2));
    const int before = m_app->fake().requests(service()).size();
    QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 1 WHERE last_name IN ('Exact', 'Twin') AND account_id = ?",
                    {accountId(m_email)}));
    m_app->clearMessages();
    QVERIFY(m_app->click(all ? QString("mergeAllButton") : card(0) + "/mergeGroupButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to merge contacts."));
    QCOMPARE(m_app->property("conflictRightPanel", "mergingAll").toBool(), false);
    QCOMPARE(m_app->property(card(0) + "/mergeGroupButton", "loading").toBool(), false);
    QVERIFY(m_app->item("conflictLeftPanel")->isEnabled());
    QVERIFY(m_app->item(card(0) + "/mergeGroupButton")->isEnabled());
    QCOMPARE(m_app->fake().requests(service()).size(), before);
    QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 0 WHERE last_name IN ('Exact', 'Twin') AND account_id = ?",
                    {accountId(m_email)}));
}

void TstFlowMerge::cloudFailureKeepsTheGroup()
{
    QVERIFY(chooseKind(2, 2));
    m_app->fake().failNext(service(), 1, 500);
    m_app->clearMessages();
    QVERIFY(m_app->click(card(0) + "/mergeGroupButton"));
    QCOMPARE(m_app->property(card(0) + "/mergeGroupButton", "loading").toBool(), true);
    // Another merge waits for this one.
    QVERIFY(!m_app->item(card(1) + "/mergeGroupButton")->isEnabled());
    QVERIFY(m_app->waitForMessage("error", "Failed to merge contacts."));
    QCOMPARE(m_app->property(card(0) + "/mergeGroupButton", "loading").toBool(), false);
    QCOMPARE(groupCount(), 2);
    QCOMPARE(liveContacts(m_email), m_contacts);
    m_app->fake().clearFailures();
}

void TstFlowMerge::mergeAll()
{
    QVERIFY(chooseKind(2, 2));
    m_app->fake().setDelay(service(), 400);
    m_app->clearMessages();
    QVERIFY(m_app->click("mergeAllButton"));
    // While it runs, the groups and the kinds wait.
    QVERIFY(m_app->property("conflictRightPanel", "mergingAll").toBool());
    QVERIFY(!m_app->item("conflictLeftPanel")->isEnabled());
    QVERIFY(!m_app->item("conflictGroupList")->isEnabled());
    QVERIFY(m_app->screenshot(flow("merge-all-running")));
    m_app->fake().setDelay(service(), 0);
    QVERIFY(m_app->waitForMessage("info", "Contacts merged successfully."));
    QVERIFY(m_app->waitFor([&] { return kindSize(2) == 0 && groupCount() == 0; }));
    QVERIFY(m_app->item("conflictLeftPanel")->isEnabled());
    m_contacts -= 2;
    QCOMPARE(liveContacts(m_email), m_contacts);
    QVERIFY(m_app->waitFor([&] { return shownCount() == m_contacts; }, 5000));
    QCOMPARE(cloudIdsNamed("Greta", "Exact").size(), 2);
    int greta = 0;
    for (const QString& id : cloudIdsNamed("Greta", "Exact"))
        greta += cloudContact(id).isEmpty() ? 0 : 1;
    QCOMPARE(greta, 1);
}

// A merge outlives any reload of the groups: what would reload them waits
// (the kinds, Rescan, Ignore), and a rescan asked for meanwhile (after an
// edit elsewhere, say) comes after the completion, which is reported.
void TstFlowMerge::reloadWaitsForTheMerge()
{
    QVERIFY(chooseKind(9, 1));
    m_app->fake().setDelay(service(), 600);
    m_app->clearMessages();
    QVERIFY(m_app->click(card(0) + "/mergeGroupButton"));
    QVERIFY(m_app->property(card(0) + "/mergeGroupButton", "loading").toBool());
    QVERIFY(!m_app->item("rescanButton")->isEnabled());
    QVERIFY(!m_app->item("conflictKind:2")->isEnabled());
    QVERIFY(!m_app->item(card(0) + "/ignoreButton")->isEnabled());
    m_app->call("conflictResolutionView", "rescan", {true});
    QVERIFY(m_app->property(card(0) + "/mergeGroupButton", "loading").toBool());
    m_app->fake().setDelay(service(), 0);
    QVERIFY(m_app->waitForMessage("info", "Contacts merged successfully."));
    QVERIFY(m_app->waitFor([&] { return kindSize(9) == 0 && groupCount() == 0; }));
    QVERIFY(m_app->item("rescanButton")->isEnabled());
    m_contacts -= 1;
    QCOMPARE(liveContacts(m_email), m_contacts);
    QVERIFY(m_app->waitFor([&] { return shownCount() == m_contacts; }, 5000));
}

void TstFlowMerge::ignoreOneAndAllThenRescan()
{
    // One finding ignored.
    QVERIFY(chooseKind(14, 1));
    m_app->clearMessages();
    QVERIFY(m_app->click(card(0) + "/ignoreButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts ignored successfully."));
    QVERIFY(m_app->waitFor([&] { return kindSize(14) == 0 && groupCount() == 0; }));

    // All findings of a kind ignored.
    QVERIFY(chooseKind(10, 1));
    m_app->clearMessages();
    QVERIFY(m_app->click("ignoreAllButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts ignored successfully."));
    QVERIFY(m_app->waitFor([&] { return kindSize(10) == 0 && groupCount() == 0; }));
    QVERIFY(!m_app->item("ignoreAllButton")->isEnabled());
    QVERIFY(!m_app->item("mergeAllButton")->isEnabled());

    // Entering the view again keeps them hidden; "Rescan" brings them back.
    QVERIFY(m_app->click(row() + "/allContactsButton"));
    QVERIFY(enterMergeView());
    QVERIFY(m_app->waitFor([&] { return groupCount() == 0; }));
    QCOMPARE(kindSize(14), 0);
    QVERIFY(m_app->click("rescanButton"));
    QVERIFY(m_app->waitFor([&] { return kindSize(14) == 1 && kindSize(10) == 1; }));
    QCOMPARE(groupCount(), 1);
    QCOMPARE(sqlScalar("SELECT COUNT(*) FROM IgnoredContacts").toInt(), 0);
}

void TstFlowMerge::allowPrefix()
{
    QVERIFY(chooseKind(11, 1));
    QCOMPARE(m_app->property(card(0) + "/allowButton", "text").toString(), QString("Add to allowed prefixes list"));
    const QJsonArray before = storedCategory("Conflicts").value("allow_prefix").toArray();
    QVERIFY(m_app->click(card(0) + "/allowButton"));
    QVERIFY(m_app->waitFor([&] { return kindSize(11) == 0 && groupCount() == 0; }));
    QJsonArray expected = before;
    expected.append("Herr");
    QCOMPARE(storedCategory("Conflicts").value("allow_prefix").toArray(), expected);

    // The same prefix twice, with blanks around it: nothing more is added.
    QVERIFY(sqlExec("UPDATE Contact SET prefix = ' Herr ' WHERE first_name = 'Rex'"));
    QVERIFY(m_app->click("rescanButton"));
    QVERIFY(chooseKind(11, 1));
    QVERIFY(m_app->click(card(0) + "/allowButton"));
    QVERIFY(m_app->waitFor([&] { return groupCount() == 1; }));
    QCOMPARE(storedCategory("Conflicts").value("allow_prefix").toArray(), expected);
    QVERIFY(sqlExec("UPDATE Contact SET prefix = 'Herr' WHERE first_name = 'Rex'"));
}

void TstFlowMerge::editAndDeleteNeedTheirScreens()
{
    // The editor and the delete confirmation belong to other screens: their
    // buttons work only when those files are in the program.
    const bool editor = QFile::exists(":/qml/editor/RostCreateContact.qml");
    const bool remover = QFile::exists(":/qml/dialogs/RostDeleteContactDialog.qml");
    QVERIFY(chooseKind(4, 1));
    QCOMPARE(m_app->item(card(0) + "/editButton")->isEnabled(), editor);
    QCOMPARE(m_app->item(card(0) + "/deleteButton")->isEnabled(), remover);
    QCOMPARE(m_app->property(card(0) + "/groupContact:0", "editable").toBool(), editor);
    if (!remover)
        return;

    // "Delete" asks about the card's contact, deletes it in the cloud and rescans.
    const QVariant blank = sqlScalar("SELECT id FROM Contact WHERE account_id = ? AND is_deleted = 0 "
                                     "AND IFNULL(first_name, '') = '' AND IFNULL(last_name, '') = ''",
                                     {accountId(m_email)});
    const QString cloudId = sqlScalar("SELECT cloud_id FROM Contact WHERE id = ?", {blank}).toString();
    QVERIFY(m_app->click(card(0) + "/deleteButton"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QObject* dialog = m_app->find("deleteContactDialog");
    QCOMPARE(dialog->property("directDelete").toBool(), true);
    QCOMPARE(dialog->property("accountId").toInt(), accountId(m_email));
    QCOMPARE(dialog->property("contactId").toInt(), blank.toInt());
    QVERIFY(m_app->screenshot(flow("merge-delete-blank-name")));
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts deleted successfully."));
    QVERIFY(m_app->waitFor([&] { return kindSize(4) == 0 && groupCount() == 0; }));
    QVERIFY(cloudContact(cloudId).isEmpty());
    m_contacts -= 1;
    QCOMPARE(liveContacts(m_email), m_contacts);
}

ROSTELLA_HARNESS_MAIN(TstFlowMerge)
#include "tst_flow_merge.moc"
