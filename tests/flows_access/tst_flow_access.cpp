// Screen readers and the keyboard through the real window against the fake
// services, in one start of the program: the accessibility tree of the main
// window, of the merge view, of every menu and of every dialog has a role and a
// name for each item a user can focus or act on; Tab goes round every control
// of the window and of each dialog in reading order and Shift+Tab back;
// every icon on show is the bitmap the build drew from its SVG at its size;
// dialogs and menus open from the keyboard, close with Escape and leave the
// focus where it was; and a whole task from the keyboard alone: add a contact
// with a tag, merge a group, export.
#include "AccessCheck.h"
#include "IconCheck.h"

#include "../flows_files/FilesFlow.h"
#include "../flows_merge/MergeFlowSupport.h"

#include "AppStartup.h"

#include <QAccessible>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace mergeflow;

namespace {
const QString kEmail = "ada.access@gmail.com";
const QString kRow = "accountRow:" + kEmail;

// Counts what the mouse does anywhere in the program.
class MouseWatch : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            ++count;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class TstFlowAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindow();
    void toastsAreAlerts();
    void statesAreExposed();
    void menus_data();
    void menus();
    void dialogs_data();
    void dialogs();
    void aboutWindow();
    void mergeView();
    void keyboardOnly();
    void cleanup();
    void cleanupTestCase();

private:
    QQuickWindow* window() const { return m_app->window(); }
    // Gives the item the focus as Tab would, and presses Return on it.
    bool pressFromKeyboard(const QString& path);
    // The pop-up's own item: the scope of its Tab order.
    QQuickItem* popupScope(const QString& name) const;
    bool prepare(const QString& step);
    static QStringList rotatedTo(const QStringList& order, const QString& first);
    // The window's tree and items, then Tab round it from the search box.
    QStringList checkWholeWindow(QStringList* order);
    // Presses Tab until the focused control is heard as `name`; false when a
    // whole round does not reach it.
    bool tabTo(const QString& name);
    bool tabToAndPress(const QString& name);

    AppHarness* m_app = nullptr;
    std::unique_ptr<FilesFlow::PrivateHome> m_home;
};

bool TstFlowAccess::pressFromKeyboard(const QString& path)
{
    QQuickItem* item = m_app->item(path);
    if (!item || !item->isVisible() || !item->isEnabled() || !m_app->scrollIntoView(path))
        return false;
    item->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(item->window(), Qt::Key_Return);
    return true;
}

QQuickItem* TstFlowAccess::popupScope(const QString& name) const
{
    QObject* popup = m_app->find(name);
    QQuickItem* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

QStringList TstFlowAccess::rotatedTo(const QStringList& order, const QString& first)
{
    const int at = order.indexOf(first);
    if (at < 0)
        return order;
    return order.mid(at) + order.mid(0, at);
}

QStringList TstFlowAccess::checkWholeWindow(QStringList* order)
{
    QStringList problems = access::problemsIn(window()) + icons::problemsIn(window());
    m_app->item("searchBox")->forceActiveFocus(Qt::TabFocusReason);
    problems += access::checkTabOrder(window(), window()->contentItem(), order);
    return problems;
}

bool TstFlowAccess::tabTo(const QString& name)
{
    for (int i = 0; i < 200; ++i) {
        QQuickItem* focused = window()->activeFocusItem();
        if (focused && focused->isEnabled() && access::heard(focused) == name)
            return true;
        QTest::keyClick(window(), Qt::Key_Tab);
    }
    qWarning("Tab never reaches \"%s\"", qPrintable(name));
    return false;
}

bool TstFlowAccess::tabToAndPress(const QString& name)
{
    if (!tabTo(name))
        return false;
    QTest::keyClick(window(), Qt::Key_Return);
    return true;
}

void TstFlowAccess::initTestCase()
{
    // The export goes to the download folder of a home of its own.
    m_home = std::make_unique<FilesFlow::PrivateHome>();
    QVERIFY(m_home->isValid());
    m_app = new AppHarness();
    QVector<Contact> contacts;
    Contact henry = person("Henry", "Namesake");
    henry.phones = {{"+1 555 0101", "mobile"}};
    henry.emails = {{"henry.a@example.org", "home"}};
    henry.labels = QStringList{"Family"};
    Contact henryToo = person("Henry", "Namesake");
    henryToo.emails = {{"henry.b@example.org", "work"}};
    henryToo.labels = QStringList{"Work"};
    Contact grace = person("Grace", "Hopper");
    grace.emails = {{"grace@example.org", "work"}};
    contacts << henry << henryToo << grace;
    const SeedAccount account{kEmail, 1, m_app->fake().addAccount(kEmail, 1)};
    addToFake(m_app->fake(), kEmail, 1, contacts);
    QVERIFY(m_app->start([&](const QString& path) { return seedAccounts(path, {account}); }));
    window()->resize(1280, 860);
    // Keys reach the window the user works in: it is the active one.
    window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window()));
    QVERIFY(m_app->waitForProperty(kRow, "isExpansion", true));
    QVERIFY(m_app->waitForProperty(kRow, "busy", false, 60000));
    QVERIFY(m_app->waitFor([&] { return contextModel(m_app, "contactsListModel")->rowCount() == 3; }));
    QVERIFY(m_app->waitForVisible("labelRow:1"));
    // A screen reader comes up: the controls on show hear of it, as they would from one.
    QAccessible::setActive(true);
    QVERIFY(m_app->waitForFrames());
}

