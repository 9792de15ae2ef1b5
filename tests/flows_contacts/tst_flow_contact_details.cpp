// The contact details pane through the real window against the fake services:
// every field of a contact with several phones, e-mails, addresses and labels,
// names and notes holding markup shown as typed, birthdays with and without a
// year, and the call and e-mail buttons. ROSTELLA_FLOW_VARIANT picks the provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "ContactsFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

using namespace ContactsFlow;

namespace {
const QString kMarkupGiven = "<b>Bold</b>";
const QString kMarkupFamily = "<img src=\"http://127.0.0.1:9/x.png\"> &amp;";
const QString kMarkupNote = "<a href=\"https://example.org\">not a link</a>";

FakeCloudSeed::Contact richContact(bool google)
{
    FakeCloudSeed::Contact c;
    c.prefix = "Dr.";
    c.givenName = "Rich";
    c.middleName = "M.";
    c.familyName = "Details";
    c.suffix = "Jr.";
    c.nickname = "Richie";
    c.organization = "Vorlane Labs";
    c.jobTitle = "Engineer";
    c.emails = {{"rich@work.example.org", "work"}, {"rich@home.example.org", "home"},
                {"rich.third@example.org", "other"}};
    c.phones = {{"+1 555 0100", "mobile"}, {"+1 555 0101", "work"}, {"+1 555 0102", "home"}};
    c.addresses = {{"1 Main Street", "Springfield", "IL", "62701", "USA", "US", "home"},
                   {"", "Oslo", "", "", "", "", "work"}};
    // Google keeps an address with nothing in it; it is not listed.
    if (google)
        c.addresses << FakeCloudSeed::Address{"", "", "", "", "", "", "other"};
    c.birthMonth = 5;
    c.birthDay = 7; // no year
    c.labels = QStringList{"Friends", "Work"};
    c.notes = "Line one\nLine two";
    c.url = "https://rich.example.org/";
    c.kind = "plain";
    return c;
}

FakeCloudSeed::Contact markupContact()
{
    FakeCloudSeed::Contact c;
    c.givenName = kMarkupGiven;
    c.familyName = kMarkupFamily;
    c.nickname = "X"; // one character: not shown
    c.emails = {{"markup@example.org", "home"}};
    c.birthYear = 1990;
    c.birthMonth = 5;
    c.birthDay = 7;
    c.notes = kMarkupNote;
    c.kind = "plain";
    return c;
}

FakeCloudSeed::Contact bareContact()
{
    FakeCloudSeed::Contact c;
    c.givenName = "Bare";
    c.familyName = "Nobody";
    c.kind = "plain";
    return c;
}
} // namespace

class TstFlowContactDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editorGetsTheWholeContact();
    void everyFieldOfAContact();
    void markupShowsAsTyped();
    void callAndEmailButtons();
    void birthdayForms_data();
    void birthdayForms();
    void cleanupTestCase();

private:
    bool google() const { return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft"; }
    QString flow(const QString& name) const { return name + (google() ? "-google" : "-microsoft"); }
    bool show(const QString& displayName);
    QStringList texts(const QString& name, const char* property = "text") const;
    QList<QPair<QString, QString>> childRows(const QString& sql, int contactId) const;

    AppHarness* m_app = nullptr;
    QString m_email;
};

void TstFlowContactDetails::initTestCase()
{
    m_app = new AppHarness();
    m_email = google() ? "dana.details@gmail.com" : "dana.details@outlook.com";
    const int cloud = google() ? 1 : 7;
    const auto tokens = m_app->fake().addAccount(m_email, cloud);
    QVector<FakeCloudSeed::Contact> seed = FakeCloudSeed::generate(8, 51);
    seed << richContact(google()) << markupContact() << bareContact();
    if (google())
        m_app->fake().addGoogleContacts(m_email, seed);
    else
        m_app->fake().addGraphContacts(m_email, seed);
    QVERIFY(m_app->start([&](const QString& path) { return seedAccounts(path, {{m_email, cloud, tokens}}); }));
    m_app->window()->resize(1280, 800);
    QVERIFY(m_app->waitForProperty("accountRow:" + m_email, "busy", false));
    QVERIFY(waitForFirstContactShown(*m_app, seed.size()));
}

void TstFlowContactDetails::cleanupTestCase()
{
    delete m_app;
}

bool TstFlowContactDetails::show(const QString& displayName)
{
    const int row = rowOf(*m_app, displayName);
    return row >= 0 && clickRow(*m_app, row)
           && m_app->waitForProperty("contactFullName", "text", displayName);
}

