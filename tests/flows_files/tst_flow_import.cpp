// The import dialog through the real window against the fake services: a CSV
// and a vCard file written by other programs are imported into the account
// with a label chosen; the contacts reach the service, the database and the
// list, in that label, and the dialog's figures are the engine's. The label
// chip and the menu follow each other. A file with no valid contact, or an
// import that cannot start, is reported and the dialog goes back to its first
// step. Closing during an import asks first and stops it, keeping what was
// created. ROSTELLA_FLOW_VARIANT picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FilesFlow.h"
#include "WCloudServer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace ContactsFlow;
using namespace EditorFlow;
using namespace FilesFlow;

class TstFlowImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importFile_data();
    void importFile();
    void labelChipAndMenu();
    void otherProgramsFiles_data();
    void otherProgramsFiles();
    void unrecognisedColumns();
    void valuesLeftOut();
    void noValidContact_data();
    void noValidContact();
    void stopDuringImport();
    void answersLost_data();
    void answersLost();
    // Last: the account cannot renew its sign-in afterwards.
    void signInRenewalRefused();
    void cleanupTestCase();

private:
    bool openDialog();
    bool chooseFile(const QString& path);
    bool chooseLabel(const QString& name);
    QString groupIdOf(const QString& name) const
    {
        return sqlScalar("SELECT api_group_id FROM Groups WHERE name = ? AND account_id = ?", {name, accountId()})
            .toString();
    }
    int accountId() const { return sqlScalar("SELECT id FROM Account WHERE account = ?", {m_email}).toInt(); }
    int localCount() const
    {
        return sqlScalar("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId()}).toInt();
    }
    int cloudCount() const
    {
        return google() ? m_app->fake().googlePersonCount(m_email) : m_app->fake().graphContactCount(m_email);
    }
    int batchCalls() const;
    QVariant dialog(const char* name) const { return m_app->property("importContactsDialog", name); }
    // Copies a test data file into the download folder, where a user would
    // have it, under its own name or the one given.
    QString downloaded(const QString& relative, const QString& name = QString());

    std::unique_ptr<PrivateHome> m_home;
    AppHarness* m_app = nullptr;
    QString m_email;
    int m_seeded = 0;
};

void TstFlowImport::initTestCase()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->isValid());
    m_app = new AppHarness();
    m_email = google() ? "ivy.import@gmail.com" : "ivy.import@outlook.com";
    QVector<FakeCloudSeed::Contact> seed{plain("Ingrid", "Inside"), plain("Fred", "Family"), plain("Otto", "Other")};
    seed[0].labels = QStringList{"Imported"};
    seed[1].labels = QStringList{"Family"};
    m_seeded = seed.size();
    QVERIFY(startSignedIn(*m_app, m_email, seed));
    QVERIFY(m_app->waitFor([&] { return !groupIdOf("Imported").isEmpty() && !groupIdOf("Family").isEmpty(); }));
}

void TstFlowImport::cleanupTestCase()
{
    delete m_app;
    m_home.reset();
}

void TstFlowImport::init()
{
    QVERIFY(showAllContacts(*m_app, m_email));
    m_app->clearMessages();
    QVERIFY(clearInfoBar(*m_app));
    m_app->fake().clearRequests();
}

QString TstFlowImport::downloaded(const QString& relative, const QString& name)
{
    const QString target = m_home->downloads() + "/" + (name.isEmpty() ? QFileInfo(relative).fileName() : name);
    QFile::remove(target);
    return QFile::copy(testData(relative), target) ? target : QString();
}

int TstFlowImport::batchCalls() const
{
    int calls = 0;
    for (const FakeCloud::LoggedRequest& r : m_app->fake().requests(service()))
        calls += r.path.endsWith(":batchCreateContacts") || r.path.endsWith("/$batch") ? 1 : 0;
    return calls;
}

bool TstFlowImport::openDialog()
{
    return fromManageMenu(*m_app, "importContactsItem", "importContactsDialog")
           && m_app->waitForVisible("importContactsDialog/importStep0");
}

