// The whole program in one process under a virtual X server: the main window from
// a seeded (or an empty) database, screenshots at the layout's thresholds, and
// data shown as plain text. ROSTELLA_UI_FIXTURE picks "seeded" or "empty";
// ROSTELLA_SCREENSHOT_DIR is where the pictures go.
#include "AppStartup.h"
#include "FluentUI.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "TestTiming.h"
#include "WCloudServer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

namespace {
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void findItems(QQuickItem* root, const QString& name, QList<QQuickItem*>& out)
{
    if (!root)
        return;
    if (root->objectName() == name)
        out << root;
    for (QQuickItem* child : root->childItems())
        findItems(child, name, out);
}

// A frame drawn after the call: the layouts, bindings and positions that follow
// a resize or an input event have settled.
bool frameDrawn(QQuickWindow* window)
{
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    return frames.count() > 0 || frames.wait();
}
} // namespace

class TstUiMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addAccountAtStart();
    void layoutAtWidth_data();
    void layoutAtWidth();
    void contactNamesArePlainText();
    void searchSuggestionsArePlainText();
    void clickInPanelClosesSuggestions();
    void accountClickShowsItsContacts();
    void mergeModeSwapsRightPanel_data();
    void mergeModeSwapsRightPanel();
    void frameless_data();
    void frameless();
    void updateAnswers();

private:
    bool seeded() const { return qgetenv("ROSTELLA_UI_FIXTURE") != "empty"; }
    bool seedDatabase(const QString& path);
    void saveScreenshot(const QString& name);
    QQuickWindow* mainWindow() const;

    TestEnv* m_env = nullptr;
    QQmlApplicationEngine* m_engine = nullptr;
    QTcpServer m_counter;
    int m_counterHits = 0;
    QString m_bobName;
};

bool TstUiMainWindow::seedDatabase(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!TestEnv::copyTemplate(path))
        return false;
    if (!seeded())
        return true;
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && db.transaction();
        const QStringList accounts = { "ada.lovelace@gmail.com", "grace.hopper@outlook.com", "alan@example.org" };
        for (int i = 0; i < accounts.size(); ++i) {
            // Signed in an hour ago, so the start-up fetch goes straight to the (unreachable) service.
            q.prepare("INSERT INTO Account (account, cloud_id, name, access_token, refresh_token, expiration, "
                      "created_at) VALUES (?, ?, ?, 'seeded-access', 'seeded-refresh', 7200, ?)");
            q.addBindValue(accounts[i]);
            q.addBindValue(i == 1 ? 7 : 1);
            q.addBindValue(accounts[i]);
            q.addBindValue(QDateTime::currentDateTime().addSecs(-3600).toString("yyyy-MM-ddTHH:mm:ss"));
            ok = ok && q.exec();
        }
        const QStringList first = { "Olivia", "Liam", "Emma", "Noah", "Amelia", "Oliver", "Ava", "Elijah", "Sophia",
                                    "Lucas", "Mia", "Mateo", "Isabella", "Levi", "Evelyn" };
        const QStringList last = { "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
                                   "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson" };
        int n = 0;
        for (int account = 1; account <= 3; ++account) {
            const int count = account == 1 ? 300 : 40;
            for (int i = 0; i < count; ++i, ++n) {
                const QString f = first[(i * 7) % first.size()];
                const QString l = last[(i * 11 + account) % last.size()];
                q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, last_name, display_name, organization) "
                          "VALUES (?, ?, ?, ?, ?, ?)");
                q.addBindValue(QString("people/c%1").arg(n));
                q.addBindValue(account);
                q.addBindValue(f);
                q.addBindValue(l + (i >= first.size() ? QString::number(i) : QString()));
                q.addBindValue(QString("%1 %2").arg(f, l));
                q.addBindValue(i % 3 == 0 ? "Vorlane" : "");
                ok = ok && q.exec();
            }
        }
        // A name that would load a picture from the counter if it were read as markup.
        q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, last_name, display_name) VALUES (?, 1, ?, '', ?)");
        q.addBindValue("people/markup");
        q.addBindValue(m_bobName);
        q.addBindValue(m_bobName);
        ok = ok && q.exec();
        // A name whose direction override would show a program's name as a picture's.
        q.addBindValue("people/override");
        q.addBindValue(QString::fromUtf8("Zed Rtl\u202Egnp.exe"));
        q.addBindValue(QString::fromUtf8("Zed Rtl\u202Egnp.exe"));
        ok = ok && q.exec();
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
    return ok;
}

