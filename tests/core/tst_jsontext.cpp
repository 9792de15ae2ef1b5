// JSON text written straight from values must be the very bytes Qt's
// document writer gives, since request bodies written either way are compared
// byte for byte, and statements read the rows back from it.
#include "CloudProvider.h"
#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

namespace {

// Builds a string from bare UTF-16 units, so that a row can hold a zero or half of a surrogate
// pair.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s += QChar(u);
    return s;
}

// A document's top level is an array or an object, so the value is wrapped in an array of one and
// the brackets are cut off again: [true] becomes true.
QByteArray qtText(const QJsonValue& v)
{
    const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return one.mid(1, one.size() - 2);
}

// Starts from a buffer that already holds six bytes, because appendValue must add to what is
// there. A writer that began the buffer anew would lose its own first six bytes in the cut.
QByteArray ourText(const QJsonValue& v)
{
    QByteArray out = "prefix";
    JsonText::appendValue(out, v);
    return out.mid(6);
}

} // namespace

// The expected bytes are made by Qt while the test runs, not written out here, so the comparison
// follows the Qt library in use.
class TestJsonText : public QObject
{
    Q_OBJECT

private slots:
    void valuesAsQtWritesThem_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("empty text") << QJsonValue("");
        QTest::newRow("plain text") << QJsonValue("Anna Smith <a@example.test>");
        QTest::newRow("escapes") << QJsonValue("q\" b\\ \b\f\n\r\t /");
        QTest::newRow("other controls and DEL") << QJsonValue(units({0x0, 0x1, 0x1f, 0x7f, 'x'}));
        QTest::newRow("two and three bytes") << QJsonValue(QString::fromUtf8("Zoë Ångström 東京 €"));
        QTest::newRow("surrogate pair") << QJsonValue(units({'a', 0xD83D, 0xDE00, 'b'}));
        // Covers a high half followed by a letter, a low half with nothing before it to join, and
        // a high half that ends the text.
        QTest::newRow("unpaired surrogates") << QJsonValue(units({0xD800, 'x', 0xDC00, 0xDBFF}));
        QTest::newRow("high surrogate at the end") << QJsonValue(units({'a', 0xD83D}));
        QTest::newRow("noncharacters") << QJsonValue(units({0xFFFF, 0xFDD0, 0xFFFE}));
        // Each of the 5000 characters takes three bytes in UTF-8, and the newline is written as a
        // two-byte escape, so 15,002 bytes stand between the quotes.
        QTest::newRow("long text grows the buffer") << QJsonValue(QString(5000, QChar(0x6771)) + "\n");
        QTest::newRow("null") << QJsonValue();
        QTest::newRow("true") << QJsonValue(true);
        QTest::newRow("false") << QJsonValue(false);
        QTest::newRow("small integers") << QJsonValue(QJsonArray{0, 1, -3, 12, 2026, 1000000, 123456789012LL});
        // The numbers sit where the written form may change: whole values too large for plain
        // digits, tiny fractions, and negative zero. 9007199254740993 is 2^53 + 1, which a double
        // cannot hold, so it becomes 9007199254740992. NaN and infinity have no JSON number; Qt
        // writes null for them.
        QTest::newRow("large and fractional numbers")
            << QJsonValue(QJsonArray{0.5, 0.1, -0.0, 1e15, 999999999999999.0, 1e17, 1e20, 1e300,
                                     double(qint64(1) << 60), 9007199254740993.0, -2.5e-7, std::nan(""),
                                     INFINITY});
        QTest::newRow("empty array and object") << QJsonValue(QJsonArray{QJsonArray{}, QJsonObject{}});
        QTest::newRow("nested")
            << QJsonValue(QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Zoë"}, {"middleName", QJsonValue()}}}},
                                      {"birthdays", QJsonArray{QJsonObject{{"date", QJsonObject{{"month", 2}, {"day", 29}}}}}},
                                      {"etag", "%EgUBAgkLLh"}});
        // The two keys built from units sort differently by UTF-16 unit (0xD83D before 0xFFFD) and
        // by code point (U+FFFD before U+1F600), so a writer with an order of its own would show.
        // The last key needs escapes.
        QJsonObject keys{{"b", 1}, {"Z", 2}, {"ab", 3}, {QString::fromUtf8("é"), 4}, {QString::fromUtf8("aé"), 5},
                         {units({0xFFFD}), 6}, {units({0xD83D, 0xDE00}), 7}, {"a\"\n", 8}};
        QTest::newRow("keys in every range") << QJsonValue(keys);
    }

    void valuesAsQtWritesThem()
    {
        QFETCH(QJsonValue, value);
        QCOMPARE(ourText(value), qtText(value));
    }

    // Members left out and put in, beside the object changed and written by Qt.
    void objectWithMembersChanged_data()
    {
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QString>("overKey");
        // An empty overKey means that no member is put in.
        QTest::newRow("nothing changed") << QStringList() << QString();
        // The name nope is not in the object, and skipping it must change nothing.
        QTest::newRow("members left out, one missing") << QStringList{"cloud_id", "etag", "nope"} << QString();
        // Capitals sort before small letters, so Aa has to be written ahead of contact_id, the
        // first member left.
        QTest::newRow("put before every key") << QStringList{"cloud_id"} << QString("Aa");
        QTest::newRow("put between keys") << QStringList{"cloud_id", "contact_id"} << QString("memberships");
        QTest::newRow("put after every key") << QStringList() << QString("zz");
        // The key exists already: its value is replaced in place and the key must not appear
        // twice.
        QTest::newRow("in place of a member") << QStringList{"contact_id"} << QString("names");
        QTest::newRow("in place of the last member") << QStringList() << QString("urls");
    }

    void objectWithMembersChanged()
    {
        QFETCH(QStringList, skip);
        QFETCH(QString, overKey);
        const QJsonObject o{{"cloud_id", "people/c1"}, {"contact_id", "7"}, {"etag", "%E"},
                            {"names", QJsonArray{QJsonObject{{"givenName", "Ann"}}}}, {"urls", QJsonValue()}};
        const QJsonValue over = QJsonArray{QJsonObject{{"contactGroupMembership", "x"}}};
        QJsonObject expected = o;
        for (const QString& key : skip)
            expected.remove(key);
        if (!overKey.isEmpty())
            expected.insert(overKey, over);

        QByteArray out;
        // Views of strings that outlive them (a view of value()'s copy would not).
        QStringList names = skip;
        // Pads the names to three, so one form of call serves rows with none, one or two names. A
        // null name matches no member of this object.
        while (names.size() < 3)
            names << QString();
        const QStringView s0 = names.at(0), s1 = names.at(1), s2 = names.at(2);
        // The new value is passed by address, so over has to live until the call returns.
        if (overKey.isEmpty())
            JsonText::appendObject(out, o, {s0, s1, s2});
        else
            JsonText::appendObject(out, o, {s0, s1, s2}, {{overKey, &over}});
        QCOMPARE(out, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }

    // The merge calls' bodies beside the documents built from the same entries:
    // persons under their names in key order (a name given twice keeps its
    // last person), a membership put in where there is none, the members the
    // engine adds left out.
    void batchBodiesAsDocuments_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::newRow("Google") << 1;
        QTest::newRow("Graph") << 7;
    }

    void batchBodiesAsDocuments()
    {
        QFETCH(int, cloudType);
        const CloudProvider* provider = CloudProvider::forType(cloudType);
        QVERIFY(provider);
        const bool google = cloudType == 1;
        // Adds the three members that the engine keeps beside a contact. With local id 11 the etag
        // becomes %E11, since arg replaces only a percent sign followed by a digit.
        const auto entry = [](const QString& cloudId, int localId, const QJsonObject& body) {
            QJsonObject e = body;
            e.insert("cloud_id", cloudId);
            e.insert("etag", QString("%E%1").arg(localId));
            e.insert("contact_id", QString::number(localId));
            return e;
        };
        const QJsonArray member{QJsonObject{{"contactGroupMembership",
                                             QJsonObject{{"contactGroupResourceName", "contactGroups/abc"}}}}};
        // As text, people/c20 sorts before people/c3, so an order by number would give other
        // bytes.
        const QString id1 = google ? "people/c20" : "AQMkAD1", id2 = google ? "people/c3" : "AQMkAD2";
        // The first and third entries share a cloud id. The first has no memberships, the second
        // has one, and the third has an empty list.
        const QList<QJsonObject> entries{
            entry(id1, 11, {{"names", QJsonArray{QJsonObject{{"givenName", QString::fromUtf8("Zoë \"Z\"")}}}}}),
            entry(id2, 12, {{"memberships", member}, {"phoneNumbers", QJsonValue()}}),
            entry(id1, 13, {{"memberships", QJsonArray()}, {"biographies", QJsonArray{QJsonObject{{"value", "a\nb"}}}}}),
        };

        QJsonObject expected;
        if (google) {
            QJsonObject contacts;
            for (const QJsonObject& e : entries) {
                QJsonObject person = e;
                person.remove("cloud_id");
                person.remove("contact_id");
                // toArray gives an empty array for an absent member too, so entries 11 and 13 both
                // get the default group, while 12 keeps its own.
                if (person.value("memberships").toArray().isEmpty())
                    person.insert("memberships", QJsonArray{QJsonObject{
                                                     {"contactGroupMembership",
                                                      QJsonObject{{"contactGroupResourceName", "contactGroups/myContacts"}}}}});
                // Inserting under a name already present replaces the whole person: 13 takes the
                // place of 11, and the names of 11 are not merged in.
                contacts.insert(e.value("cloud_id").toString(), person);
            }
            expected = {{"contacts", contacts},
                        {"updateMask", "names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,organizations,"
                                       "biographies,memberships,urls"},
                        {"readMask", "names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,photos,"
                                     "organizations,genders,biographies,metadata,memberships,urls,userDefined"}};
        } else {
            // Here the requests form a list in the order of the entries, so both changes to the
            // same contact stay.
            QJsonArray requests;
            int position = 0;
            for (const QJsonObject& e : entries) {
                QJsonObject body = e;
                // The etag goes too, unlike in the Google body, where it stays with the person.
                for (const char* key : {"cloud_id", "etag", "contact_id"})
                    body.remove(key);
                // The position counts from 1 and is joined to the local id, giving 1_11, 2_12 and
                // 3_13.
                requests.append(QJsonObject{{"id", QString("%1_%2").arg(++position).arg(e.value("contact_id").toString())},
                                            {"method", "PATCH"},
                                            {"url", "/me/contacts/" + e.value("cloud_id").toString()},
                                            {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                                            {"body", body}});
            }
            expected = {{"requests", requests}};
        }
        CloudProvider::InFlight sent;
        QCOMPARE(provider->updateBatchBody(entries, &sent), QJsonDocument(expected).toJson(QJsonDocument::Compact));
        // Google's map is keyed by cloud id, so the shared id leaves two entries; Graph's is keyed
        // by request id and keeps three.
        QCOMPARE(sent.size(), google ? 2 : 3);
        // The value pairs local id with cloud id. For Google this also shows that the later entry,
        // 13, is the one remembered.
        QCOMPARE(sent.value(google ? id1 : "3_13"), qMakePair(QString("13"), id1));
    }
};

// Nothing here needs an event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"