// What the file dialog hands over when a file is chosen in it.
bool TstFlowImport::chooseFile(const QString& path)
{
    m_app->call("importContactsDialog", "acceptFile", {QUrl::fromLocalFile(path)});
    return m_app->waitForProperty("importContactsDialog", "importFilePath", path)
           && m_app->waitForProperty("importContactsDialog/importFileName", "text", QFileInfo(path).fileName());
}

bool TstFlowImport::chooseLabel(const QString& name)
{
    const bool chip = m_app->item("importContactsDialog/importLabelChip")->isVisible();
    return m_app->click(chip ? "importContactsDialog/importLabelEdit" : "importContactsDialog/importLabelButton")
           && m_app->waitForVisible("categorizeMenu") && m_app->click("categorizeItem:" + name)
           && m_app->waitForVisible("categorizeMenu", false)
           && m_app->waitForProperty("importContactsDialog", "importContactsLabelId", groupIdOf(name));
}

void TstFlowImport::importFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("savedAs");     // names a file URL spells differently from its path
    QTest::addColumn<QStringList>("names");   // "first|last" of the contacts created
    QTest::addColumn<QString>("skipped");     // what the dialog says it skipped
    QTest::newRow("CSV") << "import/csv/thunderbird__basic_csv_addressbook.csv" << "address book #1 100%.csv"
                         << QStringList{"Jane|Doe", "John|Doe"} << QString();
    // Five cards, one without a name, phone or e-mail: it is not sent.
    QTest::newRow("vCard") << "import/vcard/kcontacts__vcard10.vcf" << "Kontakte äöü.vcf"
                           << QStringList{"Broken|", "Broken|", "Second|Doctor", "Surname|Name"}
                           << "Skipped 1: 1 without a name, phone or e-mail.";
}