QStringList TstFlowContactDetails::texts(const QString& name, const char* property) const
{
    QStringList out;
    for (QObject* o : m_app->findAll(name)) {
        auto* item = qobject_cast<QQuickItem*>(o);
        if (item && item->isVisible())
            out << QQmlProperty::read(o, QString::fromLatin1(property)).toString();
    }
    return out;
}

// Rows of a child table in the order the details read them: (value, type).
QList<QPair<QString, QString>> TstFlowContactDetails::childRows(const QString& sql, int contactId) const
{
    QList<QPair<QString, QString>> rows;
    QSqlQuery q;
    q.prepare(sql);
    q.addBindValue(contactId);
    if (q.exec()) {
        while (q.next())
            rows << qMakePair(q.value(0).toString(), q.value(1).toString());
    }
    return rows;
}

void TstFlowContactDetails::editorGetsTheWholeContact()
{
    // A row never shown holds only the list's columns; the editor reads the
    // contact in full by its id.
    QObject* contact = rowValue(*m_app, rowOf(*m_app, "Dr. Rich M. Details Jr."), ContactPtr).value<QObject*>();
    QVERIFY(contact);
    int phones = -1;
    QMetaObject::invokeMethod(contact, "phoneNumberCount", Q_RETURN_ARG(int, phones));
    QCOMPARE(phones, 0);
    m_app->call("contactsListView", "openEditor", {QVariant::fromValue(contact)});
    QVERIFY(m_app->waitForVisible("createContactDialog"));
    QCOMPARE(m_app->property("createContactDialog/nicknameField", "text").toString(), QString("Richie"));
    QCOMPARE(m_app->property("createContactDialog/noteField", "text").toString(), QString("Line one\nLine two"));
    QCOMPARE(m_app->property("createContactDialog/mobilePhoneField", "text").toString(), QString("+1 555 0100"));
    QVERIFY(m_app->find("createContactDialog/labelChip:Friends"));
    QVERIFY(m_app->click("createContactDialog/createContactCancel"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("createContactDialog"); }));
}

void TstFlowContactDetails::everyFieldOfAContact()
{
    const QString name = "Dr. Rich M. Details Jr.";
    QVERIFY(show(name));
    QVERIFY(m_app->waitForVisible("contactPane"));
    const int id = sqlScalar("SELECT id FROM Contact WHERE first_name = 'Rich'").toInt();

    QCOMPARE(m_app->property("contactNickname", "text").toString(), QString("Richie"));
    QVERIFY(m_app->item("contactNickname")->isVisible());
    QCOMPARE(m_app->property("contactCompany", "text").toString(), QString("Engineer \u2022 Vorlane Labs"));

    QCOMPARE(texts("contactTag"), (QStringList{"Friends", "Work"}));

    const QStringList emails = texts("emailInfo");
    QCOMPARE(QSet<QString>(emails.begin(), emails.end()),
             (QSet<QString>{"rich@work.example.org", "rich@home.example.org", "rich.third@example.org"}));
    for (const QString& caption : texts("emailInfo", "label"))
        QCOMPARE(caption, QString("email"));

    // Captions: the stored kind in words (not a service's "mobilePhone").
    const auto phones = childRows("SELECT phone_number, type FROM PhoneNumbers WHERE contact_id = ?", id);
    QCOMPARE(phones.size(), 3);
    QStringList phoneTexts;
    for (int i = 0; i < phones.size(); ++i)
        phoneTexts << phones[i].first;
    QCOMPARE(texts("phoneInfo"), phoneTexts);
    const QStringList captions = texts("phoneInfo", "label");
    QCOMPARE(QSet<QString>(captions.begin(), captions.end()),
             (QSet<QString>{"mobile", google() ? "work" : "business", "home"}));
    QCOMPARE(QSet<QString>(phoneTexts.begin(), phoneTexts.end()),
             (QSet<QString>{"+1 555 0100", "+1 555 0101", "+1 555 0102"}));

    // One line per part that is there; an address with nothing in it is left out.
    const QStringList addresses = texts("addressInfo");
    QCOMPARE(addresses.size(), 2);
    QVERIFY2(addresses.contains("1 Main Street\nSpringfield\nIL\n62701\nUSA"), qPrintable(addresses.join(" | ")));
    QVERIFY2(addresses.contains("Oslo"), qPrintable(addresses.join(" | ")));
    for (const QString& caption : texts("addressInfo", "label"))
        QVERIFY(!caption.isEmpty());

    // Stored without a year: month and day only.
    QCOMPARE(m_app->property("birthdayInfo", "text").toString(), QString("05/07"));
    QCOMPARE(m_app->property("homePageInfo", "text").toString(), QString("https://rich.example.org/"));
    QCOMPARE(m_app->property("noteInfo", "text").toString(), QString("Line one\nLine two"));
    // The pane without the info bar's messages over it.
    QVERIFY(m_app->waitFor([&] { return texts("infoBarMessage", "kindName").isEmpty(); }, 10000));
    QVERIFY(m_app->checkScreen(flow("contact-details")));
}

