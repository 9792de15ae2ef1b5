#include "../readside/StatementCounter.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactData.h"
#include "models/ContactInfoModel.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Info = ContactInfoModel::InfoType;

// Contact 40 has a full row, two phone numbers, one address, one e-mail, a
// label, a favourites label row and a label row whose group is gone.
// Contact 41 has nothing but its name.
bool buildFixture()
{
    bool ok = sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (1,'g@example.com',1)");
    ok &= sqlExec("INSERT INTO Contact (id, account_id, first_name, last_name, organization, job_title, notes)"
                  " VALUES (40,1,'Lena','Berg','Acme','Engineer','Met in Lund'), (41,1,'Olof',NULL,NULL,NULL,NULL)");
    ok &= sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (40,'555-0101','mobile'),"
                  " (40,'555-0102','work'), (41,'555-0199','home')");
    ok &= sqlExec("INSERT INTO Addresses (contact_id, type, street, city, country) VALUES"
                  " (40,'home','Storgatan 1','Lund','Sweden')");
    ok &= sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES (40,'lena@example.com','home')");
    ok &= sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('contactGroups/friends',1,'Friends'),"
                  " ('contactGroups/starred',1,'Starred')");
    ok &= sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES (40,'contactGroups/friends'),"
                  " (40,'contactGroups/starred'), (40,'contactGroups/gone')");
    return ok;
}

// As the contact list makes them: the list columns only, details not read.
std::unique_ptr<ContactData> listContact(int id)
{
    return std::make_unique<ContactData>(QVariantMap{{"id", id}, {"account_id", 1}});
}

const QList<Info> kAllInfo{Info::PhoneNumberInfo, Info::EmailInfo, Info::AddressInfo, Info::LabelInfo};

} // namespace

class TestContactInfo : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<TestEnv> m_env;