void TstFlowImport::importFile()
{
    QFETCH(QString, file);
    QFETCH(QString, savedAs);
    QFETCH(QStringList, names);
    QFETCH(QString, skipped);
    const QString path = downloaded(file, savedAs);
    QVERIFY(!path.isEmpty());
    const int localBefore = localCount();
    const int cloudBefore = cloudCount();
    const int maxIdBefore = sqlScalar("SELECT IFNULL(MAX(id), 0) FROM Contact").toInt();

    QVERIFY(openDialog());
    // Nothing to import yet; the file dialog starts in the download folder.
    QVERIFY(!m_app->item("importContactsDialog/importButton")->isEnabled());
    QObject* files = m_app->find("importFileDialog");
    QVERIFY(files);
    QCOMPARE(files->property("title").toString(), QString("Open"));
    QCOMPARE(files->property("folder").toUrl(), QUrl::fromLocalFile(m_home->downloads()));
    QCOMPARE(files->property("nameFilters").toStringList(), QStringList{"*.csv *.vcf"});
    if (QString(QTest::currentDataTag()) == "CSV")
        QVERIFY(stepPictures(*m_app, "import-dialog-empty"));

    QVERIFY(chooseFile(path));
    QVERIFY(m_app->item("importContactsDialog/importButton")->isEnabled());
    QVERIFY(chooseLabel("Imported"));
    QVERIFY(m_app->item("importContactsDialog/importLabelChip")->isVisible());
    QVERIFY(!m_app->item("importContactsDialog/importLabelButton")->isVisible());
    QCOMPARE(m_app->property("importContactsDialog/importLabelChip", "text").toString(), QString("Imported"));
    QVERIFY(stepPictures(*m_app, QString("import-dialog-chosen-%1").arg(QTest::currentDataTag()).toLower()));

    WCloudServer* engine = WCloudServer::shareInstance(nullptr);
    QSignalSpy progress(engine, &WCloudServer::onImportProgress);
    QSignalSpy completed(engine, &WCloudServer::onImportCompleted);
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importComplete", true, 60000));
    QCOMPARE(m_app->property("importContactsDialog/importHeading", "text").toString(), QString("Import finished"));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first(), (QVariantList{names.size(), 0}));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), names.size());

    // The dialog shows the engine's figures and stays on them.
    QCOMPARE(dialog("step").toInt(), 1);
    QCOMPARE(dialog("contactTotalCount").toInt(), names.size());
    QCOMPARE(dialog("importedCount").toInt(), names.size());
    QCOMPARE(dialog("failedImportCount").toInt(), 0);
    QCOMPARE(m_app->property("importContactsDialog/importProgressText", "text").toString(),
             QString("Imported %1 of %1 contacts, failed 0. ").arg(names.size()));
    QCOMPARE(m_app->property("importContactsDialog/importProgressBar", "value").toDouble(), 1.0);
    QCOMPARE(m_app->property("importContactsDialog/importSkippedText", "text").toString(), skipped);
    QVERIFY(m_app->waitForVisible("importContactsDialog/importStep1"));
    QCOMPARE(m_app->property("importContactsDialog/importCancelButton", "text").toString(), QString("Close"));
    QVERIFY(m_app->messages().isEmpty());
    QVERIFY(stepPictures(*m_app, QString("import-dialog-done-%1").arg(QTest::currentDataTag()).toLower()));

    // In the service, in the database and in the list, each in the label.
    QCOMPARE(cloudCount(), cloudBefore + names.size());
    QCOMPARE(localCount(), localBefore + names.size());
    QStringList created;
    QSqlQuery q;
    q.prepare("SELECT id, IFNULL(first_name, ''), IFNULL(last_name, ''), cloud_id FROM Contact "
              "WHERE account_id = ? AND id > ? ORDER BY id");
    q.addBindValue(accountId());
    q.addBindValue(maxIdBefore);
    QVERIFY(q.exec());
    while (q.next()) {
        created << q.value(1).toString() + "|" + q.value(2).toString();
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Labels WHERE contact_id = ? AND label_name = ?",
                           {q.value(0), groupIdOf("Imported")}).toInt(), 1);
        const QJsonObject cloud = cloudContact(m_app->fake(), m_email, q.value(3).toString());
        QVERIFY2(labels(m_app->fake(), m_email, cloud).contains("Imported"), qPrintable(compact(cloud)));
    }
    created.sort();
    QCOMPARE(created, names);
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == localBefore + names.size(); }));

    // Once it has ended, the cross and the button close without asking.
    const bool cross = QString(QTest::currentDataTag()) == "CSV";
    QVERIFY(m_app->click(cross ? "importContactsDialog/importClose" : "importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
    QVERIFY(!m_app->find("stopImportDialog"));
}

void TstFlowImport::otherProgramsFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // "first|last|e-mail|lowest phone|city" of each contact created
    QTest::addColumn<QStringList>("expected");
    QTextCodec* cp1252 = QTextCodec::codecForName("windows-1252");
    // As German Outlook writes it: every field quoted, empty fields at the
    // end left out, Windows-1252.
    QTest::newRow("German Outlook")
        << "Kontakte.CSV"
        << cp1252->fromUnicode(QStringLiteral(
               "\"Anrede\",\"Vorname\",\"Weitere Vornamen\",\"Nachname\",\"Firma\",\"Position\","
               "\"Straße privat\",\"Ort privat\",\"Postleitzahl privat\",\"Telefon geschäftlich\","
               "\"Mobiltelefon\",\"E-Mail-Adresse\",\"E-Mail-Typ\",\"Geburtstag\",\"Notizen\"\r\n"
               "\"Herr\",\"Jürgen\",\"\",\"Weiß\",\"Müller GmbH\",\"Leiter\",\"Hauptstraße 1\",\"Köln\","
               "\"50667\",\"+49 221 1\",\"+49 170 2\",\"juergen@example.de\",\"SMTP\",\"15.10.1953\",\"Zeile eins\r\n"
               "Zeile zwei\"\r\n"
               "\"\",\"Anna\",\"\",\"Schmidt\",\"\",\"\",\"\",\"Bonn\",\"\",\"\",\"+49 171 3\"\r\n"))
        << QStringList{QStringLiteral("Anna|Schmidt||+49 171 3|Bonn"),
                       QStringLiteral("Jürgen|Weiß|juergen@example.de|+49 170 2|Köln")};
    QTest::newRow("semicolons, Windows-1252")
        << "liste.csv"
        << cp1252->fromUnicode(QStringLiteral("Vorname;Nachname;E-Mail;Telefon;Ort\r\n"
                                              "Zoë;Ødegård;zoe@example.no;+47 1;Tromsø\r\n"
                                              ";;;;\r\n"))
        << QStringList{QStringLiteral("Zoë|Ødegård|zoe@example.no|+47 1|Tromsø")};
}

