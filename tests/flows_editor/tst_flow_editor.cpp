// The contact editor through the real window against the fake services: every
// way of opening it, a new contact with every kind of field, edits of one field
// of a contact with four e-mails, three addresses, an organisation, notes and
// labels (everything else stays as the service holds it), an edit refused
// because the contact changed elsewhere, every failure the service can give,
// and the editor's own rules for the JSON it sends. ROSTELLA_FLOW_VARIANT
// picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "EditorFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

using namespace ContactsFlow;
using namespace EditorFlow;

namespace {
// The list and the detail view show prefix, first, middle and last name and suffix joined by
// spaces, without the nickname. Rows are found by this exact text, so it has to match what
// addFiona stores.
const QString kFiona = "Dr. Fiona Q Four PhD";
} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one running program,
// one account and one fake service. A test therefore leaves no dialog open and puts back what
// later tests read. The order matters: the tests that look for Fiona and her two-line note come
// before editOneField, which changes both, and Cora is edited before she goes to the trash.
class TstFlowEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWayOpensTheSameEditor();
    void newContactWithEveryField();
    void savingWithoutAChangeSendsNothing();
    void editOneField_data();
    void editOneField();
    void editOfAContactChangedElsewhere();
    void failuresEndTheWait_data();
    void failuresEndTheWait();
    void jsonRules();
    void contactGoneMeanwhile_data();
    void contactGoneMeanwhile();
    void editFromMergeView();
    void deleteKeyInTheTrash();
    // Has to stay last: it revokes the account's refresh token and expires its sign-in without
    // undoing either, so a later test could no longer save.
    void refusedAtOnce_data();
    void refusedAtOnce();
    void cleanupTestCase();

private:
    bool show(const QString& displayName);
    bool openEditorOf(const QString& displayName);
    bool save();
    bool cancel();
    // Asks the fake again on each call and goes by cloud id, so a copy taken before a save stays
    // as it was, and the contact is still found after her first name changes.
    QJsonObject fiona() const { return cloudContact(m_app->fake(), m_email, m_fiona); }
    int cloudCount() const
    {
        return google() ? m_app->fake().googlePersonCount(m_email) : m_app->fake().graphContactCount(m_email);
    }

    // Owned by this object: made in initTestCase and deleted in cleanupTestCase, so the program
    // lives through the whole run.
    AppHarness* m_app = nullptr;
    QString m_email;
    // Fiona's id in the cloud, not the local database id that the editor reports as
    // currentEditContactId.
    QString m_fiona;
    // How many contacts the list should hold: four after the start, five once Nora is saved. Tests
    // that may create a contact on the service without the program knowing do not keep it up.
    int m_rows = 0;
};

void TstFlowEditor::initTestCase()
{
    m_app = new AppHarness();
    m_email = google() ? "erin.editor@gmail.com" : "erin.editor@outlook.com";
    // Fiona can only be put into an account the fake knows, so it is added here, ahead of
    // startSignedIn, which adds it again to get the tokens. The address and the cloud number have
    // to be the same in both places.
    m_app->fake().addAccount(m_email, google() ? 1 : 7);
    m_fiona = addFiona(m_app->fake(), m_email);
    QVERIFY(!m_fiona.isEmpty());
    // Each contact has its part: Bare takes the failing saves, Gina is changed on the service
    // while her editor is open, and Cora is the finding of the merge view.
    QVector<FakeCloudSeed::Contact> seed{plain("Bare", "Nobody"), plain("Gina", "Elsewhere")};
    FakeCloudSeed::Contact cora = plain("Cora", "Company");
    // A company without a job title is what the merge view lists Cora for; editFromMergeView
    // clears the finding by adding the title. Another contact seeded like this would break the
    // group counts of 1 and 0.
    cora.organization = "Cora Works";
    seed << cora;
    // Three seeded contacts and Fiona, who was put in separately, make four. The 1 passed to
    // startSignedIn stands for her too, so that the start waits for 3 + 1 contacts.
    m_rows = seed.size() + 1;
    QVERIFY(startSignedIn(*m_app, m_email, seed, 1));
}

void TstFlowEditor::cleanupTestCase()
{
    delete m_app;
}

// Selects the contact by its exact display name. The list fills in its own time, so the row is
// waited for first, and the full name in the detail view then tells that the click reached the
// right contact.
bool TstFlowEditor::show(const QString& displayName)
{
    if (!m_app->waitFor([&] { return rowOf(*m_app, displayName) >= 0; }))
        return false;
    const int row = rowOf(*m_app, displayName);
    return clickRow(*m_app, row) && m_app->waitForProperty("contactFullName", "text", displayName);
}

// Works from the contact list with no editor open. The wait for frames after the dialog is visible
// lets its cards be laid out before a test types into them.
bool TstFlowEditor::openEditorOf(const QString& displayName)
{
    return show(displayName) && m_app->click("editButton") && m_app->waitForVisible("createContactDialog")
           && m_app->waitForFrames();
}

// Clicks and returns without waiting, because the outcomes differ: the editor closes after a
// stored change and stays open after a refusal or when nothing was edited. Callers clear the
// messages before it and wait for the expected one after it.
bool TstFlowEditor::save()
{
    return m_app->click(editorItem("createContactSave"));
}

// Waits until the dialog is gone, not just clicked away, since the next step clicks on the window
// beneath it.
bool TstFlowEditor::cancel()
{
    return m_app->click(editorItem("createContactCancel")) && waitEditorClosed(*m_app);
}