// A failed case leaves no pop-up open for the next one.
void TstFlowAccess::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    // Each pop-up's item (in the window's overlay) belongs to its pop-up.
    for (QQuickItem* item : window()->contentItem()->findChildren<QQuickItem*>()) {
        QObject* popup = item->inherits("QQuickPopupItem") ? item->parent() : nullptr;
        if (popup && popup->property("visible").toBool())
            QMetaObject::invokeMethod(popup, "close");
    }
    m_app->waitForFrames();
}

void TstFlowAccess::cleanupTestCase()
{
    m_app->closeWithButton();
    delete m_app;
    m_home.reset();
}

void TstFlowAccess::mainWindow()
{
    // Reading order: title bar, accounts, tags, toolbar, the list's header and
    // rows, the contact's details.
    QStringList order;
    const QStringList problems = checkWholeWindow(&order);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    const QStringList expected = {"Settings", "Menu", "Minimize", "Maximize", "Close", kEmail, "Update contacts",
                                  "Favorites", "All contacts", "Merge & fix", "Trash", "Add Account", "Tags",
                                  "Family", "Rename tag", "Delete tag", "Work", "Rename tag", "Delete tag",
                                  "New contact", "Edit", "Delete", "Add to favorites", "Manage contacts",
                                  "All contacts", "By first name", "Grace Hopper", "Change photo", "Send email",
                                  "Search"};
    QVERIFY2(rotatedTo(order, "Settings") == expected, qPrintable(order.join(" | ")));
}

// Messages of the info bar are alerts named by their text, in the tree while
// they show: screen readers announce an alert as it appears.
void TstFlowAccess::toastsAreAlerts()
{
    QMetaObject::invokeMethod(window(), "showError", Q_ARG(QVariant, "Failed to save settings."),
                              Q_ARG(QVariant, "The disk is full."), Q_ARG(QVariant, 0));
    struct Find {
        static QAccessibleInterface* alert(QAccessibleInterface* iface, const QString& name, int depth = 0)
        {
            if (!iface || depth > 80 || iface->state().invisible)
                return nullptr;
            if (iface->role() == QAccessible::AlertMessage && iface->text(QAccessible::Name) == name)
                return iface;
            for (int i = 0; i < iface->childCount(); ++i) {
                if (QAccessibleInterface* found = alert(iface->child(i), name, depth + 1))
                    return found;
            }
            return nullptr;
        }
    };
    QAccessibleInterface* alert = Find::alert(QAccessible::queryAccessibleInterface(window()), "Failed to save settings.");
    QVERIFY(alert);
    QCOMPARE(alert->text(QAccessible::Description), QString("The disk is full."));
    // Taken away rather than waited out, for the next function.
    QVERIFY(QMetaObject::invokeMethod(window()->property("infoBar").value<QObject*>(), "clear"));
    QVERIFY(m_app->waitForVisible("infoBarMessage", false));
}