QQuickWindow* TstUiMainWindow::mainWindow() const
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->objectName() == "mainWindow")
            return qobject_cast<QQuickWindow*>(w);
    }
    return nullptr;
}

void TstUiMainWindow::saveScreenshot(const QString& name)
{
    QString dir = qEnvironmentVariable("ROSTELLA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    const QImage image = mainWindow()->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(dir + "/" + name + ".png"));
}

void TstUiMainWindow::initTestCase()
{
    QVERIFY(m_counter.listen(QHostAddress::LocalHost, 0));
    connect(&m_counter, &QTcpServer::newConnection, this, [this]() {
        ++m_counterHits;
        delete m_counter.nextPendingConnection();
    });
    m_bobName = QString("<img src=\"http://127.0.0.1:%1/x.png\">Bob").arg(m_counter.serverPort());

    m_env = new TestEnv();
    QVERIFY(seedDatabase(m_env->databasePath()));
    // Nothing listens there: the start-up fetch fails at once, without the network.
    ServiceConfig::reloadWithValuesForTesting({{"Services/google_people_api_base", "http://127.0.0.1:9/v1/"},
                                               {"Services/microsoft_graph_base", "http://127.0.0.1:9/v1.0/"}});

    // The engine is made before the start-up asks for it, with the tests' worker
    // pauses: the failed fetch's retries take milliseconds, not seconds.
    QVERIFY(WCloudServer::shareInstance(nullptr, testtiming::engine()));
    m_engine = new QQmlApplicationEngine(this);
    AppStartup::registerQmlTypesAndContext(m_engine);
    FluentUI::getInstance()->registerTypes(m_engine);
    m_engine->load(QUrl("qrc:/qml/App.qml"));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    QTRY_VERIFY(mainWindow());
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    QCOMPARE(mainWindow()->flags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
}

void TstUiMainWindow::cleanupTestCase()
{
    // The windows go first, as when the program ends, then the engine; the private folders last.
    AppStartup::closeWindows();
    delete m_engine;
    m_engine = nullptr;
    delete m_env;
}

void TstUiMainWindow::addAccountAtStart()
{
    QObject* dialog = nullptr;
    const auto findDialog = [&] {
        dialog = nullptr;
        for (QObject* o : mainWindow()->findChildren<QObject*>("addAccountDialog"))
            dialog = o->property("visible").toBool() ? o : dialog;
        return dialog != nullptr;
    };
    if (seeded()) {
        // With accounts present nothing comes up by itself.
        QTest::qWait(100);
        QVERIFY(!findDialog());
        return;
    }
    // The dialog is a pop-up over the main window.
    QTRY_VERIFY(findDialog());
    QVERIFY(dialog->property("opened").toBool() || QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }));
    saveScreenshot("empty-1080x720");
    // Out of the way of the layout checks below.
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!findDialog());
}

void TstUiMainWindow::layoutAtWidth_data()
{
    // The account panel beside the contacts (else behind the accounts button),
    // the title shown, and the contact list beside the details (else one at a time).
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("panelBeside");
    QTest::addColumn<bool>("title");
    QTest::addColumn<bool>("listBesideDetails");
    QTest::newRow("1080") << 1080 << true << true << true;
    QTest::newRow("850") << 850 << true << true << true;
    QTest::newRow("849") << 849 << false << true << true;
    QTest::newRow("540") << 540 << false << true << true;
    QTest::newRow("539") << 539 << false << false << true;
    QTest::newRow("519") << 519 << false << false << false;
    QTest::newRow("460") << 460 << false << false << false;
}

