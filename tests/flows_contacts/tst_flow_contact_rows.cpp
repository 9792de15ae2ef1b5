// A long contact list through the real window: crossing it with the keyboard, and
// rows that draw cleanly with the software renderer on a screen of about 100 dpi
// (what is on screen after scrolling and reloading equals a fresh drawing).
#include "AppHarness.h"
#include "AppStartup.h"
#include "ContactsFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

using namespace ContactsFlow;

namespace {
const QString kAccount = "long.list@gmail.com";
const int kContacts = 2000;
} // namespace

class TstFlowContactRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysCrossTheList_data();
    void keysCrossTheList();
    void rowsDrawCleanly_data();
    void rowsDrawCleanly();
    void cleanupTestCase();

private:
    int current() const { return m_app->property("contactsListView", "currentIndex").toInt(); }
    int rowsPerPage() const
    {
        return qMax(1, int(m_app->property("contactsList", "height").toReal() / 44));
    }
    // Pixels of the list that differ between the screen and a fresh drawing.
    int stalePixels(QString* where);

    AppHarness* m_app = nullptr;
};

void TstFlowContactRows::initTestCase()
{
    m_app = new AppHarness();
    const auto tokens = m_app->fake().addAccount(kAccount, 1);
    m_app->fake().addGoogleContacts(kAccount, FakeCloudSeed::generate(kContacts, 31));
    QVERIFY(m_app->start([&](const QString& path) { return seedAccounts(path, {{kAccount, 1, tokens}}); }));
    m_app->window()->resize(1280, 800);
    QVERIFY(m_app->waitForProperty("accountRow:" + kAccount, "busy", false, 60000));
    QVERIFY(waitForFirstContactShown(*m_app, kContacts));
}

void TstFlowContactRows::cleanupTestCase()
{
    delete m_app;
}

void TstFlowContactRows::keysCrossTheList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected"); // "end", "start", "+page", "-page", "+1", "-1"
    QTest::newRow("End") << int(Qt::Key_End) << "end";
    QTest::newRow("Page Up from the end") << int(Qt::Key_PageUp) << "-page";
    QTest::newRow("Page Down back to the end") << int(Qt::Key_PageDown) << "end";
    QTest::newRow("Page Down at the end stays") << int(Qt::Key_PageDown) << "end";
    QTest::newRow("Up") << int(Qt::Key_Up) << "-1";
    QTest::newRow("Home") << int(Qt::Key_Home) << "start";
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << "+page";
    QTest::newRow("Down") << int(Qt::Key_Down) << "+1";
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << "-page";
    QTest::newRow("Page Up at the start stays") << int(Qt::Key_PageUp) << "start";
}

void TstFlowContactRows::keysCrossTheList()
{
    QFETCH(int, key);
    QFETCH(QString, expected);
    const int before = current();
    const int last = kContacts - 1;
    int want = 0;
    if (expected == "end")
        want = last;
    else if (expected == "+page")
        want = qMin(last, before + rowsPerPage());
    else if (expected == "-page")
        want = qMax(0, before - rowsPerPage());
    else if (expected == "+1")
        want = before + 1;
    else if (expected == "-1")
        want = before - 1;
    QVERIFY(m_app->pressKey("contactsList", key));
    QVERIFY(m_app->waitFor([&] { return current() == want; }));
    // The row reached is the one selected, shown in the details and on screen.
    QVERIFY(m_app->waitFor([&] { return rowsWhere(*m_app, Selected) == QList<int>{want}; }));
    QVERIFY(m_app->waitForVisible(QStringLiteral("contactRow:%1").arg(want)));
    QQuickItem* row = m_app->item(QStringLiteral("contactRow:%1").arg(want));
    QQuickItem* list = m_app->item("contactsList");
    const QRectF onList = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
    QVERIFY2(onList.top() >= 0 && onList.bottom() <= list->height() + 0.5, "the current row is not in view");
    QCOMPARE(m_app->property("contactFullName", "text").toString(), rowValue(*m_app, want, DisplayName).toString());
}

