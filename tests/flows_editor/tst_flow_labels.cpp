// Labels and favourites through the real window against the fake services: the
// label list creates, renames and deletes labels (a blank name is refused
// before anything is sent) and filters the contact list; the editor's label
// menu puts contacts into labels, also into one made from the menu; favourites
// are added and removed from the toolbar and the row menu; every failure shows
// its text and ends the dialog's wait. ROSTELLA_FLOW_VARIANT picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "EditorFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace ContactsFlow;
using namespace EditorFlow;

// Every test drives one window and one fake account, both set up in initTestCase(), and the labels
// and contacts a test leaves behind are where the next one starts. Qt Test runs the slots in the
// order they are declared, so that order is part of the test: filterByLabel() needs the labels
// handed out in labelMenuOfTheEditor(), and refusedAtOnce() leaves the sign-in unusable and has to
// stay last. The private helpers return bool because QVERIFY leaves only the function it stands
// in; the calling slot wraps them in QVERIFY to stop itself.
class TstFlowLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createRenameDelete();
    // Qt Test calls a slot ending in _data before the slot of the same name, which then runs once
    // per row and reads it with QFETCH.
    void blankNameIsNotSent_data();
    void blankNameIsNotSent();
    void labelMenuOfTheEditor();
    void filterByLabel();
    void deletingTheCurrentLabel();
    void labelFailures_data();
    void labelFailures();
    void favourites_data();
    void favourites();
    void favouriteFailure_data();
    void favouriteFailure();
    void signInServiceUnreachable();
    void refusedAtOnce();
    void cleanupTestCase();

private:
    QStringList labelNames() const;
    int rowOfLabel(const QString& name) const;
    // Looks the label up by its present local name, so it must be called while the label still
    // exists under that name. The account id keeps a label of the same name in another account out
    // of the answer.
    QString groupIdOf(const QString& name) const
    {
        return sqlScalar("SELECT api_group_id FROM Groups WHERE name = ? AND account_id = ?", {name, accountId()})
            .toString();
    }
    int accountId() const { return sqlScalar("SELECT id FROM Account WHERE account = ?", {m_email}).toInt(); }
    bool cloudHasLabel(const QString& name) const;
    QStringList cloudLabelsOf(const QString& first) const;
    // Takes the row as "labelRow:N" and the button's object name. Opening a dialog this way also
    // makes the label current.
    bool openLabelDialog(const QString& row, const QString& button);
    bool createLabel(const QString& name);
    bool selectLabel(const QString& name);
    // Toggles rather than sets: a label named here is added if the contact lacks it and dropped if
    // the contact has it.
    bool editLabelsOf(const QString& displayName, const QStringList& toggle);
    bool closeDialog(const QString& name);
    bool showAllContacts();

    // Created in initTestCase() and deleted in cleanupTestCase(); this class owns it.
    AppHarness* m_app = nullptr;
    // The address of the signed-in account; it is also the key for the Account table, the fake
    // services and the account's row in the window.
    QString m_email;
};

// Seeds the memberships the later tests count on: Lena in Friends, Mark in Friends and Golf, Nina
// and Otto in none.
void TstFlowLabels::initTestCase()
{
    m_app = new AppHarness();
    m_email = google() ? "lara.labels@gmail.com" : "lara.labels@outlook.com";
    QVector<FakeCloudSeed::Contact> seed{plain("Lena", "Label"), plain("Mark", "Member"), plain("Nina", "None"),
                                         plain("Otto", "Other")};
    seed[0].labels = QStringList{"Friends"};
    seed[1].labels = QStringList{"Friends", "Golf"};
    QVERIFY(startSignedIn(*m_app, m_email, seed));
    // The labels reach the list some time after the sign-in, so the first test must not start
    // before both are there, in this order.
    QVERIFY(m_app->waitFor([&] { return labelNames() == QStringList{"Friends", "Golf"}; }));
}

void TstFlowLabels::cleanupTestCase()
{
    delete m_app;
}

