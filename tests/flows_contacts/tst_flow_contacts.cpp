// The contact list and the trash through the real window against the fake
// services: the toolbar before any account, selection with the mouse and the
// keys, the toolbar in every list mode, sorting, deleting one and several
// contacts (also when the service refuses some), restoring with progress, and
// emptying one account's trash. ROSTELLA_FLOW_VARIANT picks the provider of the
// first account ("google" or "microsoft"); the second is of the other provider.
#include "../readside/StatementCounter.h"
#include "AppHarness.h"
#include "AppStartup.h"
#include "ContactsFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"
#include "models/DbSqliteHelper.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace ContactsFlow;

namespace {
struct Account {
    QString email;
    int cloudType = 1;
};

FakeCloudSeed::Contact person(const QString& given, const QString& family, const QStringList& labels = {})
{
    FakeCloudSeed::Contact c;
    c.givenName = given;
    c.familyName = family;
    c.emails = {{given.toLower() + "." + family.toLower() + "@example.org", "home"}};
    c.labels = labels;
    c.kind = "plain";
    return c;
}

// Each step of the selection table: what is done, then what the list holds.
struct SelectionStep {
    const char* what;     // click, ctrl, shift, box, key, ctrl+a, header
    int row;              // the row clicked, or the key
    QList<int> selected;  // {-1}: every row
    QList<int> checked;
    int current;
};
} // namespace

class TstFlowContacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noAccount();
    void signedInAccountsShowTheirLists();
    void typingReadsSuggestionsOncePerPause();
    void selection();
    void toolbarByMode_data();
    void toolbarByMode();
    void sortByFirstAndLastName();
    void rowMenu();
    void deleteFromTheList_data();
    void deleteFromTheList();
    void trashNewestFirstAndSorted();
    void partlyFailedDelete();
    void restoreFromTrash();
    void refusedRestoreShowsNoProgress();
    void emptyTrashOfOneAccount();
    void cleanupTestCase();

private:
    bool google() const { return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft"; }
    QString flow(const QString& name) const { return name + (google() ? "-google" : "-microsoft"); }
    FakeCloud::Service service(const Account& a) const { return a.cloudType == 1 ? FakeCloud::People : FakeCloud::Graph; }
    int cloudCount(const Account& a) const
    {
        return a.cloudType == 1 ? m_app->fake().googlePersonCount(a.email) : m_app->fake().graphContactCount(a.email);
    }
    int localId(const Account& a) const { return sqlScalar("SELECT id FROM Account WHERE account = ?", {a.email}).toInt(); }
    int trashed(const Account& a) const
    {
        return sqlScalar("SELECT COUNT(*) FROM Contact WHERE is_deleted = 1 AND account_id = ?", {localId(a)}).toInt();
    }
    QString row(const Account& a) const { return "accountRow:" + a.email; }
    void signIn(const Account& a);
    // Shows a list mode of the first account and waits for its rows.
    void enterMode(const QString& mode);
    int current() const { return m_app->property("contactsListView", "currentIndex").toInt(); }
    int checkedCount() const { return m_app->property("contactsListView", "checkedCount").toInt(); }
    bool enabled(const QString& path) const { return m_app->item(path) && m_app->item(path)->isEnabled(); }
    // Items and pop-ups alike.
    bool visible(const QString& path) const
    {
        QObject* o = m_app->find(path);
        return o && o->property("visible").toBool();
    }
    bool tickRows(const QStringList& names);

    AppHarness* m_app = nullptr;
    Account m_first;
    Account m_second;
    int m_firstCount = 0;
    QString m_friendsId;
};

void TstFlowContacts::initTestCase()
{
    m_app = new AppHarness();
    m_first = google() ? Account{"lena.lists@gmail.com", 1} : Account{"lena.lists@outlook.com", 7};
    m_second = google() ? Account{"omar.other@outlook.com", 7} : Account{"omar.other@gmail.com", 1};

    QVector<FakeCloudSeed::Contact> first = FakeCloudSeed::generate(30, 41);
    first << person("alice", "Young") << person("Bruno", "Xavier") << person("Carla", "Zeta")
          << person("Dmitri", "Single") << person("Erin", "Multi") << person("Frank", "Multi")
          << person("Gwen", "Multi") << person("Hana", "Partial") << person("Ivan", "Partial")
          << person("Jill", "Partial") << person("Kim", "Favorite", {"starred", "Friends"});
    m_firstCount = first.size();
    QVector<FakeCloudSeed::Contact> second = FakeCloudSeed::generate(5, 42);
    second << person("Zoe", "Second");
    for (const auto& [account, contacts] : {std::make_pair(m_first, first), std::make_pair(m_second, second)}) {
        m_app->fake().addAccount(account.email, account.cloudType);
        if (account.cloudType == 1)
            m_app->fake().addGoogleContacts(account.email, contacts);
        else
            m_app->fake().addGraphContacts(account.email, contacts);
    }
    QVERIFY(m_app->start());
    m_app->window()->resize(1280, 800);
}