void TstFlowContactDetails::markupShowsAsTyped()
{
    const QString name = kMarkupGiven + " " + kMarkupFamily;
    QVERIFY(show(name));
    QObject* fullName = m_app->find("contactFullName");
    QCOMPARE(fullName->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(fullName->property("text").toString(), name);
    QCOMPARE(m_app->property("noteInfo/infoValue", "text").toString(), kMarkupNote);
    QCOMPARE(m_app->property("noteInfo/infoValue", "textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(!m_app->item("contactNickname")->isVisible()); // one character
    QCOMPARE(m_app->property("birthdayInfo", "text").toString(), QString("05/07/1990"));
    // The list row, too.
    const int row = rowOf(*m_app, name);
    QCOMPARE(m_app->property(QStringLiteral("contactRow:%1/contactName").arg(row), "text").toString(), name);
    QCOMPARE(m_app->property(QStringLiteral("contactRow:%1/contactName").arg(row), "textFormat").toInt(),
             int(Qt::PlainText));
    // And the question before deleting it.
    QVERIFY(m_app->click("deleteButton"));
    QVERIFY(m_app->waitForVisible("deleteContactDialog"));
    QCOMPARE(m_app->property("deleteContactDialog/dialogMessage", "text").toString(),
             "Are you sure you want to delete the contact \"" + name + "\"?");
    QVERIFY(m_app->checkScreen(flow("contact-details-markup")));
    QVERIFY(m_app->click("deleteContactDialog/negativeButton"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("deleteContactDialog"); }));
}

void TstFlowContactDetails::callAndEmailButtons()
{
    QVERIFY(show("Dr. Rich M. Details Jr."));
    const QStringList phones = texts("phoneInfo");
    const QStringList emails = texts("emailInfo");
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("callButton"));
    QVERIFY(m_app->click("emailButton"));
    QVERIFY(m_app->waitFor([&] { return m_app->openedUrls().size() == 2; }));
    // The first number and the first address shown.
    QCOMPARE(m_app->openedUrls().at(0), QUrl("tel:" + phones.first(), QUrl::TolerantMode));
    const QUrl mail = m_app->openedUrls().at(1);
    QCOMPARE(mail.scheme(), QString("mailto"));
    QCOMPARE(mail.path(), emails.first());

    QVERIFY(show("Bare Nobody"));
    QVERIFY(!m_app->item("callButton")->isEnabled());
    QVERIFY(!m_app->item("emailButton")->isEnabled());
    QVERIFY(texts("phoneInfo").isEmpty());
    QVERIFY(texts("emailInfo").isEmpty());
    QVERIFY(!m_app->item("birthdayInfo")->isVisible());
    QVERIFY(!m_app->item("homePageInfo")->isVisible());
    QVERIFY(m_app->item("noteInfo")->isVisible());
}

void TstFlowContactDetails::birthdayForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("year-month-day") << "1990-05-07" << "05/07/1990";
    QTest::newRow("Google, no year") << "0-05-07" << "05/07";
    QTest::newRow("four zeros") << "0000-12-31" << "12/31";
    QTest::newRow("Outlook, no year") << "1604-05-07" << "05/07";
    QTest::newRow("no date at all") << "0-00-00" << "";
    QTest::newRow("vCard, no year") << "--05-07" << "--05-07";
    QTest::newRow("two parts") << "2001-02" << "2001-02";
    QTest::newRow("words") << "May 7" << "May 7";
}

void TstFlowContactDetails::birthdayForms()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(m_app->call("contactsInfoView", "formatBirthday", {stored}).toString(), shown);
}

ROSTELLA_HARNESS_MAIN(TstFlowContactDetails)

#include "tst_flow_contact_details.moc"