void TstFlowEditor::everyWayOpensTheSameEditor()
{
    // The toolbar's buttons are on now that the editor is in the program.
    QVERIFY(m_app->item("newContactButton")->isEnabled());
    QVERIFY(show(kFiona));
    QVERIFY(m_app->item("editButton")->isEnabled());
    const int id = localId("Fiona");
    // Polled until it holds. The editor may not exist yet, so its pointer is tested first; after
    // that it must be in edit mode, for Fiona's local id, with her first name already in the box.
    const auto opened = [&] {
        QObject* editor = m_app->find("createContactDialog");
        return editor && editor->property("isEditContact").toBool()
               && editor->property("currentEditContactId").toInt() == id && text(*m_app, "firstNameField") == "Fiona";
    };

    QVERIFY(m_app->click("editButton"));
    QVERIFY(m_app->waitFor(opened));
    QVERIFY(m_app->checkScreen(flow("editor-edit")));
    QVERIFY(cancel());

    // The number stays good for the rest of this test, as nothing here adds, removes or renames a
    // contact.
    const int row = rowOf(*m_app, kFiona);
    QVERIFY(clickRow(*m_app, row, Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QVERIFY(m_app->click("contextEditItem"));
    QVERIFY(m_app->waitFor(opened));
    // The close cross closes it as Cancel does.
    QVERIFY(m_app->click(editorItem("createContactClose")));
    QVERIFY(waitEditorClosed(*m_app));

    // A double-click on a row edits that row's contact.
    QVERIFY(showRow(*m_app, row));
    // The row's item is used through its pointer in the next statement, so it has to be known to
    // exist; showRow brings the row into view beforehand.
    QVERIFY(m_app->item(QString("contactRow:%1/contactRowArea").arg(row)));
    // The mouse event takes window coordinates, so a point 120 to the right and 22 down from the
    // row's own corner is mapped to the scene.
    QTest::mouseDClick(m_app->window(), Qt::LeftButton, Qt::NoModifier,
                       m_app->item(QString("contactRow:%1/contactRowArea").arg(row))
                           ->mapToScene(QPointF(120, 22)).toPoint());
    QVERIFY(m_app->waitFor(opened));
    QVERIFY(cancel());

    // The Delete key asks as the toolbar's Delete does; nothing goes without "Delete".
    QVERIFY(clickRow(*m_app, row));
    QVERIFY(m_app->pressKey("contactsList", Qt::Key_Delete));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog", "contactName").toString(), kFiona);
    QVERIFY(m_app->click("deleteContactDialog/negativeButton"));
    // The name has to be read while the dialog is open and the count after it is gone: a deletion
    // would have left three rows instead of four.
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
    QCOMPARE(contacts(*m_app)->rowCount(), m_rows);
}

void TstFlowEditor::newContactWithEveryField()
{
    QVERIFY(m_app->click("newContactButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QCOMPARE(m_app->property("createContactDialog", "isEditContact").toBool(), false);
    // Nothing to save without a first name.
    QVERIFY(!m_app->item(editorItem("createContactSave"))->isEnabled());

    QVERIFY(addField(*m_app, "addNameFieldButton", "addNameFieldMenu", "addPrefixItem"));
    // The cursor goes into the box just added.
    QVERIFY(m_app->waitFor([&] { return m_app->item(box("prefixField"))->hasActiveFocus(); }, 5000));
    QVERIFY(addField(*m_app, "addNameFieldButton", "addNameFieldMenu", "addMiddleNameItem"));
    QVERIFY(addField(*m_app, "addNameFieldButton", "addNameFieldMenu", "addSuffixItem"));
    QVERIFY(addField(*m_app, "addNameFieldButton", "addNameFieldMenu", "addNicknameItem"));
    // Prefix, middle name, suffix and nickname are everything the menu offers; with all four boxes
    // shown the button has nothing left to add and hides.
    QVERIFY(!m_app->item(editorItem("addNameFieldButton"))->isVisible());
    QVERIFY(type(*m_app, "prefixField", "Ms."));
    // The spaces around the name are there to be trimmed: further down the list shows "Ms. Nora J
    // Newman III" and the service holds "Nora".
    QVERIFY(type(*m_app, "firstNameField", " Nora "));
    QVERIFY(m_app->item(editorItem("createContactSave"))->isEnabled());
    QVERIFY(type(*m_app, "middleNameField", "J"));
    QVERIFY(type(*m_app, "lastNameField", "Newman"));
    QVERIFY(type(*m_app, "suffixField", "III"));
    QVERIFY(type(*m_app, "nicknameField", "Nory"));

    // One e-mail box is there from the start and two are added. At three boxes the add button
    // goes, with either provider.
    QVERIFY(type(*m_app, "emailField0", "nora@one.example"));
    QVERIFY(press(*m_app, "addEmailButton"));
    QVERIFY(m_app->waitFor([&] { return m_app->item(box("emailField1"))->hasActiveFocus(); }, 5000));
    QVERIFY(type(*m_app, "emailField1", "nora@two.example"));
    QVERIFY(press(*m_app, "addEmailButton"));
    QVERIFY(type(*m_app, "emailField2", "nora@three.example"));
    QVERIFY(!m_app->item(editorItem("addEmailButton"))->isVisible());

    QVERIFY(type(*m_app, "mobilePhoneField", "+1 555 0200"));
    const QStringList kinds{"home", "business", "assistant", "other"};
    // The mobile number has a box of its own, so added phones count from 0: phoneField0 is the
    // home number +1 555 0201 and phoneField3 the other number +1 555 0204. After the four kinds
    // the button hides.
    for (int i = 0; i < kinds.size(); ++i) {
        QVERIFY(addField(*m_app, "addPhoneButton", "addPhoneMenu", "addPhoneItem_" + kinds.at(i)));
        QVERIFY(type(*m_app, QString("phoneField%1").arg(i), QString("+1 555 020%1").arg(i + 1)));
    }
    QVERIFY(!m_app->item(editorItem("addPhoneButton"))->isVisible());
    QCOMPARE(m_app->property(editorItem("phoneField3"), "label").toString(), QString("Other phone"));

    const QStringList places{"home", "business", "other"};
    // Each address gets values made from its position and kind, so a mix-up shows in the
    // comparison below. The first is "1 home Street", "City home", "R0", "10000"; the third is "3
    // other Street", "City other", "R2", "10002".
    for (int i = 0; i < places.size(); ++i) {
        QVERIFY(addField(*m_app, "addAddressButton", "addAddressMenu", "addAddressItem_" + places.at(i)));
        const QString block = QString("address%1/").arg(i);
        QVERIFY(type(*m_app, block + "streetField", QString("%1 %2 Street").arg(i + 1).arg(places.at(i))));
        QVERIFY(type(*m_app, block + "cityField", "City " + places.at(i)));
        QVERIFY(type(*m_app, block + "regionField", "R" + QString::number(i)));
        QVERIFY(type(*m_app, block + "postalField", QString("1000%1").arg(i)));
        QVERIFY(type(*m_app, block + "countryField", "Norway"));
    }
    QVERIFY(!m_app->item(editorItem("addAddressButton"))->isVisible());

    QVERIFY(type(*m_app, "companyField", "Acme"));
    QVERIFY(addField(*m_app, "addWorkFieldButton", "addWorkFieldMenu", "addJobTitleItem"));
    QVERIFY(type(*m_app, "jobTitleField", "Buyer"));

    QVERIFY(press(*m_app, "addTagsButton"));
    QVERIFY(m_app->waitForVisible("categorizeMenu"));
    // No label is made here: Friends is one of the two that addFiona gave the account's contact.
    QVERIFY(m_app->click("categorizeItem:Friends"));
    QVERIFY(m_app->waitFor([&] { return m_app->find(editorItem("labelChip:Friends")); }));

    // Birthday and web page have no boxes until they are picked from the menu, while the note box
    // is there from the start.
    QVERIFY(addField(*m_app, "addOthersButton", "addOthersMenu", "addBirthdayItem"));
    QVERIFY(addField(*m_app, "addOthersButton", "addOthersMenu", "addHomeUrlItem"));
    QVERIFY(type(*m_app, "birthMonthField", "4"));
    QVERIFY(type(*m_app, "birthDayField", "9"));
    QVERIFY(type(*m_app, "birthYearField", "1990"));
    QVERIFY(type(*m_app, "homeUrlField", "https://nora.example.org/"));
    QVERIFY(type(*m_app, "noteField", "Met at the fair"));
    // The keys go to whatever has the focus, so this has to follow typing into the note box
    // directly.
    newLine(*m_app, "Likes tea");
    QVERIFY(reach(*m_app, editorItem("noteCard")));
    QVERIFY(m_app->screenshot(flow("editor-new-lower-cards")));
    // Back to the top after the picture of the lower cards, so that the screen checked next shows
    // the dialog from its first card.
    QVERIFY(reach(*m_app, editorItem("nameCard")));
    QVERIFY(m_app->checkScreen(flow("editor-new")));
    // More lies below than the dialog shows: its scroll bar says so at rest.
    QQuickItem* bar = m_app->item(editorItem("createContactScrollBar"));
    QVERIFY(bar && bar->isVisible());
    // Visible alone is not enough, as a scroll bar can be there and be faded out; its handle has
    // to reach full opacity.
    QVERIFY(m_app->waitFor([&] { return bar->property("contentItem").value<QQuickItem*>()->opacity() == 1.0; }, 5000));

    // Without this a message left from an earlier save could satisfy the wait below before this
    // save has ended.
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("info", "Contact created successfully."));
    QVERIFY(waitEditorClosed(*m_app));

    // In the list, selected and shown.
    const QString name = "Ms. Nora J Newman III";
    QVERIFY(m_app->waitFor([&] { return rowOf(*m_app, name) >= 0; }));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", name));
    // The current row, the selection and the shown name are read again after a few more frames, so
    // a list refresh that moved them away from the new contact would be noticed.
    QVERIFY(m_app->waitForFrames(3));
    QCOMPARE(m_app->property("contactsListView", "currentIndex").toInt(), rowOf(*m_app, name));
    QCOMPARE(rowsWhere(*m_app, Selected), QList<int>{rowOf(*m_app, name)});
    QCOMPARE(m_app->property("contactFullName", "text").toString(), name);
    QCOMPARE(m_app->property("contactNickname", "text").toString(), QString("Nory"));
    QCOMPARE(m_app->property("noteInfo", "text").toString(), QString("Met at the fair\nLikes tea"));
    QCOMPARE(m_app->property("homePageInfo", "text").toString(), QString("https://nora.example.org/"));
    QCOMPARE(m_app->findAll("emailInfo").size(), 3);
    // The mobile number and the four added ones.
    QCOMPARE(m_app->findAll("phoneInfo").size(), 5);
    QCOMPARE(m_app->findAll("addressInfo").size(), 3);
    QCOMPARE(m_app->findAll("contactTag").size(), 1);
    QCOMPARE(m_app->property("contactTag", "text").toString(), QString("Friends"));
    // Looks for the year alone, which leaves the date's format free.
    QVERIFY(m_app->property("birthdayInfo", "text").toString().contains("1990"));

    // The service holds what was typed.
    const QJsonObject c = cloudContact(m_app->fake(), m_email, cloudIdOf("Nora"));
    QVERIFY(!c.isEmpty());
    QCOMPARE(emails(c).size(), 3);
    // Asks whether the label is among them rather than for an exact list, since a Google contact
    // may be in further groups such as contactGroups/myContacts.
    QCOMPARE(labels(m_app->fake(), m_email, c).contains("Friends"), true);
    if (google()) {
        const QJsonObject n = c.value("names").toArray().first().toObject();
        QCOMPARE(entries(QJsonArray{n}, {"honorificPrefix", "givenName", "middleName", "familyName", "honorificSuffix"}),
                 QStringList{"Ms.|Nora|J|Newman|III"});
        QCOMPARE(c.value("nicknames").toArray().first().toObject().value("value").toString(), QString("Nory"));
        // The boxes have no type to choose: the first address is sent as primary and the following
        // ones as secondary.
        QCOMPARE(emails(c), (QStringList{"nora@one.example|primary", "nora@two.example|secondary",
                                         "nora@three.example|secondary"}));
        QCOMPARE(phones(c), (QStringList{"+1 555 0200|mobile", "+1 555 0201|home", "+1 555 0202|business",
                                         "+1 555 0203|assistant", "+1 555 0204|other"}));
        // The order is part of the comparison and is not the typed one: the other address, typed
        // third, is stored first, followed by home and business.
        QCOMPARE(addresses(c), (QStringList{"3 other Street|City other|R2|10002|Norway|other",
                                            "1 home Street|City home|R0|10000|Norway|home",
                                            "2 business Street|City business|R1|10001|Norway|business"}));
        QCOMPARE(entries(c.value("organizations"), {"name", "title"}), QStringList{"Acme|Buyer"});
        // QJsonObject keeps its keys sorted, hence day, month, year. The values are numbers, not
        // the text that was typed.
        QCOMPARE(compact(c.value("birthdays").toArray().first().toObject().value("date")),
                 QString(R"({"day":9,"month":4,"year":1990})"));
        QCOMPARE(entries(c.value("urls"), {"value"}), QStringList{"https://nora.example.org/"});
        QCOMPARE(entries(c.value("biographies"), {"value"}), QStringList{"Met at the fair\nLikes tea"});
    } else {
        // A Graph contact keeps these as plain members, so it is wrapped in a list of one to let
        // entries() join them into a single line.
        QCOMPARE(entries(QJsonArray{c}, {"title", "givenName", "middleName", "surname", "generation", "nickName"}),
                 QStringList{"Ms.|Nora|J|Newman|III|Nory"});
        QCOMPARE(emails(c), (QStringList{"nora@one.example", "nora@two.example", "nora@three.example"}));
        // Graph has no assistant or other numbers: they go with the business
        // numbers, and the one those two places cannot hold with the home ones.
        QCOMPARE(phones(c), (QStringList{"mobile:+1 555 0200", "home:+1 555 0201", "home:+1 555 0204",
                                         "business:+1 555 0202", "business:+1 555 0203"}));
        QCOMPARE(addresses(c), (QStringList{"homeAddress:1 home Street|City home|R0|10000|Norway",
                                            "businessAddress:2 business Street|City business|R1|10001|Norway",
                                            "otherAddress:3 other Street|City other|R2|10002|Norway"}));
        QCOMPARE(entries(QJsonArray{c}, {"companyName", "jobTitle", "businessHomePage", "personalNotes"}),
                 QStringList{"Acme|Buyer|https://nora.example.org/|Met at the fair\nLikes tea"});
        // Graph's birthday carries a time of day after the date, so just the date is compared.
        QVERIFY(c.value("birthday").toString().startsWith("1990-04-09"));
    }
    // Nora stays in the account, so the expected row count goes from four to five.
    m_rows += 1;
}

void TstFlowEditor::savingWithoutAChangeSendsNothing()
{
    QVERIFY(openEditorOf(kFiona));
    // Cleared after the editor is open, so that requests made by opening it or by earlier tests do
    // not count against the save.
    m_app->fake().clearRequests();
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("info", "No information has been edited."));
    QVERIFY(editorOpen(*m_app));
    // A box changed and changed back is no change either.
    QVERIFY(type(*m_app, "noteField", "Something else"));
    QVERIFY(type(*m_app, "noteField", "Line one"));
    // Together with the line before this restores Fiona's stored note, "Line one\nLine two". The
    // editor has to compare values, not remember that a box was touched.
    newLine(*m_app, "Line two");
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("info", "No information has been edited."));
    // The log was not cleared between the two saves, so this one check covers both.
    QVERIFY(m_app->fake().requests(service()).isEmpty());
    QVERIFY(cancel());
}

// The rows build on each other: each finds Fiona as the one before left her. The first name row
// renames her to Fenella for the rows after it, and the last row puts back the Work label that the
// row before removed.
void TstFlowEditor::editOneField_data()
{
    QTest::addColumn<QString>("part");    // the part of the contact the edit changes
    QTest::addColumn<QString>("field");   // the box typed into, or a chip removed
    QTest::addColumn<QString>("value");
    QTest::newRow("note") << "notes" << "noteField" << "A new note";
    QTest::newRow("second of several e-mails") << "emails" << "emailField1" << "fiona@new.example";
    QTest::newRow("first name") << "names" << "firstNameField" << "Fenella";
    // Her mobile number has its own box, which leaves three numbers for phoneField0 to
    // phoneField2; the last of them is +1 555 0103, the second home number.
    QTest::newRow("second home phone") << "phones" << "phoneField2" << "+1 555 0199";
    QTest::newRow("city of the third address") << "addresses" << "address2/cityField" << "Bergen";
    QTest::newRow("a label removed") << "labels" << "labelChip:Work" << "";
    QTest::newRow("a label added") << "labels" << "categorizeItem:Work" << "";
}

void TstFlowEditor::editOneField()
{
    QFETCH(QString, part);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // Taken before the editor opens; both the untouched parts and the changed one are compared
    // with it after the save.
    const QJsonObject before = fiona();
    // Once the first name row has run, no row carries the old name any more, so the new one is
    // used.
    const QString name = rowOf(*m_app, kFiona) >= 0 ? kFiona : QString("Dr. Fenella Q Four PhD");
    QVERIFY(openEditorOf(name));
    // Two home numbers: the second in a field of its own that keeps its type.
    QCOMPARE(m_app->property(editorItem("phoneField2"), "label").toString(), QString("Other phone"));
    QCOMPARE(m_app->property(editorItem("emailField2/textInput"), "text").toString(),
             QString("fiona@other.example"));
    if (field.startsWith("labelChip:")) {
        // The wait makes sure the removal has reached the editor's labels before the save collects
        // them.
        QVERIFY(press(*m_app, field + "/tagDeleteButton"));
        QVERIFY(m_app->waitFor([&] { return !m_app->find(editorItem(field)); }));
    } else if (field.startsWith("categorizeItem:")) {
        QVERIFY(press(*m_app, "addTagsButton"));
        QVERIFY(m_app->waitForVisible("categorizeMenu"));
        // The menu item is addressed by its own name, without the editor's path that the chip
        // below needs.
        QVERIFY(m_app->click(field));
        QVERIFY(m_app->waitFor([&] { return m_app->find(editorItem("labelChip:Work")); }));
    } else {
        QVERIFY(type(*m_app, field, value));
    }
    m_app->fake().clearRequests();
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("info", "Contact updated successfully."));
    QVERIFY(waitEditorClosed(*m_app));

    // Only the changed part was sent.
    const QList<FakeCloud::LoggedRequest> sent = m_app->fake().requests(service());
    // Exactly one request: the save does not read the contact again first and does not split the
    // change into several writes.
    QCOMPARE(sent.size(), 1);
    QStringList members = cloudParts().value(part);
    if (google()) {
        // Google is told in the query which fields to replace. For the city row this is
        // "addresses", so the whole list is sent, though one city in it changed.
        QCOMPARE(sent.first().queryValue("updatePersonFields"), members.join(','));
    } else {
        // For Graph the members in the body are the change. A part goes whole: a new first name
        // also sends surname, middleName, title, generation and displayName. keys() comes sorted,
        // so the expected names are sorted too.
        QStringList keys = QJsonDocument::fromJson(sent.first().body).object().keys();
        std::sort(members.begin(), members.end());
        QCOMPARE(keys, members);
    }

    // Every other part is as the service held it.
    const QJsonObject after = fiona();
    const QMap<QString, QStringList> parts = cloudParts();
    // Compares the stored JSON member by member, so a lost type, a changed order or a dropped
    // entry in a part that was not edited fails, with the member's name in the message.
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        if (it.key() == part)
            continue;
        for (const QString& member : it.value())
            QVERIFY2(compact(before.value(member)) == compact(after.value(member)), qPrintable(member));
    }
    // And the changed part holds the change and every other value of it.
    const auto replaced = [](QStringList list, const QString& from, const QString& to) {
        for (QString& entry : list)
            entry.replace(from, to);
        return list;
    };
    if (part == "notes") {
        // The first member is biographies or personalNotes. Google's is a list around the text,
        // hence a search and not an exact comparison.
        QCOMPARE(compact(after.value(members.first())).contains("A new note"), true);
        QVERIFY(m_app->waitForProperty("noteInfo", "text", "A new note"));
    } else if (part == "emails") {
        QCOMPARE(emails(after), replaced(emails(before), "fiona@work.example", "fiona@new.example"));
        QCOMPARE(emails(after).size(), google() ? 4 : 3);
    } else if (part == "names") {
        QVERIFY(m_app->waitForProperty("contactFullName", "text", "Dr. Fenella Q Four PhD"));
        // Graph's displayName follows the new first name but has neither prefix nor suffix, so it
        // differs from the full name shown in the window.
        if (google())
            QCOMPARE(entries(after.value("names"), {"honorificPrefix", "givenName", "middleName", "familyName",
                                                    "honorificSuffix"}),
                     QStringList{"Dr.|Fenella|Q|Four|PhD"});
        else
            QCOMPARE(entries(QJsonArray{after}, {"title", "givenName", "middleName", "surname", "generation",
                                                 "displayName"}),
                     QStringList{"Dr.|Fenella|Q|Four|PhD|Fenella Q Four"});
    } else if (part == "phones") {
        // On Google the entry goes from "+1 555 0103|home" to "+1 555 0199|home": the number stays
        // a home number even though its box is labelled "Other phone".
        QCOMPARE(phones(after), replaced(phones(before), "+1 555 0103", "+1 555 0199"));
    } else if (part == "addresses") {
        QCOMPARE(addresses(after), replaced(addresses(before), "Oslo", "Bergen"));
    } else if (field.startsWith("labelChip:")) {
        // Both lists are sorted before they are compared, so the service may keep the remaining
        // labels in another order.
        QStringList expected = labels(m_app->fake(), m_email, before);
        expected.removeAll("Work");
        QStringList got = labels(m_app->fake(), m_email, after);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    } else {
        QVERIFY(labels(m_app->fake(), m_email, after).contains("Work"));
        // One more than before: the added label must not push out those already there.
        QCOMPARE(labels(m_app->fake(), m_email, after).size(), labels(m_app->fake(), m_email, before).size() + 1);
    }
}

