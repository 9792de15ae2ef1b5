// The settings dialog through the real window against the fake services: its
// four tabs, the name order, the scans that run and their rules, the accepted
// prefixes, the export fields, failed saves and the default account at the
// next start. ROSTELLA_FLOW_VARIANT picks the provider of the first account.
#include "MergeFlowSupport.h"

#include "AppStartup.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace mergeflow;

namespace {
const QStringList kKinds = {"duplicate_contact", "duplicate_name", "incomplete_name", "blank_name",
                            "invalid_phone_or_email", "duplicate_phones_in_single_contact",
                            "duplicate_emails_in_single_contact", "duplicate_addresses_in_single_contact",
                            "duplicate_phones_in_multiple_contacts", "duplicate_emails_in_multiple_contacts",
                            "unusual_prefix", "unusual_suffix", "blank_space_in_first_name", "company_no_job_title",
                            "empty_notes"};
} // namespace

class TstFlowSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fourTabs();
    void nameOrderChangesTheList();
    void switchedOffKindLeavesMergeView();
    void keepAtLeastOneScan();
    void fullNameRules();
    void prefixEditor();
    void exportFieldSwitchedOff();
    void failedSaveIsShown();
    void defaultAccountAtNextStart();
    void cleanupTestCase();

private:
    bool google() const { return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft"; }
    QString flow(const QString& name) const { return name + (google() ? "-google" : "-microsoft"); }
    QString row(const QString& email) const { return "accountRow:" + email; }
    bool openSettings(int tab);
    bool closeSettings();
    bool enterMergeView();
    bool tick(const QString& path, bool on);
    // A click on an item of a scrolled list, brought into view first.
    bool clickInView(const QString& path);
    bool checked(const QString& path) const { return m_app->property(path, "checked").toBool(); }
    int kindSize(int kind) const { return m_app->property("conflictKind:" + QString::number(kind), "size").toInt(); }
    // Exports every contact of the list as a General CSV file; the rows as read by Python's csv module.
    QList<QStringList> exportRows(const QString& name);

    AppHarness* m_app = nullptr;
    QString m_first;
    QString m_second;
    QTemporaryDir m_out;
};

bool TstFlowSettings::openSettings(int tab)
{
    if (!m_app->find("settingDialog") && !m_app->click("settingsButton"))
        return false;
    if (!m_app->waitForVisible("settingDialog"))
        return false;
    QObject* tabs = m_app->find("settingDialog/settingTabs");
    if (!tabs)
        return false;
    tabs->setProperty("currentIndex", tab);
    return m_app->waitFor([&] { return tabs->property("currentIndex").toInt() == tab; }) && m_app->waitForFrames();
}

bool TstFlowSettings::closeSettings()
{
    return m_app->click("settingDialog/settingClose") && m_app->waitFor([&] { return !m_app->find("settingDialog"); });
}

bool TstFlowSettings::clickInView(const QString& path)
{
    return m_app->scrollIntoView(path) && m_app->click(path);
}

bool TstFlowSettings::enterMergeView()
{
    return m_app->click(row(m_first) + "/mergeButton") && m_app->waitForVisible("conflictResolutionView");
}

bool TstFlowSettings::tick(const QString& path, bool on)
{
    if (checked(path) == on)
        return true;
    return m_app->scrollIntoView(path) && m_app->click(path) && m_app->waitFor([&] { return checked(path) == on; });
}