void TstFlowContacts::cleanupTestCase()
{
    delete m_app;
}

void TstFlowContacts::signIn(const Account& a)
{
    QVERIFY(m_app->click("addAccountRowButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", a.email));
    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    QVERIFY(m_app->click("addAccountDialog/providerContinueButton"));
    QVERIFY(m_app->waitForMessage("info", "Account authorization successful."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    QVERIFY(m_app->waitForProperty(row(a), "busy", false));
}

void TstFlowContacts::enterMode(const QString& mode)
{
    QObject* hub = signalHub(*m_app);
    if (mode == "label") {
        QMetaObject::invokeMethod(hub, "sendContactsListMode", Q_ARG(QVariant, 4));
        QMetaObject::invokeMethod(hub, "sendLabelName", Q_ARG(QVariant, "Friends"), Q_ARG(QVariant, m_friendsId));
        QMetaObject::invokeMethod(contacts(*m_app), "updateContactsList", Q_ARG(QVariant, m_friendsId), Q_ARG(int, 4));
    } else if (mode == "search") {
        QVERIFY(m_app->typeInto("searchBox", "Zeta"));
        QTest::keyClick(m_app->window(), Qt::Key_Return);
        QVERIFY(m_app->waitFor([&] { return names(*m_app) == QStringList{"Carla Zeta"}; }));
    } else {
        const QString button = mode == "favorites" ? "favoritesButton" : mode == "trash" ? "trashButton" : "allContactsButton";
        const int wanted = mode == "favorites" ? 0 : mode == "trash" ? 3 : 1;
        if (m_app->property(row(m_first), "currentActiveButton").toInt() != wanted)
            QVERIFY(m_app->click(row(m_first) + "/" + button));
        QVERIFY(m_app->waitForProperty(row(m_first), "currentActiveButton", wanted));
    }
    const int mode_ = mode == "favorites" ? 0 : mode == "trash" ? 3 : mode == "label" ? 4 : mode == "search" ? 5 : 1;
    QVERIFY(m_app->waitForProperty("contactsListView", "listViewMode", mode_));
}

bool TstFlowContacts::tickRows(const QStringList& wanted)
{
    for (const QString& name : wanted) {
        const int r = rowOf(*m_app, name);
        if (r < 0 || !clickRow(*m_app, r, Qt::ControlModifier))
            return false;
    }
    return m_app->waitFor([&] { return checkedCount() == wanted.size(); });
}

void TstFlowContacts::noAccount()
{
    // No account yet: the add-account dialog is up and the toolbar can do nothing.
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    QCOMPARE(m_app->property("rightPanelToolBar", "hasAccount").toBool(), false);
    for (const char* button : {"newContactButton", "editButton", "deleteButton", "manageContactsButton",
                               "addFavoritesButton"})
        QVERIFY2(!enabled(button), button);
    QVERIFY(!visible("restoreButton"));
    QVERIFY(!enabled("selectAllBox"));
    QVERIFY(!enabled("sortButton"));
    QVERIFY(m_app->waitForVisible("emptyListText"));
    QCOMPARE(m_app->property("emptyListText", "text").toString(), QString("You haven't added anyone to your contacts yet."));
    QVERIFY(!visible("contactPane"));
}

void TstFlowContacts::signedInAccountsShowTheirLists()
{
    // A slow first download: the busy ring stands where the empty-list text would.
    m_app->fake().setDelay(service(m_first), 300);
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", m_first.email));
    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    QVERIFY(m_app->click("addAccountDialog/providerContinueButton"));
    QVERIFY(m_app->waitForVisible("contactsBusyRing"));
    QVERIFY(!visible("emptyListText"));
    QVERIFY(m_app->waitForVisible("contactsBusyRing", false, 30000));
    m_app->fake().setDelay(service(m_first), 0);
    QVERIFY(m_app->waitForProperty(row(m_first), "busy", false));
    QVERIFY(!visible("emptyListText"));
    signIn(m_second);
    // Each sign-in said so; the stack shows the same words once.
    const QPair<QString, QString> signedIn{"info", "Account authorization successful."};
    QCOMPARE(m_app->messages().count(signedIn), 2);
    QVERIFY(m_app->shownMessages().count(signedIn) <= 1);
    QCOMPARE(m_app->property("rightPanelToolBar", "hasAccount").toBool(), true);
    QVERIFY(m_app->click(row(m_first) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", true));
    // The first contact is current and shown; the account row shows the count.
    QVERIFY(waitForFirstContactShown(*m_app, m_firstCount));
    QVERIFY(m_app->waitForVisible("contactPane"));
    QVERIFY(m_app->waitForProperty(row(m_first) + "/allContactsButton", "count", m_firstCount));
    // Google's labels come with a pass of their own after the contacts.
    QVERIFY(m_app->waitFor([&] {
        m_friendsId = sqlScalar("SELECT api_group_id FROM Groups WHERE name = 'Friends' AND account_id = ?",
                                {localId(m_first)}).toString();
        return !m_friendsId.isEmpty();
    }));
}

// Keys typed faster than the pause give one suggestion query, which reads only
// the rows the popup shows and counts no more; "more…" under them shows every
// match in the contact list.
void TstFlowContacts::typingReadsSuggestionsOncePerPause()
{
    QQuickItem* search = m_app->item("searchBox");
    QObject* timer = m_app->find("searchBox/suggestionTimer");
    QAbstractItemModel* suggestions = model(*m_app, "searchBoxList");
    QVERIFY(search && timer && suggestions);
    QVERIFY(search->setProperty("suggestionPause", 5));
    const QString text = "ar";
    const int matching = DbSqliteHelper::instance()->getContactsByDisplayName(localId(m_first), text).size();
    QVERIFY2(matching > AppStartup::kSuggestionRows, "the fixture needs more matches than the popup shows");

    search->forceActiveFocus();
    QVERIFY(m_app->waitFor([&] { return suggestions->rowCount() > 0; }));
    QSignalSpy loads(suggestions, SIGNAL(contactsListUpdated()));
    StatementCounter counter(true);
    // Sent straight to the window: no event loop runs between the keys.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_app->window(), &press);
        QCoreApplication::sendEvent(m_app->window(), &release);
    }
    QCOMPARE(search->property("text").toString(), text);
    QCOMPARE(suggestions->rowCount(), 0); // the earlier text's suggestions are gone
    QVERIFY(loads.wait(5000));
    QCOMPARE(timer->property("running").toBool(), false);
    QCOMPARE(suggestions->rowCount(), AppStartup::kSuggestionRows);
    QCOMPARE(suggestions->property("hasMore").toBool(), true);

    // The popup shows its rows; nothing more is read for them.
    QVERIFY(m_app->waitForProperty("searchBox", "popupRows", AppStartup::kSuggestionRows));
    QObject* popup = search->property("popup").value<QObject*>();
    QVERIFY(popup && m_app->waitFor([&] { return popup->property("opened").toBool(); }));
    QVERIFY(m_app->waitFor([&] {
        QList<QObject*> rows = m_app->findAll("suggestionList");
        return !rows.isEmpty() && rows.first()->property("count").toInt() == AppStartup::kSuggestionRows;
    }));
    QVERIFY(m_app->waitForProperty("searchBox", "moreShown", true));
    QVERIFY(m_app->waitForFrames());
    QVERIFY(m_app->screenshot(flow("search-suggestions")));
    const QString searchStatement = "p(pat)";
    QVERIFY2(counter.countOf(searchStatement) == 1, qPrintable(counter.statements().join("\n")));
    QVERIFY2(counter.rowsOf(searchStatement) <= AppStartup::kSuggestionRows,
             qPrintable(QString::number(counter.rowsOf(searchStatement))));
    QCOMPARE(loads.count(), 1);

    // "more…" lists every match in the contact list.
    const QList<QObject*> more = m_app->findAll("suggestionMore");
    QVERIFY(!more.isEmpty());
    QVERIFY(m_app->click(qobject_cast<QQuickItem*>(more.first())));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == matching; }));
    QCOMPARE(popup->property("opened").toBool(), false);

    // Leaves the box as the other flows expect it.
    search->setProperty("suggestionPause", 150);
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QVERIFY(m_app->click(row(m_first) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", false));
    QVERIFY(m_app->click(row(m_first) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", true));
    QVERIFY(waitForFirstContactShown(*m_app, m_firstCount));
}

void TstFlowContacts::selection()
{
    const int n = contacts(*m_app)->rowCount();
    const QList<SelectionStep> steps = {
        {"click", 2, {2}, {}, 2},
        {"ctrl", 4, {4}, {4}, 4},                     // the plain highlight gives way; the first tick is current
        {"ctrl", 6, {4, 6}, {4, 6}, 4},
        {"shift", 1, {1, 2, 3, 4, 6}, {1, 2, 3, 4, 6}, 4}, // upwards from the current row
        {"ctrl", 4, {1, 2, 3, 6}, {1, 2, 3, 6}, 6},   // the current row unticked: the last tick is current
        {"click", 3, {3}, {}, 3},
        {"shift", 7, {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, 3},
        {"click", 3, {3}, {}, 3},
        {"shift", 0, {0, 1, 2, 3}, {0, 1, 2, 3}, 3},
        {"box", 5, {0, 1, 2, 3, 5}, {0, 1, 2, 3, 5}, 3},
        {"box", 5, {0, 1, 2, 3}, {0, 1, 2, 3}, 3},
        {"click", 0, {0}, {}, 0},
        {"key", Qt::Key_Down, {1}, {}, 1},
        {"key", Qt::Key_Up, {0}, {}, 0},
        {"ctrl+a", 0, {-1}, {-1}, 0},
        {"header", 0, {}, {}, 0},                     // the header box off
        {"header", 0, {-1}, {-1}, 0},                 // and on again
        {"click", 0, {0}, {}, 0},
    };
    QList<int> all;
    for (int i = 0; i < n; ++i)
        all << i;
    for (const SelectionStep& step : steps) {
        const QString what = QString::fromLatin1(step.what);
        const QString label = QStringLiteral("%1 %2").arg(what).arg(step.row);
        bool acted = false;
        if (what == "click")
            acted = clickRow(*m_app, step.row);
        else if (what == "ctrl")
            acted = clickRow(*m_app, step.row, Qt::ControlModifier);
        else if (what == "shift")
            acted = clickRow(*m_app, step.row, Qt::ShiftModifier);
        else if (what == "box")
            acted = showRow(*m_app, step.row)
                    && m_app->clickWith(QStringLiteral("contactRow:%1/contactCheckSlot").arg(step.row), Qt::LeftButton);
        else if (what == "key")
            acted = m_app->pressKey("contactsList", step.row);
        else if (what == "ctrl+a")
            acted = m_app->pressKey("contactsList", Qt::Key_A, Qt::ControlModifier);
        else
            acted = m_app->click("selectAllBox");
        QVERIFY2(acted, qPrintable(label));
        const QList<int> selected = step.selected == QList<int>{-1} ? all : step.selected;
        const QList<int> checked = step.checked == QList<int>{-1} ? all : step.checked;
        QVERIFY2(m_app->waitFor([&] {
            return rowsWhere(*m_app, Selected) == selected && rowsWhere(*m_app, Checked) == checked
                   && current() == step.current;
        }, 5000), qPrintable(label));
        QCOMPARE(checkedCount(), checked.size());
        // The header box is on exactly when every row is ticked.
        QCOMPARE(m_app->property("selectAllBox", "checked").toBool(), checked.size() == n);
        // Edit and the favourite buttons act on one contact; Delete on any.
        QCOMPARE(m_app->property("rightPanelToolBar", "oneContact").toBool(), checked.size() <= 1);
        QVERIFY2(enabled("deleteButton"), qPrintable(label));
        QCOMPARE(enabled("editButton"),
                 checked.size() <= 1 && m_app->property("rightPanelToolBar", "editorAvailable").toBool());
        // The detail column shows the current row.
        QCOMPARE(m_app->property("contactFullName", "text").toString(),
                 rowValue(*m_app, step.current, DisplayName).toString());
        if (what == "box" && checked.size() == 5)
            QVERIFY(m_app->checkScreen(flow("contacts-list-ticked")));
    }
    QVERIFY(m_app->checkScreen(flow("contacts-list")));
}

void TstFlowContacts::toolbarByMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");         // header title, or the select-all box's text
    QTest::addColumn<int>("rows");              // -1: the whole account; -2: at least Kim Favorite
    QTest::addColumn<bool>("currentIsFavorite");
    QTest::newRow("favourites") << "favorites" << "Favorites" << -2 << true;
    QTest::newRow("trash, empty") << "trash" << "Select all" << 0 << false;
    QTest::newRow("label") << "label" << "Friends" << -2 << true;
    QTest::newRow("search") << "search" << "Results" << 1 << false;
    QTest::newRow("all") << "all" << "All contacts" << -1 << false;
}

void TstFlowContacts::toolbarByMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(int, rows);
    QFETCH(bool, currentIsFavorite);
    enterMode(mode);
    if (rows == -1)
        rows = m_firstCount;
    if (rows == -2)
        QVERIFY(m_app->waitFor([&] { return rowOf(*m_app, "Kim Favorite") >= 0; }));
    else
        QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == rows; }));
    const bool empty = contacts(*m_app)->rowCount() == 0;
    if (mode == "all" || mode == "label")
        QVERIFY(clickRow(*m_app, rowOf(*m_app, mode == "all" ? "alice Young" : "Kim Favorite")));
    else if (!empty)
        QVERIFY(m_app->waitFor([&] { return current() == 0; }));

    const bool trash = mode == "trash";
    const bool header = mode == "all" || trash;
    QCOMPARE(visible("selectAllBox"), header);
    QCOMPARE(header ? m_app->property("selectAllBox", "text").toString() : m_app->property("listTitle", "text").toString(),
             title);
    QCOMPARE(visible("sortButton"), mode == "all" || trash || mode == "label");
    QCOMPARE(m_app->property("sortButton", "text").toString().startsWith(trash ? "By deleted date" : "By first name"),
             true);
    // Which buttons show in the mode.
    for (const char* button : {"newContactButton", "editButton", "manageContactsButton"})
        QCOMPARE(visible(button), !trash);
    QCOMPARE(visible("restoreButton"), trash);
    QVERIFY(visible("deleteButton"));
    QCOMPARE(visible("addFavoritesButton"), !trash && !currentIsFavorite);
    QCOMPARE(visible("removeFavoritesButton"), !trash && currentIsFavorite);
    // And which are enabled: an account exists; a row is current unless the list is empty.
    const bool editor = m_app->property("rightPanelToolBar", "editorAvailable").toBool();
    QCOMPARE(enabled("newContactButton"), editor);
    QCOMPARE(enabled("editButton"), editor && !empty);
    QCOMPARE(enabled("deleteButton"), !empty);
    QCOMPARE(enabled("restoreButton"), !empty);
    QCOMPARE(enabled("manageContactsButton"), m_app->property("rightPanelToolBar", "manageMenuAvailable").toBool());
    if (empty) {
        QVERIFY(m_app->waitForVisible("emptyListText"));
        QCOMPARE(m_app->property("emptyListText", "text").toString(), QString("No deleted contacts in Trash."));
        QVERIFY(!visible("contactPane"));
    }
}