void TstFlowEditor::editOfAContactChangedElsewhere()
{
    const QString name = "Gina Elsewhere";
    const QString cloudId = cloudIdOf("Gina");
    // The editor has to be open before the contact changes on the service, so that the save starts
    // from the older state.
    QVERIFY(openEditorOf(name));
    // Changed in the account after the last sync.
    if (google())
        QVERIFY(m_app->fake().changeGooglePerson(m_email, cloudId, QJsonObject{{"biographies",
                                                  array(R"([{"value":"Written elsewhere"}])")}}));
    else
        QVERIFY(m_app->fake().changeGraphContact(m_email, cloudId, QJsonObject{{"personalNotes", "Written elsewhere"}}));
    QVERIFY(type(*m_app, "noteField", "Written here"));
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("error", "Failed to update contact."));
    // The message also has to carry a detail, not just the general sentence.
    QVERIFY(!m_app->messageDetail("error", "Failed to update contact.").isEmpty());
    // The editor stays open with what was typed, ready for another try.
    QVERIFY(editorOpen(*m_app));
    // Both the editor's waiting state and the button's spinner have to end, otherwise there could
    // be no second try.
    QCOMPARE(m_app->property("createContactDialog", "isSaving").toBool(), false);
    QCOMPARE(m_app->property(editorItem("createContactSave"), "loading").toBool(), false);
    QCOMPARE(text(*m_app, "noteField"), QString("Written here"));
    // The service keeps the text written elsewhere; the refused save must not overwrite it.
    const QJsonObject c = cloudContact(m_app->fake(), m_email, cloudId);
    QCOMPARE(google() ? entries(c.value("biographies"), {"value"}).join("") : c.value("personalNotes").toString(),
             QString("Written elsewhere"));
    // The local contact has neither note: the refused one was not stored, and the one written
    // elsewhere has not been downloaded. IFNULL makes a missing note and an empty one compare
    // alike.
    QCOMPARE(sqlScalar("SELECT IFNULL(notes, '') FROM Contact WHERE cloud_id = ?", {cloudId}).toString(), QString());
    QVERIFY(m_app->screenshot(flow("editor-refused")));
    QVERIFY(cancel());
}

