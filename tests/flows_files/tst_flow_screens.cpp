// The program's main screens with a fake account of ordinary contacts: the
// contact list with a contact's details, the editor, Merge & fix and the import
// dialog each come up and draw without a QML warning. Their pictures
// (screens-*.png) are the README's; scripts/screens copies them to docs/screens.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FilesFlow.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace ContactsFlow;
using namespace EditorFlow;
using namespace FilesFlow;

namespace {

// A photo as people often have one: their initials on a colour.
QByteArray initialsPhoto(const QString& given, const QString& family, const QColor& colour)
{
    // The PNG is built in memory. Either name may be empty here, since left(1) of an empty string
    // is empty and simply leaves that letter out.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font("Liberation Sans");
    font.setPixelSize(46);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, given.left(1) + family.left(1));
    // The painter has to let go of the image before it is saved, so that all drawing has reached
    // the pixels.
    painter.end();
    QByteArray png;
    // The buffer writes straight into png, so the array holds the whole encoded picture once save
    // returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Fills in what the contacts have in common; people() then adds to or replaces single fields. The
// given name must not be empty, because its first character is read below to choose a colour.
FakeCloudSeed::Contact person(const QString& given, const QString& family, const QString& phone,
                              const QStringList& labels = {}, const QString& organization = QString())
{
    FakeCloudSeed::Contact c = plain(given, family);
    c.emails = {{given.toLower() + "." + family.toLower() + "@example.org", "home"}};
    c.phones = {{phone, "mobile"}};
    c.labels = labels;
    c.organization = organization;
    static const QList<QColor> colours{"#5C6BC0", "#26A69A", "#EF6C00", "#8E24AA", "#43A047", "#00897B", "#D81B60"};
    // The colour depends only on the name, so the pictures look the same on every run. For
    // "Amelia" "Hart", 'A' is 65 and the family name has 4 letters: 69 % 7 = 6, the last colour.
    c.photo = initialsPhoto(given, family, colours.at((given.at(0).unicode() + family.size()) % colours.size()));
    return c;
}

// Thirteen contacts. The tests rely on this set: one of them is opened by name, exactly one pair
// shares a name, and the size is compared with the cached photos and the final row count.
QVector<FakeCloudSeed::Contact> people()
{
    FakeCloudSeed::Contact amelia = person("Amelia", "Hart", "+1 555 0140", {"Family", "starred"}, "Northwind Studio");
    amelia.jobTitle = "Architect";
    amelia.emails << FakeCloudSeed::Typed{"amelia@northwind.example", "work"};
    amelia.phones << FakeCloudSeed::Typed{"+1 555 0141", "work"};
    amelia.addresses = {{"12 Elm Street", "Springfield", "IL", "62701", "USA", "US", "home"}};
    amelia.birthMonth = 4;
    amelia.birthDay = 18;
    amelia.notes = "Met at the spring fair.";
    FakeCloudSeed::Contact henry1 = person("Henry", "Walsh", "+1 555 0170", {"Work"});
    FakeCloudSeed::Contact henry2 = person("Henry", "Walsh", "+1 555 0171");
    // Replaces the address person() made from the name, which would be the same for both. The pair
    // then shares a name but neither phone nor e-mail, which gives mergeAndFix() its single group.
    henry2.emails = {{"h.walsh@example.net", "work"}};
    return {amelia,
            person("Benjamin", "Cole", "+1 555 0150", {"Work"}, "Cole & Partners"),
            person("Clara", "Jensen", "+1 555 0151", {"Book club"}),
            person("Daniel", "Okafor", "+44 20 7946 0152", {"Work"}),
            person("Elena", "Rossi", "+39 06 555 0153", {"Family"}),
            person("Felix", "Wagner", "+49 30 555 0154"),
            person("Grace", "Lindqvist", "+46 8 555 0155", {"Book club"}),
            henry1,
            henry2,
            person("Isabel", "Moreno", "+34 91 555 0156"),
            person("Jonas", "Berg", "+47 22 55 01 57", {"Work"}),
            person("Katherine", "Price", "+1 555 0158"),
            person("Leo", "Martin", "+33 1 55 50 01 59", {"Family"})};
}

} // namespace

// All tests share one running program and account, and Qt Test runs the slots in the order
// declared here. That order matters: editor() needs the contact that contactList() left open, and
// importDialog() counts on nobody having added or removed contacts before it.
class TstFlowScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void contactList();
    void editor();
    void mergeAndFix();
    void importDialog();
    void cleanupTestCase();

private:
    // The picture of what is shown now, with no message in front of it.
    bool picture(const QString& name);
    QString row() const { return "accountRow:" + m_email; }

    // Has to outlive m_app: it is created before the harness and released after it.
    std::unique_ptr<PrivateHome> m_home;
    // Owned by this class, and deleted by hand in cleanupTestCase() so that it goes before m_home.
    AppHarness* m_app = nullptr;
    QString m_email = "sam.rivers@gmail.com";
};