QList<QStringList> TstFlowSettings::exportRows(const QString& name)
{
    const QString path = m_out.filePath(name);
    QObject* list = m_app->qmlEngine()->rootContext()->contextProperty("contactsListModel").value<QObject*>();
    bool ok = false;
    QMetaObject::invokeMethod(list, "exportContacts", Q_RETURN_ARG(bool, ok), Q_ARG(bool, false), Q_ARG(int, 1),
                              Q_ARG(int, 1), Q_ARG(QString, path));
    if (!ok)
        return {};
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/tests/export/read_export.py", "csv", path});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        return {};
    QList<QStringList> rows;
    for (const QJsonValue& r : QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("rows").toArray()) {
        QStringList cells;
        for (const QJsonValue& c : r.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

void TstFlowSettings::initTestCase()
{
    QVERIFY(m_out.isValid());
    m_app = new AppHarness();
    const int firstType = google() ? 1 : 7;
    m_first = google() ? "sid.settings@gmail.com" : "sid.settings@outlook.com";
    m_second = google() ? "tove.second@outlook.com" : "tove.second@gmail.com";
    const SeedAccount first{m_first, firstType, m_app->fake().addAccount(m_first, firstType)};
    const SeedAccount second{m_second, 8 - firstType, m_app->fake().addAccount(m_second, 8 - firstType)};
    addToFake(m_app->fake(), m_first, first.cloudType, findings());
    addToFake(m_app->fake(), m_second, second.cloudType, FakeCloudSeed::generate(6, 31));
    QVERIFY(m_app->start([&](const QString& path) { return seedAccounts(path, {first, second}); }));
    m_app->window()->resize(1400, 860);
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", true));
    QVERIFY(m_app->waitForProperty(row(m_first), "busy", false, 60000));
    QVERIFY(m_app->waitFor([&] { return liveContacts(m_first) == findings().size(); }));
}

void TstFlowSettings::cleanupTestCase()
{
    // The window goes the way the program ends, before the harness.
    m_app->closeWithButton();
    delete m_app;
}

void TstFlowSettings::fourTabs()
{
    const QStringList shots = {"settings-general", "settings-conflicts", "settings-export-fields",
                               "settings-account"};
    const QStringList pages = {"generalTab", "conflictsTab", "exportFieldsTab", "accountManagerTab"};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(openSettings(i));
        QVERIFY2(m_app->waitForVisible("settingDialog/" + pages.at(i)), qPrintable(pages.at(i)));
        QVERIFY(m_app->checkScreen(flow(shots.at(i))));
    }
    // The account tab lists both accounts.
    QVERIFY(m_app->waitForVisible("settingDialog/managedAccount:" + m_first));
    QVERIFY(m_app->waitForVisible("settingDialog/managedAccount:" + m_second));
    // What the tabs show is what is stored.
    QVERIFY(openSettings(1));
    for (const QString& key : kKinds)
        QCOMPARE(checked("conflictSetting:" + key + "/check"), key != "empty_notes");
    QVERIFY(!checked("selectAllConflicts"));
    QVERIFY(openSettings(2));
    QVERIFY(checked("selectAllExportFields"));
    QVERIFY(closeSettings());
}

void TstFlowSettings::nameOrderChangesTheList()
{
    QVERIFY(m_app->click(row(m_first) + "/allContactsButton"));
    QVERIFY(m_app->waitFor([&] { return listedNames(m_app).contains("Henry Namesake"); }));
    QVERIFY(openSettings(0));
    QVERIFY(checked("beforeLastName"));
    QVERIFY(m_app->click("followingLastName"));
    QVERIFY(m_app->waitFor([&] { return listedNames(m_app).contains("Namesake Henry"); }));
    QVERIFY(!listedNames(m_app).contains("Henry Namesake"));
    QCOMPARE(storedCategory("General").value("show_first_name").toInt(), 1);
    QVERIFY(m_app->checkScreen(flow("settings-name-order")));
    // Back again in the same opening: stored and shown again.
    QVERIFY(m_app->click("beforeLastName"));
    QVERIFY(m_app->waitFor([&] { return listedNames(m_app).contains("Henry Namesake"); }));
    QCOMPARE(storedCategory("General").value("show_first_name").toInt(), 0);
    QVERIFY(closeSettings());
}

void TstFlowSettings::switchedOffKindLeavesMergeView()
{
    QVERIFY(enterMergeView());
    QVERIFY(m_app->waitForVisible("conflictKind:12"));
    QVERIFY(m_app->click("conflictKind:12"));
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictGroupList", "count").toInt() == 1; }));

    QVERIFY(openSettings(1));
    QVERIFY(tick("conflictSetting:unusual_suffix/check", false));
    QCOMPARE(storedCategory("Conflicts").value("unusual_suffix").toBool(), false);
    // The kind and its groups leave the view behind the dialog.
    QVERIFY(m_app->waitForVisible("conflictKind:12", false));
    QVERIFY(m_app->waitForVisible("conflictToolbar", false));
    QVERIFY(m_app->screenshot(flow("settings-kind-off")));
    QVERIFY(tick("conflictSetting:unusual_suffix/check", true));
    QVERIFY(m_app->waitForVisible("conflictKind:12"));
    QCOMPARE(storedCategory("Conflicts").value("unusual_suffix").toBool(), true);
    QVERIFY(closeSettings());
}

void TstFlowSettings::keepAtLeastOneScan()
{
    QVERIFY(openSettings(1));
    // All on, then all off: the last kind stays on.
    QVERIFY(tick("selectAllConflicts", true));
    for (const QString& key : kKinds)
        QVERIFY(checked("conflictSetting:" + key + "/check"));
    m_app->clearMessages();
    QVERIFY(tick("selectAllConflicts", false));
    QVERIFY(m_app->waitForMessage("error", "Please keep at least one option."));
    QJsonObject stored = storedCategory("Conflicts");
    for (const QString& key : kKinds) {
        QCOMPARE(checked("conflictSetting:" + key + "/check"), key == "empty_notes");
        QCOMPARE(stored.value(key).toBool(), key == "empty_notes");
    }
    QVERIFY(m_app->screenshot(flow("settings-keep-one")));
    // Switching off the one left is refused as well.
    m_app->clearMessages();
    QVERIFY(clickInView("conflictSetting:empty_notes/check"));
    QVERIFY(m_app->waitForMessage("error", "Please keep at least one option."));
    QVERIFY(checked("conflictSetting:empty_notes/check"));
    QCOMPARE(storedCategory("Conflicts").value("empty_notes").toBool(), true);
    // The merge view lists only that kind.
    QVERIFY(m_app->waitForVisible("conflictKind:15"));
    QVERIFY(m_app->waitForVisible("conflictKind:2", false));

    // Back to the defaults, one box at a time; "Select All" follows.
    for (const QString& key : kKinds)
        QVERIFY(tick("conflictSetting:" + key + "/check", true));
    QVERIFY(checked("selectAllConflicts"));
    QVERIFY(tick("conflictSetting:empty_notes/check", false));
    QVERIFY(!checked("selectAllConflicts"));
    stored = storedCategory("Conflicts");
    for (const QString& key : kKinds)
        QCOMPARE(stored.value(key).toBool(), key != "empty_notes");
    QVERIFY(closeSettings());
}

void TstFlowSettings::fullNameRules()
{
    QVERIFY(m_app->click(row(m_first) + "/allContactsButton"));
    QVERIFY(enterMergeView());
    QVERIFY(m_app->waitFor([&] { return kindSize(1) == 1; }));

    QVERIFY(openSettings(1));
    QVERIFY(clickInView("conflictSetting:duplicate_name/kindSettings"));
    QVERIFY(m_app->waitForVisible("fullNamePopup"));
    QVERIFY(checked("fullNamePopup/namePart:first_name"));
    QVERIFY(!checked("fullNamePopup/namePart:prefix"));
    QVERIFY(!checked("fullNamePopup/fullNameBox"));
    QVERIFY(m_app->checkScreen(flow("settings-full-name")));

    // Every part off: refused, the popup stays.
    QVERIFY(tick("fullNamePopup/fullNameBox", true));
    QVERIFY(checked("fullNamePopup/namePart:suffix"));
    QVERIFY(tick("fullNamePopup/fullNameBox", false));
    QVERIFY(!checked("fullNamePopup/namePart:middle_name"));
    m_app->clearMessages();
    QVERIFY(m_app->click("fullNamePopup/fullNameOk"));
    QVERIFY(m_app->waitForMessage("error", "Please keep at least one option."));
    QVERIFY(m_app->property("fullNamePopup", "visible").toBool());
    QCOMPARE(storedCategory("FullName").value("first_name").toBool(), true);

    // Last and middle name only: people who share a last name now have the same name.
    QVERIFY(tick("fullNamePopup/namePart:middle_name", true));
    QVERIFY(tick("fullNamePopup/namePart:last_name", true));
    QVERIFY(m_app->click("fullNamePopup/fullNameOk"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("fullNamePopup"); }));
    const QJsonObject stored = storedCategory("FullName");
    QCOMPARE(stored.value("first_name").toBool(), false);
    QCOMPARE(stored.value("middle_name").toBool(), true);
    QCOMPARE(stored.value("last_name").toBool(), true);
    QCOMPARE(stored.value("prefix").toBool(), false);
    QVERIFY(closeSettings());
    QVERIFY(m_app->click("rescanButton"));
    QVERIFY(m_app->waitFor([&] { return kindSize(1) == 3; }));
    QVERIFY(m_app->click("conflictKind:1"));
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictGroupList", "count").toInt() == 3; }));
    QVERIFY(m_app->checkScreen(flow("merge-full-name-last-only")));

    // "Cancel" stores nothing; the first name counts again after "OK".
    QVERIFY(openSettings(1));
    QVERIFY(clickInView("conflictSetting:duplicate_name/kindSettings"));
    QVERIFY(m_app->waitForVisible("fullNamePopup"));
    QVERIFY(tick("fullNamePopup/namePart:first_name", true));
    QVERIFY(m_app->click("fullNamePopup/fullNameCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("fullNamePopup"); }));
    QCOMPARE(storedCategory("FullName").value("first_name").toBool(), false);
    QVERIFY(clickInView("conflictSetting:duplicate_name/kindSettings"));
    QVERIFY(m_app->waitForVisible("fullNamePopup"));
    QVERIFY(!checked("fullNamePopup/namePart:first_name"));
    QVERIFY(tick("fullNamePopup/namePart:first_name", true));
    QVERIFY(m_app->click("fullNamePopup/fullNameOk"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("fullNamePopup"); }));
    QCOMPARE(storedCategory("FullName").value("first_name").toBool(), true);
    QVERIFY(closeSettings());
    QVERIFY(m_app->click("rescanButton"));
    QVERIFY(m_app->waitFor([&] { return kindSize(1) == 1; }));
}

void TstFlowSettings::prefixEditor()
{
    const QJsonArray before = storedCategory("Conflicts").value("allow_prefix").toArray();
    QCOMPARE(before.size(), 40);
    QVERIFY(openSettings(1));
    QVERIFY(clickInView("conflictSetting:unusual_prefix/kindSettings"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup"));
    QCOMPARE(m_app->property("prefixSuffixPopup/prefixSuffixTitle", "text").toString(), QString("Allow Prefixes"));
    QCOMPARE(m_app->property("prefixSuffixPopup", "data").toList().size(), 40);
    QVERIFY(m_app->checkScreen(flow("settings-prefixes")));

    // Leading, trailing and doubled commas make no empty entries; a blank after a
    // comma goes, a blank before one stays.
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixEdit"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup/prefixSuffixEditor"));
    QCOMPARE(m_app->property("prefixSuffixPopup/prefixSuffixEdit", "text").toString(), QString("Done"));
    QVERIFY(!m_app->item("prefixSuffixPopup/prefixSuffixOk")->isVisible());
    QVERIFY(m_app->typeInto("prefixSuffixPopup/prefixSuffixEditor", ",, Dr ,,  Herr,,Sir,  "));
    QVERIFY(m_app->checkScreen(flow("settings-prefixes-editing")));
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixEdit"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup/prefixSuffixOk"));
    QCOMPARE(m_app->property("prefixSuffixPopup", "data").toStringList(), QStringList({"Dr ", "Herr", "Sir"}));
    QCOMPARE(m_app->property("prefixSuffixPopup", "dataString").toString(), QString("Dr ,Herr,Sir"));

    // "Cancel" keeps the stored list, also after "Reset".
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("prefixSuffixPopup"); }));
    QCOMPARE(storedCategory("Conflicts").value("allow_prefix").toArray(), before);

    // An emptied list is an empty list; "OK" stores it and every prefix becomes unusual.
    QVERIFY(clickInView("conflictSetting:unusual_prefix/kindSettings"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup"));
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixEdit"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup/prefixSuffixEditor"));
    QVERIFY(m_app->typeInto("prefixSuffixPopup/prefixSuffixEditor", " , "));
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixEdit"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup/prefixSuffixOk"));
    QVERIFY(m_app->property("prefixSuffixPopup", "data").toList().isEmpty());
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixOk"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("prefixSuffixPopup"); }));
    QCOMPARE(storedCategory("Conflicts").value("allow_prefix").toArray(), QJsonArray());

    // "Reset" then "OK": the built-in list again.
    QVERIFY(clickInView("conflictSetting:unusual_prefix/kindSettings"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup"));
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixReset"));
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixOk"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("prefixSuffixPopup"); }));
    QCOMPARE(storedCategory("Conflicts").value("allow_prefix").toArray(), before);

    // The suffix dialog has its own title and list.
    QVERIFY(clickInView("conflictSetting:unusual_suffix/kindSettings"));
    QVERIFY(m_app->waitForVisible("prefixSuffixPopup"));
    QCOMPARE(m_app->property("prefixSuffixPopup/prefixSuffixTitle", "text").toString(), QString("Allow Suffixex"));
    QCOMPARE(m_app->property("prefixSuffixPopup", "data").toList().size(), 25);
    QVERIFY(m_app->click("prefixSuffixPopup/prefixSuffixCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("prefixSuffixPopup"); }));
    QVERIFY(closeSettings());
}

void TstFlowSettings::exportFieldSwitchedOff()
{
    QVERIFY(m_app->click(row(m_first) + "/allContactsButton"));
    QVERIFY(m_app->waitFor([&] { return listedNames(m_app).contains("Uma Company"); }));
    auto companyOfUma = [&](const QList<QStringList>& rows) -> QString {
        if (rows.isEmpty())
            return "no file";
        const int column = rows.first().indexOf("Organization Name");
        const int first = rows.first().indexOf("First Name");
        if (column < 0 || first < 0)
            return "no column";
        for (const QStringList& r : rows)
            if (r.value(first) == "Uma")
                return r.value(column);
        return "no row";
    };
    QCOMPARE(companyOfUma(exportRows("before.csv")), QString("Acme Widgets"));

    QVERIFY(openSettings(2));
    QVERIFY(tick("exportField:organization/check", false));
    QVERIFY(!checked("selectAllExportFields"));
    QCOMPARE(storedCategory("ExportFields").value("organization").toBool(), false);
    QCOMPARE(companyOfUma(exportRows("off.csv")), QString());

    // No minimum: every field may be off.
    m_app->clearMessages();
    QVERIFY(tick("selectAllExportFields", true));
    QVERIFY(tick("selectAllExportFields", false));
    const QJsonObject stored = storedCategory("ExportFields");
    QCOMPARE(stored.size(), 15);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        QCOMPARE(it.value().toBool(), false);
    QVERIFY(m_app->messages().isEmpty());
    QVERIFY(m_app->screenshot(flow("settings-export-fields-off")));
    QVERIFY(tick("selectAllExportFields", true));
    QCOMPARE(companyOfUma(exportRows("on.csv")), QString("Acme Widgets"));
    QVERIFY(closeSettings());
}

void TstFlowSettings::failedSaveIsShown()
{
    QVERIFY(openSettings(2));
    QVERIFY(sqlExec("CREATE TEMP TRIGGER refuse_settings BEFORE INSERT ON Setting "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    m_app->clearMessages();
    QVERIFY(tick("exportField:notes/check", false));
    QVERIFY(m_app->waitForMessage("error", "Failed to save settings."));
    QCOMPARE(storedCategory("ExportFields").value("notes").toBool(), true);
    QVERIFY(sqlExec("DROP TRIGGER refuse_settings"));
    m_app->clearMessages();
    QVERIFY(tick("exportField:notes/check", true));
    QVERIFY(m_app->messages().isEmpty());
    QCOMPARE(storedCategory("ExportFields").value("notes").toBool(), true);
    QVERIFY(closeSettings());
}

void TstFlowSettings::defaultAccountAtNextStart()
{
    QCOMPARE(contextModel(m_app, "accountListModel")->rowCount(), 2);
    QVERIFY(enterMergeView());
    QVERIFY(openSettings(0));
    QCOMPARE(m_app->property("defaultAccountBox", "displayText").toString(), m_first);
    // The second account, chosen with the keyboard.
    QVERIFY(m_app->pressKey("defaultAccountBox", Qt::Key_Down));
    QVERIFY(m_app->waitFor([&] { return storedCategory("General").value("default_account").toString() == m_second; }));
    // It moves to the top of the list and stays chosen.
    QAbstractItemModel* accounts = contextModel(m_app, "accountListModel");
    QCOMPARE(accounts->data(accounts->index(0, 0), roleOf(accounts, "name")).toString(), m_second);
    QVERIFY(m_app->waitForProperty("defaultAccountBox", "displayText", m_second));
    QCOMPARE(m_app->property("defaultAccountBox", "currentIndex").toInt(), 0);
    // The account shown before stays shown, now in the second row, in its list mode.
    QVERIFY(m_app->waitForProperty(row(m_first), "isExpansion", true));
    QCOMPARE(m_app->property("accountListView", "expansionAccountName").toString(), m_first);
    QCOMPARE(m_app->property("accountListView", "expansionAccountIndex").toInt(), 1);
    QCOMPARE(m_app->property(row(m_second), "isExpansion").toBool(), false);
    QCOMPARE(m_app->property(row(m_first), "currentActiveButton").toInt(), 2);
    QVERIFY(m_app->item("conflictResolutionView")->isVisible());
    QVERIFY(m_app->waitFor([&] { return kindSize(2) == 2 && kindSize(1) == 1; }));
    QVERIFY(m_app->screenshot(flow("settings-default-account")));
    QVERIFY(closeSettings());

    // The next start shows it first.
    const QString copy = m_out.filePath("next-start.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
        db.setDatabaseName(m_app->env().databasePath());
        QVERIFY(db.open());
        QVERIFY(sqlExec("VACUUM INTO ?", {copy}, "copy"));
        db.close();
    }
    QSqlDatabase::removeDatabase("copy");
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + "/rostella_next_start_probe", {copy});
    QVERIFY(probe.waitForFinished(120000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(probe.exitCode() == 0, qPrintable(out + probe.readAllStandardError().right(2000)));
    QVERIFY2(out.contains("shown:" + m_second + "\n"), qPrintable(out));
}

ROSTELLA_HARNESS_MAIN(TstFlowSettings)
#include "tst_flow_settings.moc"
