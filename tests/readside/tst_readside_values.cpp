/*
 * Checks the values that the model classes hand to the user interface: enum numbers, display
 * names, avatar URLs, contact text, list lookups and change signals. Qt Test runs the private
 * slots, feeding each slot from the rows of its _data twin where there is one. A new environment
 * with a started engine surrounds each run, so settings, cached photos and log text from one run
 * are not carried into the next through that object. Some tests go through the engine or its data
 * folder, while others build a model straight from a QVariantMap and compare what it returns.
 */
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/AccountData.h"
#include "models/ContactData.h"
#include "models/DbSqliteHelper.h"
#include "models/RostEnums.h"
#include "models/RostLabelData.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

class TestReadsideValues : public QObject
{
    Q_OBJECT

private:
    // Replaced in init() and released in cleanup(), so it is valid only while a test slot or data
    // row is running.
    QScopedPointer<TestEnv> m_env;

    // All five name keys are set even when a part is blank, so these records exercise empty
    // strings. Absent keys and null values need a hand-written map, as in two of the displayNames
    // rows.
    static QVariantMap nameRecord(const QString& prefix, const QString& first, const QString& middle,
                                  const QString& last, const QString& suffix)
    {
        return {{"prefix", prefix}, {"first_name", first}, {"middle_name", middle}, {"last_name", last},
                {"suffix", suffix}};
    }

private slots:
    void init()
    {
        // Qt Test calls init() before every data row as well as every plain test, so a table of
        // five rows starts five engines.
        m_env.reset(new TestEnv);
        // A failure here makes Qt Test skip the test body, so the tests can use the engine without
        // checking again that it started.
        QVERIFY(m_env->startEngine());
    }
    void cleanup() { m_env.reset(); }

    // Keys and values are parallel lists in declaration order, because enumerations() walks the
    // enumerators by index. A new enumerator has to be added to both lists at the same position.
    void enumerations_data()
    {
        QTest::addColumn<QByteArray>("enumName");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("SortOption") << QByteArray("SortOption")
                                    << QStringList{"SortByFirstName", "SortByLastName", "SortByCompany",
                                                   "SortByHomeCity", "SortByWorkCity", "SortByRecentlyAdded",
                                                   "SortByName", "SortByDeletedDate"}
                                    << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("ContactsListMode") << QByteArray("ContactsListMode")
                                          << QStringList{"Favorites",       "AllContacts",   "MergeAndRevise",
                                                         "DeletedContacts", "LabelFiltered", "SearchResults"}
                                          << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("OUT_PLATFORM") << QByteArray("OUT_PLATFORM")
                                      << QStringList{"PLATFORM_BASE",       "PLATFORM_GOOGLE", "PLATFORM_OUTLOOK",
                                                     "PLATFORM_shutterfly", "PLATFORM_YAHOO",  "PLATFORM_APPLE"}
                                      << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("FILE_TYPE") << QByteArray("FILE_TYPE")
                                   << QStringList{"FILE_TYPE_CSV", "FILE_TYPE_VCARD", "FILE_TYPE_XLSX"}
                                   << QList<int>{1, 2, 3};
        // Sorting this row by number would break it: index 1 must give OUTLOOK with value 7, and
        // index 2 gives DROPBOX with value 2.
        QTest::newRow("CLOUD_TYPE_ID: OUTLOOK is 7 though declared second")
            << QByteArray("CLOUD_TYPE_ID")
            << QStringList{"GOOGLE_DRIVE", "OUTLOOK", "DROPBOX", "ONEDRIVE", "BOX", "GOOGLE_PHOTOS", "AWS_S3"}
            << QList<int>{1, 7, 2, 3, 4, 5, 6};
        QTest::newRow("ACTION_RETURN: every engine code")
            << QByteArray("ACTION_RETURN")
            << QStringList{"ACTION_GET_ALL_CONTACTS", "ACTION_GET_UPDATE_CONTACTS", "ACTION_MANAGE_LABEL",
                           "ACTION_MANAGE_FAVORITE",  "ACTION_SYNC_DATA",           "ACTION_CONTACT_PHOTO",
                           "ACTION_UPDATE_CONTACT",   "ACTION_DELETE_CONTACTS",     "ACTION_MERGE_CONTACTS",
                           "ACTION_IMPORT_CONTACTS",  "ACTION_RESTORE_CONTACTS"}
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    }

