// The export dialog through the real window against the fake services: all or
// the ticked contacts of the account go to a CSV file in each of the six
// layouts, an XLSX file (General layout until another is picked) or a vCard
// file in the download folder, under the first free name; the files read back
// with independent readers (Python's csv module, openpyxl, vobject); the row
// menu exports its contact; "Selected contacts" without ticked rows, an export
// with nothing to write, and a missing download folder are handled.
// ROSTELLA_FLOW_VARIANT picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FilesFlow.h"
#include "../export/ExportFixture.h"
#include "ImmutablePath.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <unistd.h>

using namespace ContactsFlow;
using namespace EditorFlow;
using namespace FilesFlow;

namespace {

// What the dialog is asked for.
struct Choice {
    QString fileType;   // "CSV", "XLSX" or "vCard", as the drop-down shows it
    QString platform;   // "" leaves the layout as the dialog starts it
    bool selected = false;
};

QString extensionOf(const QString& fileType)
{
    return fileType == "CSV" ? "csv" : fileType == "XLSX" ? "xlsx" : "vcf";
}

// The header of each layout's first e-mail value, written out here.
QString emailHeader(int layout)
{
    switch (layout) {
    case 1:
    case 2: return "E-mail 1 - Value";
    case 3: return "E-mail Address";
    case 6: return "Email 1";
    default: return "Email";
    }
}

// "first|last|first e-mail" of each contact, sorted: what a file must hold.
using Triples = QStringList;

} // namespace

class TstFlowExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void exportToFile_data();
    void exportToFile();
    void nextFreeName();
    void rowMenuExportsItsContact();
    void selectedWithoutTickedRows();
    void nothingToExportKeepsTheDialog();
    void noDownloadFolderSavesInHome();
    void readOnlyFolderIsNamed();
    void cleanupTestCase();

private:
    bool exportWith(const Choice& choice, bool screenshot = false);
    bool tick(const QStringList& displayNames);
    int accountId(const QString& email) const
    {
        return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
    }
    Triples expected(const QList<int>& ids) const;
    QList<int> liveIds() const;
    Triples readBack(const QString& fileType, int layout, const QString& path);

    std::unique_ptr<PrivateHome> m_home;
    AppHarness* m_app = nullptr;
    QString m_email;
    QString m_emptyEmail;
    const QStringList m_ticked{"Ada Export", "Ben Export"};
};

void TstFlowExport::initTestCase()
{
    // No session bus: "show in folder" opens the folder, which the harness records.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->isValid());
    m_app = new AppHarness();
    m_email = google() ? "erik.export@gmail.com" : "erik.export@outlook.com";
    m_emptyEmail = google() ? "nora.nothing@gmail.com" : "nora.nothing@outlook.com";

    // Generated contacts: names in several scripts, several e-mails and phones,
    // notes with line breaks and commas; and two plain ones to tick.
    QVector<FakeCloudSeed::Contact> seed = FakeCloudSeed::generate(12, 77);
    seed << plain("Ada", "Export") << plain("Ben", "Export") << plain("Cleo", "Kept");
    const int cloud = google() ? 1 : 7;
    const FakeCloud::AccountTokens tokens = m_app->fake().addAccount(m_email, cloud);
    const FakeCloud::AccountTokens emptyTokens = m_app->fake().addAccount(m_emptyEmail, cloud);
    if (google())
        m_app->fake().addGoogleContacts(m_email, seed);
    else
        m_app->fake().addGraphContacts(m_email, seed);
    QVERIFY(m_app->start([&](const QString& path) {
        return seedAccounts(path, {{m_email, cloud, tokens}, {m_emptyEmail, cloud, emptyTokens}});
    }));
    m_app->window()->resize(1280, 860);
    QVERIFY(m_app->waitForProperty("accountRow:" + m_email, "isExpansion", true));
    QVERIFY(m_app->waitForProperty("accountRow:" + m_email, "busy", false));
    QVERIFY(waitForFirstContactShown(*m_app, seed.size()));
}

