// bench_startup [contacts] [--runs N]
// bench_startup --prepare DIR [contacts]
//
// --prepare seeds DIR/full (N contacts) and DIR/empty and writes DIR/Rostella.ini,
// then ends: to profile one child by hand, run
//   XDG_DATA_HOME=DIR/full ROSTELLA_CONFIG=DIR/Rostella.ini bench_startup --program N
// (with BENCH_FIRST_FRAME_ONLY set the child ends at its first frame).
//
// Runs itself in child processes with a private per-user folder holding one
// account of N contacts and a configuration with every service address on
// the loopback (nothing is looked up or reached elsewhere):
//   program: the real start-up (registrations, engine, App.qml) until the
//            first frame, then the account's whole contact list into the
//            list model until the next frame; reports both times and the
//            peak resident memory (VmHWM).
//   floor:   a bare Qt Quick window with a ListView over N plain rows,
//            measured the same way.
//   select:  the same bare window, whose load steps through the contact
//            list's own statement on the seeded database (every value read,
//            each row's name put into the ListView's rows).
// Times run from the moment the parent starts the child. Program and floor
// run in pairs, alternated, three times; medians. Warm: the files were read
// just before. Cold: the program's own files (a fresh copy of this executable
// and of the engine's libraries, and the database) are dropped from the page
// cache before each start; Qt's libraries stay shared.
#include "../BenchTable.h"
#include "../Hermetic.h"
#include "../PeakMemory.h"
#include "AppStartup.h"
#include "Database.h"
#include "FluentUI.h"
#include "SearchIndex.h"
#include "WCloudServer.h"
#include "models/DbSqliteHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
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
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <functional>

namespace {

// Monotonic nanoseconds, the same clock in every process.
qint64 nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When the parent started this child.
qint64 g_start = 0;

// Between the first frame and the timed load of the whole list.
constexpr int kSettleMs = 300;

QQuickWindow* firstQuickWindow()
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* q = qobject_cast<QQuickWindow*>(w))
            return q;
    }
    return nullptr;
}

// Waits for the first frame of the first Qt Quick window and, given `rowsShown`,
// for the first frame after it that shows rows; kSettleMs later runs `load` and
// waits for the frame after it; prints "first_ms rows_ms load_ms rss_kb". The
// window is watched before the event loop runs, so the frame timed is the
// first one drawn (a frame forced later would count whatever the program did
// after its first frame).
int measure(QGuiApplication& app, const std::function<void()>& load, const std::function<bool()>& rowsShown = {})
{
    double firstMs = -1;
    double rowsMs = -1;
    double loadMs = -1;
    const auto watch = [&](QQuickWindow* window) {
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, window, conn]() {
            QObject::disconnect(*conn);
            firstMs = (nowNs() - g_start) / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_FIRST_FRAME_ONLY")) {
                // Profiling the start alone: nothing after the first frame.
                std::printf("%.1f\n", firstMs);
                std::fflush(stdout);
                ::_exit(0);
            }
            // The load is timed on its own: after what the program starts once its
            // first frame is drawn (a fetch, the update check, the page check).
            const auto timeLoad = [&, window]() {
                QTimer::singleShot(kSettleMs, &app, [&, window]() {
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
            };
            if (!rowsShown) {
                timeLoad();
                return;
            }
            auto rows = std::make_shared<QMetaObject::Connection>();
            *rows = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, rows, timeLoad]() {
                if (!rowsShown())
                    return;
                QObject::disconnect(*rows);
                rowsMs = (nowNs() - g_start) / 1e6;
                timeLoad();
            });
        });
    };
    if (QQuickWindow* window = firstQuickWindow()) {
        watch(window);
    } else {
        // A window made once the loop runs: its first frame comes after it is found.
        auto timer = new QTimer(&app);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &app, [&, timer]() {
            if (QQuickWindow* window = firstQuickWindow()) {
                timer->stop();
                watch(window);
            }
        });
        timer->start();
    }
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(3); });
    const int rc = app.exec();
    std::printf("%.1f %.1f %.1f %ld\n", firstMs, rowsMs, loadMs, peakRssKb());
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
    // As the program: the check of the database's pages starts once the window is on screen.
    AppStartup::afterFirstFrame(&engine, [] {
        WCloudServer::shareInstance(nullptr)->beginDatabaseCheck([](const QString&) { QCoreApplication::exit(1); });
    });
    auto* model = qobject_cast<QAbstractItemModel*>(
        engine.rootContext()->contextProperty("contactsListModel").value<QObject*>());
    const bool hasContacts = argc >= 3 && atoi(argv[2]) > 0;
    const int rc = measure(
        app,
        [model]() {
            if (model)
                QMetaObject::invokeMethod(model, "updateContactsList", Q_ARG(QVariant, QVariant(1)));
        },
        hasContacts && model ? std::function<bool()>([model] { return model->rowCount() > 0; })
                             : std::function<bool()>());
    // As the program ends: its windows go before the engine, or their bindings fail noisily.
    AppStartup::closeWindows();
    return rc;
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
        // As the engine's own commits leave it: the search index up to date.
        ok = ok && catchUpSearchIndex(db) && q.exec("COMMIT");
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
    double rowsMs = -1;
    double loadMs = -1;
    double rssMb = -1;
};