void TstFlowContacts::sortByFirstAndLastName()
{
    enterMode("all");
    const auto order = [&] {
        return QList<int>{rowOf(*m_app, "alice Young"), rowOf(*m_app, "Bruno Xavier"), rowOf(*m_app, "Carla Zeta")};
    };
    const auto ascending = [](const QList<int>& rows) { return rows[0] >= 0 && rows[0] < rows[1] && rows[1] < rows[2]; };
    QVERIFY(ascending(order())); // by first name, whatever the letter case

    QVERIFY(m_app->click("sortButton"));
    QVERIFY(m_app->waitForVisible("sortMenu"));
    QVERIFY(!visible("sortItem:Deleted date"));
    QVERIFY(m_app->click("sortItem:Last name"));
    QVERIFY(m_app->waitFor([&] {
        const QList<int> rows = order();
        return ascending({rows[1], rows[0], rows[2]}); // Xavier, Young, Zeta
    }));
    QVERIFY(m_app->property("sortButton", "text").toString().startsWith("By last name"));
    QVERIFY(m_app->waitFor([&] { return current() == 0 && rowsWhere(*m_app, Selected) == QList<int>{0}; }));

    QVERIFY(m_app->click("sortButton"));
    QVERIFY(m_app->waitForVisible("sortMenu"));
    QVERIFY(m_app->click("sortItem:First name"));
    QVERIFY(m_app->waitFor([&] { return ascending(order()); }));
    QVERIFY(m_app->property("sortButton", "text").toString().startsWith("By first name"));
}