    void enumerations()
    {
        QFETCH(QByteArray, enumName);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, values);
        const QMetaObject& mo = RostEnums::staticMetaObject;
        const int index = mo.indexOfEnumerator(enumName.constData());
        // indexOfEnumerator() returns -1 for an unknown name, so this stops the test before that
        // index is used.
        QVERIFY(index >= 0);
        const QMetaEnum e = mo.enumerator(index);
        QVERIFY(e.isScoped());
        // Comparing the count first catches an enumerator added without a row update, which the
        // loop alone would miss. It also keeps e.key(i) within range.
        QCOMPARE(e.keyCount(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(QString::fromLatin1(e.key(i)), keys.at(i));
            QCOMPARE(e.value(i), values.at(i));
        }
    }

    void enumerationsInDeclarationOrder()
    {
        const QMetaObject& mo = RostEnums::staticMetaObject;
        QStringList names;
        for (int i = 0; i < mo.enumeratorCount(); ++i)
            names << QString::fromLatin1(mo.enumerator(i).name());
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(names, (QStringList{"SortOption", "ContactsListMode", "OUT_PLATFORM", "FILE_TYPE", "CLOUD_TYPE_ID",
                                     "ACTION_RETURN"}));
    }

    void displayNames_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<int>("showFirstName");
        QTest::addColumn<QString>("expected");
        // The blank middle name checks that an empty part adds no second space. Setting 0 gives
        // prefix, first, middle, last, suffix; setting 1 gives last, middle, first, suffix,
        // prefix.
        const QVariantMap full = nameRecord("Dr.", "Anna", "", "Berg", "Jr.");
        QTest::newRow("first name first") << full << 0 << "Dr. Anna Berg Jr.";
        QTest::newRow("last name first") << full << 1 << "Berg Anna Jr. Dr.";
        QTest::newRow("unknown setting") << full << 2 << "No name";
        QTest::newRow("all parts empty") << nameRecord("", "", "", "", "") << 0 << "No name";
        QTest::newRow("no name columns at all") << QVariantMap{{"id", 4}} << 0 << "No name";
        // A null value must be dropped like an empty one, leaving "Lee" with no leading space.
        QTest::newRow("null parts") << QVariantMap{{"first_name", QVariant()}, {"last_name", "Lee"}} << 0 << "Lee";
        QTest::newRow("middle name kept") << nameRecord("", "Anna", "Maria", "Berg", "") << 1 << "Berg Maria Anna";
    }

    void displayNames()
    {
        QFETCH(QVariantMap, record);
        QFETCH(int, showFirstName);
        QFETCH(QString, expected);
        QCOMPARE(ContactData::displayNameFor(record, showFirstName), expected);
    }

    void displayNameFollowsTheSetting()
    {
        WCloudServer* engine = WCloudServer::shareInstance(nullptr);
        // The contact is built before the setting changes, and the same object must later return
        // the new order. A name fixed at construction would fail this test.
        ContactData contact(nameRecord("Dr.", "Anna", "", "Berg", "Jr."));
        // A missing setting means first name first.
        if (!engine->getCategorySettings("General").contains("show_first_name"))
            QCOMPARE(contact.displayName(), QString("Dr. Anna Berg Jr."));
        QVERIFY(engine->updateSetting("General", "show_first_name", 1));
        QCOMPARE(engine->getCategorySettings("General").value("show_first_name").toInt(), 1);
        QCOMPARE(contact.displayName(), QString("Berg Anna Jr. Dr."));
        // The property is looked up by its string name, so renaming it still compiles but makes
        // this comparison fail with an empty string.
        QCOMPARE(contact.property("m_displayName").toString(), QString("Berg Anna Jr. Dr."));
    }

    void defaultPictureIsStablePerContact()
    {
        // Accepts the numbers 0 to 11 without leading zeros, which makes twelve possible pictures.
        const QRegularExpression form("^qrc:/res/([0-9]|1[01])\\.png$");
        QSet<QString> seen;
        for (int id = 0; id < 60; ++id) {
            ContactData a({{"id", id}, {"account_id", 1}});
            // Same id but another account: the picture must depend on the contact id alone.
            ContactData b({{"id", id}, {"account_id", 2}});
            const QString url = a.getAvatar();
            QVERIFY2(form.match(url).hasMatch(), qPrintable(url));
            QCOMPARE(a.getAvatar(), url);
            QCOMPARE(b.getAvatar(), url);
            QCOMPARE(ContactData::defaultAvatarFor(id), url);
            seen.insert(url);
        }
        // Sixty ids must reach at least seven of the twelve pictures. This rules out a constant or
        // badly clustered choice without fixing the exact mapping.
        QVERIFY(seen.size() > 6);
    }

    void cachedPhotoBecomesAFileUrl()
    {
        const QString folder = m_env->dataDir() + "/cache";
        QVERIFY(QDir().mkpath(folder));
        // The photo is found by contact id, so the file name has to match the id 42 given to the
        // contact below.
        const QString path = folder + "/42.png";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These three bytes are not a real image; the URL is expected from the file's presence,
        // not from decoding it.
        file.write("png");
        file.close();

        ContactData contact({{"id", 42}, {"account_id", 1}});
        const QString url = contact.getAvatar();
        QCOMPARE(url, QUrl::fromLocalFile(path).toString());
        QVERIFY(url.startsWith("file:///"));
        QVERIFY(!url.startsWith("file:////"));

        // Once the file is gone the last photo keeps being shown.
        QVERIFY(QFile::remove(path));
        QCOMPARE(contact.getAvatar(), url);
    }

    // Each phone, e-mail and non-empty address part takes one line, and each address ends with an
    // extra line break. Without an address there is no such blank line.
    void baseInformation_data()
    {
        QTest::addColumn<QVector<QVariantMap>>("phones");
        QTest::addColumn<QVector<QVariantMap>>("emails");
        QTest::addColumn<QVector<QVariantMap>>("addresses");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QVector<QVariantMap>{} << QVector<QVariantMap>{} << QVector<QVariantMap>{} << "";
        // Traced: the phone gives "123\n", the empty street, null state and empty postal code are
        // skipped, "Oslo\nNorway\n" follows, and the address closes with one more "\n".
        QTest::newRow("phone and a partial address")
            << QVector<QVariantMap>{{{"phone_number", "123"}}} << QVector<QVariantMap>{}
            << QVector<QVariantMap>{{{"street", ""},
                                     {"city", "Oslo"},
                                     {"state", QVariant()},
                                     {"postal_code", ""},
                                     {"country", "Norway"}}}
            << "123\nOslo\nNorway\n\n";
        QTest::newRow("phones, e-mails, then addresses")
            << QVector<QVariantMap>{{{"phone_number", "1"}}, {{"phone_number", "2"}}}
            << QVector<QVariantMap>{{{"email", "a@x.example"}}}
            << QVector<QVariantMap>{{{"street", "S 1"},
                                     {"city", "C"},
                                     {"state", "St"},
                                     {"postal_code", "9"},
                                     {"country", "N"}}}
            << "1\n2\na@x.example\nS 1\nC\nSt\n9\nN\n\n";
        // An absent key differs from a key holding a null value: it prints the word null, whereas
        // the null state two rows above is skipped.
        QTest::newRow("a missing address key reads as null")
            << QVector<QVariantMap>{} << QVector<QVariantMap>{} << QVector<QVariantMap>{{{"city", "Oslo"}}}
            << "null\nOslo\nnull\nnull\nnull\n\n";
    }

    void baseInformation()
    {
        QFETCH(QVector<QVariantMap>, phones);
        QFETCH(QVector<QVariantMap>, emails);
        QFETCH(QVector<QVariantMap>, addresses);
        QFETCH(QString, expected);
        ContactData contact({{"id", 1}});
        contact.setPhoneNumbers(phones);
        contact.setEmails(emails);
        contact.setAddresses(addresses);
        QCOMPARE(contact.baseInformation(), expected);
    }

    // The flag picks the list: 0 phones, 1 e-mails, 2 addresses, 3 labels. Any miss, whether in
    // flag, index or key, is expected to give an invalid QVariant.
    void infoDataBounds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("phone") << 0 << "phone_number" << 0 << QVariant("123");
        QTest::newRow("second e-mail") << 1 << "email" << 1 << QVariant("b@x.example");
        QTest::newRow("address") << 0 << "city" << 2 << QVariant("Oslo");
        QTest::newRow("label") << 0 << "name" << 3 << QVariant("Friends");
        QTest::newRow("flag 4") << 0 << "phone_number" << 4 << QVariant();
        // The contact holds two e-mails at indexes 0 and 1, so index 2 is the first one out of
        // range.
        QTest::newRow("index = size") << 2 << "email" << 1 << QVariant();
        QTest::newRow("negative index") << -1 << "email" << 1 << QVariant();
        QTest::newRow("missing key") << 0 << "nope" << 0 << QVariant();
    }

    void infoDataBounds()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, flag);
        QFETCH(QVariant, expected);
        ContactData contact({{"id", 1}});
        contact.setPhoneNumbers({{{"phone_number", "123"}}});
        contact.setEmails({{{"email", "a@x.example"}}, {{"email", "b@x.example"}}});
        contact.setAddresses({{{"city", "Oslo"}}});
        contact.setLabels({{{"name", "Friends"}, {"api_group_id", "contactGroups/friends"}}});
        QCOMPARE(contact.getInfoData(index, key, flag), expected);
        // Expected sizes by flag: one phone, two e-mails, one address, one label, and nothing for
        // flag 4. The count does not depend on the row's index, so the out-of-range rows check it
        // too.
        const QList<int> counts{1, 2, 1, 1, 0};
        QCOMPARE(contact.getInfoCount(flag), counts.value(flag, 0));
    }

    void flagsAndSignals()
    {
        ContactData contact({{"id", 7}, {"account_id", 3}, {"is_favorites", 1}});
        QCOMPARE(contact.id(), 7);
        QCOMPARE(contact.accountId(), 3);
        QVERIFY(contact.isFavorites());
        QCOMPARE(contact.property("m_isFavorites").toInt(), 1);
        // A missing column reads as a null string here, unlike getInfoData(), which gives an
        // invalid QVariant for a missing key.
        QCOMPARE(contact.value("missing"), QVariant(QString()));
        QVERIFY(!contact.detailsLoaded());

        // A spy records only what is emitted after it is created, so each one is set up just
        // before the calls it counts.
        QSignalSpy checked(&contact, &ContactData::checkedStatusChange);
        contact.setCheckedStatus(true);
        contact.setCheckedStatus(true);
        contact.setCheckedStatus(false);
        // Three calls give two signals, because setting true a second time changes nothing and
        // stays silent.
        QCOMPARE(checked.count(), 2);
        QCOMPARE(checked.at(0).at(0).toBool(), true);
        QCOMPARE(checked.at(1).at(0).toBool(), false);

        QSignalSpy favourite(&contact, &ContactData::favoritesStatusChanged);
        contact.setFavorites(true);
        contact.setFavorites(false);
        // The contact started as a favourite, so setFavorites(true) changed nothing, yet it is
        // still counted. This setter signals on every call here, unlike setCheckedStatus().
        QCOMPARE(favourite.count(), 2);
        QCOMPARE(contact.property("m_isFavorites").toInt(), 0);

        QSignalSpy updated(&contact, &ContactData::contactInfoUpdated);
        // Replacing the record this way is silent; updateContactRecord() below stores the record
        // and also emits contactInfoUpdated.
        contact.setContactRecord({{"id", 7}, {"first_name", "A"}});
        QCOMPARE(updated.count(), 0);
        contact.updateContactRecord({{"id", 7}, {"first_name", "B"}});
        QCOMPARE(updated.count(), 1);
        QCOMPARE(contact.value("first_name").toString(), QString("B"));

        // Even an empty list marks the details as loaded, so a contact without phones can be told
        // apart from one not yet filled in.
        contact.setPhoneNumbers({});
        QVERIFY(contact.detailsLoaded());
    }

    void accountAndLabelRows()
    {
        // Declared before its child on purpose: locals are destroyed in reverse order, so the
        // child leaves first and the owner does not try to delete a stack object.
        QObject owner;
        AccountData original({{"account", "a@example.com"}, {"id", 4}, {"cloud_id", 7}}, &owner);
        const AccountData copy(original);
        QCOMPARE(copy.accountId(), 4);
        QCOMPARE(copy.accountName(), QString("a@example.com"));
        QCOMPARE(copy.cloudId(), 7);
        // The copy takes the row's values but not the parent, so its lifetime is not tied to the
        // owner.
        QVERIFY(copy.parent() == nullptr);

        // With round brackets this line would declare a function instead of an object. An empty
        // row must read as zero ids and an empty name.
        const AccountData empty{QVariantMap()};
        QCOMPARE(empty.accountId(), 0);
        QCOMPARE(empty.accountName(), QString());
        QCOMPARE(empty.cloudId(), 0);

        RostLabelData label({{"name", "Friends"}, {"id", 9}, {"api_group_id", "contactGroups/friends"}});
        // Copied before the rename, so the last check shows that changing one label leaves the
        // other alone.
        RostLabelData labelCopy(label);
        label.setName("Pals");
        QCOMPARE(label.name(), QString("Pals"));
        QCOMPARE(label.id(), 9);
        QCOMPARE(label.groupId(), QString("contactGroups/friends"));
        QCOMPARE(labelCopy.name(), QString("Friends"));
    }

    void uiLogWritesIntoTheEngineLog()
    {
        uiLog("hello from the list");
        // The message must appear with the "qmlUI:" prefix. A substring test is used so that other
        // log lines do not matter.
        QVERIFY(m_env->logText().contains("qmlUI:hello from the list"));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReadsideValues)
#include "tst_readside_values.moc"
