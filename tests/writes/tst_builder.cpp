/*
 * Checks the JSON bodies that CloudContactBuilder makes for Google and for Microsoft Graph, the
 * narrowing of those bodies for updates, and its date reading. Most tests are tables: a contact
 * object goes in, one member of the built body is turned into compact text, and that text is
 * compared with the expected one. Google bodies are also held against the API's own schema file.
 * The last test drives ContactParser and the builder together through the database, so the
 * accounts and groups inserted at the start must exist before it runs.
 */
#include "CloudContactBuilder.h"
#include "ContactParser.h"
#include "ContactRows.h"
#include "TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Table texts use ' for " to stay readable.
QByteArray J(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Ends the whole run on text that is not a JSON object, so a typo in a table row cannot pass as an
// empty contact. Every apostrophe becomes a double quote, so table values cannot contain one.
QJsonObject obj(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(J(json), &error);
    if (!doc.isObject())
        qFatal("bad JSON in test table: %s (%s)", json, qPrintable(error.errorString()));
    return doc.object();
}

// Turns a body member into comparable text. QJsonObject keeps its keys sorted, so expected texts
// must list their keys alphabetically.
QByteArray compact(const QJsonValue& v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // This has to come before the wrapping below, since an undefined value put into a QJsonArray
    // becomes null and a missing member would then look like a null one.
    if (v.isUndefined())
        return "<absent>";
    // A JSON document holds an object or an array at the top, so a plain value is wrapped: the
    // string M1 prints as ["M1"]. That is why the tables write ['M1'] for mobilePhone.
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

// Checks a value against a schema of the People API description: every
// member must be a property the API knows, of the type it declares.
class GoogleSchema
{
public:
    // Must succeed before personFaults is used. The directory comes from the environment, so the
    // test depends on ROSTELLA_SOURCE_DIR being set to the source tree.
    bool load()
    {
        QFile f(qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/tests/support/fakecloud/apis/people.v1.json");
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // Unreadable JSON gives empty objects all along this chain rather than an error, so the
        // test for Person on the next line is what catches it.
        m_schemas = QJsonDocument::fromJson(f.readAll()).object().value("schemas").toObject();
        return m_schemas.contains("Person");
    }

    // Walks value and schema side by side and appends one line per mismatch, going on after a
    // fault so that a single run shows them all. The path grows on the way down, as in
    // person.emailAddresses[0].type.
    void check(const QJsonValue& value, const QJsonObject& schema, const QString& path, QStringList& faults) const
    {
        // Null fits every type here, because the builder uses it for blank names and sends [null]
        // for blank lists.
        if (value.isNull())
            return;
        QJsonObject s = schema;
        // A schema may only point to a named one. It is replaced before its type is read, and
        // deeper references are resolved in the same way when the recursion reaches them.
        if (s.contains("$ref"))
            s = m_schemas.value(s.value("$ref").toString()).toObject();
        const QString type = s.value("type").toString();
        if (type == "object") {
            if (!value.isObject()) {
                faults << path + ": not an object";
                return;
            }
            const QJsonObject props = s.value("properties").toObject();
            const QJsonObject o = value.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                // Only members that are present are examined. A property that the schema knows and
                // the body lacks is not a fault.
                if (!props.contains(it.key()))
                    faults << path + "." + it.key() + ": unknown to " + s.value("id").toString();
                else
                    check(it.value(), props.value(it.key()).toObject(), path + "." + it.key(), faults);
            }
        } else if (type == "array") {
            if (!value.isArray()) {
                faults << path + ": not an array";
                return;
            }
            const QJsonArray a = value.toArray();
            // Every element is checked against the one items schema, with its index in the path.
            for (int i = 0; i < a.size(); ++i)
                check(a.at(i), s.value("items").toObject(), QString("%1[%2]").arg(path).arg(i), faults);
        } else if (type == "string") {
            if (!value.isString())
                faults << path + ": not a string";
        } else if (type == "integer") {
            // Qt hands JSON numbers out as doubles, so a whole number is recognised by surviving
            // the trip through qint64: 7 stays 7, while 7.5 comes back as 7 and is reported.
            if (!value.isDouble() || value.toDouble() != double(qint64(value.toDouble())))
                faults << path + ": not an integer";
        } else if (type == "boolean") {
            if (!value.isBool())
                faults << path + ": not a boolean";
        }
    }

    QStringList personFaults(const QJsonObject& person) const
    {
        QStringList faults;
        // The root is given as a reference too, so Person is looked up by the same code as the
        // nested schemas.
        check(person, QJsonObject{{"$ref", "Person"}}, "person", faults);
        return faults;
    }

private:
    QJsonObject m_schemas;
};

// A result that is no number becomes 0 through toInt, which is why roundTrip demands an id above
// 0.
int contactIdFor(const QString& cloudId)
{
    return sqlScalar("SELECT id FROM Contact WHERE cloud_id = ?", {cloudId}).toInt();
}

} // namespace

// The cloud bodies built from a contact object, for both services.
class TestBuilder : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Loaded once in initTestCase and only read after that.
    GoogleSchema m_schema;
    // Row ids of the two accounts, not their cloud_id. The cloud_id values 1 and 7 are the same
    // numbers that roundTrip passes as cloudType.
    int m_googleAccount = 0;
    int m_graphAccount = 0;

private slots:
    void initTestCase()
    {
        // The environment and its engine come first, as the inserts below need the database.
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->startEngine());
        QVERIFY(m_schema.load());
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES ('g@example.test', 1)"));
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES ('m@example.test', 7)"));
        // The ids are looked up by cloud_id instead of being assumed, so rows that already exist
        // do no harm.
        m_googleAccount = sqlScalar("SELECT id FROM Account WHERE cloud_id = 1").toInt();
        m_graphAccount = sqlScalar("SELECT id FROM Account WHERE cloud_id = 7").toInt();
        // These two groups serve the categories row of graphContact, which expects the labels
        // local-friends and local-starred to come out as Friends and starred. Changing a name here
        // changes that expected text.
        QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('local-friends', ?, 'Friends')",
                        {m_graphAccount}));
        QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('local-starred', ?, 'starred')",
                        {m_graphAccount}));
    }

    void cleanupTestCase() { m_env.reset(); }

    // Each row looks at one member only. The first rows fix what a blank contact sends, which
    // differs by member: nulls inside names, [null] for most lists, and nothing at all for photos
    // and memberships.
    void googlePerson_data()
    {
        QTest::addColumn<QJsonObject>("contact");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("expected");

        const QJsonObject empty;
        QTest::newRow("empty: names of nulls") << empty << "names"
            << J("[{'displayName':null,'familyName':null,'givenName':null,'honorificPrefix':null,'honorificSuffix':null,'middleName':null}]");
        for (const char* m : {"nicknames", "organizations", "birthdays", "biographies", "emailAddresses",
                              "phoneNumbers", "urls", "addresses"})
            QTest::addRow("empty: %s null", m) << empty << m << J("[null]");
        QTest::newRow("empty: no photos") << empty << "photos" << J("<absent>");
        QTest::newRow("empty: no memberships") << empty << "memberships" << J("<absent>");

        // The number 5 is not converted to text. It counts as no name, and the valid last name
        // beside it is still used.
        QTest::newRow("non-string name reads as empty") << obj("{'first_name': 5, 'last_name': 'Lee'}") << "names"
            << J("[{'displayName':null,'familyName':'Lee','givenName':null,'honorificPrefix':null,'honorificSuffix':null,'middleName':null}]");
        QTest::newRow("nickname primary") << obj("{'nickname': 'Bo'}") << "nicknames"
            << J("[{'metadata':{'primary':true},'value':'Bo'}]");
        // Here the missing organization leaves out the name key altogether, unlike names, where
        // blank parts are written as null.
        QTest::newRow("title only") << obj("{'job_title': 'Chief'}") << "organizations"
            << J("[{'title':'Chief'}]");
        QTest::newRow("photo from avatar path") << obj("{'avatar_path': 'http://x/p.png'}") << "photos"
            << J("[{'url':'http://x/p.png'}]");

        QTest::newRow("birthday full") << obj("{'birthday': '1990-05-07'}") << "birthdays"
            << J("[{'date':{'day':7,'month':5,'year':1990}}]");
        QTest::newRow("birthday without leading zeros") << obj("{'birthday': '1985-3-7'}") << "birthdays"
            << J("[{'date':{'day':7,'month':3,'year':1985}}]");
        // A leading 0 stands for an unknown year. The year key is then left out and day and month
        // are still sent, so 0-05-07 gives day 7 and month 5.
        QTest::newRow("birthday stored without year") << obj("{'birthday': '0-05-07'}") << "birthdays"
            << J("[{'date':{'day':7,'month':5}}]");
        // A date that cannot be read drops the whole member, whereas a contact with no birthday
        // key sends [null].
        QTest::newRow("unreadable birthday left out") << obj("{'birthday': 'soon'}") << "birthdays"
            << J("<absent>");

        // Position decides sourcePrimary, not is_primary: the first entry carries 0 and gets true,
        // the second carries 1 and gets false. The second entry takes its type from label, and the
        // third is kept although it has no value.
        QTest::newRow("emails: first is source primary, kinds kept")
            << obj("{'emails': [{'value': 'a@x.test', 'type': 'primary', 'is_primary': 0},"
            "                                  {'value': 'b@x.test', 'label': 'secondary', 'is_primary': 1},"
            "                                  {'type': 'home'}]}")
            << "emailAddresses"
            << J("[{'metadata':{'sourcePrimary':true},'type':'primary','value':'a@x.test'},"
                          "{'metadata':{'sourcePrimary':false},'type':'secondary','value':'b@x.test'},"
                          "{'metadata':{'sourcePrimary':false},'type':'home'}]");
        // An empty value does not win over a filled email key.
        QTest::newRow("emails keyed email") << obj("{'emails': [{'value': '', 'email': 'r@x.test'}]}")
            << "emailAddresses" << J("[{'metadata':{'sourcePrimary':true},'value':'r@x.test'}]");
        // A value of the wrong JSON type is treated like a missing list.
        QTest::newRow("emails not an array") << obj("{'emails': 'a@x.test'}") << "emailAddresses"
            << J("[null]");

        // Keys that are blank after trimming are passed over: number is a space and value is
        // empty, so phone_number supplies 555. The empty type gives way to label in the same
        // manner, and the second phone gets no type key since it has neither.
        QTest::newRow("phones: alternative keys, trimmed")
            << obj("{'phone_numbers': [{'number': ' ', 'value': '', 'phone_number': ' 555 ', 'type': '', 'label': 'work'},"
            "                                         {'number': '777'}]}")
            << "phoneNumbers"
            << J("[{'metadata':{'sourcePrimary':true},'type':'work','value':'555'},"
                          "{'metadata':{'sourcePrimary':false},'value':'777'}]");

        // The row mixes stored and alternative names, such as country/region and label. The spaces
        // around Town stay, while the Graph body trims them.
        QTest::newRow("address alternative keys")
            << obj("{'addresses': [{'street': '1 Road', 'city': ' Town ', 'state': 'ST', 'postal_code': '99',"
            "                                      'country/region': 'Land', 'label': 'home'}]}")
            << "addresses"
            << J("[{'city':' Town ','country':'Land','postalCode':'99','region':'ST','streetAddress':'1 Road','type':'home'}]");
        // Blank address parts are empty strings here, not nulls, and an empty element is not
        // skipped.
        QTest::newRow("address empty element keeps six strings") << obj("{'addresses': [{}]}") << "addresses"
            << J("[{'city':'','country':'','postalCode':'','region':'','streetAddress':'','type':''}]");

        // The myContacts group is added behind the labels that the caller named.
        QTest::newRow("one label plus myContacts") << obj("{'memberships': [{'label_name': 'contactGroups/abc'}]}")
            << "memberships"
            << J("[{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/abc'}},"
                          "{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/myContacts'}}]");
        // Both spellings of a membership are read, and naming one group twice sends it twice. The
        // entry with neither key is skipped without affecting the rest.
        QTest::newRow("membership alias and duplicates kept")
            << obj("{'memberships': [{'contactGroupMembership': {'contactGroupResourceName': 'contactGroups/a'}},"
            "                                       {'label_name': 'contactGroups/a'}, {'other': 'x'}]}")
            << "memberships"
            << J("[{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/a'}},"
                          "{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/a'}},"
                          "{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/myContacts'}}]");
        QTest::newRow("myContacts named by the caller is sent once")
            << obj("{'memberships': [{'label_name': 'contactGroups/myContacts'}]}") << "memberships"
            << J("[{'contactGroupMembership':{'contactGroupResourceName':'contactGroups/myContacts'}}]");
        // myContacts is added only when at least one usable label came. With none, the member is
        // absent rather than holding myContacts alone.
        QTest::newRow("only empty memberships: none") << obj("{'memberships': [{'label_name': ''}, {'label_name': null}]}")
            << "memberships" << J("<absent>");
    }

    void googlePerson()
    {
        QFETCH(QJsonObject, contact);
        QFETCH(QString, member);
        QFETCH(QByteArray, expected);
        // The whole person is built for every row, so the schema check below also covers the
        // members that the row does not compare.
        const QJsonObject person = CloudContactBuilder::buildGooglePerson(contact);
        QCOMPARE(compact(person.value(member)), expected);
        // Whatever it holds, the body speaks the service's own vocabulary.
        QCOMPARE(m_schema.personFaults(person), QStringList());
    }

    void googleFullContactMatchesApi()
    {
        // Fills every member the builder can send, so that one schema check sees them all
        // together. It also carries id, cloud_id and etag, which belong to the local contact and
        // must not reach the body, and spells the address with the service's own key names.
        const QJsonObject contact = obj("{'first_name': 'Ann', 'last_name': 'Lee', 'middle_name': 'Q',"
            "            'display_name': 'Ann Lee', 'nickname': 'Annie', 'prefix': 'Dr', 'suffix': 'Jr',"
            "            'organization': 'Acme', 'job_title': 'Boss', 'birthday': '2001/2/3', 'notes': 'n',"
            "            'home_url': 'http://a.test', 'avatar_path': 'http://a.test/p.png',"
            "            'emails': [{'value': 'a@x.test', 'type': 'home'}],"
            "            'phone_numbers': [{'number': '1', 'type': 'mobile'}],"
            "            'addresses': [{'streetAddress': 's', 'city': 'c', 'region': 'r', 'postalCode': 'p', 'country': 'k', 'type': 'home'}],"
            "            'memberships': [{'label_name': 'contactGroups/x'}], 'id': 4, 'cloud_id': 'people/c1', 'etag': 'e'}");
        const QJsonObject person = CloudContactBuilder::buildGooglePerson(contact);
        QCOMPARE(m_schema.personFaults(person), QStringList());
        QVERIFY(!person.contains("etag"));
        QVERIFY(!person.contains("resourceName"));
        // keys() returns sorted names, so the list is alphabetical. An exact match also catches a
        // member that the builder adds or loses.
        QCOMPARE(person.keys(), (QStringList{"addresses", "biographies", "birthdays", "emailAddresses", "memberships",
                                            "names", "nicknames", "organizations", "phoneNumbers", "photos", "urls"}));
        // The contact object of the caller stays as it was.
        QCOMPARE(contact.value("emails").toArray().first().toObject().keys(), (QStringList{"type", "value"}));
    }

    // Blank members take other forms here than for Google: "" for texts, [] for lists and {} for
    // addresses. Only birthday and businessHomePage are left out.
    void graphContact_data()
    {
        QTest::addColumn<QJsonObject>("contact");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("expected");

        const QJsonObject empty;
        for (const char* m : {"displayName", "givenName", "middleName", "surname", "nickName", "companyName",
                              "jobTitle", "personalNotes", "title", "generation", "mobilePhone"})
            QTest::addRow("empty: %s is \"\"", m) << empty << m << J("['']");
        for (const char* m : {"emailAddresses", "homePhones", "businessPhones", "categories"})
            QTest::addRow("empty: %s is []", m) << empty << m << J("[]");
        for (const char* m : {"homeAddress", "businessAddress", "otherAddress"})
            QTest::addRow("empty: %s is {}", m) << empty << m << J("{}");
        QTest::newRow("empty: no birthday") << empty << "birthday" << J("<absent>");
        QTest::newRow("empty: no home page") << empty << "businessHomePage" << J("<absent>");

        // The date is read month first, as 5 January, and sent as midnight UTC.
        QTest::newRow("birthday normalised") << obj("{'birthday': '1/5/2020'}") << "birthday"
            << J("['2020-01-05T00:00:00Z']");
        // Without a year there is no date to send here, so the member is dropped, while the Google
        // body keeps day and month of the same input.
        QTest::newRow("unreadable birthday left out") << obj("{'birthday': '0-05-07'}") << "birthday"
            << J("<absent>");
        QTest::newRow("home page") << obj("{'home_url': 'http://h.test'}") << "businessHomePage"
            << J("['http://h.test']");

        // The kind home has no place in the result, and the address is repeated as the name. The
        // entry with an empty value leaves no gap in the list.
        QTest::newRow("email name is the address; kind dropped; empty skipped")
            << obj("{'emails': [{'value': 'a@x.test', 'type': 'home'}, {'value': ''}, {'email': 'b@x.test'}]}")
            << "emailAddresses"
            << J("[{'address':'a@x.test','name':'a@x.test'},{'address':'b@x.test','name':'b@x.test'}]");

        // mobilePhone holds a single number, so the first mobile takes it and the next one moves
        // to homePhones instead of being lost. The kind is matched without regard to case.
        const QJsonObject twoMobiles = obj("{'phone_numbers': [{'number': 'M1', 'type': 'mobile'}, {'number': 'M2', 'type': 'Mobile'}]}");
        QTest::newRow("second mobile goes home: mobile") << twoMobiles << "mobilePhone" << J("['M1']");
        QTest::newRow("second mobile goes home: home") << twoMobiles << "homePhones" << J("['M2']");
        QTest::newRow("assistant becomes mobile") << obj("{'phone_numbers': [{'number': 'A', 'type': 'assistant'}]}")
            << "mobilePhone" << J("['A']");
        // O1 finds homePhones empty and goes there. O2, whose kind comes from label, finds it
        // taken and goes to businessPhones. The blank home number is skipped and takes no place.
        const QJsonObject others = obj("{'phone_numbers': [{'number': 'O1', 'type': 'other'}, {'number': 'M', 'type': 'mobile'},"
            "                                                              {'number': 'O2', 'label': 'other'}, {'number': '', 'type': 'home'}]}");
        QTest::newRow("others fill home then business: home") << others << "homePhones" << J("['O1']");
        QTest::newRow("others fill home then business: business") << others << "businessPhones" << J("['O2']");
        // Numbers whose kind is home are not limited to one: H1 and H2 both stay in homePhones, in
        // their order.
        const QJsonObject stored = obj("{'phone_numbers': [{'number': 'M', 'type': 'mobilePhone'}, {'number': 'B', 'type': 'business'},"
            "                                                              {'number': 'H1', 'type': 'home'}, {'number': 'H2', 'type': 'home'}]}");
        QTest::newRow("stored kinds: mobile") << stored << "mobilePhone" << J("['M']");
        QTest::newRow("stored kinds: business") << stored << "businessPhones" << J("['B']");
        QTest::newRow("stored kinds: home") << stored << "homePhones" << J("['H1','H2']");

        // An address marked work is not tied to businessAddress. It takes the first free place,
        // which is homeAddress when no home address came. The city is trimmed here.
        QTest::newRow("work address goes to home slot")
            << obj("{'addresses': [{'street': 'W', 'state': 'S', 'postal_code': 'P', 'country/region': 'C', 'city': ' T ', 'type': 'work'}]}")
            << "homeAddress"
            << J("{'city':'T','countryOrRegion':'C','postalCode':'P','state':'S','street':'W'}");
        // A second address of a kind takes a free place: neither is lost.
        QTest::newRow("first home stays home")
            << obj("{'addresses': [{'street': 'H1', 'type': 'home'}, {'street': 'H2', 'type': 'HOME'}]}")
            << "homeAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'H1'}");
        // The kind HOME matches home, but that place is taken by H1, so H2 moves on to the
        // business one.
        QTest::newRow("second home takes a free place")
            << obj("{'addresses': [{'street': 'H1', 'type': 'home'}, {'street': 'H2', 'type': 'HOME'}]}")
            << "businessAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'H2'}");
        // The places fill in the order home, business, other. There are three of them, so streets
        // 1 to 3 are placed and 4 is not sent.
        const QJsonObject four = obj("{'addresses': [{'street': '1', 'type': 'work'}, {'street': '2', 'type': 'work'},"
            "                                                       {'street': '3', 'type': 'work'}, {'street': '4', 'type': 'work'}]}");
        QTest::newRow("overflow: home") << four << "homeAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'1'}");
        QTest::newRow("overflow: business") << four << "businessAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'2'}");
        QTest::newRow("overflow: other, fourth dropped") << four << "otherAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'3'}");
        // The address marked home claims its place although it is listed second, and only then is
        // x given what is left. Placing strictly in list order would put x into homeAddress.
        QTest::newRow("unplaced fills free slot after typed ones")
            << obj("{'addresses': [{'street': 'x', 'type': 'work'}, {'street': 'h', 'type': 'home'}]}")
            << "businessAddress"
            << J("{'city':'','countryOrRegion':'','postalCode':'','state':'','street':'x'}");

        // Labels are turned into group names through the Groups rows from initTestCase. The label
        // missing has no row there, so it adds nothing, not even its own text.
        QTest::newRow("categories from groups, unknown skipped")
            << obj("{'memberships': [{'label_name': 'local-friends'}, {'label_name': 'missing'},"
            "                                       {'contactGroupMembership': {'contactGroupResourceName': 'local-starred'}}]}")
            << "categories" << J("['Friends','starred']");
    }

    // Compares the one member only, as the loaded schema describes the Google service.
    void graphContact()
    {
        QFETCH(QJsonObject, contact);
        QFETCH(QString, member);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(CloudContactBuilder::buildGraphContact(contact).value(member)), expected);
    }

    // The result is year-month-day with leading zeros, or an empty string when the input is not
    // accepted.
    void normalizeDate_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("y/m/d short") << "2020/1/5" << "2020-01-05";
        QTest::newRow("month first") << "1/5/2020" << "2020-01-05";
        // Both readings are valid dates here, and month first wins: 5 June would be wrong, 6 May
        // is expected.
        QTest::newRow("ambiguous is month first") << "05/06/2020" << "2020-05-06";
        // 31 cannot be a month, so the day-first reading is tried and gives 31 December.
        QTest::newRow("day first when month is impossible") << "31/12/2020" << "2020-12-31";
        QTest::newRow("13 falls through") << "13/06/2020" << "2020-06-13";
        QTest::newRow("dots refused") << "2020.01.05" << "";
        // The year 0 that the Google body understands is refused here, so a caller cannot tell
        // such a birthday from an unreadable one by this result.
        QTest::newRow("no year zero") << "0-05-07" << "";
        QTest::newRow("no leading zeros") << "1985-3-7" << "1985-03-07";
        QTest::newRow("iso") << "1999-12-31" << "1999-12-31";
        // The parts look right, but February has no day 30, so the date is refused and not shifted
        // into March.
        QTest::newRow("impossible day") << "2021-02-30" << "";
        QTest::newRow("empty") << "" << "";
    }

    void normalizeDate()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(CloudContactBuilder::normalizeDate(input), expected);
    }

    // The members column names names in every row, even where the contact has no name key. The
    // test itself takes it out again for those rows.
    void googleUpdateMembers_data()
    {
        QTest::addColumn<QJsonObject>("contact");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("names only") << obj("{'first_name': 'A'}") << QStringList{"names"};
        // The presence of a key decides, not its content. An emptied field must still be sent, or
        // the service would keep the old text.
        QTest::newRow("emptied notes still sent") << obj("{'notes': '', 'home_url': ''}")
                                                 << QStringList{"biographies", "names", "urls"};
        // An avatar path puts photos into the full body, yet the narrowed one must not carry it.
        QTest::newRow("photo never updated here") << obj("{'avatar_path': 'p', 'nickname': 'n'}")
                                                 << QStringList{"names", "nicknames"};
        QTest::newRow("emails and labels") << obj("{'emails': [], 'memberships': [{'label_name': 'contactGroups/a'}]}")
                                           << QStringList{"emailAddresses", "memberships", "names"};
    }

    // names is always built; it is narrowed like the rest when no name key came.
    void googleUpdateMembers()
    {
        QFETCH(QJsonObject, contact);
        QFETCH(QStringList, members);
        // The contact is passed twice: once to build the full body and once to tell which keys
        // came, and so which members may stay.
        const QJsonObject narrowed =
            CloudContactBuilder::googleUpdateMembers(CloudContactBuilder::buildGooglePerson(contact), contact);
        // Testing first_name is enough, because no row brings another key that feeds names. A new
        // row with only last_name would need this condition widened.
        QStringList expected = members;
        if (!contact.contains("first_name"))
            expected.removeAll("names");
        QCOMPARE(narrowed.keys(), expected);
    }

    void graphUpdateMembers_data()
    {
        QTest::addColumn<QJsonObject>("contact");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("names") << obj("{'first_name': 'A', 'last_name': ''}") << QStringList{"givenName", "surname"};
        // One phone key updates three members. A number can land in any of them depending on the
        // others, so all three are sent, and an empty list clears them all.
        QTest::newRow("phones fill all three") << obj("{'phone_numbers': []}")
                                               << QStringList{"businessPhones", "homePhones", "mobilePhone"};
        QTest::newRow("home page and labels") << obj("{'home_url': 'http://h.test', 'memberships': []}")
                                              << QStringList{"businessHomePage", "categories"};
        // The key came, but the builder left the member out, so the narrowing has nothing to keep.
        QTest::newRow("unreadable birthday not sent") << obj("{'birthday': 'soon'}") << QStringList{};
        QTest::newRow("nothing known") << obj("{'id': 3, 'etag': 'e'}") << QStringList{};
    }

    void graphUpdateMembers()
    {
        QFETCH(QJsonObject, contact);
        QFETCH(QStringList, members);
        // An update with no known key ends as an empty object, which gives an empty key list.
        QCOMPARE(CloudContactBuilder::graphUpdateMembers(CloudContactBuilder::buildGraphContact(contact), contact).keys(),
                 members);
    }

    // The contacts are written in the shape the services send, with ids, since the reader is the
    // first to get them.
    void roundTrip_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QJsonObject>("cloudContact");

        // The second email is the primary one, while the builder marks the first. storedValues
        // does not select primary flags, so this does not disturb the comparison. myContacts is
        // named here, so building adds no further label.
        QTest::newRow("google") << 1 << obj("{"
            "            'resourceName': 'people/c100', 'etag': 'e1',"
            "            'names': [{'givenName': 'Ann', 'familyName': 'Lee', 'middleName': 'Q', 'displayName': 'Ann Q Lee',"
            "                       'honorificPrefix': 'Dr', 'honorificSuffix': 'Jr'}],"
            "            'nicknames': [{'value': 'Annie'}],"
            "            'organizations': [{'name': 'Acme', 'title': 'Boss'}],"
            "            'birthdays': [{'date': {'year': 1985, 'month': 3, 'day': 7}}],"
            "            'biographies': [{'value': 'likes tea'}],"
            "            'urls': [{'value': 'http://ann.test'}],"
            "            'emailAddresses': [{'value': 'a@x.test', 'type': 'home'}, {'value': 'b@x.test', 'type': 'work', 'metadata': {'primary': true}}],"
            "            'phoneNumbers': [{'value': '111', 'type': 'mobile'}, {'value': '222', 'type': 'work'}],"
            "            'addresses': [{'streetAddress': '1 Road', 'city': 'Town', 'region': 'ST', 'postalCode': '99', 'country': 'Land', 'type': 'home'}],"
            "            'memberships': [{'contactGroupMembership': {'contactGroupResourceName': 'contactGroups/friends'}},"
            "                            {'contactGroupMembership': {'contactGroupResourceName': 'contactGroups/myContacts'}}]}");
        // Reader and builder must agree on how a date without a year is stored, or 24 December
        // would be lost on the second pass.
        QTest::newRow("google without birthday year") << 1 << obj("{"
            "            'resourceName': 'people/c101', 'etag': 'e1', 'names': [{'givenName': 'Bo'}],"
            "            'birthdays': [{'date': {'month': 12, 'day': 24}}]}");
        // Covers two home numbers, a blank address between two filled ones and an email without a
        // name. The name Ann is no part of the comparison, which looks at address and type only.
        QTest::newRow("graph") << 7 << obj("{"
            "            'id': 'AAMkADc100', 'displayName': 'Ann Lee', 'givenName': 'Ann', 'middleName': 'Q', 'surname': 'Lee',"
            "            'nickName': 'Annie', 'title': 'Dr', 'generation': 'Jr', 'companyName': 'Acme', 'jobTitle': 'Boss',"
            "            'birthday': '1985-03-07T00:00:00Z', 'personalNotes': 'likes tea', 'businessHomePage': 'http://ann.test',"
            "            'emailAddresses': [{'address': 'a@x.test', 'name': 'Ann'}, {'address': 'b@x.test'}],"
            "            'mobilePhone': '111', 'homePhones': ['H1', 'H2'], 'businessPhones': ['B1'],"
            "            'homeAddress': {'street': '1 Road', 'city': 'Town', 'state': 'ST', 'postalCode': '99', 'countryOrRegion': 'Land'},"
            "            'businessAddress': {}, 'otherAddress': {'street': '9 Way', 'city': 'Ville'},"
            "            'categories': ['Friends', 'Work']}");
    }

    // Stored by the reader, handed back as the editor does, built and read
    // again: the same values come back.
    void roundTrip()
    {
        QFETCH(int, cloudType);
        QFETCH(QJsonObject, cloudContact);
        ContactParser reader;
        const int account = cloudType == 1 ? m_googleAccount : m_graphAccount;
        QVERIFY(reader.parseAndSaveContact(account, cloudType, cloudContact, QSqlDatabase::database()));
        const QString firstId = ContactParser::cloudIdOf(cloudType, cloudContact);
        const int first = contactIdFor(firstId);
        QVERIFY(first > 0);

        // From here on only the database rows count. What the reader did not store cannot reach
        // the built body.
        const QJsonObject contact = contactJsonFromRows(first);
        QJsonObject built = cloudType == 1 ? CloudContactBuilder::buildGooglePerson(contact)
                                           : CloudContactBuilder::buildGraphContact(contact);
        if (cloudType == 1) {
            QCOMPARE(m_schema.personFaults(built), QStringList());
            // The built body has no identity of its own. A new one gives the second contact its
            // own cloud id, so that it can be looked up apart from the first.
            built.insert("resourceName", firstId + "-again");
        } else {
            built.insert("id", firstId + "-again");
        }
        QVERIFY(reader.parseAndSaveContact(account, cloudType, built, QSqlDatabase::database()));
        const int second = contactIdFor(firstId + "-again");
        QVERIFY(second > 0);
        const QStringList stored = storedValues(first);
        // Two empty lists would compare equal, so the first one must hold at least the Contact
        // row, which storedValues puts at the front.
        QVERIFY(!stored.isEmpty() && stored.first().startsWith("Contact:"));
        QCOMPARE(storedValues(second), stored);
    }
};

// Runs with a core application only, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBuilder)
#include "tst_builder.moc"