void TstFlowContacts::rowMenu()
{
    enterMode("all");
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Carla Zeta")));
    const int bruno = rowOf(*m_app, "Bruno Xavier");
    QVERIFY(clickRow(*m_app, bruno, Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QCOMPARE(m_app->property("contactContextMenu", "itemIndex").toInt(), bruno);
    for (const char* item : {"contextEditItem", "contextExportItem", "contextFavoritesItem", "contextDeleteItem",
                             "contextSendEmailItem"})
        QVERIFY2(visible(item), item);
    QVERIFY(!visible("contextRestoreItem"));
    QCOMPARE(m_app->property("contextFavoritesItem", "text").toString(), QString("Add to favorites"));
    QCOMPARE(enabled("contextEditItem"), m_app->property("rightPanelToolBar", "editorAvailable").toBool());
    // A right-click leaves the current row and the selection alone.
    QCOMPARE(rowValue(*m_app, current(), DisplayName).toString(), QString("Carla Zeta"));
    QVERIFY(m_app->checkScreen(flow("contacts-row-menu")));
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("contextSendEmailItem"));
    QVERIFY(m_app->waitFor([&] { return m_app->openedUrls().size() == 1; }));
    QCOMPARE(m_app->openedUrls().first().scheme(), QString("mailto"));
    QCOMPARE(m_app->openedUrls().first().path(), QString("bruno.xavier@example.org"));

    // With several rows ticked: one message to all of them.
    QVERIFY(tickRows({"alice Young", "Carla Zeta"}));
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "alice Young"), Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("contextSendEmailItem"));
    QVERIFY(m_app->waitFor([&] { return m_app->openedUrls().size() == 1; }));
    QCOMPARE(m_app->openedUrls().first().path(), QString("alice.young@example.org;carla.zeta@example.org"));

    // Delete asks about the ticked contacts.
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Bruno Xavier"), Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QVERIFY(m_app->click("contextDeleteItem"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog/dialogMessage", "text").toString(),
             QString("Do you want to delete 2 contacts?"));
    QVERIFY(m_app->click("deleteContactDialog/negativeButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
    // One contact: asked about by name.
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Bruno Xavier")));
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Bruno Xavier"), Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QVERIFY(m_app->click("contextDeleteItem"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog/dialogMessage", "text").toString(),
             QString("Are you sure you want to delete the contact \"Bruno Xavier\"?"));
    QVERIFY(m_app->click("deleteContactDialog/negativeButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
    QCOMPARE(rowOf(*m_app, "Bruno Xavier") >= 0, true);
}

void TstFlowContacts::deleteFromTheList_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("one, asked by name") << QStringList{"Dmitri Single"} << "Delete contact?"
                                         << "Are you sure you want to delete the contact \"Dmitri Single\"?";
    QTest::newRow("several, asked by count") << QStringList{"Erin Multi", "Frank Multi", "Gwen Multi"}
                                              << "Delete contacts?" << "Do you want to delete 3 contacts?";
}