private slots:
    void init()
    {
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        QVERIFY(buildFixture());
    }
    void cleanup() { m_env.reset(); }

    void detailsReadOnce()
    {
        ContactInfoModel model;
        auto contact = listContact(40);
        QList<ContactData*> seen;
        connect(&model, &ContactInfoModel::contactPtrChanged, this, [&] { seen << model.contact(); });

        int first = 0;
        {
            StatementCounter counter;
            model.showContactInfo(contact.get());
            first = counter.count();
        }
        // The row, the addresses, the phone numbers and the labels.
        QCOMPARE(first, 4);
        QCOMPARE(seen, (QList<ContactData*>{nullptr, contact.get()}));

        {
            StatementCounter counter;
            model.showContactInfo(contact.get());
            QCOMPARE(counter.count(), 0);
        }
        QCOMPARE(seen.size(), 4);
        QCOMPARE(model.contact(), contact.get());
        QVERIFY(!model.isEmpty());
        QCOMPARE(model.property("m_isEmptyContact").toBool(), false);
        QCOMPARE(model.property("m_contact").value<ContactData*>(), contact.get());
    }

    // A contact with no child rows is read once as well.
    void emptyDetailsReadOnce()
    {
        QVERIFY(sqlExec("DELETE FROM PhoneNumbers WHERE contact_id=41"));
        ContactInfoModel model;
        auto contact = listContact(41);
        model.showContactInfo(contact.get());
        StatementCounter counter;
        model.showContactInfo(contact.get());
        QCOMPARE(counter.count(), 0);
        QCOMPARE(model.getInfoCount(Info::PhoneNumberInfo), 0);
        QCOMPARE(model.fullName().toString(), QStringLiteral("Olof"));
    }

    void shownDetails_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("phone 0") << int(Info::PhoneNumberInfo) << 2 << 0 << "phone_number" << QVariant("555-0101");
        QTest::newRow("phone 1 type") << int(Info::PhoneNumberInfo) << 2 << 1 << "type" << QVariant("work");
        QTest::newRow("address city") << int(Info::AddressInfo) << 1 << 0 << "city" << QVariant("Lund");
        QTest::newRow("address type") << int(Info::AddressInfo) << 1 << 0 << "type" << QVariant("home");
        // Only the label whose group exists, never the favourites group.
        QTest::newRow("label") << int(Info::LabelInfo) << 1 << 0 << "name" << QVariant("Friends");
        QTest::newRow("past the labels") << int(Info::LabelInfo) << 1 << 1 << "name" << QVariant();
        QTest::newRow("phone, unknown key") << int(Info::PhoneNumberInfo) << 2 << 0 << "street" << QVariant();
    }

    void shownDetails()
    {
        QFETCH(int, flag);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        ContactInfoModel model;
        auto contact = listContact(40);
        model.showContactInfo(contact.get());

        QCOMPARE(model.getInfoCount(Info(flag)), count);
        const QVariant got = model.moreInfoData(index, key, Info(flag));
        QCOMPARE(got.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(got.toString(), value.toString());
        QCOMPARE(model.fullName().toString(), QStringLiteral("Lena Berg"));
        QCOMPARE(model.infoData("organization").toString(), QStringLiteral("Acme"));
        QCOMPARE(model.infoData("job_title").toString(), QStringLiteral("Engineer"));
    }

    void nothingShown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("null contact") << "null";
        QTest::newRow("contact destroyed") << "destroyed";
        QTest::newRow("never shown") << "never";
    }

    void nothingShown()
    {
        QFETCH(QString, how);
        ContactInfoModel model;
        auto contact = listContact(40);
        model.showContactInfo(contact.get());
        QSignalSpy changed(&model, &ContactInfoModel::contactPtrChanged);
        if (how == "null") {
            model.showContactInfo(nullptr);
            QCOMPARE(changed.count(), 1);
        } else if (how == "destroyed") {
            contact.reset();
        } else {
            ContactInfoModel fresh;
            QVERIFY(fresh.isEmpty());
            QVERIFY(!fresh.contact());
            return;
        }

        QVERIFY(model.isEmpty());
        QVERIFY(!model.contact());
        QVERIFY(!model.property("m_contact").value<ContactData*>());
        for (Info flag : kAllInfo) {
            QCOMPARE(model.getInfoCount(flag), 0);
            QVERIFY(!model.moreInfoData(0, "name", flag).isValid());
        }
        const QVariant name = model.fullName();
        QCOMPARE(name.userType(), int(QMetaType::QString));
        QVERIFY(name.toString().isEmpty());
        const QVariant column = model.infoData("organization");
        QCOMPARE(column.userType(), int(QMetaType::QString));
        QVERIFY(column.toString().isEmpty());
    }

    // A statement that fails leaves its part empty; the contact is still
    // shown and not read again.
    void failingStatement_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("flag");
        QTest::newRow("phone numbers") << "PhoneNumbers" << int(Info::PhoneNumberInfo);
        QTest::newRow("addresses") << "Addresses" << int(Info::AddressInfo);
        QTest::newRow("labels") << "Labels" << int(Info::LabelInfo);
    }

    void failingStatement()
    {
        QFETCH(QString, table);
        QFETCH(int, flag);
        QVERIFY(sqlExec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(table)));
        ContactInfoModel model;
        auto contact = listContact(40);
        model.showContactInfo(contact.get());

        QVERIFY(!model.isEmpty());
        QCOMPARE(model.getInfoCount(Info(flag)), 0);
        QCOMPARE(model.infoData("organization").toString(), QStringLiteral("Acme"));
        StatementCounter counter;
        model.showContactInfo(contact.get());
        QCOMPARE(counter.count(), 0);
    }

    // The view names the lists with the enumeration and reads the properties.
    void fromQml()
    {
        qmlRegisterUncreatableType<ContactInfoModel>("com.vorlane.listmodel", 1, 0, "ContactInfoModel",
                                                     QStringLiteral("interface"));
        ContactInfoModel model;
        auto contact = listContact(40);
        model.showContactInfo(contact.get());
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("contacInfoModel", &model);
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\n"
                          "import com.vorlane.listmodel 1.0\n"
                          "QtObject {\n"
                          "  property int phones: contacInfoModel.getInfoCount(ContactInfoModel.PhoneNumberInfo)\n"
                          "  property string label: contacInfoModel.moreInfoData(0, 'name', ContactInfoModel.LabelInfo)\n"
                          "  property bool empty: contacInfoModel.m_isEmptyContact\n"
                          "  property var shown: contacInfoModel.m_contact\n"
                          "  property var viaCall: contacInfoModel.contact()\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("phones").toInt(), 2);
        QCOMPARE(object->property("label").toString(), QStringLiteral("Friends"));
        QCOMPARE(object->property("empty").toBool(), false);
        QCOMPARE(object->property("shown").value<QObject*>(), static_cast<QObject*>(contact.get()));
        QCOMPARE(object->property("viaCall").value<QObject*>(), static_cast<QObject*>(contact.get()));
        // The contact stays the list's: the engine must not take it over.
        QCOMPARE(QQmlEngine::objectOwnership(contact.get()), QQmlEngine::CppOwnership);
    }
};

QTEST_GUILESS_MAIN(TestContactInfo)
#include "tst_contact_info.moc"