void TstUiMainWindow::layoutAtWidth()
{
    if (!seeded())
        QSKIP("layout is checked with the seeded database");
    QFETCH(int, width);
    QFETCH(bool, panelBeside);
    QFETCH(bool, title);
    QFETCH(bool, listBesideDetails);
    QQuickWindow* window = mainWindow();
    window->resize(width, 720);
    // The scene follows the window once the resize has gone round the event loop.
    QTRY_COMPARE(window->contentItem()->width(), qreal(width));
    QVERIFY(frameDrawn(window));

    QQuickItem* root = window->contentItem();
    // In a narrow window the panel waits in the closed drawer, out of the item tree.
    QQuickItem* left = window->findChild<QQuickItem*>("leftPanel");
    QQuickItem* accountsButton = findItem(root, "accountsButton");
    QQuickItem* search = findItem(root, "searchBox");
    QQuickItem* titleText = findItem(root, "appBarTitle");
    QQuickItem* settings = findItem(root, "settingsButton");
    QQuickItem* list = findItem(root, "contactListPart");
    QQuickItem* details = findItem(root, "contactInfoPart");
    QVERIFY(left && accountsButton && search && titleText);
    QVERIFY(settings && list && details);
    QCOMPARE(left->isVisible(), panelBeside);
    QCOMPARE(accountsButton->isVisible(), !panelBeside);
    QCOMPARE(titleText->isVisible(), title);
    if (title)
        QCOMPARE(titleText->property("text").toString(), QString("Vorlane Rostella"));
    // The search box is there at every width, between the title and the bar's buttons.
    QVERIFY(search->isVisible());
    const QRectF box = search->mapRectToScene(QRectF(0, 0, search->width(), search->height()));
    QVERIFY2(box.right() <= settings->mapToScene(QPointF(0, 0)).x(), qPrintable(QString::number(box.right())));
    if (title)
        QVERIFY(box.left() >= titleText->mapRectToScene(QRectF(0, 0, titleText->width(), 1)).right());
    QVERIFY(list->isVisible());
    QCOMPARE(details->isVisible(), listBesideDetails);
    if (panelBeside)
        QCOMPARE(left->width(), 300.0);
    saveScreenshot(QString("seeded-%1x720").arg(width));
}

void TstUiMainWindow::contactNamesArePlainText()
{
    if (!seeded())
        QSKIP("needs contacts");
    QQuickWindow* window = mainWindow();
    window->resize(1080, 720);
    QTRY_COMPARE(window->contentItem()->width(), 1080.0);
    QVERIFY(frameDrawn(window));
    QQuickItem* root = window->contentItem();
    // The first account is shown from the start.
    QQuickItem* accounts = findItem(root, "accountListView");
    QVERIFY(accounts);
    QTRY_COMPARE(accounts->property("count").toInt(), 3);
    QTRY_COMPARE(accounts->property("currentIndex").toInt(), 0);
    QQuickItem* list = findItem(root, "contactsList");
    QVERIFY(list);
    QTRY_VERIFY(list->property("count").toInt() > 300);
    // Bring the markup contact into view, then look at what is drawn. The
    // start-up fetch of the shown account may end meanwhile and reload the list
    // (back at its top), so scroll again until the row is drawn.
    QQuickItem* bob = nullptr;
    const auto findBob = [&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QList<QQuickItem*> names;
        findItems(root, "contactName", names);
        bob = nullptr;
        for (QQuickItem* n : names) {
            if (n->isVisible() && n->property("text").toString() == m_bobName)
                bob = n;
        }
        return bob != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(findBob(), 10000);
    QVERIFY2(bob, "the contact with markup in its name is not listed literally");
    QCOMPARE(bob->property("textFormat").toInt(), int(Qt::PlainText));
    // The override is not obeyed: the name reads in its own order.
    QList<QQuickItem*> names;
    findItems(root, "contactName", names);
    QStringList shown;
    for (QQuickItem* n : names)
        shown << n->property("text").toString();
    QVERIFY2(shown.contains("Zed Rtlgnp.exe"), qPrintable(shown.join(", ")));
    saveScreenshot("seeded-list-end-1080x720");
    QTest::qWait(300);
    QCOMPARE(m_counterHits, 0);
}

void TstUiMainWindow::searchSuggestionsArePlainText()
{
    if (!seeded())
        QSKIP("needs contacts");
    QQuickWindow* window = mainWindow();
    QQuickItem* search = findItem(window->contentItem(), "searchBox");
    QVERIFY(search);
    search->forceActiveFocus();
    for (char c : QByteArray("Bob"))
        QTest::keyClick(window, c);
    QObject* popup = search->property("popup").value<QObject*>();
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("visible").toBool());
    QTRY_VERIFY(search->property("popupRows").toInt() >= 1);
    QVERIFY(frameDrawn(window));
    saveScreenshot("seeded-search-1080x720");
    QCOMPARE(m_counterHits, 0);
    // Typing changed only the suggestions, not the contact list's mode.
    QQuickItem* list = findItem(window->contentItem(), "contactsList");
    QVERIFY(list);
    QVERIFY(list->property("count").toInt() > 300);
}