// Reads the list's model, not the database, so it gives the names in the order of the rows.
QStringList TstFlowLabels::labelNames() const
{
    QStringList out;
    QAbstractItemModel* labels = model(*m_app, "labelsListModel");
    // 265 is a custom role, above Qt::UserRole (256), and has to match the model's role for the
    // name. A changed role number would still compile but make every name comparison here fail.
    for (int row = 0; row < labels->rowCount(); ++row)
        out << labels->data(labels->index(row, 0), 265).toString();
    return out;
}

// Gives -1 when there is no such label, which the callers use as the test for "gone" (< 0) and
// "there" (>= 0).
int TstFlowLabels::rowOfLabel(const QString& name) const
{
    return labelNames().indexOf(name);
}

// Finds the group through the id stored locally and then compares its name, so after a rename it
// proves that the account's group carries the new name. Callers compare the result with google(),
// as the answer is false for Microsoft.
bool TstFlowLabels::cloudHasLabel(const QString& name) const
{
    if (!google())
        return false;   // Microsoft labels live on this computer only
    const QJsonObject group = m_app->fake().googleGroup(m_email, groupIdOf(name));
    return group.value("name").toString() == name && !group.value("metadata").toObject().value("deleted").toBool();
}

// Names the contact by first name and returns only the labels a user would have given it.
QStringList TstFlowLabels::cloudLabelsOf(const QString& first) const
{
    QStringList out = labels(m_app->fake(), m_email, cloudContact(m_app->fake(), m_email, cloudIdOf(first)));
    // The system group myContacts is not one of the test's labels; it is taken out in both its
    // short and its resource name form.
    out.removeAll("myContacts");
    out.removeAll("contactGroups/myContacts");
    // Sorted, so that a comparison does not depend on the order in which the account lists the
    // memberships.
    out.sort();
    return out;
}

bool TstFlowLabels::openLabelDialog(const QString& row, const QString& button)
{
    // The row is clicked first and its button awaited, since the row's buttons are not shown all
    // the time. This click selects the label, so the contact list is filtered from here on until
    // showAllContacts().
    return m_app->click("labelList/" + row + "/labelRowArea") && m_app->waitForVisible(row + "/" + button)
           && m_app->click(row + "/" + button);
}

// Returns only when the dialog has gone and the label has a row, so callers may use rowOfLabel()
// straight away.
bool TstFlowLabels::createLabel(const QString& name)
{
    // A success message left from an earlier step would otherwise satisfy the wait below at once.
    m_app->clearMessages();
    return m_app->click("addTagButton") && m_app->waitForVisible("createLabelDialog")
           && m_app->typeInto("createLabelDialog/tagNameBox", name) && m_app->click("createLabelDialog/positiveButton")
           && m_app->waitForMessage("info", "Tags created successfully.")
           && m_app->waitFor([&] { return !m_app->find("createLabelDialog") && rowOfLabel(name) >= 0; });
}

// The label must be in the list; rowOfLabel() would otherwise give -1 and the path would name
// labelRow:-1. Waiting for the title makes sure the list has switched, though its contacts may
// still be loading, so callers wait for the names themselves.
bool TstFlowLabels::selectLabel(const QString& name)
{
    const QString row = QString("labelList/labelRow:%1").arg(rowOfLabel(name));
    return m_app->click(row + "/labelRowArea") && m_app->waitForProperty("listTitle", "text", name);
}

bool TstFlowLabels::closeDialog(const QString& name)
{
    return m_app->click(name + "/negativeButton") && m_app->waitFor([&] { return !m_app->find(name); });
}

// The common way back to a known state: no label current and all four seeded contacts listed. The
// fixed 4 means that a test adding or deleting a contact would break every later caller.
bool TstFlowLabels::showAllContacts()
{
    return m_app->click("accountRow:" + m_email + "/allContactsButton")
           && m_app->waitForProperty("contactLabelBox", "currentRow", -1)
           && m_app->waitFor([&] { return contacts(*m_app)->rowCount() == 4; });
}