// Files of other programs in other languages: each contact arrives with its
// values in their places; the dialog says what it skipped.
void TstFlowImport::otherProgramsFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString path = m_home->downloads() + "/" + name;
    QVERIFY(writeFile(path, content));
    const int maxIdBefore = sqlScalar("SELECT IFNULL(MAX(id), 0) FROM Contact").toInt();
    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QSignalSpy completed(WCloudServer::shareInstance(nullptr), &WCloudServer::onImportCompleted);
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importComplete", true, 60000));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first(), (QVariantList{expected.size(), 0}));
    QVERIFY(m_app->messages().isEmpty());

    QStringList created;
    QSqlQuery q;
    q.prepare("SELECT c.first_name, c.last_name, IFNULL((SELECT email FROM Emails WHERE contact_id = c.id), ''), "
              "IFNULL((SELECT MIN(phone_number) FROM PhoneNumbers WHERE contact_id = c.id), ''), "
              "IFNULL((SELECT city FROM Addresses WHERE contact_id = c.id), '') "
              "FROM Contact c WHERE c.account_id = ? AND c.id > ? ORDER BY c.first_name");
    q.addBindValue(accountId());
    q.addBindValue(maxIdBefore);
    QVERIFY(q.exec());
    while (q.next())
        created << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString()}
                       .join('|');
    QCOMPARE(created, expected);
    if (QString(QTest::currentDataTag()) == "semicolons, Windows-1252") {
        QCOMPARE(m_app->property("importContactsDialog/importSkippedText", "text").toString(),
                 QString("Skipped 1: 1 empty."));
        QVERIFY(m_app->item("importContactsDialog/importSkippedText")->isVisible());
    }
    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