void TstUiMainWindow::clickInPanelClosesSuggestions()
{
    if (!seeded())
        QSKIP("needs the search box's window at full width");
    QQuickWindow* window = mainWindow();
    QQuickItem* search = findItem(window->contentItem(), "searchBox");
    QObject* popup = search->property("popup").value<QObject*>();
    search->forceActiveFocus();
    QTRY_VERIFY(popup->property("visible").toBool());
    // A press anywhere in the panels takes the focus from the box.
    QQuickItem* details = findItem(window->contentItem(), "contactInfoPart");
    QVERIFY(details);
    // An empty spot near the pane's lower corner (the picture at its top opens the photo dialog).
    const QPointF spot(details->width() - 20, details->height() - 20);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, details->mapToScene(spot).toPoint());
    QTRY_VERIFY(!popup->property("visible").toBool());
    QVERIFY(!search->hasActiveFocus());
}

void TstUiMainWindow::accountClickShowsItsContacts()
{
    if (!seeded())
        QSKIP("needs accounts");
    QQuickWindow* window = mainWindow();
    window->resize(1080, 720);
    QTRY_COMPARE(window->contentItem()->width(), 1080.0);
    QQuickItem* root = window->contentItem();
    QQuickItem* accounts = findItem(root, "accountListView");
    QQuickItem* list = findItem(root, "contactsList");
    QVERIFY(accounts && list);
    const auto clickAccount = [&](const QString& email) {
        QQuickItem* header = findItem(findItem(root, "accountRow:" + email), "accountHeaderArea");
        if (!header)
            return false;
        // Left of the update button at the header's right end.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          header->mapToScene(QPointF(60, header->height() / 2)).toPoint());
        return true;
    };
    QVERIFY(clickAccount("grace.hopper@outlook.com"));
    QTRY_COMPARE(accounts->property("currentIndex").toInt(), 1);
    QTRY_COMPARE(list->property("count").toInt(), 40);
    // Back to the first account for the checks that follow.
    QVERIFY(clickAccount("ada.lovelace@gmail.com"));
    QTRY_COMPARE(accounts->property("currentIndex").toInt(), 0);
    QTRY_VERIFY(list->property("count").toInt() > 300);
}

void TstUiMainWindow::mergeModeSwapsRightPanel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("merge");
    QTest::newRow("merge & fix") << 2 << true;
    QTest::newRow("back to all contacts") << 1 << false;
    QTest::newRow("merge again") << 2 << true;
    QTest::newRow("trash") << 3 << false;
}

void TstUiMainWindow::mergeModeSwapsRightPanel()
{
    QFETCH(int, mode);
    QFETCH(bool, merge);
    QQuickWindow* window = mainWindow();
    QObject* hub = window->property("signalHub").value<QObject*>();
    QVERIFY(hub);
    QSignalSpy rescan(hub, SIGNAL(conflictsRescan(bool)));
    QVERIFY(QMetaObject::invokeMethod(hub, "sendContactsListMode", Q_ARG(QVariant, mode)));
    QCOMPARE(window->property("showConflictResolution").toBool(), merge);
    QCOMPARE(findItem(window->contentItem(), "rightPanel")->isVisible(), !merge);
    QCOMPARE(findItem(window->contentItem(), "conflictView")->isVisible(), merge);
    // Entering the merge view asks for a rescan without ignored groups.
    QCOMPARE(rescan.count(), merge ? 1 : 0);
    if (merge)
        QCOMPARE(rescan.first().first().toBool(), false);
}

void TstUiMainWindow::frameless_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QPoint>("from");  // in window coordinates; negative counts from the right/bottom
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<QSize>("grown");
    QTest::newRow("drag the title bar") << "move" << QPoint(200, 20) << QPoint(60, 30) << QPoint(60, 30) << QSize(0, 0);
    QTest::newRow("right edge") << "resize" << QPoint(-2, 300) << QPoint(40, 0) << QPoint(0, 0) << QSize(40, 0);
    QTest::newRow("bottom edge") << "resize" << QPoint(300, -2) << QPoint(0, 30) << QPoint(0, 0) << QSize(0, 30);
    QTest::newRow("left edge") << "resize" << QPoint(1, 300) << QPoint(-40, 0) << QPoint(-40, 0) << QSize(40, 0);
}