// Opens the contact in the editor, (un)ticks the labels in its menu and saves.
bool TstFlowLabels::editLabelsOf(const QString& displayName, const QStringList& toggle)
{
    // Starts from the full list because a label filter could hide the contact, and waits for the
    // name in the details so that the edit button acts on this contact and not on the one shown
    // before.
    if (!showAllContacts() || !clickRow(*m_app, rowOf(*m_app, displayName)) || !m_app->waitForProperty("contactFullName", "text", displayName)
        || !m_app->click("editButton") || !m_app->waitForVisible("createContactDialog"))
        return false;
    // Choosing an item closes the menu, so each label needs the menu opened again. The wait for it
    // to disappear keeps the next press from meeting a menu that is still closing.
    for (const QString& label : toggle) {
        if (!press(*m_app, "addTagsButton") || !m_app->waitForVisible("categorizeMenu")
            || !m_app->click("categorizeItem:" + label) || !m_app->waitForVisible("categorizeMenu", false))
            return false;
    }
    m_app->clearMessages();
    return m_app->click(editorItem("createContactSave")) && m_app->waitForMessage("info", "Contact updated successfully.")
           && waitEditorClosed(*m_app);
}

// Takes one label through its life, Cousins, then Kin, then gone, and ends with Friends and Golf
// as it began.
void TstFlowLabels::createRenameDelete()
{
    QVERIFY(m_app->item("contactLabelBox")->isEnabled());
    QVERIFY(m_app->click("addTagButton"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    QCOMPARE(m_app->property("createLabelDialog/dialogTitle", "text").toString(), QString("Create tag"));
    QCOMPARE(m_app->property("createLabelDialog/tagNameBox", "placeholderText").toString(), QString("New tags"));
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Cousins"));
    QVERIFY(m_app->checkScreen(flow("label-create-dialog")));
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Tags created successfully."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("createLabelDialog"); }));
    // New labels come last.
    QVERIFY(m_app->waitFor([&] { return labelNames() == QStringList{"Friends", "Golf", "Cousins"}; }));
    // On Google the new label must be in the account; on Microsoft both sides are false, as the
    // label exists only locally.
    QCOMPARE(cloudHasLabel("Cousins"), google());

    // Rename: the row's button, the name in the box to start with.
    QVERIFY(openLabelDialog("labelRow:2", "labelRenameButton"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    // Create and rename share one dialog, so the title and the text in the box are what tell the
    // two apart.
    QCOMPARE(m_app->property("createLabelDialog/dialogTitle", "text").toString(), QString("Rename tag"));
    QCOMPARE(m_app->property("createLabelDialog/tagNameBox", "text").toString(), QString("Cousins"));
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Kin"));
    QVERIFY(m_app->checkScreen(flow("label-rename-dialog")));
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Tags updated  successfully."));
    QVERIFY(m_app->waitFor([&] { return labelNames() == QStringList{"Friends", "Golf", "Kin"}; }));
    QCOMPARE(cloudHasLabel("Kin"), google());
    // The list shows the renamed label's contacts under its new name.
    QVERIFY(m_app->waitForProperty("listTitle", "text", "Kin"));

    // Delete asks by name first.
    const QString row = QString("labelRow:%1").arg(rowOfLabel("Kin"));
    // Read before the deletion, because the id is looked up by name in the local table and is
    // needed afterwards to ask the account about the group.
    const QString resource = groupIdOf("Kin");
    QVERIFY(openLabelDialog(row, "labelDeleteButton"));
    QVERIFY(m_app->waitForVisible("deleteLabelDialog"));
    QCOMPARE(m_app->property("deleteLabelDialog/dialogTitle", "text").toString(), QString("Delete Tag?"));
    QCOMPARE(m_app->property("deleteLabelDialog/dialogMessage", "text").toString(),
             QString("Do you want to delete the tag \"Kin\"? "));
    QVERIFY(m_app->checkScreen(flow("label-delete-dialog")));
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Tag deleted successfully."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteLabelDialog"); }));
    QCOMPARE(labelNames(), (QStringList{"Friends", "Golf"}));
    // The account may either have dropped the group or still hold it marked as deleted; both count
    // as deleted.
    if (google())
        QVERIFY(m_app->fake().googleGroup(m_email, resource).value("name").toString().isEmpty()
                || m_app->fake().googleGroup(m_email, resource).value("metadata").toObject().value("deleted").toBool());
    QVERIFY(m_app->checkScreen(flow("label-box")));
}