void TstFlowEditor::failuresEndTheWait_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("status");   // 0: a broken answer instead
    QTest::addColumn<int>("fault");
    const QList<int> statuses{400, 403, 404, 429, 500, 503};
    const QList<QPair<const char*, FakeCloud::BodyFault>> faults{{"answer cut short", FakeCloud::BodyFault::Truncated},
                                                                 {"connection cut", FakeCloud::BodyFault::ConnectionCut},
                                                                 {"not JSON", FakeCloud::BodyFault::NotJson}};
    // Nine failures, six status codes and three broken answers, for both create and update make 18
    // rows. A row has either a status or a fault; the enum travels as int, the type of its column.
    for (const bool create : {true, false}) {
        const char* op = create ? "create" : "update";
        for (const int status : statuses)
            QTest::addRow("%s, %d", op, status) << create << status << int(FakeCloud::BodyFault::None);
        for (const auto& fault : faults)
            QTest::addRow("%s, %s", op, fault.first) << create << 0 << int(fault.second);
    }
}

void TstFlowEditor::failuresEndTheWait()
{
    QFETCH(bool, create);
    QFETCH(int, status);
    QFETCH(int, fault);
    const QString bare = "Bare Nobody";
    if (create) {
        QVERIFY(m_app->click("newContactButton"));
        QVERIFY(m_app->waitForVisible("createContactDialog"));
        QVERIFY(type(*m_app, "firstNameField", "Failing"));
    } else {
        QVERIFY(openEditorOf(bare));
        QVERIFY(type(*m_app, "noteField", "Not stored"));
    }
    // Count and contact are taken just before the failure is set up. Bare is compared in the
    // create rows as well, where nothing should touch that contact.
    const int count = cloudCount();
    const QJsonObject before = cloudContact(m_app->fake(), m_email, cloudIdOf("Bare"));
    // A throttled request goes again: refused past its allowance of tries. A
    // broken answer breaks every send: the network layer sends a request again
    // by itself when the connection closes before it has seen the request written.
    if (status)
        m_app->fake().failNext(service(), status == 429 || status == 503 ? 1000 : 1, status);
    else
        m_app->fake().faultNext(service(), 1000, FakeCloud::BodyFault(fault));
    m_app->clearMessages();
    QVERIFY(save());
    const QString failure = create ? "Failed to create contact." : "Failed to update contact.";
    QVERIFY(m_app->waitForMessage("error", failure));
    // Up to 1000 failures were ordered and few are used up, so the rest have to go before the next
    // request. Not earlier than the error message, or a repeated try could succeed.
    m_app->fake().clearFailures();
    QVERIFY(!m_app->messageDetail("error", failure).isEmpty());
    QVERIFY(editorOpen(*m_app));
    QCOMPARE(m_app->property("createContactDialog", "isSaving").toBool(), false);
    QCOMPARE(m_app->property(editorItem("createContactSave"), "loading").toBool(), false);
    QVERIFY(m_app->item(editorItem("createContactCancel"))->isEnabled());
    // Left out for broken answers, because the service may have carried out the request before its
    // answer was spoiled.
    if (status) {
        // Refused by the service: nothing changed there or here.
        QCOMPARE(cloudCount(), count);
        QCOMPARE(compact(cloudContact(m_app->fake(), m_email, cloudIdOf("Bare"))), compact(before));
    }
    // Unlike the service's side this holds for broken answers too: without a readable answer
    // neither the new contact nor the note is stored locally.
    QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE first_name = 'Failing'").toInt(), 0);
    QCOMPARE(sqlScalar("SELECT IFNULL(notes, '') FROM Contact WHERE first_name = 'Bare'").toString(), QString());
    // The service may have made the contact before its answer broke: the next
    // download brings it; it is not this test's business.
    QVERIFY(cancel());
}

