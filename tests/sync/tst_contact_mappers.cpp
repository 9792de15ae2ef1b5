/*
 * Feeds JSON texts to the Google and Graph mappers and checks the CloudContact or CloudGroup that
 * comes back. Each test row holds the JSON and one expected line; parse makes the object, the
 * mapper reads it, and render flattens the result so that a single text comparison covers the
 * fields it prints. The page test compares the order and ids of several elements, the group test
 * its four fields. The tests share no state, so they can run in any order.
 */
#include "CloudContact.h"
#include "GoogleContactMapper.h"
#include "GraphContactMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Null and empty must stay apart in the expected lines: a missing e-mail type prints "~" for
// Google, while the Graph mapper's empty type prints nothing between the slashes.
QString text(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("~") : v.toString();
}

// The record as one line: id, names, birthday, photo, favourite, deleted; then
// e-mails, phones, labels by id and by name, addresses; then whether labels and
// addresses were given. "~" is a null text, "" an empty one.
QString render(const CloudContact& c)
{
    // The order here is the order of the first eleven cells in each expected line; a field added
    // in between shifts them all. The favourite prints as 0 or 1.
    QStringList row{text(c.cloudId),   text(c.etag),   text(c.firstName),  text(c.lastName),
                    text(c.displayName), text(c.prefix), text(c.birthday), text(c.avatarPath),
                    text(c.homeUrl),   QString::number(c.favorite), c.deleted ? "deleted" : "live"};
    const auto entries = [](const QVector<CloudContact::Entry>& list) {
        QStringList out;
        for (const CloudContact::Entry& e : list)
            out << text(e.value) + "/" + text(e.type) + "/" + QString::number(e.primary);
        return out.join(',');
    };
    // The parts come in their stored order with the type last: a street and a country alone give
    // "1 Main St/~/~/~/USA/business".
    QStringList addresses;
    for (const CloudContact::Address& a : c.addresses) {
        QStringList parts;
        for (const QVariant& p : a.parts)
            parts << text(p);
        addresses << parts.join('/') + "/" + text(a.type);
    }
    // The letters after "given:" tell an absent list from an empty one, which the lists themselves
    // cannot show, as both print nothing.
    return row.join('|') + " E:" + entries(c.emails) + " P:" + entries(c.phones) + " L:" + c.labelIds.join(',') +
           " N:" + c.labelNames.join(',') + " A:" + addresses.join(',') + " given:" + (c.labelsGiven ? "L" : "") +
           (c.addressesGiven ? "A" : "");
}

// Malformed JSON, or a top level that is no object, gives an empty object; the data-driven tests
// refuse that first, so a typing error in a row is not taken for a mapper result.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The services' answers read into the stored shape, without a database.
class TestContactMappers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a _data slot before the test of the same name and then runs that test once for
    // each row.
    void googlePerson_data();
    void googlePerson();
    void graphContact_data();
    void graphContact();
    void pages();
    void googleGroup();
};

void TestContactMappers::googlePerson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // Expected here: the second name is ignored, the photo marked default is passed over for the
    // next one, and myContacts is dropped. The starred group sets the favourite and also stays
    // among the labels.
    QTest::newRow("every field, first entries win")
        << QByteArray(R"({"resourceName":"people/c1","etag":"%e1",
            "names":[{"givenName":"Ann","familyName":"Smith","displayName":"Ann Smith","honorificPrefix":"Dr."},
                     {"givenName":"Other"}],
            "birthdays":[{"date":{"year":1990,"month":5,"day":7}}],
            "photos":[{"url":"http://x/letter","default":true},{"url":"http://x/photo"}],
            "urls":[{"value":"http://ann.example.org"}],
            "emailAddresses":[{"value":"a@x.org","type":"home","metadata":{"primary":true}},{"value":"b@x.org"}],
            "phoneNumbers":[{"value":"555","type":"mobile"}],
            "memberships":[{"contactGroupMembership":{"contactGroupId":"myContacts","contactGroupResourceName":"contactGroups/myContacts"}},
                           {"contactGroupMembership":{"contactGroupId":"starred","contactGroupResourceName":"contactGroups/starred"}},
                           {"contactGroupMembership":{"contactGroupId":"1a","contactGroupResourceName":"contactGroups/1a"}}],
            "addresses":[{"streetAddress":"1 Main St","city":"Springfield","country":"USA","type":"home"}]})")
        << "people/c1|%e1|Ann|Smith|Ann Smith|Dr.|1990-05-07|http://x/photo|http://ann.example.org|1|live"
           " E:a@x.org/home/1,b@x.org/~/0 P:555/mobile/0 L:contactGroups/starred,contactGroups/1a N:"
           " A:1 Main St/Springfield/~/~/USA/home given:LA";
    // A single save keeps the stored labels and addresses when the answer has none.
    QTest::newRow("no memberships, no addresses, only a placeholder photo")
        << QByteArray(R"({"resourceName":"people/c2","photos":[{"url":"http://x/letter","default":true}]})")
        << "people/c2|~|~|~|~|~|~|~|~|0|live E: P: L: N: A: given:";
    // The missing year becomes a single 0 while month and day keep two digits. The empty address
    // list still counts as given, hence the "A".
    QTest::newRow("birthday without year")
        << QByteArray(R"({"resourceName":"people/c3","birthdays":[{"date":{"month":5,"day":7}}],"addresses":[]})")
        << "people/c3|~|~|~|~|~|0-05-07|~|~|0|live E: P: L: N: A: given:A";
    // A deleted person carries its id and the flag; nothing is marked as given.
    QTest::newRow("deleted") << QByteArray(R"({"resourceName":"people/c4","metadata":{"deleted":true}})")
                             << "people/c4|~|~|~|~|~|~|~|~|0|deleted E: P: L: N: A: given:";
    // Values of the wrong kind are null texts; lists of the wrong kind are empty.
    QTest::newRow("wrong kinds")
        << QByteArray(R"({"resourceName":7,"names":{"givenName":"x"},"emailAddresses":[3,{"value":4}],
            "memberships":"starred"})")
        << "~|~|~|~|~|~|~|~|~|0|live E:~/~/0,~/~/0 P: L: N: A: given:L";
}
void TestContactMappers::googlePerson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QJsonObject person = parse(json);
    QVERIFY(!person.isEmpty());
    QCOMPARE(render(GoogleContactMapper::person(person)), expected);
}