void TstFlowLabels::blankNameIsNotSent_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("name");
    QTest::newRow("create, empty") << false << "";
    QTest::newRow("create, blanks") << false << "   ";
    QTest::newRow("rename, blanks") << true << "  \t";
}

// The refusal must leave everything as it was: dialog open and not waiting, no request sent, same
// labels.
void TstFlowLabels::blankNameIsNotSent()
{
    QFETCH(bool, rename);
    QFETCH(QString, name);
    if (rename)
        QVERIFY(openLabelDialog("labelRow:0", "labelRenameButton"));
    else
        QVERIFY(m_app->click("addTagButton"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    // Typing one letter and deleting it leaves a box that was really edited and is empty. On
    // rename this also removes the old name: "Friends" becomes "x", then nothing, then the blanks
    // of the row.
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "x"));
    QVERIFY(m_app->pressKey("createLabelDialog/tagNameBox", Qt::Key_Backspace));
    if (!name.isEmpty())
        QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", name));
    // Cleared after the dialog is open, so that the check for requests below covers only what the
    // positive button sets off.
    m_app->fake().clearRequests();
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("error", "The tag name cannot be empty."));
    // The message alone would not show that the dialog stayed; the user must be able to correct
    // the name.
    QVERIFY(m_app->find("createLabelDialog"));
    QCOMPARE(m_app->property("createLabelDialog", "loading").toBool(), false);
    QVERIFY(m_app->fake().requests(FakeCloud::People).isEmpty());
    QCOMPARE(labelNames(), (QStringList{"Friends", "Golf"}));
    QVERIFY(closeDialog("createLabelDialog"));
}