void TstFlowEditor::jsonRules()
{
    QVERIFY(m_app->click("newContactButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QVERIFY(type(*m_app, "firstNameField", "Solo"));
    // A picture needs a contact first.
    m_app->clearMessages();
    // The editor is still open on an unsaved contact, so there is nothing the picture could belong
    // to.
    QVERIFY(press(*m_app, "editorPictureArea"));
    QVERIFY(m_app->waitForMessage("error", "Please create a contact first before adding a profile picture."));

    // Asks the editor for the JSON it would send, without saving; the checks below can look at it
    // after each change.
    QJsonObject json = editorJson(*m_app);
    QCOMPARE(json.value("display_name").toString(), QString("Solo"));
    QCOMPARE(json.value("extensions").toArray().first().toObject().value("starred").toInt(), 0);
    QCOMPARE(json.value("extensions").toArray().first().toObject().value("extensionName").toString(),
             QString("customExt1"));
    // Counts the top-level members for a contact with little more than a first name. A member
    // added to or dropped from the editor's JSON has to change this number.
    QCOMPARE(json.keys().size(), 18);
    // An empty number, the mobile one included, is not sent.
    QVERIFY(addField(*m_app, "addPhoneButton", "addPhoneMenu", "addPhoneItem_home"));
    // Two empty boxes are there now, mobile and home, and neither may leave an entry.
    QCOMPARE(editorJson(*m_app).value("phone_numbers").toArray().size(), 0);
    QVERIFY(type(*m_app, "phoneField0", "+1 555 0300"));
    QCOMPARE(compact(editorJson(*m_app).value("phone_numbers")), QString(R"([{"number":"+1 555 0300","type":"home"}])"));
    QVERIFY(type(*m_app, "lastNameField", "Last"));
    QCOMPARE(editorJson(*m_app).value("display_name").toString(), QString("Solo Last"));

    // The birthday: joined as typed; empty unless all three boxes are filled.
    QVERIFY(addField(*m_app, "addOthersButton", "addOthersMenu", "addBirthdayItem"));
    QVERIFY(type(*m_app, "birthYearField", "1985"));
    QVERIFY(type(*m_app, "birthMonthField", "3"));
    // Year and month are filled and the day is not, so the result is empty rather than a partial
    // date.
    QCOMPARE(editorJson(*m_app).value("birthday").toString(), QString());
    QVERIFY(type(*m_app, "birthDayField", "7"));
    // No zeros are put in front: 3 and 7 stay as typed.
    QCOMPARE(editorJson(*m_app).value("birthday").toString(), QString("1985-3-7"));
    // The boxes refuse what is no month, day or year up to now.
    QVERIFY(type(*m_app, "birthMonthField", "13"));
    QCOMPARE(text(*m_app, "birthMonthField"), QString("1"));
    QVERIFY(type(*m_app, "birthDayField", "32"));
    QCOMPARE(text(*m_app, "birthDayField"), QString("3"));
    QVERIFY(type(*m_app, "birthYearField", "19850"));
    QCOMPARE(text(*m_app, "birthYearField"), QString("1985"));
    // A year after this one or before 1900, or a day the month does not have, is not saved.
    m_app->fake().clearRequests();
    // The upper limit moves with the current date, so the first year is worked out when the test
    // runs. All three boxes are filled again each round, since the checks above left them with cut
    // values.
    for (const QString& year : {QString::number(QDate::currentDate().year() + 1), QString("1850")}) {
        QVERIFY(type(*m_app, "birthMonthField", "3"));
        QVERIFY(type(*m_app, "birthDayField", "7"));
        QVERIFY(type(*m_app, "birthYearField", year));
        m_app->clearMessages();
        QVERIFY(save());
        QVERIFY(m_app->waitForMessage("error", "Please enter a valid birthday."));
    }
    QVERIFY(type(*m_app, "birthYearField", "1985"));
    QVERIFY(type(*m_app, "birthMonthField", "2"));
    // Each box accepts its own number, but February has no 30th, so the refusal has to come from
    // the date as a whole when saving.
    QVERIFY(type(*m_app, "birthDayField", "30"));
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("error", "Please enter a valid birthday."));
    // The log was cleared before the loop, so this covers the three refused saves: next year, 1850
    // and 30 February.
    QVERIFY(m_app->fake().requests(service()).isEmpty());
    QCOMPARE(m_app->property("createContactDialog", "isSaving").toBool(), false);
    QVERIFY(cancel());

    // A favourite says so; the birthday it was stored with comes back as it was.
    QVERIFY(sqlExec("UPDATE Contact SET is_favorites = 1, birthday = '0-05-07' WHERE first_name = 'Bare'"));
    QVERIFY(openEditorOf("Bare Nobody"));
    json = editorJson(*m_app);
    QCOMPARE(json.value("extensions").toArray().first().toObject().value("starred").toInt(), 1);
    // Year 0 and the leading zeros come back unchanged; going through a date or a number would
    // turn 05 into 5 and make an untouched birthday look edited.
    QCOMPARE(json.value("birthday").toString(), QString("0-05-07"));
    QCOMPARE(text(*m_app, "birthMonthField"), QString("05"));
    // A stored birthday shows its row without being picked from the menu first.
    QVERIFY(m_app->property(editorItem("birthdayRow"), "visible").toBool());
    QVERIFY(cancel());
    // Bare is used again by later tests, so the contact gets its former values back.
    QVERIFY(sqlExec("UPDATE Contact SET is_favorites = 0, birthday = NULL WHERE first_name = 'Bare'"));
}

void TstFlowEditor::contactGoneMeanwhile_data()
{
    // Editing can start from the toolbar or from a card of the merge view; both have to notice
    // that the contact is gone.
    QTest::addColumn<bool>("fromMergeView");
    QTest::newRow("list") << false;
    QTest::newRow("merge card") << true;
}

// The contact went after its row or card was shown: the editor does not open
// (no dialog is left that cannot be closed), and the user is told.
void TstFlowEditor::contactGoneMeanwhile()
{
    QFETCH(bool, fromMergeView);
    const QString row = "accountRow:" + m_email;
    QString button = "editButton";
    if (fromMergeView) {
        QVERIFY(m_app->click(row + "/mergeButton"));
        QVERIFY(m_app->waitForVisible("conflictKind:14"));
        QVERIFY(m_app->click("conflictKind:14"));
        // Waits for the scan to end with Cora as the one finding, so card 0 is hers.
        QVERIFY(m_app->waitFor([&] { return m_app->property("conflictRightPanel", "groupCount").toInt() == 1; }));
        button = "conflictGroupList/groupCard:0/editButton";
    } else {
        QVERIFY(show("Cora Company"));
    }
    // Read while she is still live, as localId skips deleted contacts; the id is needed again to
    // bring her back.
    const int id = localId("Cora");
    // Changes the database behind the program's back, so the row or card stays on screen and its
    // button can still be clicked.
    QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = ?", {id}));
    m_app->clearMessages();
    QVERIFY(m_app->click(button));
    QVERIFY(m_app->waitForMessage("error", "This contact no longer exists."));
    // Gives a dialog that opens late time to appear before its absence is checked.
    QVERIFY(m_app->waitForFrames(3));
    QVERIFY(!editorOpen(*m_app));
    // Cora is needed by the second row and by the two tests after this one.
    QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 0 WHERE id = ?", {id}));
    if (fromMergeView) {
        QVERIFY(m_app->click(row + "/allContactsButton"));
        QVERIFY(m_app->waitForVisible("rightPanel"));
    }
}

void TstFlowEditor::editFromMergeView()
{
    // "Edit" on a finding opens the same editor with the contact read whole;
    // a save rescans, and the fixed contact is no longer a finding.
    const QString row = "accountRow:" + m_email;
    QVERIFY(m_app->click(row + "/mergeButton"));
    QVERIFY(m_app->waitForVisible("conflictResolutionView"));
    QVERIFY(m_app->waitForVisible("conflictKind:14"));
    QVERIFY(m_app->click("conflictKind:14"));
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictRightPanel", "groupCount").toInt() == 1; }));
    QVERIFY(m_app->waitForVisible("conflictGroupList/groupCard:0/editButton"));
    QVERIFY(m_app->click("conflictGroupList/groupCard:0/editButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QCOMPARE(m_app->property("createContactDialog", "currentEditContactId").toInt(), localId("Cora"));
    QCOMPARE(text(*m_app, "companyField"), QString("Cora Works"));
    QCOMPARE(text(*m_app, "emailField0"), QString("cora@example.org"));
    QVERIFY(addField(*m_app, "addWorkFieldButton", "addWorkFieldMenu", "addJobTitleItem"));
    QVERIFY(type(*m_app, "jobTitleField", "Owner"));
    m_app->clearMessages();
    QVERIFY(save());
    QVERIFY(m_app->waitForMessage("info", "Contact updated successfully."));
    QVERIFY(waitEditorClosed(*m_app));
    // Nothing is clicked between the save and this wait: the count has to drop from 1 to 0 by
    // itself.
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictRightPanel", "groupCount").toInt() == 0; }));
    const QJsonObject c = cloudContact(m_app->fake(), m_email, cloudIdOf("Cora"));
    QCOMPARE(google() ? entries(c.value("organizations"), {"name", "title"}).join("")
                      : c.value("companyName").toString() + "|" + c.value("jobTitle").toString(),
             QString("Cora Works|Owner"));
    // Adding a job title leaves her e-mail address as the single one it was.
    QCOMPARE(emails(c).size(), 1);
    QVERIFY(m_app->click(row + "/allContactsButton"));
    QVERIFY(m_app->waitForVisible("rightPanel"));
}

void TstFlowEditor::deleteKeyInTheTrash()
{
    // The Delete key of the list is the toolbar's Delete: to the trash, then in the trash for good.
    QVERIFY(show("Cora Company"));
    QVERIFY(m_app->pressKey("contactsList", Qt::Key_Delete));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts deleted successfully."));
    const QString row = "accountRow:" + m_email;
    QVERIFY(m_app->click(row + "/trashButton"));
    // Waits for the list to hold exactly Cora, which tells both that the view has switched to the
    // trash and that nobody else was deleted.
    QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Cora Company"}; }));
    // The key acts on the current row, so there has to be one before it is pressed.
    QVERIFY(m_app->waitForProperty("contactsListView", "currentIndex", 0));
    QVERIFY(m_app->pressKey("contactsList", Qt::Key_Delete));
    // The same key now leads to a different dialog, as in the trash deleting is final. It is
    // declined, and Cora has to be there still.
    QVERIFY(m_app->waitForVisible("clearTrashDialog"));
    QVERIFY(m_app->click("clearTrashDialog/negativeButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("clearTrashDialog"); }));
    QCOMPARE(names(*m_app), QStringList{"Cora Company"});
    // A double-click in the trash edits nothing.
    QVERIFY(showRow(*m_app, 0));
    QTest::mouseDClick(m_app->window(), Qt::LeftButton, Qt::NoModifier,
                       m_app->item("contactRow:0/contactRowArea")->mapToScene(QPointF(120, 22)).toPoint());
    // Nothing is expected to happen, so there is nothing to wait for; two frames give a wrongly
    // opened editor the chance to show.
    QVERIFY(m_app->waitForFrames(2));
    QVERIFY(!editorOpen(*m_app));
    QVERIFY(m_app->click(row + "/allContactsButton"));
    // Bare's row is not in the trash, so its appearance tells that the list has switched back.
    // Cora stays in the trash and is no longer there for later tests.
    QVERIFY(m_app->waitFor([&] { return rowOf(*m_app, "Bare Nobody") >= 0; }));
}

void TstFlowEditor::refusedAtOnce_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("create") << true;
    QTest::newRow("update") << false;
}

// The engine refuses at once (the sign-in can no longer be renewed): no
// completion will come, so the editor leaves its waiting state with the failure.
void TstFlowEditor::refusedAtOnce()
{
    QFETCH(bool, create);
    if (create) {
        QVERIFY(m_app->click("newContactButton"));
        QVERIFY(m_app->waitForVisible("createContactDialog"));
        QVERIFY(type(*m_app, "firstNameField", "Refused"));
    } else {
        QVERIFY(openEditorOf("Bare Nobody"));
        QVERIFY(type(*m_app, "noteField", "Refused"));
    }
    // Done with the editor already open and filled. Both steps are needed: the expired sign-in
    // forces a renewal, and the revoked token makes that renewal fail.
    m_app->fake().revokeRefreshToken(m_email);
    QVERIFY(sqlExec("UPDATE Account SET expiration = 0 WHERE account = ?", {m_email}));
    m_app->fake().clearRequests();
    m_app->clearMessages();
    QVERIFY(save());
    const QString failure = create ? "Failed to create contact." : "Failed to update contact.";
    QVERIFY(m_app->waitForMessage("error", failure));
    QCOMPARE(m_app->property("createContactDialog", "isSaving").toBool(), false);
    // Counts requests to the contact service, of which there must be none: the save ended before
    // anything was sent.
    QVERIFY(m_app->fake().requests(service()).isEmpty());
    // The account asks to be signed in again; that dialog is not this test's.
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    // This dialog comes up while the editor is still open, so it has to be closed before the
    // editor's Cancel is clicked.
    QVERIFY(m_app->click("addAccountDialog/addAccountClose"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    QVERIFY(cancel());
}

// The test class is declared in a .cpp file, so moc's output has to be included at the end, after
// the class, for its slots to be known.
ROSTELLA_HARNESS_MAIN(TstFlowEditor)
#include "tst_flow_editor.moc"