void TestContactMappers::graphContact_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // The e-mail without address stays as an entry with a null value, whereas the numbers among
    // phones and categories and the empty home address vanish. "starred" only sets the favourite.
    // Categories arrive as names, so the list of label ids stays empty.
    QTest::newRow("every field")
        << QByteArray(R"({"id":"AAMk-1","changeKey":"ck1","givenName":"Ann","surname":"Smith",
            "displayName":"Ann Smith","title":"Dr.","birthday":"1990-05-07T23:30:00Z",
            "businessHomePage":"http://ann.example.org",
            "emailAddresses":[{"name":"Ann","address":"ann@x.org"},{"name":"no address"}],
            "mobilePhone":"111","businessPhones":["222",5],"homePhones":["333"],
            "categories":["starred","Friends",5],
            "homeAddress":{},"businessAddress":{"street":"1 Main St","countryOrRegion":"USA"},
            "otherAddress":{"city":"Springfield"}})")
        << "AAMk-1|ck1|Ann|Smith|Ann Smith|Dr.|1990-05-07|~|http://ann.example.org|1|live"
           " E:ann@x.org//0,~//0 P:111/mobilePhone/1,222/business/0,333/home/0 L: N:Friends"
           " A:1 Main St/~/~/~/USA/business,~/Springfield/~/~/~/other given:LA";
    // An empty mobile number makes no phone entry and an unreadable date a null birthday. Labels
    // and addresses count as given although the JSON names neither, unlike with Google.
    QTest::newRow("empty mobile, no date") << QByteArray(R"({"id":"AAMk-2","mobilePhone":"","birthday":"soon"})")
                                           << "AAMk-2|~|~|~|~|~|~|~|~|0|live E: P: L: N: A: given:LA";
    QTest::newRow("removed") << QByteArray(R"({"id":"AAMk-3","@removed":{"reason":"deleted"}})")
                             << "AAMk-3|~|~|~|~|~|~|~|~|0|deleted E: P: L: N: A: given:LA";
}
void TestContactMappers::graphContact()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QJsonObject contact = parse(json);
    QVERIFY(!contact.isEmpty());
    QCOMPARE(render(GraphContactMapper::contact(contact)), expected);
}

// A page keeps its order; Google leaves out elements that are no object,
// Graph keeps them as contacts without id (the store skips those).
void TestContactMappers::pages()
{
    // Each object carries both services' id keys, so the same page serves both mappers; the 5
    // between them is the element that is no object.
    const QJsonArray page{QJsonObject{{"resourceName", "people/a"}, {"id", "A"}}, 5,
                          QJsonObject{{"resourceName", "people/b"}, {"id", "B"}}};
    QStringList google, graph;
    for (const CloudContact& c : GoogleContactMapper::page(page))
        google << c.id();
    for (const CloudContact& c : GraphContactMapper::page(page))
        graph << c.id();
    QCOMPARE(google, (QStringList{"people/a", "people/b"}));
    QCOMPARE(graph, (QStringList{"A", "", "B"}));
}

void TestContactMappers::googleGroup()
{
    // The name comes from formattedName, and the count is read as a number.
    const CloudGroup group = GoogleContactMapper::group(parse(
        R"({"resourceName":"contactGroups/1a","formattedName":"Friends","etag":"g1","memberCount":3})"));
    QCOMPARE(text(group.groupId) + "|" + text(group.name) + "|" + text(group.etag) + "|" +
                 QString::number(group.memberCount),
             QString("contactGroups/1a|Friends|g1|3"));
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestContactMappers)
#include "tst_contact_mappers.moc"