void TstFlowExport::cleanupTestCase()
{
    delete m_app;
    m_home.reset();
}

void TstFlowExport::init()
{
    QVERIFY(m_home->emptyDownloads());
    QVERIFY(showAllContacts(*m_app, m_email));
    m_app->clearMessages();
    QVERIFY(clearInfoBar(*m_app));
    m_app->clearOpenedUrls();
}

QList<int> TstFlowExport::liveIds() const
{
    QList<int> ids;
    QSqlQuery q;
    q.prepare("SELECT id FROM Contact WHERE account_id = ? AND is_deleted = 0");
    q.addBindValue(accountId(m_email));
    q.exec();
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

Triples TstFlowExport::expected(const QList<int>& ids) const
{
    Triples out;
    for (int id : ids) {
        out << QStringList{sqlScalar("SELECT IFNULL(first_name, '') FROM Contact WHERE id = ?", {id}).toString(),
                           sqlScalar("SELECT IFNULL(last_name, '') FROM Contact WHERE id = ?", {id}).toString(),
                           sqlScalar("SELECT email FROM Emails WHERE contact_id = ? ORDER BY id LIMIT 1", {id})
                               .toString()}
                   .join('|');
    }
    out.sort();
    return out;
}

// The file as an independent reader sees it; for CSV and XLSX the header row
// must be the layout's.
Triples TstFlowExport::readBack(const QString& fileType, int layout, const QString& path)
{
    QString error;
    const QString kind = fileType == "CSV" ? "csv" : fileType == "XLSX" ? "xlsx" : "vcard";
    const QJsonObject read = fixture::readWithPython(kind, path, &error).toObject();
    if (read.isEmpty()) {
        qWarning() << "reader failed:" << error;
        return {"unreadable"};
    }
    Triples out;
    if (kind == "vcard") {
        for (const QJsonValue& v : read.value("cards").toArray()) {
            const QJsonObject card = v.toObject();
            const QJsonObject n = card.value("n").toObject();
            out << QStringList{n.value("given").toString(), n.value("family").toString(),
                               card.value("email").toArray().first().toObject().value("value").toString()}
                       .join('|');
        }
        out.sort();
        return out;
    }
    if (kind == "xlsx" && read.value("sheets").toArray() != QJsonArray{"Sheet1"})
        return {"sheets: " + QJsonDocument(read.value("sheets").toArray()).toJson(QJsonDocument::Compact)};
    QList<QStringList> rows;
    for (const QJsonValue& row : read.value("rows").toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << (cell.isObject() ? cell.toObject().value("v").toVariant().toString() : cell.toString());
        rows << cells;
    }
    const QStringList headers = fixture::layoutHeaders(layout);
    if (rows.isEmpty() || rows.first() != headers)
        return {"headers: " + (rows.isEmpty() ? QString() : rows.first().join(','))};
    const int first = headers.indexOf("First Name");
    const int last = headers.indexOf("Last Name");
    const int email = headers.indexOf(emailHeader(layout));
    for (const QStringList& row : rows.mid(1)) {
        if (row.size() != headers.size())
            return {"row of " + QString::number(row.size()) + " cells: " + row.join(',')};
        out << QStringList{row.at(first), row.at(last), row.at(email)}.join('|');
    }
    out.sort();
    return out;
}

bool TstFlowExport::tick(const QStringList& displayNames)
{
    for (const QString& name : displayNames) {
        const int r = rowOf(*m_app, name);
        if (r < 0 || !clickRow(*m_app, r, Qt::ControlModifier))
            return false;
    }
    return m_app->waitForProperty("contactsListView", "checkedCount", displayNames.size());
}

// Opens the dialog from the toolbar, makes the choice and exports; false at
// the first thing that is not as the dialog should show it.
bool TstFlowExport::exportWith(const Choice& c, bool screenshot)
{
    const QString d = "exportContactsDialog/";
    if (!fromManageMenu(*m_app, "exportContactsItem", "exportContactsDialog"))
        return false;
    // Every dialog starts at all contacts and CSV in the Google layout.
    if (m_app->property("exportContactsDialog", "exportMode").toInt() != 0
        || m_app->property(d + "exportModeButton", "text").toString() != "All contacts"
        || m_app->property(d + "exportPlatformButton", "text").toString() != "Google CSV")
        return false;
    if (c.selected) {
        if (!m_app->click(d + "exportModeButton") || !m_app->waitForVisible("exportModeMenu")
            || !m_app->click("exportModeSelected") || !m_app->waitForVisible("exportModeMenu", false))
            return false;
        const QString text = QString("Selected contacts (%1)").arg(m_ticked.size());
        if (m_app->property(d + "exportModeButton", "text").toString() != text)
            return false;
    }
    if (!m_app->click(d + "exportTypeButton") || !m_app->waitForVisible("exportTypeMenu")
        || !m_app->click("exportType:" + c.fileType) || !m_app->waitForVisible("exportTypeMenu", false)
        || m_app->property(d + "exportTypeButton", "text").toString() != c.fileType)
        return false;
    // vCard has no layouts; CSV starts at Google, XLSX at General.
    const bool vcard = c.fileType == "vCard";
    if (m_app->item(d + "exportPlatformButton")->isVisible() == vcard)
        return false;
    if (!vcard) {
        const QString start = (c.fileType == "XLSX" ? "General " : "Google ") + c.fileType;
        if (m_app->property(d + "exportPlatformCaption", "text").toString() != "Export " + c.fileType + " platform:"
            || m_app->property(d + "exportPlatformButton", "text").toString() != start)
            return false;
    }
    if (!c.platform.isEmpty()) {
        if (!m_app->click(d + "exportPlatformButton") || !m_app->waitForVisible("exportPlatformMenu")
            || m_app->property("exportPlatform:" + c.platform, "text").toString() != c.platform + " " + c.fileType
            || !m_app->click("exportPlatform:" + c.platform) || !m_app->waitForVisible("exportPlatformMenu", false)
            || m_app->property(d + "exportPlatformButton", "text").toString() != c.platform + " " + c.fileType)
            return false;
    }
    if (screenshot && !stepPictures(*m_app, "export-dialog-" + c.fileType.toLower()))
        return false;
    return m_app->click(d + "exportButton") && gone(*m_app, "exportContactsDialog");
}

void TstFlowExport::exportToFile_data()
{
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("selected");
    const QList<std::tuple<QString, QString, int>> kinds{
        {"CSV", "", 2},        {"CSV", "Outlook", 3}, {"CSV", "Shutterfly", 4}, {"CSV", "Yahoo", 5},
        {"CSV", "Apple", 6},   {"CSV", "General", 1}, {"CSV", "Google", 2},     {"XLSX", "", 1},
        {"XLSX", "Apple", 6},  {"vCard", "", 0}};
    for (const auto& [fileType, platform, layout] : kinds) {
        for (const bool selected : {false, true}) {
            const QString tag = QString("%1 %2, %3").arg(fileType, platform.isEmpty() ? "as it starts" : platform,
                                                       selected ? "selected" : "all");
            QTest::newRow(qPrintable(tag)) << fileType << platform << layout << selected;
        }
    }
}

// The file holds exactly the contacts asked for, in the layout asked for; a
// second export of the same kind takes the next free name and leaves the first.
void TstFlowExport::exportToFile()
{
    QFETCH(QString, fileType);
    QFETCH(QString, platform);
    QFETCH(int, layout);
    QFETCH(bool, selected);
    QList<int> ids = liveIds();
    if (selected) {
        QVERIFY(tick(m_ticked));
        ids.clear();
        for (const QString& name : m_ticked)
            ids << localId(name.section(' ', 0, 0));
    }
    const Choice choice{fileType, platform, selected};
    const QString ext = extensionOf(fileType);
    const QString first = m_home->downloads() + "/contacts." + ext;

    m_app->clearMessages();
    m_app->clearOpenedUrls();
    QVERIFY(exportWith(choice, !selected && platform.isEmpty()));
    QCOMPARE(filesIn(m_home->downloads()), QStringList{"contacts." + ext});
    // The user learns where the file went; "Show in folder" asks the file
    // manager to show it (without a file manager service: its folder).
    QVERIFY(m_app->waitForMessage("info", QString("Exported %1 contacts to %2").arg(ids.size()).arg(first)));
    QVERIFY(m_app->openedUrls().isEmpty());
    QVERIFY(m_app->click("infoBarAction"));
    QVERIFY(m_app->waitFor([&] { return m_app->openedUrls().contains(QUrl::fromLocalFile(m_home->downloads())); }));
    const Triples want = expected(ids);
    QCOMPARE(want.size(), ids.size());
    QCOMPARE(readBack(fileType, layout, first), want);

    const QByteArray firstBytes = bytesOf(first);
    QVERIFY(exportWith(choice));
    QCOMPARE(filesIn(m_home->downloads()), (QStringList{"contacts." + ext, "contacts_1." + ext}));
    QCOMPARE(bytesOf(first), firstBytes);
    QCOMPARE(readBack(fileType, layout, m_home->downloads() + "/contacts_1." + ext), want);
}

void TstFlowExport::nextFreeName()
{
    QVERIFY(writeFile(m_home->downloads() + "/contacts.csv", "taken\n"));
    QVERIFY(writeFile(m_home->downloads() + "/contacts_1.csv", "taken too\n"));
    QVERIFY(exportWith(Choice{"CSV", "", false}));
    QCOMPARE(filesIn(m_home->downloads()), (QStringList{"contacts.csv", "contacts_1.csv", "contacts_2.csv"}));
    QCOMPARE(bytesOf(m_home->downloads() + "/contacts.csv"), QByteArray("taken\n"));
    QCOMPARE(bytesOf(m_home->downloads() + "/contacts_1.csv"), QByteArray("taken too\n"));
    QCOMPARE(readBack("CSV", 2, m_home->downloads() + "/contacts_2.csv"), expected(liveIds()));
}

// "Export" of a row's menu ticks that row and starts at its selection.
void TstFlowExport::rowMenuExportsItsContact()
{
    const int row = rowOf(*m_app, "Cleo Kept");
    QVERIFY(row >= 0);
    QVERIFY(clickRow(*m_app, row, Qt::NoModifier, Qt::RightButton));
    QVERIFY(m_app->waitForVisible("contactContextMenu"));
    QVERIFY(m_app->click("contextExportItem"));
    QVERIFY(m_app->waitForVisible("exportContactsDialog"));
    QCOMPARE(m_app->property("contactsListView", "checkedCount").toInt(), 1);
    QCOMPARE(rowsWhere(*m_app, Checked), QList<int>{row});
    QCOMPARE(m_app->property("exportContactsDialog", "exportMode").toInt(), 1);
    QCOMPARE(m_app->property("exportContactsDialog/exportModeButton", "text").toString(),
             QString("Selected contacts (1)"));
    QVERIFY(stepPictures(*m_app, "export-dialog-row-menu"));
    QVERIFY(m_app->click("exportContactsDialog/exportButton"));
    QVERIFY(gone(*m_app, "exportContactsDialog"));
    QCOMPARE(readBack("CSV", 2, m_home->downloads() + "/contacts.csv"), expected({localId("Cleo")}));
}

void TstFlowExport::selectedWithoutTickedRows()
{
    QVERIFY(fromManageMenu(*m_app, "exportContactsItem", "exportContactsDialog"));
    QCOMPARE(m_app->property("exportContactsDialog", "selectedContactsCount").toInt(), 0);
    QVERIFY(m_app->click("exportContactsDialog/exportModeButton"));
    QVERIFY(m_app->waitForVisible("exportModeMenu"));
    QCOMPARE(m_app->property("exportModeSelected", "text").toString(), QString("Selected contacts (0)"));
    QVERIFY(m_app->click("exportModeSelected"));
    QVERIFY(m_app->waitForMessage("error", "No contacts selected."));
    QCOMPARE(m_app->property("exportContactsDialog", "exportMode").toInt(), 0);
    QCOMPARE(m_app->property("exportContactsDialog/exportModeButton", "text").toString(), QString("All contacts"));
    // Cancel closes without writing anything.
    QVERIFY(m_app->click("exportContactsDialog/exportCancelButton"));
    QVERIFY(gone(*m_app, "exportContactsDialog"));
    QVERIFY(filesIn(m_home->downloads()).isEmpty());
}

// An account without contacts: the engine refuses, the dialog says so and stays.
void TstFlowExport::nothingToExportKeepsTheDialog()
{
    const QString row = "accountRow:" + m_emptyEmail;
    QVERIFY(m_app->click(row + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row, "isExpansion", true));
    QVERIFY(m_app->waitForProperty(row, "busy", false));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == 0; }));
    QVERIFY(clearInfoBar(*m_app));
    QVERIFY(fromManageMenu(*m_app, "exportContactsItem", "exportContactsDialog"));
    QVERIFY(m_app->click("exportContactsDialog/exportButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to export contacts."));
    QVERIFY(m_app->find("exportContactsDialog"));
    QCOMPARE(m_app->property("exportContactsDialog", "exporting").toBool(), false);
    QVERIFY(m_app->item("exportContactsDialog/exportButton")->isEnabled());
    QVERIFY(filesIn(m_home->downloads()).isEmpty());
    QVERIFY(m_app->openedUrls().isEmpty());
    QVERIFY(m_app->waitFor([&] { return m_app->env().logText().contains("]:Failed to export contacts\r\n"); }));
    QVERIFY(stepPictures(*m_app, "export-dialog-failed"));
    // The cross closes it.
    QVERIFY(m_app->click("exportContactsDialog/exportClose"));
    QVERIFY(gone(*m_app, "exportContactsDialog"));

    QVERIFY(m_app->click("accountRow:" + m_email + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty("accountRow:" + m_email, "isExpansion", true));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == liveIds().size(); }));
}