// What a screen reader says of a row changes with it: the account's header is
// checked while the account is expanded, the contact row is selected while
// current and checked while ticked (Ctrl+Space).
void TstFlowAccess::statesAreExposed()
{
    auto stateOf = [&](const QString& path) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_app->item(path));
        return iface ? iface->state() : QAccessible::State();
    };
    const QString header = kRow + "/accountHeaderArea";
    QAccessibleInterface* headerFace = QAccessible::queryAccessibleInterface(m_app->item(header));
    QVERIFY(headerFace);
    QCOMPARE(headerFace->text(QAccessible::Name), kEmail);
    QVERIFY(stateOf(header).checkable);
    QVERIFY(stateOf(header).checked);
    QVERIFY(pressFromKeyboard(header));
    QVERIFY(m_app->waitForProperty(kRow, "isExpansion", false));
    QVERIFY(!stateOf(header).checked);
    QVERIFY(pressFromKeyboard(header));
    QVERIFY(m_app->waitForProperty(kRow, "isExpansion", true));
    QVERIFY(stateOf(header).checked);
    QVERIFY(m_app->waitForVisible("contactRow:0"));

    const QString row = "contactRow:0";
    QAccessibleInterface* rowFace = QAccessible::queryAccessibleInterface(m_app->item(row));
    QVERIFY(rowFace);
    QCOMPARE(rowFace->role(), QAccessible::ListItem);
    QCOMPARE(rowFace->text(QAccessible::Name), QString("Grace Hopper"));
    m_app->item(row)->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(m_app->waitFor([&] { return stateOf(row).selected; }));
    QVERIFY(!stateOf(row).checked);
    QTest::keyClick(window(), Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(m_app->waitFor([&] { return stateOf(row).checked; }));
    QTest::keyClick(window(), Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(m_app->waitFor([&] { return !stateOf(row).checked; }));
}

void TstFlowAccess::menus_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("application menu") << "menuButton" << "appMenu"
                                      << QStringList{"User Guide", "Product FAQ", "Show Log in File Manager",
                                                     "Feedback and Support", "Check for Updates", "About"};
    QTest::newRow("sort") << "sortButton" << "sortMenu"
                          << QStringList{"First name", "Last name", "Company", "Recently added"};
    QTest::newRow("manage contacts") << "manageContactsButton" << "manageContactsMenu"
                                     << QStringList{"Import contacts", "Export contacts"};
}

// Opened from the keyboard a menu has its first item focused, Down goes through
// every item, Escape closes it and the focus is back on its button.
void TstFlowAccess::menus()
{
    QFETCH(QString, opener);
    QFETCH(QString, menu);
    QFETCH(QStringList, items);

    QVERIFY(pressFromKeyboard(opener));
    QVERIFY(m_app->waitForProperty(menu, "opened", true));
    const QStringList problems = access::problemsIn(window()) + icons::problemsIn(window());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QStringList heard;
    QVERIFY(m_app->waitFor([&] { return access::heard(window()->activeFocusItem()) == items.first(); }));
    heard << access::heard(window()->activeFocusItem());
    for (int i = 1; i < items.size() + 1; ++i) {
        QTest::keyClick(window(), Qt::Key_Down);
        heard << access::heard(window()->activeFocusItem());
    }
    // Down stops at the last item.
    QCOMPARE(heard, items + QStringList{items.last()});
    QTest::keyClick(window(), Qt::Key_Escape);
    QVERIFY(m_app->waitForVisible(menu, false));
    QVERIFY(m_app->waitFor([&] { return m_app->item(opener)->hasActiveFocus(); }));
}