void TstFlowContacts::deleteFromTheList()
{
    QFETCH(QStringList, deleted);
    QFETCH(QString, title);
    QFETCH(QString, message);
    enterMode("all");
    // Deletion times are kept to the second: a later deletion must be later.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(m_app->waitFor([&] { return QDateTime::currentSecsSinceEpoch() > now; }, 3000));
    const int before = cloudCount(m_first);
    const int inTrash = trashed(m_first);
    const int rows = contacts(*m_app)->rowCount();
    if (deleted.size() == 1)
        QVERIFY(clickRow(*m_app, rowOf(*m_app, deleted.first())));
    else
        QVERIFY(tickRows(deleted));
    QVERIFY(m_app->click("deleteButton"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog/dialogTitle", "text").toString(), title);
    QCOMPARE(m_app->property("deleteContactDialog/dialogMessage", "text").toString(), message);
    QVERIFY(m_app->checkScreen(flow(deleted.size() == 1 ? "contacts-delete-one-dialog" : "contacts-delete-several-dialog"),
                               {1600, 900}));
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts deleted successfully."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == rows - deleted.size(); }));
    for (const QString& name : deleted)
        QCOMPARE(rowOf(*m_app, name), -1);
    QCOMPARE(checkedCount(), 0);
    QVERIFY(m_app->waitForProperty(row(m_first) + "/allContactsButton", "count", rows - deleted.size()));
    QCOMPARE(cloudCount(m_first), before - deleted.size());
    QCOMPARE(trashed(m_first), inTrash + deleted.size());
    // The row now current is selected and shown.
    QVERIFY(m_app->waitFor([&] { return rowsWhere(*m_app, Selected) == QList<int>{current()}; }));
    QCOMPARE(m_app->property("contactFullName", "text").toString(), rowValue(*m_app, current(), DisplayName).toString());
}

void TstFlowContacts::trashNewestFirstAndSorted()
{
    enterMode("trash");
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == 4; }));
    QVERIFY(m_app->waitForProperty(row(m_first) + "/trashButton", "count", 4));
    // Newest deletion first: the three deleted together, then the one deleted before.
    QStringList shown = names(*m_app);
    QCOMPARE(shown.last(), QString("Dmitri Single"));
    QCOMPARE(QSet<QString>(shown.begin(), shown.begin() + 3),
             (QSet<QString>{"Erin Multi", "Frank Multi", "Gwen Multi"}));
    QVERIFY(m_app->property("sortButton", "text").toString().startsWith("By deleted date"));
    QVERIFY(m_app->checkScreen(flow("contacts-trash")));

    QVERIFY(m_app->click("sortButton"));
    QVERIFY(m_app->waitForVisible("sortMenu"));
    QVERIFY(!visible("sortItem:First name"));
    QVERIFY(m_app->click("sortItem:Name"));
    QVERIFY(m_app->waitFor([&] {
        return names(*m_app) == QStringList{"Dmitri Single", "Erin Multi", "Frank Multi", "Gwen Multi"};
    }));
    QVERIFY(m_app->click("sortButton"));
    QVERIFY(m_app->waitForVisible("sortMenu"));
    QVERIFY(m_app->click("sortItem:Deleted date"));
    QVERIFY(m_app->waitFor([&] { return names(*m_app).last() == "Dmitri Single"; }));

    // Two ticked deleted contacts: the detail column sums them up instead.
    QVERIFY(tickRows({"Erin Multi", "Dmitri Single"}));
    QVERIFY(m_app->waitForVisible("deletedInfoView"));
    QVERIFY(!visible("contactPane"));
    QCOMPARE(m_app->property("deletedInfoText", "text").toString(), QString("2 contacts selected"));
    QVERIFY(m_app->checkScreen(flow("contacts-trash-summary")));
    // The row menu of the trash restores, nothing else.
    QVERIFY(clickRow(*m_app, 0, Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QVERIFY(visible("contextRestoreItem"));
    for (const char* item : {"contextEditItem", "contextExportItem", "contextFavoritesItem", "contextDeleteItem",
                             "contextSendEmailItem"})
        QVERIFY2(!visible(item), item);
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QVERIFY(m_app->waitFor([&] { return !visible("contactContextMenu"); }));
    QVERIFY(clickRow(*m_app, 0));
    QVERIFY(m_app->waitForVisible("contactPane"));
    QVERIFY(!visible("deletedInfoView"));
}

void TstFlowContacts::partlyFailedDelete()
{
    enterMode("all");
    const int rows = contacts(*m_app)->rowCount();
    // Google: the batch fails, then the first contact alone. Microsoft: the first
    // batch of twenty fails, the twenty-first contact goes.
    int total = 3, deleted = 2;
    if (google()) {
        QVERIFY(tickRows({"Hana Partial", "Ivan Partial", "Jill Partial"}));
        m_app->fake().failNext(FakeCloud::People, 2, 500);
    } else {
        total = 21;
        deleted = 1;
        QVERIFY(clickRow(*m_app, 0));
        QVERIFY(clickRow(*m_app, 0, Qt::ControlModifier));
        QVERIFY(clickRow(*m_app, 20, Qt::ShiftModifier));
        QVERIFY(m_app->waitFor([&] { return checkedCount() == 21; }));
        m_app->fake().failNext(FakeCloud::Graph, 1, 500);
    }
    QVERIFY(m_app->click("deleteButton"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog/dialogMessage", "text").toString(),
             QString("Do you want to delete %1 contacts?").arg(total));
    // The answer of the delete before may still be on screen (it stays a few seconds).
    // Messages of earlier steps (a sign-in's, a fetch's) may be too when the steps
    // ran quickly: they are no answer to this delete.
    QVERIFY(QMetaObject::invokeMethod(m_app->window()->property("infoBar").value<QObject*>(), "clear"));
    m_app->call("mainWindow", "showInfo", {"Contacts deleted successfully.", "", 600000});
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to delete contacts."));
    // How many went, and why the others did not.
    const QString detail = m_app->messageDetail("error", "Failed to delete contacts.");
    const QString head = QStringLiteral("Deleted %1 of %2 contacts; %3 failed: ").arg(deleted).arg(total).arg(total - deleted);
    QVERIFY2(detail.startsWith(head) && detail.size() > head.size(), qPrintable(detail));
    // A partial failure says nothing of success, neither now nor left from the delete before.
    const auto noSuccess = [](const QList<QPair<QString, QString>>& messages) {
        for (const auto& [kind, text] : messages) {
            if (kind == "success" || kind == "info")
                return text;
        }
        return QString();
    };
    QCOMPARE(noSuccess(m_app->messages()), QString());
    QCOMPARE(noSuccess(m_app->shownMessages()), QString());
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == rows - deleted; }));
    QVERIFY(m_app->waitForProperty(row(m_first) + "/allContactsButton", "count", rows - deleted));
    // The dialog stays, out of its waiting state.
    QVERIFY(visible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog", "waiting").toBool(), false);
    QVERIFY(enabled("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->checkScreen(flow("contacts-delete-partly-failed")));
    // Nothing is ticked any more: a second try is refused at once and says so.
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to delete contacts."));
    QCOMPARE(m_app->property("deleteContactDialog", "waiting").toBool(), false);
    QVERIFY(m_app->click("deleteContactDialog/negativeButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
    QCOMPARE(contacts(*m_app)->rowCount(), rows - deleted);
    m_app->fake().clearFailures();
}

void TstFlowContacts::restoreFromTrash()
{
    enterMode("trash");
    const QStringList restored = {"Erin Multi", "Frank Multi", "Gwen Multi"};
    QVERIFY(m_app->waitFor([&] { return rowOf(*m_app, "Gwen Multi") >= 0; }));
    const int inTrash = contacts(*m_app)->rowCount();
    QVERIFY(tickRows(restored));
    QVERIFY(m_app->waitForVisible("deletedInfoView"));
    QCOMPARE(m_app->property("deletedInfoText", "text").toString(), QString("3 contacts selected"));
    const int before = cloudCount(m_first);
    // Gwen has four e-mail addresses here, one more than a Microsoft contact holds.
    const int gwen = sqlScalar("SELECT id FROM Contact WHERE first_name = 'Gwen' AND account_id = ?",
                               {localId(m_first)}).toInt();
    for (int i = 2; i <= 4; ++i)
        QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (?, ?, 'home')",
                        {gwen, QString("gwen%1@example.org").arg(i)}));
    m_app->fake().setDelay(service(m_first), 700);
    m_app->clearMessages();
    // Each text as it is set: the last count shows only until the completion.
    QSignalSpy infoTexts(m_app->find("deletedInfoText"), SIGNAL(textChanged(QString)));
    QVERIFY(infoTexts.isValid());
    QVERIFY(m_app->click("restoreButton"));
    // Counted against the contacts selected.
    QVERIFY(m_app->waitForProperty("deletedInfoText", "text", "Restoring  contacts: 0/3. "));
    QVERIFY(m_app->waitForVisible("restoreProgressBar"));
    QCOMPARE(m_app->property("restoreProgressBar", "indeterminate").toBool(), true);
    QVERIFY(m_app->checkScreen(flow("contacts-restoring")));
    QVERIFY(m_app->waitForMessage("info", "Contacts restored successfully, 0 failed.", 30000));
    QCOMPARE(m_app->messageDetail("info", "Contacts restored successfully, 0 failed."),
             m_first.cloudType == 1 ? QString()
                                    : QString("Left out 1 value of 1 contact: the service keeps no more per contact."));
    QVERIFY(std::any_of(infoTexts.cbegin(), infoTexts.cend(), [](const QList<QVariant>& args) {
        return args.value(0).toString() == QLatin1String("Restoring  contacts: 3/3. ");
    }));
    m_app->fake().setDelay(service(m_first), 0);
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == inTrash - 3; }));
    for (const QString& name : restored)
        QCOMPARE(rowOf(*m_app, name), -1);
    QCOMPARE(cloudCount(m_first), before + 3);
    // Every count of the account follows, also that of the mode not shown.
    const QString account = "accountRow:" + m_first.email;
    const int live = sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0",
                               {localId(m_first)}).toInt();
    QVERIFY(m_app->waitFor([&] { return m_app->property(account + "/allContactsButton", "count").toInt() == live; },
                           5000));
    QCOMPARE(m_app->property(account + "/trashButton", "count").toInt(), inTrash - 3);

    enterMode("all");
    for (const QString& name : restored) {
        QVERIFY2(m_app->waitFor([&] { return rowOf(*m_app, name) >= 0; }), qPrintable(name));
        // The new copy is in the fake service under the cloud id stored for it.
        const QString given = name.section(' ', 0, 0);
        const QString cloudId = sqlScalar("SELECT cloud_id FROM Contact WHERE first_name = ? AND is_deleted = 0 "
                                          "AND account_id = ?", {given, localId(m_first)}).toString();
        QVERIFY(!cloudId.isEmpty());
        if (m_first.cloudType == 1) {
            const QJsonObject person = m_app->fake().googlePerson(m_first.email, cloudId);
            QCOMPARE(person.value("names").toArray().first().toObject().value("givenName").toString(), given);
        } else {
            QCOMPARE(m_app->fake().graphContact(m_first.email, cloudId).value("givenName").toString(), given);
        }
    }
}