// Leaves Nina in Golf, Mark in Friends and Lena in Choir, which the filter and delete tests below
// rely on.
void TstFlowLabels::labelMenuOfTheEditor()
{
    // Nina goes into Golf; Mark leaves Golf.
    QVERIFY(editLabelsOf("Nina None", {"Golf"}));
    // The same call as for Nina, but Mark already has Golf, so here it takes the label away.
    QVERIFY(editLabelsOf("Mark Member", {"Golf"}));
    QCOMPARE(cloudLabelsOf("Nina"), QStringList{"Golf"});
    QCOMPARE(cloudLabelsOf("Mark"), QStringList{"Friends"});

    // In the editor's menu a chosen label is ticked; choosing it again drops its chip.
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Lena Label")));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Lena Label"));
    QVERIFY(m_app->click("editButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QVERIFY(m_app->find(editorItem("labelChip:Friends")));
    QVERIFY(press(*m_app, "addTagsButton"));
    QVERIFY(m_app->waitForVisible("categorizeMenu"));
    QCOMPARE(m_app->property("categorizeItem:Friends", "trailingIconSource").toUrl(), QUrl("qrc:/res/svg/tick.svg"));
    // An empty icon address means not ticked; Lena is in Friends only.
    QCOMPARE(m_app->property("categorizeItem:Golf", "trailingIconSource").toUrl(), QUrl());
    QVERIFY(m_app->screenshot(flow("label-menu")));
    QVERIFY(m_app->click("categorizeItem:Friends"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find(editorItem("labelChip:Friends")); }));
    // The choice closed the menu, so it has to be opened again to see that the tick has gone too.
    QVERIFY(press(*m_app, "addTagsButton"));
    QVERIFY(m_app->waitForVisible("categorizeMenu"));
    QCOMPARE(m_app->property("categorizeItem:Friends", "trailingIconSource").toUrl(), QUrl());

    // A label made from the menu is chosen for the contact once the labels have reloaded.
    QVERIFY(m_app->click("newTagsItem"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Choir"));
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Tags created successfully."));
    QVERIFY(m_app->waitFor([&] { return m_app->find(editorItem("labelChip:Choir")); }));
    // The wait above is content with one chip or more; this makes sure the label was not chosen
    // twice.
    QCOMPARE(m_app->findAll("labelChip:Choir").size(), 1);
    m_app->clearMessages();
    QVERIFY(m_app->click(editorItem("createContactSave")));
    QVERIFY(m_app->waitForMessage("info", "Contact updated successfully."));
    QVERIFY(waitEditorClosed(*m_app));
    // One save both dropped Friends and added Choir; had the removal been lost, Friends would
    // still be listed here.
    QCOMPARE(cloudLabelsOf("Lena"), QStringList{"Choir"});
    QVERIFY(m_app->waitFor([&] { return m_app->findAll("contactTag").size() == 1; }));
    QCOMPARE(m_app->property("contactTag", "text").toString(), QString("Choir"));
}

void TstFlowLabels::filterByLabel()
{
    // Golf holds only Nina since the editor test, and Friends only Mark, so the two lists have no
    // contact in common and a filter that did not change would be noticed.
    QVERIFY(selectLabel("Golf"));
    QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Nina None"}; }));
    QCOMPARE(m_app->property("contactLabelBox", "currentRow").toInt(), rowOfLabel("Golf"));
    QVERIFY(selectLabel("Friends"));
    QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Mark Member"}; }));
    QVERIFY(m_app->checkScreen(flow("label-filtered")));
    // Another list mode: no label is current any more.
    QVERIFY(showAllContacts());
}

void TstFlowLabels::deletingTheCurrentLabel()
{
    // Zeta is added to have a label at the end of the list whose deletion moves the current row
    // up.
    QVERIFY(createLabel("Zeta"));
    QCOMPARE(labelNames(), (QStringList{"Friends", "Golf", "Choir", "Zeta"}));
    // The current label goes: the label now in its place is current, or the new last one.
    const QList<QPair<QString, QString>> steps{{"Friends", "Golf"}, {"Zeta", "Choir"}};
    // With Friends, Golf, Choir, Zeta, deleting Friends at row 0 leaves Golf at row 0: qMin(0, 2)
    // is 0. Deleting Zeta, by then at row 2 of three, leaves two labels, so the row becomes
    // qMin(2, 1) = 1, which is Choir.
    for (const auto& step : steps) {
        QVERIFY(selectLabel(step.first));
        // Taken before the deletion: the check at the end of the round needs the row the label
        // used to have.
        const int row = rowOfLabel(step.first);
        QVERIFY(openLabelDialog(QString("labelRow:%1").arg(row), "labelDeleteButton"));
        QVERIFY(m_app->waitForVisible("deleteLabelDialog"));
        QVERIFY(m_app->click("deleteLabelDialog/positiveButton"));
        QVERIFY(m_app->waitFor([&] { return rowOfLabel(step.first) < 0; }));
        QVERIFY(m_app->waitForProperty("listTitle", "text", step.second));
        QCOMPARE(m_app->property("contactLabelBox", "currentRow").toInt(), rowOfLabel(step.second));
        QCOMPARE(m_app->property("contactLabelBox", "currentRow").toInt(), qMin(row, labelNames().size() - 1));
    }
    // Choir has become current without a click, and the contact list must follow it: Lena is its
    // only member.
    QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Lena Label"}; }));
    QCOMPARE(labelNames(), (QStringList{"Golf", "Choir"}));
    // Another label goes, from its buttons under the mouse: the current label stays current.
    QQuickItem* golf = m_app->item("labelList/labelRow:0");
    QVERIFY(golf);
    // Shows that the buttons really come from the mouse movement that follows and were not visible
    // already.
    QVERIFY(!m_app->property("labelList/labelRow:0", "showButtons").toBool());
    // The mouse is moved over the row without a click, because openLabelDialog() would select Golf
    // and it would no longer be "another" label. The event needs window coordinates, so the point
    // inside the row is mapped to the scene.
    QTest::mouseMove(m_app->window(), golf->mapToScene(QPointF(60, 20)).toPoint());
    QVERIFY(m_app->waitForProperty("labelList/labelRow:0", "showButtons", true));
    QVERIFY(m_app->click("labelRow:0/labelDeleteButton"));
    QVERIFY(m_app->waitForVisible("deleteLabelDialog"));
    QVERIFY(m_app->click("deleteLabelDialog/positiveButton"));
    QVERIFY(m_app->waitFor([&] { return labelNames() == QStringList{"Choir"}; }));
    // Choir stays current but moves from row 1 to row 0, as the row above it has gone.
    QVERIFY(m_app->waitForProperty("contactLabelBox", "currentRow", 0));
    QCOMPARE(m_app->property("listTitle", "text").toString(), QString("Choir"));
    QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Lena Label"}; }));
    // Mark was in Friends only; the label is gone from the account too (a
    // Microsoft label is a category of its contacts).
    QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Labels WHERE contact_id = ?", {localId("Mark")}).toInt(), 0);
    QCOMPARE(cloudLabelsOf("Mark"), QStringList());
    QVERIFY(showAllContacts());
}

// Three requests with five outcomes each. The texts, doubled spaces included, are those the window
// is expected to show.
void TstFlowLabels::labelFailures_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");
    // 0: the connection is cut half way through the answer.
    for (const int status : {400, 403, 409, 500, 0}) {
        QTest::addRow("create, %d", status) << "create" << status << "Failed to sync new  tags.";
        QTest::addRow("rename, %d", status) << "rename" << status << "Failed to sync renamed  tags.";
        QTest::addRow("delete, %d", status) << "delete" << status << "Failed to sync deleted tags.";
    }
}

// The account refuses the change: the dialog stays open, out of its wait, and
// the labels are as they were.
void TstFlowLabels::labelFailures()
{
    QFETCH(QString, request);
    // Skipped before anything is clicked, so no dialog stays open for the next row.
    if (!google() && request == "create")
        QSKIP("A new Microsoft label lives on this computer until a contact has it");
    QFETCH(int, status);
    QFETCH(QString, failure);
    // Compared again after the refusal; only Choir is left by now, and it has Lena as a member, so
    // on Microsoft a rename or delete does have a contact to send.
    const QStringList before = labelNames();
    const QString dialog = request == "delete" ? "deleteLabelDialog" : "createLabelDialog";
    if (request == "create")
        QVERIFY(m_app->click("addTagButton"));
    else
        QVERIFY(openLabelDialog("labelRow:0", request == "rename" ? "labelRenameButton" : "labelDeleteButton"));
    QVERIFY(m_app->waitForVisible(dialog));
    if (request != "delete")
        QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Refused"));
    // Every request refused: a Microsoft label's change is one request per contact.
    const FakeCloud::Service service = google() ? FakeCloud::People : FakeCloud::Graph;
    // The count of 1000 is simply more than one action will send, so that no repeat or further
    // contact gets through.
    if (status)
        m_app->fake().failNext(service, 1000, status);
    else
        m_app->fake().faultNext(service, 1000, FakeCloud::BodyFault::ConnectionCut);
    m_app->clearMessages();
    QVERIFY(m_app->click(dialog + "/positiveButton"));
    QVERIFY(m_app->waitForMessage("error", failure));
    // Most of the 1000 failures are still waiting at this point and would otherwise hit the tests
    // that follow.
    m_app->fake().clearFailures();
    QVERIFY(!m_app->messageDetail("error", failure).isEmpty());
    QVERIFY(m_app->find(dialog));
    QCOMPARE(m_app->property(dialog, "loading").toBool(), false);
    // An enabled button means that the user can try again from the same dialog.
    QVERIFY(m_app->item(dialog + "/positiveButton")->isEnabled());
    QCOMPARE(labelNames(), before);
    QVERIFY(closeDialog(dialog));
    // For rename and delete the click on the row had made the label current, so the full list is
    // brought back for the next row.
    QVERIFY(showAllContacts());
}

void TstFlowLabels::favourites_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("row menu") << "menu";
}