void TstFlowExport::noDownloadFolderSavesInHome()
{
    QVERIFY(QDir(m_home->downloads()).removeRecursively());
    QVERIFY(exportWith(Choice{"vCard", "", false}));
    QCOMPARE(filesIn(m_home->path()), QStringList{"contacts.vcf"});
    QCOMPARE(readBack("vCard", 0, m_home->path() + "/contacts.vcf"), expected(liveIds()));
    QVERIFY(QFile::remove(m_home->path() + "/contacts.vcf"));
}

// A download folder nothing can be written into: the message says so.
void TstFlowExport::readOnlyFolderIsNamed()
{
    const QString folder = m_home->downloads();
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    ImmutablePath immutable;
    if (geteuid() == 0 && !immutable.set(folder)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("the superuser writes into read-only folders, and this file system keeps no immutable flag");
    }
    QVERIFY(fromManageMenu(*m_app, "exportContactsItem", "exportContactsDialog"));
    QVERIFY(m_app->click("exportContactsDialog/exportButton"));
    QVERIFY(m_app->waitForMessage("error", "Failed to export contacts."));
    QCOMPARE(m_app->messageDetail("error", "Failed to export contacts."), QString("The folder cannot be written."));
    QVERIFY(m_app->find("exportContactsDialog"));
    QVERIFY(m_app->click("exportContactsDialog/exportClose"));
    QVERIFY(gone(*m_app, "exportContactsDialog"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ROSTELLA_HARNESS_MAIN(TstFlowExport)
#include "tst_flow_export.moc"