void TstFlowScreens::initTestCase()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->isValid());
    m_app = new AppHarness();
    const QVector<FakeCloudSeed::Contact> seed = people();
    QVERIFY(startSignedIn(*m_app, m_email, seed));
    m_app->window()->resize(1120, 700);
    // A resize need not take effect at once, so wait until the content has the new width. The
    // width is a floating-point number, hence the rounding.
    QVERIFY(m_app->waitFor([&] { return qRound(m_app->window()->contentItem()->width()) == 1120; }));
    // Every photo downloaded, so the pictures show them rather than placeholders.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache/";
    QVERIFY(m_app->waitFor([&] {
        QSqlQuery q("SELECT id FROM Contact WHERE is_deleted = 0");
        int cached = 0;
        while (q.next())
            cached += QFileInfo::exists(cache + q.value(0).toString() + ".png") ? 1 : 0;
        // A photo counts once a file named after the contact's database id exists, so this holds
        // when all thirteen are there.
        return cached == seed.size();
    }, 60000));
}

void TstFlowScreens::cleanupTestCase()
{
    delete m_app;
    m_home.reset();
}

void TstFlowScreens::init()
{
    // Runs before each test, so picture() judges only the messages of the current one, not those
    // from startup or an earlier screen.
    m_app->clearConsole();
}

bool TstFlowScreens::picture(const QString& name)
{
    if (!clearInfoBar(*m_app) || !m_app->waitForFrames() || !m_app->screenshot("screens-" + name))
        return false;
    // Whatever the screen drew, it drew without a QML warning.
    for (const QString& line : m_app->consoleLines()) {
        // QML messages name their source as file and line, as in "Main.qml:12", so this text picks
        // them out from other console output. The picture has already been taken by then, even if
        // the test fails here.
        if (line.contains(".qml:")) {
            qWarning().noquote() << line;
            return false;
        }
    }
    return true;
}

void TstFlowScreens::contactList()
{
    QVERIFY(showAllContacts(*m_app, m_email));
    QVERIFY(clickRow(*m_app, rowOf(*m_app, "Amelia Hart")));
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Amelia Hart"));
    // A photo on disk is not enough: each row's avatar must also point into the cache before the
    // list is drawn with it.
    QVERIFY(m_app->waitFor([&] {
        for (int r = 0; r < contacts(*m_app)->rowCount(); ++r) {
            if (!rowValue(*m_app, r, Avatar).toString().contains("/cache/"))
                return false;
        }
        return true;
    }));
    QVERIFY(picture("main"));
}

void TstFlowScreens::editor()
{
    QVERIFY(m_app->waitForProperty("contactFullName", "text", "Amelia Hart"));
    QVERIFY(m_app->click("editButton"));
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QVERIFY(m_app->waitForProperty(editorItem("firstNameField/textInput"), "text", "Amelia"));
    QVERIFY(picture("editor"));
    // Cancel leaves the contact as it was, and waiting for the editor to close keeps it out of the
    // next test's way.
    QVERIFY(m_app->click(editorItem("createContactCancel")));
    QVERIFY(waitEditorClosed(*m_app));
}

void TstFlowScreens::mergeAndFix()
{
    QVERIFY(m_app->click(row() + "/mergeButton"));
    QVERIFY(m_app->waitForVisible("conflictResolutionView"));
    QVERIFY(m_app->waitForVisible("conflictKind:1"));
    QVERIFY(m_app->click("conflictKind:1"));
    // The one group is the two contacts named Henry Walsh. The test only looks at it and merges
    // nothing, so both remain for the count in importDialog().
    QVERIFY(m_app->waitFor([&] { return m_app->property("conflictGroupList", "count").toInt() == 1; }));
    QVERIFY(picture("merge"));
}

void TstFlowScreens::importDialog()
{
    QVERIFY(showAllContacts(*m_app, m_email));
    // The blank in the file name makes the URL differ from the path; the check on importFilePath
    // below expects the plain path back.
    const QString file = m_home->downloads() + "/address book.csv";
    QVERIFY(QFile::copy(testData("import/csv/thunderbird__basic_csv_addressbook.csv"), file));
    QVERIFY(fromManageMenu(*m_app, "importContactsItem", "importContactsDialog"));
    m_app->call("importContactsDialog", "acceptFile", {QUrl::fromLocalFile(file)});
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importFilePath", file));
    QVERIFY(m_app->click("importContactsDialog/importLabelButton"));
    QVERIFY(m_app->waitForVisible("categorizeMenu"));
    QVERIFY(m_app->click("categorizeItem:Family"));
    QVERIFY(m_app->waitForVisible("importContactsDialog/importLabelChip"));
    // Taken before the import starts, so the picture shows the chosen file and label.
    QVERIFY(picture("import"));
    QVERIFY(m_app->click("importContactsDialog/importButton"));
    QVERIFY(m_app->waitForProperty("importContactsDialog", "importComplete", true, 60000));
    QCOMPARE(m_app->property("importContactsDialog", "importedCount").toInt(), 2);
    QVERIFY(m_app->click("importContactsDialog/importCancelButton"));
    QVERIFY(gone(*m_app, "importContactsDialog"));
    // The list must show the 13 seeded contacts plus the 2 imported ones, 15 rows; people() is
    // called again only for its size.
    QVERIFY(m_app->waitFor([&] { return contacts(*m_app)->rowCount() == people().size() + 2; }));
}

ROSTELLA_HARNESS_MAIN(TstFlowScreens)
#include "tst_flow_screens.moc"