Result runChild(const QString& program, const QString& mode, int contacts, const QString& xdgData,
                const QString& ini)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdgData);
    env.insert("ROSTELLA_CONFIG", ini);
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("QT_FONT_DPI", "96");
    env.insert("ROSTELLA_BENCH_START_NS", QString::number(nowNs()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, {mode, QString::number(contacts)});
    Result r;
    if (!child.waitForFinished(180000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed: %s\n", qPrintable(mode), child.readAllStandardError().right(2000).constData());
        return r;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> parts = lines.last().split(' ');
    if (parts.size() == 4) {
        r.firstMs = parts[0].toDouble();
        r.rowsMs = parts[1].toDouble();
        r.loadMs = parts[2].toDouble();
        r.rssMb = parts[3].toDouble() / 1024.0;
    }
    return r;
}

// Drops a file's pages from the page cache (written pages first reach the disk).
void dropFromCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A fresh copy of this executable and of the engine's libraries in folder,
// none of it in the page cache; returns the executable's path.
QString coldCopy(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString bin = QCoreApplication::applicationDirPath();
    QString exe;
    for (const QString& name : QDir(bin).entryList({"bench_startup", "libPeoplink.so*", "libTessora.so*"}, QDir::Files)) {
        const QString to = folder + "/" + name;
        QFile::copy(bin + "/" + name, to);
        dropFromCache(to);
        if (name == "bench_startup")
            exe = to;
    }
    return exe;
}

// Median milliseconds of `runs` times opening the database and running `work` on it.
double medianOpenMs(const QString& dbPath, const std::function<bool(QSqlDatabase&)>& work, int runs = 5)
{
    QVector<double> times;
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
    return bench::median(times);
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

int main(int argc, char* argv[])
{
    g_start = qEnvironmentVariableIsSet("ROSTELLA_BENCH_START_NS")
                  ? qEnvironmentVariable("ROSTELLA_BENCH_START_NS").toLongLong()
                  : nowNs();
    if (argc >= 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--floor") == 0)
        return runFloor(argc, argv, atoi(argv[2]));
    if (argc >= 2 && qstrcmp(argv[1], "--select") == 0)
        return runSelectFloor(argc, argv);

    QCoreApplication app(argc, argv);
    int contacts = 25000;
    int runs = 3;
    QString prepare;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == "--runs")
            runs = args.value(++i).toInt();
        else if (args.at(i) == "--prepare")
            prepare = args.value(++i);
        else
            contacts = args.at(i).toInt();
    }
    QTemporaryDir temporary;
    const QDir dir(prepare.isEmpty() ? temporary.path() : QDir(prepare).absolutePath());
    dir.mkpath(".");
    const QString ini = dir.filePath("Rostella.ini");
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly) || f.write(bench::loopbackIni()) <= 0) {
            std::fprintf(stderr, "could not write the configuration\n");
            return 1;
        }
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString templatePath = QCoreApplication::applicationDirPath() + "/Rostella.db";
    // One per-user folder holding the contacts, one holding an empty database.
    const QString full = dir.path() + "/full", empty = dir.path() + "/empty";
    const QString dbPath = full + "/Vorlane/Vorlane Rostella/Rostella.db";
    QDir().mkpath(full + "/Vorlane/Vorlane Rostella");
    QDir().mkpath(empty + "/Vorlane/Vorlane Rostella");
    if (!seed(dbPath, templatePath, contacts) ||
        !seed(empty + "/Vorlane/Vorlane Rostella/Rostella.db", templatePath, 0)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    if (!prepare.isEmpty())
        return 0;
    // Warm the file cache once so both sides start from the same state.
    runChild(self, "--floor", 10, full, ini);
    runChild(self, "--program", contacts, full, ini);

    // The engine's check of the working database before the first frame, and
    // the check of its pages that runs beside the start, beside opening it with
    // the connection settings alone.
    const double checkMs = medianOpenMs(dbPath, [](QSqlDatabase& db) {
        return checkWorkingDatabase(db, Pages::Later).state == DatabaseCheck::Usable;
    });
    const double pagesMs = medianOpenMs(
        dbPath, [&dbPath](QSqlDatabase&) { return checkDatabasePages(dbPath).state == DatabaseCheck::Usable; });
    const double openMs = medianOpenMs(dbPath, [](QSqlDatabase& db) { return applyConnectionPragmas(db); });

    QVector<Result> program, floor;
    const bench::Pair warm = bench::paired(
        runs,
        [&] {
            program << runChild(self, "--program", contacts, full, ini);
            return program.last().firstMs;
        },
        [&] {
            floor << runChild(self, "--floor", contacts, full, ini);
            return floor.last().firstMs;
        });
    const auto medianOf = [](const QVector<Result>& v, double Result::*field) {
        QVector<double> x;
        for (const Result& r : v)
            x << r.*field;
        return bench::median(x);
    };
    const QString coldFolder = dir.path() + "/cold";
    const bench::Pair cold = bench::paired(
        runs,
        [&] {
            const QString exe = coldCopy(coldFolder);
            dropFromCache(dbPath);
            return runChild(exe, "--program", contacts, full, ini).firstMs;
        },
        [&] {
            const QString exe = coldCopy(coldFolder);
            return runChild(exe, "--floor", contacts, full, ini).firstMs;
        });
    const bench::Pair none = bench::paired(
        runs, [&] { return runChild(self, "--program", 0, empty, ini).firstMs; },
        [&] { return runChild(self, "--floor", 0, empty, ini).firstMs; });
    QVector<Result> select;
    for (int i = 0; i < runs; ++i)
        select << runChild(self, "--select", contacts, full, ini);

    const QString n = thousands(contacts);
    bench::Table table;
    table.add(QString("start-up to the first frame, %1 contacts, warm, vs bare Qt Quick window").arg(n), warm.engine,
              warm.floor, "ratio <= 3.0");
    table.add(QString("start-up to the first frame, %1 contacts, cold, vs bare Qt Quick window").arg(n), cold.engine,
              cold.floor, "ratio <= 3.0");
    table.add("start-up to the first frame, no contacts, warm, vs bare Qt Quick window", none.engine, none.floor,
              "ratio <= 3.0");
    // The first frame shows the account's list emptied for its start-up fetch; its
    // first page is on screen once that fetch has ended (here at once: no service).
    table.add(QString("start-up to the first page of rows on screen, %1 contacts, warm, vs bare window's first frame")
                  .arg(n),
              medianOf(program, &Result::rowsMs), medianOf(floor, &Result::firstMs), "-");
    table.add(QString("whole contact list into the model to the next frame, %1 contacts, vs bare ListView").arg(n),
              medianOf(program, &Result::loadMs), medianOf(floor, &Result::loadMs), "-");
    table.add(QString("whole contact list into the model to the next frame, %1 contacts, vs bare SELECT + ListView")
                  .arg(n),
              medianOf(program, &Result::loadMs), medianOf(select, &Result::loadMs), "ratio <= 1.5");
    table.add(QString("peak memory in MB, program with %1 contacts loaded, vs bare ListView").arg(n),
              medianOf(program, &Result::rssMb), medianOf(floor, &Result::rssMb), "ratio <= 1.5");
    table.add(QString("database check before the first frame (tables, settings), %1 contacts, vs opening it").arg(n),
              checkMs, openMs, "-");
    table.add(QString("check of every page, beside the start, %1 contacts, vs opening the database").arg(n), pagesMs,
              openMs, "-");
    table.print();
    return (warm.engine > 0 && warm.floor > 0 && cold.engine > 0 && checkMs > 0) ? 0 : 1;
}