void TstFlowContacts::refusedRestoreShowsNoProgress()
{
    // The account's sign-in can no longer be renewed: the restore never starts.
    enterMode("trash");
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() > 0; }));
    m_app->fake().revokeRefreshToken(m_first.email);
    m_app->fake().expireAccessTokens(m_first.email);
    sqlExec("UPDATE Account SET expiration = 0 WHERE id = ?", {localId(m_first)});
    m_app->clearMessages();
    QVERIFY(clickRow(*m_app, 0));
    QVERIFY(m_app->click("restoreButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to restore contacts."));
    QCOMPARE(m_app->property("deletedInfoView", "restoring").toBool(), false);
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    QVERIFY(m_app->click("addAccountDialog/addAccountClose"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    QCOMPARE(m_app->property("deletedInfoView", "restoring").toBool(), false);
}

void TstFlowContacts::emptyTrashOfOneAccount()
{
    // Something in the other account's trash first.
    QVERIFY(m_app->click(row(m_second) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_second), "isExpansion", true));
    QVERIFY(m_app->waitFor([&] { return rowOf(*m_app, "Zoe Second") >= 0; }));
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Zoe Second")));
    QVERIFY(m_app->click("deleteButton"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    m_app->clearMessages();
    QVERIFY(m_app->click("deleteContactDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts deleted successfully."));
    QCOMPARE(trashed(m_second), 1);

    QVERIFY(m_app->click(row(m_first) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", true));
    enterMode("trash");
    const int firstTrash = trashed(m_first);
    QVERIFY(firstTrash > 1);
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == firstTrash; }));
    QVERIFY(m_app->click("selectAllBox"));
    QVERIFY(m_app->waitFor([&] { return checkedCount() == firstTrash; }));
    QVERIFY(m_app->click("deleteButton"));
    QVERIFY(m_app->waitForVisible("clearTrashDialog"));
    QCOMPARE(m_app->property("clearTrashDialog/dialogTitle", "text").toString(), QString("Delete"));
    QCOMPARE(m_app->property("clearTrashDialog/dialogMessage", "text").toString(),
             QString("Are you sure you want to delete the selected contacts? Please note that once deleted, they are "
                     "permanently removed and cannot be recovered locally."));
    QVERIFY(m_app->checkScreen(flow("contacts-empty-trash-dialog")));
    const int cloudBefore = cloudCount(m_first);
    m_app->clearMessages();
    QVERIFY(m_app->click("clearTrashDialog/positiveButton"));
    QVERIFY(m_app->waitForMessage("info", "Contacts deleted successfully."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("clearTrashDialog"); }));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == 0; }));
    QVERIFY(m_app->waitForVisible("emptyListText"));
    QVERIFY(m_app->waitForProperty(row(m_first) + "/trashButton", "count", 0));
    // Removed for good here only, and only this account's.
    QCOMPARE(trashed(m_first), 0);
    QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND first_name = 'Dmitri'",
                       {localId(m_first)}).toInt(), 0);
    QCOMPARE(trashed(m_second), 1);
    QCOMPARE(cloudCount(m_first), cloudBefore);
    QVERIFY(m_app->checkScreen(flow("contacts-trash-emptied")));
}

ROSTELLA_HARNESS_MAIN(TstFlowContacts)

#include "tst_flow_contacts.moc"