void TstFlowAccess::dialogs_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("add account") << "" << "addAccountRowButton" << "addAccountDialog"
                                 << QStringList{"Enter email address", "Close"};
    QTest::newRow("new contact") << "" << "newContactButton" << "createContactDialog"
                                 << QStringList{"First name", "Last name", "Add name field", "Email address",
                                                "Add email", "Mobile phone number", "Add phone", "Add address",
                                                "Company", "Add work field", "Tags", "Add others", "Note",
                                                "Cancel", "Close", "Change photo"};
    QTest::newRow("edit contact") << "" << "editButton" << "createContactDialog"
                                  << QStringList{"First name", "Last name", "Add name field", "Email address",
                                                 "Add email", "Mobile phone number", "Add phone", "Add address",
                                                 "Company", "Add work field", "Tags", "Add others", "Note",
                                                 "Cancel", "Save", "Close", "Change photo"};
    QTest::newRow("change photo") << "" << "changePhotoButton" << "changePhotoDialog"
                                  << QStringList{"Upload a new photo", "Cancel", "Close"};
    QTest::newRow("delete contact") << "" << "deleteButton" << "deleteContactDialog"
                                    << QStringList{"Cancel", "Delete"};
    QTest::newRow("create tag") << "" << "addTagButton" << "createLabelDialog"
                                << QStringList{"New tags", "Cancel", "Save"};
    QTest::newRow("rename tag") << "focus tag" << "labelRow:0/labelRenameButton" << "createLabelDialog"
                                << QStringList{"New tags", "Cancel", "Save"};
    QTest::newRow("delete tag") << "focus tag" << "labelRow:0/labelDeleteButton" << "deleteLabelDialog"
                                << QStringList{"Cancel", "Delete"};
    QTest::newRow("settings") << "" << "settingsButton" << "settingDialog"
                              << QStringList{"General", "Before last name", "Following last name",
                                             "Default Account", "Close"};
    QTest::newRow("full name rules") << "settings conflicts" << "conflictSetting:duplicate_name/kindSettings"
                                     << "fullNamePopup"
                                     << QStringList{"Full Name", "First Name", "Middle Name", "Last Name", "Prefix",
                                                    "Suffix", "Cancel", "OK"};
    QTest::newRow("allowed prefixes") << "settings conflicts" << "conflictSetting:unusual_prefix/kindSettings"
                                      << "prefixSuffixPopup" << QStringList{"Edit", "Reset", "Cancel", "OK"};
    QTest::newRow("remove account") << "settings account" << "removeAccountButton" << "removeAccountDialog"
                                    << QStringList{"No", "Yes"};
    QTest::newRow("import") << "manage menu" << "importContactsItem" << "importContactsDialog"
                            << QStringList{"Contacts file", "Browse", "Label", "Cancel", "Close"};
    QTest::newRow("export") << "manage menu" << "exportContactsItem" << "exportContactsDialog"
                            << QStringList{"All contacts", "CSV", "Google CSV", "Export", "Cancel", "Close"};
    QTest::newRow("update prompt") << "update offered" << "checkUpdatesItem" << "updateDialog"
                                   << QStringList{"No", "Ignore", "Yes"};
}

bool TstFlowAccess::prepare(const QString& step)
{
    if (step.isEmpty())
        return true;
    if (step == "focus tag")
        return m_app->waitForVisible("labelRow:0") && (m_app->item("labelRow:0/labelRowArea")->forceActiveFocus(), true)
               && m_app->waitForVisible("labelRow:0/labelRenameButton");
    if (step == "manage menu")
        return pressFromKeyboard("manageContactsButton") && m_app->waitForProperty("manageContactsMenu", "opened", true);
    if (step == "update offered") {
        m_app->fake().setUpdateAnswer(400, "9.9.9", "https://download.example.test/rostella.deb");
        return pressFromKeyboard("menuButton") && m_app->waitForProperty("appMenu", "opened", true);
    }
    if (step.startsWith("settings ")) {
        // Through the tabs with the arrow keys.
        const int steps = step == "settings conflicts" ? 1 : 3;
        if (!pressFromKeyboard("settingsButton") || !m_app->waitForProperty("settingDialog", "opened", true)
            || !m_app->waitFor([&] { return access::heard(window()->activeFocusItem()) == "General"; }))
            return false;
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(window(), Qt::Key_Right);
        return m_app->waitForProperty("settingTabs", "currentIndex", steps);
    }
    return false;
}