// Adds and then removes the same contact, so each data row finds Otto without a star and the
// second can begin with adding again.
void TstFlowLabels::favourites()
{
    QFETCH(QString, from);
    QVERIFY(showAllContacts());
    const QString name = "Otto Other";
    const int row = rowOf(*m_app, name);
    QVERIFY(clickRow(*m_app, row));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", name));
    // The toolbar has a button for each direction, while the menu has a single item whose text
    // changes. That text is checked before the click, as the wrong direction would otherwise go
    // unnoticed here. The row is looked up at each call.
    const auto change = [&](bool add) {
        if (from == "toolbar")
            return m_app->click(add ? "addFavoritesButton" : "removeFavoritesButton");
        return clickRow(*m_app, rowOf(*m_app, name), Qt::NoModifier, Qt::RightButton)
               && m_app->waitForVisible("contactContextMenu")
               && m_app->property("contextFavoritesItem", "text").toString()
                      == (add ? "Add to favorites" : "Remove from favorites")
               && m_app->click("contextFavoritesItem");
    };
    // Asks the account, not the local table: on Google a favourite is a member of the starred
    // group, on Microsoft a contact with the category "starred".
    const auto starred = [&] {
        return google() ? m_app->fake().googleGroupMembers(m_email, "contactGroups/starred").contains(cloudIdOf("Otto"))
                        : m_app->fake().graphContact(m_email, cloudIdOf("Otto")).value("categories").toArray().contains(
                              QJsonValue("starred"));
    };

    m_app->clearMessages();
    QVERIFY(change(true));
    QVERIFY(m_app->waitForMessage("info", "Successfully added the contact to favorites."));
    // The toolbar swaps its button once the contact is a favourite, which the removal through the
    // toolbar needs.
    QVERIFY(m_app->waitForVisible("removeFavoritesButton"));
    QCOMPARE(sqlScalar("SELECT is_favorites FROM Contact WHERE first_name = 'Otto'").toInt(), 1);
    QVERIFY(starred());
    QVERIFY(m_app->click("accountRow:" + m_email + "/favoritesButton"));
    QVERIFY(m_app->waitFor([&] { return names(*m_app).contains(name); }));
    QVERIFY(showAllContacts());
    // Otto is opened again after the change of lists, so that the removal acts on him.
    QVERIFY(clickRow(*m_app, rowOf(*m_app, name)));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", name));

    m_app->clearMessages();
    QVERIFY(change(false));
    QVERIFY(m_app->waitForMessage("info", "Successfully removed the contact from favorites."));
    QVERIFY(m_app->waitForVisible("addFavoritesButton"));
    QCOMPARE(sqlScalar("SELECT is_favorites FROM Contact WHERE first_name = 'Otto'").toInt(), 0);
    QVERIFY(!starred());
}