void TstUiMainWindow::frameless()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, delta);
    QFETCH(QPoint, moved);
    QFETCH(QSize, grown);
    QQuickWindow* window = mainWindow();
    // The window's size and position read back what was asked at once; the
    // content item follows what the X server has done. Each step waits for the
    // server, or its late answer to the set-up (900 wide) would undo the
    // gesture's width while the checks below ran.
    const auto settled = [window](const QPoint& position, const QSize& size) {
        return window->contentItem()->size() == QSizeF(size) && window->position() == position;
    };
    const QPoint start(200, 150);
    const QSize size(900, 650);
    window->setPosition(start);
    window->resize(size);
    QTRY_VERIFY(settled(start, size));
    QVERIFY(frameDrawn(window));
    QPoint p(from.x() < 0 ? size.width() + from.x() : from.x(), from.y() < 0 ? size.height() + from.y() : from.y());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(window, p + delta);
    QTRY_VERIFY2(settled(start + moved, size + grown),
                 qPrintable(QString("at %1,%2 %3x%4")
                                .arg(window->x())
                                .arg(window->y())
                                .arg(window->contentItem()->width())
                                .arg(window->contentItem()->height())));
    // The pointer has not moved since: in the moved window it sits that much nearer the origin.
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, p + delta - moved);
    QVERIFY(frameDrawn(window));
    QCOMPARE(window->position(), start + moved);
    QCOMPARE(window->size(), size + grown);
}

void TstUiMainWindow::updateAnswers()
{
    QQuickWindow* window = mainWindow();
    QSignalSpy shown(window, SIGNAL(infoBarMessage(QString, QString, QString)));
    window->setProperty("autoCheckUpdates", true);
    auto answer = [window](int code, const QString& version, const QString& url) {
        QMetaObject::invokeMethod(window, "onCheckVersionCompletion", Q_ARG(QVariant, code), Q_ARG(QVariant, version),
                                  Q_ARG(QVariant, url));
    };
    // A "current" answer to the automatic check at start-up stays silent; once
    // that check has returned, every answer is shown.
    answer(201, "", "");
    QCOMPARE(shown.count(), 0);
    window->setProperty("autoCheckUpdates", false);
    answer(201, "", "");
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.last().at(0).toString(), QString("info"));
    QCOMPARE(shown.last().at(1).toString(), QString("Vorlane Rostella " ROSTELLA_VERSION " is currently the newest version available."));
    answer(403, "", "");
    QCOMPARE(shown.last().at(0).toString(), QString("error"));
    QCOMPARE(shown.last().at(1).toString(), QString("Requests are too frequent, please try again later."));
    answer(500, "", "");
    QCOMPARE(shown.count(), 3);
    QCOMPARE(shown.last().at(1).toString(), QString("Could not check for updates, please try again later."));

    // The prompt is made for the first offer.
    answer(400, "2.1.0", "https://127.0.0.1/rostella-2.1.0.exe");
    QObject* prompt = nullptr;
    for (QObject* o : window->findChildren<QObject*>()) {
        if (o->objectName() == "updateDialog")
            prompt = o;
    }
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->property("opened").toBool());
    QCOMPARE(prompt->property("message").toString(),
             QString("A new version of Vorlane Rostella is available! \r\nVorlane Rostella 2.1.0 is now available---you "
                     "have " ROSTELLA_VERSION ". Would you like to download it now?"));
    QCOMPARE(prompt->property("newAppVersion").toString(), QString("2.1.0"));
    QCOMPARE(prompt->property("downloadUrl").toString(), QString("https://127.0.0.1/rostella-2.1.0.exe"));
    QMetaObject::invokeMethod(prompt, "close");
    QTRY_VERIFY(!prompt->property("visible").toBool());
}

int main(int argc, char* argv[])
{
    AppStartup::setStartupEnvironment();
    QGuiApplication app(argc, argv);
    app.setOrganizationName("Vorlane");
    TstUiMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_mainwindow.moc"