// Each dialog, opened from the keyboard: its tree and the items behind it, Tab
// round its controls in reading order (Shift+Tab back) without leaving it,
// Escape closes it and the focus goes back to what opened it.
void TstFlowAccess::dialogs()
{
    QFETCH(QString, before);
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(QStringList, order);

    QVERIFY2(prepare(before), qPrintable(before));
    QQuickItem* openerItem = m_app->item(opener);
    QVERIFY(openerItem);
    // A menu item opens the dialog: the focus goes back to the menu's button.
    const QString returnsTo = before == "manage menu" ? "manageContactsButton"
                            : before == "update offered" ? "menuButton" : opener;
    QVERIFY(pressFromKeyboard(opener));
    QVERIFY(m_app->waitForProperty(dialog, "opened", true));
    QQuickItem* scope = popupScope(dialog);
    QVERIFY(scope);
    // The first control inside has the focus.
    QVERIFY(m_app->waitFor([&] { return scope->isAncestorOf(window()->activeFocusItem()); }));
    QVERIFY(m_app->screenshot("access-" + QString(QTest::currentDataTag()).replace(' ', '-')));

    const QStringList problems = access::problemsIn(window()) + icons::problemsIn(window());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QAccessibleInterface* dialogFace = QAccessible::queryAccessibleInterface(scope);
    QCOMPARE(dialogFace->role(), QAccessible::Dialog);
    QVERIFY2(!dialogFace->text(QAccessible::Name).isEmpty(), qPrintable(dialog));

    QStringList heard;
    const QStringList tabProblems = access::checkTabOrder(window(), scope, &heard);
    QVERIFY2(tabProblems.isEmpty(), qPrintable(tabProblems.join('\n')));
    QVERIFY2(rotatedTo(heard, order.first()) == order, qPrintable(heard.join(" | ")));

    QTest::keyClick(window(), Qt::Key_Escape);
    QVERIFY(m_app->waitForVisible(dialog, false));
    QVERIFY2(m_app->waitFor([&] { return m_app->item(returnsTo) && m_app->item(returnsTo)->hasActiveFocus(); }),
             qPrintable(access::describe(window()->activeFocusItem())));
    if (before.startsWith("settings ")) {
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(m_app->waitForVisible("settingDialog", false));
    }
}

// The About window is a window of its own: its tree, its one control focused,
// Escape closes it.
void TstFlowAccess::aboutWindow()
{
    QVERIFY(pressFromKeyboard("menuButton") && m_app->waitForProperty("appMenu", "opened", true));
    QVERIFY(pressFromKeyboard("aboutItem"));
    QVERIFY(m_app->waitForVisible("aboutWindow"));
    QQuickWindow* about = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->objectName() == "aboutWindow")
            about = qobject_cast<QQuickWindow*>(w);
    }
    QVERIFY(about && QTest::qWaitForWindowExposed(about));
    about->requestActivate();
    QVERIFY(m_app->waitFor([&] { return about->activeFocusItem() == m_app->item("moreInfoButton"); }));
    const QStringList problems = access::problemsIn(about) + icons::problemsIn(about);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(access::heard(about->activeFocusItem()), QString("More Info"));
    // The press alone: the window goes with it, and a release would reach a deleted window.
    const QPointer<QQuickWindow> watched(about);
    QTest::keyPress(about, Qt::Key_Escape);
    QVERIFY(m_app->waitFor([&] { return !watched || !watched->isVisible(); }));
}

// "Merge & fix" in place of the contact list: the kinds, the groups of one kind
// and their buttons.
void TstFlowAccess::mergeView()
{
    QVERIFY(pressFromKeyboard(kRow + "/mergeButton"));
    QVERIFY(m_app->waitForVisible("conflictResolutionView"));
    QVERIFY(m_app->waitForVisible("conflictKind:1"));
    QVERIFY(pressFromKeyboard("conflictKind:1"));
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictGroupList", "count").toInt() == 1; }));
    QVERIFY(m_app->waitForFrames());
    QStringList order;
    const QStringList problems = checkWholeWindow(&order);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QStringList expected = {"Trash", "Add Account", "Tags", "Family", "Rename tag", "Delete tag", "Work",
                            "Rename tag", "Delete tag", "Rescan", "Exact duplicate contacts", "Duplicate name"};
    QVERIFY2(access::inOrder(order, expected), qPrintable(order.join(" | ")));
    expected = QStringList{"Duplicate name", "Merge all", "Ignore all", "Edit Henry Namesake", "Edit Henry Namesake", "Ignore",
                "Merge", "Search"};
    QVERIFY2(access::inOrder(order, expected), qPrintable(order.join(" | ")));
}