void TstFlowLabels::favouriteFailure_data()
{
    QTest::addColumn<int>("status");   // 0: the connection is cut half way through the answer
    for (const int status : {400, 403, 404, 500})
        QTest::addRow("%d", status) << status;
    QTest::newRow("connection cut") << 0;
}

// Otto is not a favourite when a row starts, and the local flag must still be 0 after the failure,
// whatever the account did.
void TstFlowLabels::favouriteFailure()
{
    QFETCH(int, status);
    const FakeCloud::Service service = google() ? FakeCloud::People : FakeCloud::Graph;
    const QString name = "Otto Other";
    QVERIFY(showAllContacts());
    QVERIFY(clickRow(*m_app, rowOf(*m_app, name)));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", name));
    // One refusal is enough for a status, since the answer itself ends the attempt.
    if (status)
        m_app->fake().failNext(service, 1, status);
    else
        m_app->fake().faultNext(service, 1000, FakeCloud::BodyFault::ConnectionCut);   // every send, resends included
    m_app->clearMessages();
    QVERIFY(m_app->click("addFavoritesButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to add the contact to favorites."));
    m_app->fake().clearFailures();
    QVERIFY(!m_app->messageDetail("error", "Failed to add the contact to favorites.").isEmpty());
    QCOMPARE(sqlScalar("SELECT is_favorites FROM Contact WHERE first_name = 'Otto'").toInt(), 0);
    // Refused: the account holds nothing new. (A cut answer may come after the change was made there.)
    if (status && google())
        QVERIFY(!m_app->fake().googleGroupMembers(m_email, "contactGroups/starred").contains(cloudIdOf("Otto")));
    // The same check as above for Microsoft, where the star is looked for among the contact's
    // categories.
    if (status && !google())
        QVERIFY(!m_app->fake().graphContact(m_email, cloudIdOf("Otto")).value("categories").toArray().contains(
            QJsonValue("starred")));
}