// Contacts with more e-mail addresses than a Microsoft contact holds: each is
// created with what fits, and the dialog's result says how many values were
// left out. A Google contact keeps them all and the dialog says nothing.
void TstFlowImport::valuesLeftOut()
{
    QByteArray cards;
    for (const auto& [given, count] : {std::pair<QByteArray, int>{"Five", 5}, {"Four", 4}}) {
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + given + " Mails\r\nN:Mails;" + given + ";;;\r\n";
        for (int i = 1; i <= count; ++i)
            cards += "EMAIL;TYPE=INTERNET:" + given.toLower() + QByteArray::number(i) + "@example.test\r\n";
        cards += "END:VCARD\r\n";
    }
    const QString path = m_home->downloads() + "/many mails.vcf";
    QVERIFY(writeFile(path, cards));
    const int maxIdBefore = sqlScalar("SELECT IFNULL(MAX(id), 0) FROM Contact").toInt();
    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importComplete", true, 60000));
    QCOMPARE(m_app->property("importContactsDialog/importProgressText", "text").toString(),
             QString("Imported 2 of 2 contacts, failed 0. "));
    const QString leftOut = google() ? QString()
                                     : QString("Left out 3 values of 2 contacts: the service keeps no more per contact.");
    QCOMPARE(m_app->property("importContactsDialog/importLeftOutText", "text").toString(), leftOut);
    QCOMPARE(m_app->item("importContactsDialog/importLeftOutText")->isVisible(), !google());
    QVERIFY(m_app->messages().isEmpty());
    QVERIFY(stepPictures(*m_app, "import-dialog-values-left-out"));

    QSqlQuery q;
    q.prepare("SELECT first_name, cloud_id FROM Contact WHERE account_id = ? AND id > ? ORDER BY first_name");
    q.addBindValue(accountId());
    q.addBindValue(maxIdBefore);
    QVERIFY(q.exec());
    QStringList held;
    while (q.next())
        held << q.value(0).toString() + ":"
                    + QString::number(emails(cloudContact(m_app->fake(), m_email, q.value(1).toString())).size());
    QCOMPARE(held, google() ? (QStringList{"Five:5", "Four:4"}) : (QStringList{"Five:3", "Four:3"}));
    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

// A file whose columns match nothing: refused with its own message naming
// the file; nothing is sent and the dialog goes back to its first step.
void TstFlowImport::unrecognisedColumns()
{
    const QString path = m_home->downloads() + "/inventory.csv";
    QVERIFY(writeFile(path, "Serial,Voltage,Rack\nA1,230,7\n"));
    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    const QString text = "The columns of this file were not recognised.";
    QVERIFY(m_app->waitForMessage("error", text));
    QCOMPARE(m_app->messageDetail("error", text), QString("inventory.csv"));
    QVERIFY(m_app->waitForVisible("importContactsDialog/importStep0"));
    QCOMPARE(m_app->messages().size(), 1);
    QCOMPARE(batchCalls(), 0);
    QVERIFY(m_app->click("importContactsDialog/importClose"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

void TstFlowImport::labelChipAndMenu()
{
    QVERIFY(openDialog());
    const QString imported = groupIdOf("Imported");
    const QString family = groupIdOf("Family");
    QVERIFY(chooseLabel("Imported"));
    QCOMPARE(m_app->property("categorizeMenu", "selectedItems").toStringList(), QStringList{imported});

    // Another label from the edit button: the first is no longer ticked.
    QVERIFY(chooseLabel("Family"));
    QCOMPARE(dialog("importContactsLabelName").toString(), QString("Family"));
    QCOMPARE(m_app->property("importContactsDialog/importLabelChip", "text").toString(), QString("Family"));
    QCOMPARE(m_app->property("categorizeMenu", "selectedItems").toStringList(), QStringList{family});

    // The chip's remove button clears the label and its tick.
    QVERIFY(m_app->click("importContactsDialog/importLabelChip/tagDeleteButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importContactsLabelId", QString()));
    QCOMPARE(dialog("importContactsLabelName").toString(), QString());
    QVERIFY(m_app->property("categorizeMenu", "selectedItems").toStringList().isEmpty());
    QVERIFY(m_app->waitForVisible("importContactsDialog/importLabelButton"));
    QVERIFY(!m_app->item("importContactsDialog/importLabelChip")->isVisible());

    // Unticking the label in the menu clears it too.
    QVERIFY(chooseLabel("Family"));
    QVERIFY(m_app->click("importContactsDialog/importLabelEdit"));
    QVERIFY(m_app->waitForVisible("categorizeMenu"));
    QVERIFY(m_app->click("categorizeItem:Family"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importContactsLabelId", QString()));
    QVERIFY(m_app->waitForVisible("importContactsDialog/importLabelButton"));

    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

void TstFlowImport::noValidContact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");   // empty: the file of that name in the test data
    QTest::addColumn<bool>("engineReports");   // the engine reports an end of its own
    QTest::addColumn<QString>("why");          // the message's detail line
    QTest::newRow("CSV rows with nothing in them")
        << "names.csv" << QByteArray("First Name,Last Name\n,\n\" \",\n") << false << "Skipped 2: 2 empty.";
    QTest::newRow("vCard file without a card")
        << "empty.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n") << false << QString();
    QTest::newRow("a card with only a photo") << "import/vcard/sabre__issue64.vcf" << QByteArray() << true
                                              << "Skipped 1: 1 without a name, phone or e-mail.";
    QTest::newRow("cards without a name, phone or e-mail")
        << "companies.vcf"
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Lonely Works\r\nNOTE:no name\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nTITLE:Keeper\r\nEND:VCARD\r\n")
        << true << "Skipped 2: 2 without a name, phone or e-mail.";
    QTest::newRow("not a contacts file") << "notes.txt" << QByteArray("First Name,E-mail\nA,a@example.org\n")
                                         << false << QString();
}

// Nothing to import: said once, with what was skipped and why; back to the
// first step with the file kept, nothing sent.
void TstFlowImport::noValidContact()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, engineReports);
    QFETCH(QString, why);
    QString path;
    if (content.isEmpty()) {
        path = downloaded(name);
    } else {
        path = m_home->downloads() + "/" + name;
        QVERIFY(writeFile(path, content));
    }
    QVERIFY(!path.isEmpty());
    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QSignalSpy completed(WCloudServer::shareInstance(nullptr), &WCloudServer::onImportCompleted);
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForMessage("error", "No valid contact data found in the file."));
    QCOMPARE(m_app->messageDetail("error", "No valid contact data found in the file."), why);
    QVERIFY(m_app->waitForVisible("importContactsDialog/importStep0"));
    QCOMPARE(dialog("step").toInt(), 0);
    QCOMPARE(dialog("importFilePath").toString(), path);
    QVERIFY(m_app->item("importContactsDialog/importButton")->isEnabled());
    QCOMPARE(m_app->property("importContactsDialog/importCancelButton", "text").toString(), QString("Cancel"));
    // A total of 0 leaves the bar empty rather than at NaN.
    QCOMPARE(m_app->property("importContactsDialog/importProgressBar", "value").toDouble(), 0.0);
    QCOMPARE(m_app->messages().size(), 1);
    QCOMPARE(completed.size(), engineReports ? 1 : 0);
    if (engineReports)
        QCOMPARE(completed.first(), (QVariantList{0, 0}));
    QCOMPARE(batchCalls(), 0);
    if (QString(QTest::currentDataTag()) == "CSV rows with nothing in them")
        QVERIFY(stepPictures(*m_app, "import-dialog-no-contacts"));
    // Not importing: the cross closes at once.
    QVERIFY(m_app->click("importContactsDialog/importClose"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

// Closing asks; "Cancel" goes on, "OK" stops at the next step, and what the
// service created before stays.
void TstFlowImport::stopDuringImport()
{
    const int total = 450;
    QByteArray csv = "First Name,Last Name,E-mail Address\n";
    for (int i = 1; i <= total; ++i)
        csv += QString("Stop%1,Import,stop%1@example.org\n").arg(i).toUtf8();
    const QString path = m_home->downloads() + "/many.csv";
    QVERIFY(writeFile(path, csv));
    const int localBefore = localCount();
    const int cloudBefore = cloudCount();

    // The call after the first answered one waits until the test lets it go,
    // so the import is surely running when the user closes the dialog.
    WCloudServer* engine = WCloudServer::shareInstance(nullptr);
    QSignalSpy completed(engine, &WCloudServer::onImportCompleted);
    bool held = false;
    const QMetaObject::Connection hold = connect(engine, &WCloudServer::onImportProgress, this, [&] {
        if (!held)
            m_app->fake().setHang(service(), true);
        held = true;
    });

    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "contactTotalCount", total));
    QVERIFY(m_app->waitFor([&] { return dialog("importedCount").toInt() > 0; }, 60000));
    const int shown = dialog("importedCount").toInt();
    QCOMPARE(m_app->property("importContactsDialog/importProgressText", "text").toString(),
             QString("Imported %1 of %2 contacts, failed 0. ").arg(shown).arg(total));
    QCOMPARE(m_app->property("importContactsDialog/importProgressBar", "value").toDouble(), double(shown) / total);
    QVERIFY(stepPictures(*m_app, "import-dialog-importing"));

    QVERIFY(m_app->click("importContactsDialog/importClose"));
    QVERIFY(m_app->waitForVisible("stopImportDialog"));
    QCOMPARE(m_app->property("stopImportDialog/dialogTitle", "text").toString(), QString("Stop importing contacts?"));
    QCOMPARE(m_app->property("stopImportDialog/dialogMessage", "text").toString(),
             QString("Closing the window will stop importing contacts. Are you sure you want to close?"));
    QCOMPARE(m_app->property("stopImportDialog/negativeButton", "text").toString(), QString("Cancel"));
    QCOMPARE(m_app->property("stopImportDialog/positiveButton", "text").toString(), QString("OK"));
    QVERIFY(stepPictures(*m_app, "import-dialog-stop-question"));
    QVERIFY(m_app->click("stopImportDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("stopImportDialog", false));
    QVERIFY(m_app->find("importContactsDialog"));
    QCOMPARE(dialog("importComplete").toBool(), false);

    // The dialog's Cancel asks the same.
    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(m_app->waitForVisible("stopImportDialog"));
    QVERIFY(m_app->click("stopImportDialog/positiveButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
    QVERIFY(!m_app->find("stopImportDialog"));

    m_app->fake().setHang(service(), false);
    QVERIFY(m_app->waitFor([&] { return completed.size() == 1; }, 60000));
    disconnect(hold);
    const int success = completed.first().at(0).toInt();
    QVERIFY2(success >= shown && success < total, qPrintable(QString::number(success)));
    QCOMPARE(completed.first().at(1).toInt(), 0);
    QCOMPARE(cloudCount(), cloudBefore + success);
    QCOMPARE(localCount(), localBefore + success);
    // Nothing was sent after the stop: every call made was answered with its contacts.
    QCOMPARE(batchCalls(), success / (google() ? 200 : 20));
    // The list shows them once it is read again.
    QVERIFY(m_app->click("accountRow:" + m_email + "/favoritesButton"));
    QVERIFY(m_app->waitForProperty("contactsListView", "listViewMode", 0));
    QVERIFY(showAllContacts(*m_app, m_email));
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == localBefore + success; }));
}

// The account's sign-in cannot be renewed: the import does not start, the
// dialog says so and goes back to its first step.
void TstFlowImport::answersLost_data()
{
    QTest::addColumn<bool>("readBackFails");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("unknown");
    QTest::newRow("found when read back") << false << "Imported 2 of 2 contacts, failed 0. " << QString();
    QTest::newRow("not known") << true << "Imported 0 of 2 contacts, failed 0. "
                               << "2 more may have been created: the service did not confirm them. "
                                  "Check the contacts before importing this file again.";
}

// The service created the contacts but its answer was lost: the dialog counts
// those the account shows afterwards as created, and says of the rest that
// they may exist, not that the import failed.
void TstFlowImport::answersLost()
{
    QFETCH(bool, readBackFails);
    QFETCH(QString, progress);
    QFETCH(QString, unknown);
    const QString path = downloaded("import/csv/thunderbird__basic_csv_addressbook.csv",
                                    QString("lost-%1.csv").arg(readBackFails));
    QVERIFY(!path.isEmpty());
    const int cloudBefore = cloudCount();
    m_app->fake().faultNext(service(), readBackFails ? 1000 : 1, FakeCloud::BodyFault::NotJson);

    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importComplete", true, 60000));
    m_app->fake().clearFailures();
    QCOMPARE(m_app->property("importContactsDialog/importHeading", "text").toString(), QString("Import finished"));
    QCOMPARE(m_app->property("importContactsDialog/importProgressText", "text").toString(), progress);
    QCOMPARE(m_app->property("importContactsDialog/importUnknownText", "text").toString(), unknown);
    QCOMPARE(m_app->item("importContactsDialog/importUnknownText")->isVisible(), !unknown.isEmpty());
    QVERIFY(m_app->messages().isEmpty());
    QCOMPARE(cloudCount(), cloudBefore + 2);
    QVERIFY(stepPictures(*m_app, QString("import-dialog-answers-lost-%1").arg(readBackFails)));
    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
}

void TstFlowImport::signInRenewalRefused()
{
    const QString path = downloaded("import/csv/thunderbird__basic_csv_addressbook.csv");
    QVERIFY(!path.isEmpty());
    QVERIFY(sqlExec("UPDATE Account SET created_at = ? WHERE account = ?",
                    {QDateTime::currentDateTime().addDays(-2).toString("yyyy-MM-ddTHH:mm:ss"), m_email}));
    m_app->fake().revokeRefreshToken(m_email);
    QVERIFY(openDialog());
    QVERIFY(chooseFile(path));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForMessage("error", "An error occured while importing contacts."));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "step", 0));
    QVERIFY(!m_app->messages().contains(qMakePair(QString("error"), QString("No valid contact data found in the file."))));
    QCOMPARE(batchCalls(), 0);
}

ROSTELLA_HARNESS_MAIN(TstFlowImport)
#include "tst_flow_import.moc"
