// bench_startup [contacts]
//
// Runs itself twice per case in child processes with a private per-user
// folder holding one account of N contacts:
//   program: the real start-up (registrations, engine, App.qml) until the
//            first frame, then the account's whole contact list into the
//            list model until the next frame; reports both times and the
//            peak resident memory (VmHWM).
//   floor:   a bare Qt Quick window with a ListView over N plain rows,
//            measured the same way.
//   select:  the same bare window, whose load steps through the contact
//            list's own statement on the seeded database (every value read,
//            each row's name put into the ListView's rows).
#include "../PeakMemory.h"
#include "AppStartup.h"
#include "Database.h"
#include "FluentUI.h"
#include "models/DbSqliteHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QElapsedTimer g_clock;

QQuickWindow* firstQuickWindow()
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* q = qobject_cast<QQuickWindow*>(w))
            return q;
    }
    return nullptr;
}

// Waits for the first frame of the first Qt Quick window, then runs `load`
// and waits for the frame after it; prints "first_ms load_ms rss_kb".
int measure(QGuiApplication& app, const std::function<void()>& load)
{
    double firstMs = -1;
    double loadMs = -1;
    auto timer = new QTimer(&app);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, &app, [&, timer]() {
        QQuickWindow* window = firstQuickWindow();
        if (!window)
            return;
        timer->stop();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, window, conn]() {
            QObject::disconnect(*conn);
            firstMs = g_clock.nsecsElapsed() / 1e6;
            QElapsedTimer loadClock;
            loadClock.start();
            load();
            auto after = std::make_shared<QMetaObject::Connection>();
            *after = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, after, loadClock]() {
                QObject::disconnect(*after);
                loadMs = loadClock.nsecsElapsed() / 1e6;
                QCoreApplication::quit();
            });
            window->update();
        });
        window->update();
    });
    timer->start();
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(3); });
    const int rc = app.exec();
    std::printf("%.1f %.1f %ld\n", firstMs, loadMs, peakRssKb());
    return rc;
}

int runProgram(int argc, char* argv[])
{
    AppStartup::setStartupEnvironment();
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vorlane"));
    app.setApplicationName(QStringLiteral("Vorlane Rostella"));
    QQmlApplicationEngine engine;
    AppStartup::registerQmlTypesAndContext(&engine);
    FluentUI::getInstance()->registerTypes(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qml/App.qml")));
    return measure(app, [&engine]() {
        QObject* model = engine.rootContext()->contextProperty("contactsListModel").value<QObject*>();
        if (model)
            QMetaObject::invokeMethod(model, "updateContactsList", Q_ARG(QVariant, QVariant(1)));
    });
}

void loadBareWindow(QQmlApplicationEngine& engine, QStringListModel& model)
{
    engine.rootContext()->setContextProperty("rowsModel", &model);
    engine.loadData(R"(import QtQuick 2.15
import QtQuick.Window 2.15
Window { width: 1080; height: 720; visible: true
  ListView { anchors.fill: parent; model: rowsModel
    delegate: Text { text: display; textFormat: Text.PlainText; height: 44 } } })");
}

int runFloor(int argc, char* argv[], int contacts)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    QStringListModel model;
    loadBareWindow(engine, model);
    return measure(app, [&model, contacts]() {
        QStringList rows;
        rows.reserve(contacts);
        for (int i = 0; i < contacts; ++i)
            rows << QStringLiteral("Contact %1").arg(i);
        model.setStringList(rows);
    });
}

// The bare window again; its load reads the rows the program's list reads, with
// the list's own statement, on a connection opened (like the program's) before
// the first frame.
int runSelectFloor(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QString dbPath = qEnvironmentVariable("XDG_DATA_HOME") + "/Vorlane/Vorlane Rostella/Rostella.db";
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "floor");
    db.setDatabaseName(dbPath);
    if (!db.open() || !applyConnectionPragmas(db)) {
        std::fprintf(stderr, "select floor: cannot open %s\n", qPrintable(dbPath));
        return 1;
    }
    const auto readRows = [&db]() {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(DbSqliteHelper::allContactsStatement(0));
        q.addBindValue(1);
        q.exec();
        const int columns = q.record().count();
        const int first = q.record().indexOf("first_name");
        const int last = q.record().indexOf("last_name");
        QStringList rows;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                q.value(c);
            rows << q.value(first).toString() + QLatin1Char(' ') + q.value(last).toString();
        }
        return rows;
    };
    // Once before, as the program shows this list at start: both read from a warm cache.
    readRows();
    QQmlApplicationEngine engine;
    QStringListModel model;
    loadBareWindow(engine, model);
    return measure(app, [&model, &readRows]() { model.setStringList(readRows()); });
}