// The sign-in service cannot be reached to renew the sign-in: the label list and
// the toolbar say that the change could not be made, and the dialog leaves its wait.
void TstFlowLabels::signInServiceUnreachable()
{
    if (!google())
        QSKIP("A new Microsoft label is made on this computer, without the account");
    QVERIFY(showAllContacts());
    // An expiration of 0 makes the stored sign-in count as run out, so the next change has to
    // renew it first and meets the failing service.
    QVERIFY(sqlExec("UPDATE Account SET expiration = 0 WHERE account = ?", {m_email}));
    // Broken, not busy: a busy service is waited for.
    m_app->fake().failNext(FakeCloud::GoogleOAuth, 2, 500);
    QVERIFY(m_app->click("addTagButton"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Later"));
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    // Two messages are expected for one click: a general one about the sync and one for the action
    // itself. The same pair is checked for favourites below.
    QVERIFY(m_app->waitForMessage("error", "Failed to sync tag management."));
    QVERIFY(m_app->waitForMessage("error", "Failed to sync new  tags."));
    QCOMPARE(m_app->property("createLabelDialog", "loading").toBool(), false);
    QVERIFY(closeDialog("createLabelDialog"));

    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Otto Other")));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Otto Other"));
    m_app->clearMessages();
    QVERIFY(m_app->click("addFavoritesButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to sync favorites."));
    QVERIFY(m_app->waitForMessage("error", "Failed to add the contact to favorites."));
    QCOMPARE(sqlScalar("SELECT is_favorites FROM Contact WHERE first_name = 'Otto'").toInt(), 0);
    m_app->fake().clearFailures();
    // Makes the sign-in valid again; created_at is set to the present because the lifetime is
    // counted from it.
    QVERIFY(sqlExec("UPDATE Account SET expiration = 3600, created_at = ? WHERE account = ?",
                    {QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), m_email}));
}

// The sign-in can no longer be renewed: the requests are refused at once, and
// each screen leaves its wait with its failure.
void TstFlowLabels::refusedAtOnce()
{
    if (!google())
        QSKIP("A new Microsoft label is made on this computer, without the account");
    // Neither the revoked token nor the expiration is put back, so no test that needs the account
    // can follow this one.
    m_app->fake().revokeRefreshToken(m_email);
    QVERIFY(sqlExec("UPDATE Account SET expiration = 0 WHERE account = ?", {m_email}));
    // A sign-in that cannot be renewed brings up the dialog for adding an account. It appears for
    // each refused action here and is closed each time.
    const auto dismissSignIn = [&] {
        return m_app->waitForVisible("addAccountDialog") && m_app->click("addAccountDialog/addAccountClose")
               && m_app->waitFor([&] { return !m_app->find("addAccountDialog"); });
    };

    QVERIFY(m_app->click("addTagButton"));
    QVERIFY(m_app->waitForVisible("createLabelDialog"));
    QVERIFY(m_app->typeInto("createLabelDialog/tagNameBox", "Never"));
    m_app->clearMessages();
    QVERIFY(m_app->click("createLabelDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to sync new  tags."));
    QCOMPARE(m_app->property("createLabelDialog", "loading").toBool(), false);
    // The sign-in dialog is dismissed before the label dialog, which stayed open underneath with
    // its own failure.
    QVERIFY(dismissSignIn());
    QVERIFY(closeDialog("createLabelDialog"));

    QVERIFY(showAllContacts());
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Otto Other")));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Otto Other"));
    m_app->clearMessages();
    QVERIFY(m_app->click("addFavoritesButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to add the contact to favorites."));
    QVERIFY(dismissSignIn());
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included here,
// after the class.
ROSTELLA_HARNESS_MAIN(TstFlowLabels)
#include "tst_flow_labels.moc"