void TstFlowContactRows::rowsDrawCleanly_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("wheel down") << "wheel-down";
    QTest::newRow("wheel up") << "wheel-up";
    QTest::newRow("reload") << "reload";
    QTest::newRow("hover and select") << "select";
    QTest::newRow("wheel after reload") << "wheel-down";
}

int TstFlowContactRows::stalePixels(QString* where)
{
    QQuickWindow* window = m_app->window();
    QQuickItem* list = m_app->item("contactsList");
    // A message over the list could time out between the two pictures (on a
    // loaded machine, the start-up fetch's one still stands): none is left.
    if (!QMetaObject::invokeMethod(window->property("infoBar").value<QObject*>(), "clear")) {
        *where = QStringLiteral("(the messages could not be cleared first)");
        return 1;
    }
    // What is on screen, once it no longer changes between frames (the scroll bar
    // has faded); then a fresh drawing of the same scene.
    QImage screen;
    m_app->waitFor([&] {
        m_app->waitForFrames(2);
        const QImage again = m_app->shownOnScreen();
        const bool same = again == screen;
        screen = again;
        return same;
    }, 10000);
    const QImage fresh = window->grabWindow().convertToFormat(screen.format());
    // The list without its scroll bar.
    const QRect area = list->mapRectToScene(QRectF(0, 0, list->width() - 12, list->height())).toRect();
    int stale = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (screen.pixel(x, y) != fresh.pixel(x, y)) {
                if (stale++ == 0)
                    *where = QStringLiteral("first at %1,%2").arg(x).arg(y);
            }
        }
    }
    if (stale > 0) {
        screen.save(AppHarness::screenshotDir() + "/contact-rows-stale-screen.png");
        fresh.save(AppHarness::screenshotDir() + "/contact-rows-stale-fresh.png");
    }
    return stale;
}

void TstFlowContactRows::rowsDrawCleanly()
{
    QFETCH(QString, step);
    if (step == "wheel-down" || step == "wheel-up") {
        // Notches a frame or two apart, as a hand turns the wheel.
        for (int i = 0; i < 7; ++i) {
            QVERIFY(m_app->wheel("contactsList", step == "wheel-down" ? -1 : 1));
            QVERIFY(m_app->waitForFrames(1 + i % 2));
        }
        QVERIFY(m_app->waitForProperty("contactsList", "moving", false));
    } else if (step == "reload") {
        const int id = m_app->call("accountListView", "currentAccountId").toInt();
        QMetaObject::invokeMethod(contacts(*m_app), "updateContactsList", Q_ARG(QVariant, id), Q_ARG(int, 1));
        QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == kContacts; }));
    } else {
        QVERIFY(clickRow(*m_app, current() + 3));
    }
    // Every row and its name sit on whole pixels.
    for (QObject* o : m_app->findAll("contactName")) {
        auto* name = qobject_cast<QQuickItem*>(o);
        const QPointF at = name->mapToScene(QPointF(0, 0));
        const QPointF rowAt = name->parentItem()->mapToScene(QPointF(0, 0));
        QVERIFY2(at.y() == qRound(at.y()) && rowAt.y() == qRound(rowAt.y()),
                 qPrintable(QStringLiteral("a row is drawn at y %1, its name at %2").arg(rowAt.y()).arg(at.y())));
    }
    QString where;
    const int stale = stalePixels(&where);
    QVERIFY2(stale == 0, qPrintable(QStringLiteral("%1 pixels of the list are left from an earlier frame, %2")
                                        .arg(stale)
                                        .arg(where)));
}

// The screen of the user who saw stray lines: about 100 dpi.
int main(int argc, char* argv[])
{
    AppStartup::setStartupEnvironment();
    qputenv("QT_FONT_DPI", "100");
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vorlane"));
    TstFlowContactRows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flow_contact_rows.moc"