// A user without a mouse: a new contact with a tag, the duplicate group merged
// and every contact exported, with Tab, arrows, Enter and typing only.
void TstFlowAccess::keyboardOnly()
{
    MouseWatch mouse;
    qApp->installEventFilter(&mouse);
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    };
    auto tagsOf = [](const QString& first) {
        QSqlQuery q;
        q.prepare("SELECT g.name FROM Labels l JOIN Contact c ON c.id = l.contact_id"
                  " JOIN Groups g ON g.api_group_id = l.label_name"
                  " WHERE c.first_name = ? AND c.is_deleted = 0 ORDER BY 1");
        q.addBindValue(first);
        q.exec();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };

    // A new contact, tagged in the editor, from the list of all contacts.
    QVERIFY(tabToAndPress("All contacts"));
    QVERIFY(m_app->waitForVisible("rightPanel"));
    QVERIFY(tabToAndPress("New contact"));
    QVERIFY(m_app->waitForProperty("createContactDialog", "opened", true));
    QVERIFY(m_app->waitFor([&] { return access::heard(window()->activeFocusItem()) == "First name"; }));
    type("Ada");
    QVERIFY(tabTo("Last name"));
    type("Lovelace");
    QVERIFY(tabToAndPress("Tags"));
    QVERIFY(m_app->waitFor([&] { return access::heard(window()->activeFocusItem()) == "Family"; }));
    QTest::keyClick(window(), Qt::Key_Return);
    QVERIFY(m_app->waitForVisible("labelChip:Family"));
    QVERIFY(tabToAndPress("Save"));
    QVERIFY(m_app->waitForVisible("createContactDialog", false));
    QVERIFY(m_app->waitFor([&] { return tagsOf("Ada") == QStringList{"Family"}; }));

    // The group of the two Henrys merged.
    QVERIFY(tabToAndPress("Merge & fix"));
    QVERIFY(m_app->waitForVisible("conflictResolutionView"));
    QVERIFY(tabToAndPress("Duplicate name"));
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictGroupList", "count").toInt() == 1; }));
    m_app->clearMessages();
    QVERIFY(tabToAndPress("Merge"));
    QVERIFY(m_app->waitForMessage("info", "Contacts merged successfully."));
    QVERIFY(m_app->waitFor([&] { return tagsOf("Henry") == QStringList({"Family", "Work"}); }));

    // Back to the list, and every contact to a file.
    QVERIFY(tabToAndPress("All contacts"));
    QVERIFY(m_app->waitForVisible("rightPanel"));
    QVERIFY(m_app->waitFor([&] { return contextModel(m_app, "contactsListModel")->rowCount() == 3; }));
    QVERIFY(tabToAndPress("Manage contacts"));
    QVERIFY(m_app->waitFor([&] { return access::heard(window()->activeFocusItem()) == "Import contacts"; }));
    QTest::keyClick(window(), Qt::Key_Down);
    QCOMPARE(access::heard(window()->activeFocusItem()), QString("Export contacts"));
    QTest::keyClick(window(), Qt::Key_Return);
    QVERIFY(m_app->waitForProperty("exportContactsDialog", "opened", true));
    QVERIFY(tabToAndPress("Export"));
    const QString file = m_home->downloads() + "/contacts.csv";
    QVERIFY(m_app->waitFor([&] { return QFileInfo(file).size() > 0; }));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    for (const char* name : {"Ada", "Henry", "Grace"})
        QVERIFY2(written.contains(name), name);

    qApp->removeEventFilter(&mouse);
    QCOMPARE(mouse.count, 0);
}

ROSTELLA_HARNESS_MAIN(TstFlowAccess)
#include "tst_flow_access.moc"