bool seed(const QString& dbPath, const QString& templatePath, int contacts)
{
    QFile::remove(dbPath);
    if (!QFile::copy(templatePath, dbPath))
        return false;
    QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(dbPath);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec("BEGIN")
             && q.exec("INSERT INTO Account (id, account, cloud_id, created_at, expiration) "
                       "VALUES (1, 'bench@gmail.com', 1, '2026-01-01 00:00:00', 3600)");
        QSqlQuery c(db), e(db), p(db), a(db);
        ok = ok && c.prepare("INSERT INTO Contact (id, cloud_id, account_id, first_name, last_name, display_name, "
                             "organization, re_download_avatar) VALUES (?, ?, 1, ?, ?, ?, ?, 0)")
             && e.prepare("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, 'home', 1)")
             && p.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, 'mobile', 1)")
             && a.prepare("INSERT INTO Addresses (contact_id, street, city, country, type) VALUES (?, ?, 'Springfield', 'US', 'home')");
        static const char* first[] = {"Ann", "Bo", "Chen", "Dana", "Émile", "Farid", "Greta", "Hiro", "Ivan", "Jana"};
        static const char* last[] = {"Smith", "García", "Müller", "Nguyen", "Okafor", "Petrov", "Quinn", "Rossi"};
        for (int i = 1; ok && i <= contacts; ++i) {
            const QString f = QString::fromUtf8(first[i % 10]);
            const QString l = QString::fromUtf8(last[i % 8]) + QString::number(i);
            c.addBindValue(i);
            c.addBindValue(QStringLiteral("people/c%1").arg(i));
            c.addBindValue(f);
            c.addBindValue(l);
            c.addBindValue(f + " " + l);
            c.addBindValue(i % 3 ? QStringLiteral("Acme") : QString());
            e.addBindValue(i);
            e.addBindValue(QStringLiteral("user%1@example.com").arg(i));
            p.addBindValue(i);
            p.addBindValue(QStringLiteral("+1 555 %1").arg(i, 7, 10, QChar('0')));
            a.addBindValue(i);
            a.addBindValue(QStringLiteral("%1 Main Street").arg(i));
            ok = c.exec() && e.exec() && p.exec() && a.exec();
        }
        ok = ok && q.exec("COMMIT");
        if (!ok)
            std::fprintf(stderr, "seed: %s\n", qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
    return ok;
}

struct Result
{
    double firstMs = -1;
    double loadMs = -1;
    double rssMb = -1;
};

Result runChild(const QString& mode, int contacts, const QString& xdgData)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdgData);
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("QT_FONT_DPI", "96");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {mode, QString::number(contacts)});
    Result r;
    if (!child.waitForFinished(180000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed: %s\n", qPrintable(mode), child.readAllStandardError().right(2000).constData());
        return r;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> parts = lines.last().split(' ');
    if (parts.size() == 3) {
        r.firstMs = parts[0].toDouble();
        r.loadMs = parts[1].toDouble();
        r.rssMb = parts[2].toDouble() / 1024.0;
    }
    return r;
}

// Median milliseconds of `runs` times opening the database and running `work` on it.
double medianOpenMs(const QString& dbPath, const std::function<bool(QSqlDatabase&)>& work, int runs = 5)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(dbPath);
            ok = db.open() && work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("check");
        if (!ok)
            return -1;
        times << clock.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    g_clock.start();
    if (argc >= 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--floor") == 0)
        return runFloor(argc, argv, atoi(argv[2]));
    if (argc >= 2 && qstrcmp(argv[1], "--select") == 0)
        return runSelectFloor(argc, argv);

    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? QString(argv[1]).toInt() : 25000;
    QTemporaryDir dir;
    const QString dataDir = dir.path() + "/Vorlane/Vorlane Rostella";
    QDir().mkpath(dataDir);
    if (!seed(dataDir + "/Rostella.db", QCoreApplication::applicationDirPath() + "/Rostella.db", contacts)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    // Warm the file cache once so both sides start from the same state.
    runChild("--floor", 10, dir.path());

    // The engine's check of the working database at start, beside opening it
    // with the connection settings alone.
    const QString dbPath = dataDir + "/Rostella.db";
    const double checkMs = medianOpenMs(
        dbPath, [](QSqlDatabase& db) { return checkWorkingDatabase(db).state == DatabaseCheck::Usable; });
    const double openMs = medianOpenMs(dbPath, [](QSqlDatabase& db) { return applyConnectionPragmas(db); });

    const Result program = runChild("--program", contacts, dir.path());
    const Result floor = runChild("--floor", contacts, dir.path());
    const Result selectFloor = runChild("--select", contacts, dir.path());
    auto ratio = [](double a, double b) { return (a > 0 && b > 0) ? a / b : -1.0; };
    std::printf("case | ms | floor ms | ratio | peer\n");
    std::printf("start-up to the first frame, %d contacts in the database | %.1f | %.1f | %.2f | bare Qt Quick window\n",
                contacts, program.firstMs, floor.firstMs, ratio(program.firstMs, floor.firstMs));
    std::printf("whole contact list into the model to the next frame, %d contacts | %.1f | %.1f | %.2f | "
                "bare ListView\n",
                contacts, program.loadMs, floor.loadMs, ratio(program.loadMs, floor.loadMs));
    std::printf("whole contact list into the model to the next frame, %d contacts | %.1f | %.1f | %.2f | "
                "bare SELECT of the same rows + bare ListView\n",
                contacts, program.loadMs, selectFloor.loadMs, ratio(program.loadMs, selectFloor.loadMs));
    std::printf("peak RSS in MB (not ms), program with %d contacts loaded | %.1f | %.1f | %.2f | bare ListView\n",
                contacts, program.rssMb, floor.rssMb, ratio(program.rssMb, floor.rssMb));
    std::printf("database check at start (quick check, tables, settings), %d contacts | %.1f | %.1f | %.2f | "
                "open with the connection settings\n",
                contacts, checkMs, openMs, ratio(checkMs, openMs));
    return (program.firstMs > 0 && floor.firstMs > 0 && selectFloor.loadMs > 0 && checkMs > 0) ? 0 : 1;
}
